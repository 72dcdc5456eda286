#!/usr/bin/env bash
# The set-up step of `make run`, `make test` and CI: run by a user who is not
# root on a machine that lacks the compiler, CMake and Ninja, it must install
# nothing, name them in the one apt-get command to run and fail; where the
# tools are there it must pass quietly.
#
#   prerequisites_check.sh SOURCE_FOLDER
#
# Exits 77 (a skip for ctest) where no unprivileged user can be taken.
set -euo pipefail
source=$1
fail() { echo "$*"; exit 1; }

command -v setpriv >/dev/null || { echo "skipped: setpriv is not installed"; exit 77; }
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_nobody[@]}" true 2>/dev/null || { echo "skipped: cannot run as user 65534 here"; exit 77; }

# A PATH of the few tools the step itself uses, and no compiler, CMake or
# Ninja; apt-get is there, so the machine counts as Debian.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in bash id sed awk sort head mktemp rm apt-get; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
# A copy the other user can read wherever the checkout lies.
cp "$source/.ci/prerequisites" "$work/prerequisites"
chmod -R a+rX "$work"

status=0
"${as_nobody[@]}" env -i PATH="$work/bin" "$work/bin/bash" "$work/prerequisites" run \
  >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "with the tools missing the step ended with $status, not 1: $(cat "$work/out")"
grep -qx '  sudo apt-get install g++ cmake ninja-build' "$work/out" ||
  fail "the step did not name the command that installs the tools:"$'\n'"$(cat "$work/out")"
[ "$(grep -c 'apt-get' "$work/out")" -eq 1 ] || fail "the step named more than one command: $(cat "$work/out")"

# Without apt-get it names the packages for another package manager.
rm "$work/bin/apt-get"
status=0
"${as_nobody[@]}" env -i PATH="$work/bin" "$work/bin/bash" "$work/prerequisites" run \
  >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "without apt-get the step ended with $status, not 1"
grep -q '^Missing: g++ cmake ninja-build\.' "$work/out" || fail "without apt-get: $(cat "$work/out")"

# This machine has what the build needs (it is running the tests).
out=$("${as_nobody[@]}" bash "$work/prerequisites" run 2>&1) ||
  fail "the step failed where the tools are there: $out"
[ -z "$out" ] || fail "the step printed where nothing was missing: $out"
echo "set-up step: ok"
