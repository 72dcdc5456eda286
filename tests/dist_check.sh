#!/usr/bin/env bash
# `make dist` makes students-VERSION.tar.gz of the committed tree: every file
# of HEAD and nothing else, under students-VERSION/, writable by its owner
# only, the same bytes when made twice. Unpacked where no git checkout is around it, the tarball builds with
# the README's commands: `make run` builds the program and starts it (the
# menu ends at the end of its input), and with `test` also `make test`
# builds and runs every test.
#
#   dist_check.sh SOURCE_FOLDER VERSION [run] [test]
#
# Exits 77 (a skip) where SOURCE_FOLDER is not a git checkout, as in a
# folder unpacked from the tarball itself.
set -euo pipefail
source=$1
version=$2
shift 2
commands=("${@:-run}")
fail() { echo "$*"; exit 1; }

# The checkout must be SOURCE_FOLDER's own, not one that holds it.
command -v git >/dev/null && git -C "$source" rev-parse --verify -q HEAD >/dev/null &&
  [ "$(cd "$(git -C "$source" rev-parse --show-toplevel)" && pwd -P)" = "$(cd "$source" && pwd -P)" ] ||
  { echo "skipped: $source is not a git checkout with a commit"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The README's commands as they are: not the settings of a make that may
# run this (`make test PRESET=sanitize` puts PRESET into the environment).
quiet_make() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u PRESET -u BUILD -u CMAKE_FLAGS make --no-print-directory "$@"
}

mkdir "$work/first" "$work/second"
for copy in first second; do
  quiet_make -C "$source" dist DIST_DIR="$work/$copy" >"$work/dist.log" 2>&1 ||
    fail "make dist failed:"$'\n'"$(cat "$work/dist.log")"
done
tarball=$work/first/students-$version.tar.gz
[ -f "$tarball" ] || fail "make dist made $(ls "$work/first"), not $(basename "$tarball")"
cmp -s "$tarball" "$work/second/students-$version.tar.gz" || fail "two runs of make dist made different bytes"

# The committed files, each under the one top folder; folders are not compared.
listed=$(tar -tzf "$tarball" | grep -v '/$' | sort)
committed=$(git -C "$source" ls-tree -r --name-only HEAD | sed "s|^|students-$version/|" | sort)
[ "$listed" = "$committed" ] ||
  fail "the tarball's files differ from HEAD's:"$'\n'"$(diff <(echo "$committed") <(echo "$listed") || true)"
grep -qx "students-$version/" <(tar -tzf "$tarball") || fail "the tarball has no folder students-$version/"
# The modes of a release tarball: nothing writable but by its owner.
writable=$(tar -tvzf "$tarball" | awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"')
[ -z "$writable" ] || fail "the tarball has files others may write:"$'\n'"$writable"

# Unpacked in a folder of its own, outside any git checkout.
tar -xzf "$tarball" -C "$work"
tree=$work/students-$version
for command in "${commands[@]}"; do
  case $command in
    run)
      status=0
      quiet_make -C "$tree" run </dev/null >"$work/run.log" 2>&1 || status=$?
      [ "$status" -eq 0 ] || fail "make run in the unpacked tarball ended with $status:"$'\n'"$(cat "$work/run.log")"
      [ -x "$tree/build/students" ] || fail "make run in the unpacked tarball did not build build/students"
      # The program ran: its menu is the last thing make printed.
      grep -q "_____________________" "$work/run.log" ||
        fail "make run in the unpacked tarball did not start the program:"$'\n'"$(cat "$work/run.log")"
      "$tree/build/students" --version | grep -q "^students $version$" ||
        fail "the program of the tarball does not name version $version: $("$tree/build/students" --version)"
      ;;
    test)
      quiet_make -C "$tree" test ${JOBS:+JOBS="$JOBS"} >"$work/test.log" 2>&1 ||
        fail "make test in the unpacked tarball failed:"$'\n'"$(tail -n 60 "$work/test.log")"
      ;;
    *) fail "dist_check.sh: unknown command '$command' (run, test)" ;;
  esac
done
echo "source tarball $(basename "$tarball") (${commands[*]}): ok"
