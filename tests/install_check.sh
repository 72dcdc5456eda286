#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the program, its
# manual page and its documents land where users look for them, that the
# program is stripped on a stripping install, and that the page shows the
# release's version and renders and lints without warnings. Without readelf,
# groff or mandoc that check is skipped with a word, except under CI
# (CI=true), where each must run.
#
#   install_check.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*"; exit 1; }
# A checking tool that is not installed: a failure under CI, else a skip.
lacking() {
  [ "${CI:-}" != true ] || fail "$1 is not installed: CI must run it (.ci/prerequisites tools installs it)"
  echo "$1 is not installed: $2"
}

cmake --install "$build" --prefix "$prefix" --strip >/dev/null
[ -x "$prefix/bin/students" ] || fail "bin/students is missing"
for doc in README.md LICENSE CHANGELOG.md copyright; do
  [ -s "$prefix/share/doc/students/$doc" ] || fail "share/doc/students/$doc is missing"
done
if command -v readelf >/dev/null; then
  if readelf -S "$prefix/bin/students" | grep -q '\.symtab'; then
    fail "the program installed with --strip still has its symbol table"
  fi
else
  lacking readelf "stripping was not checked"
fi

page=$prefix/share/man/man1/students.1
[ -f "$page" ] || fail "share/man/man1/students.1 is missing"
grep -qx "\.TH STUDENTS 1 [0-9-]* \"students $version\" \"User Commands\"" "$page" ||
  fail "the manual page's header does not name version $version: $(grep '^\.TH' "$page")"
# The page in the sources is read from a checkout too (man ./doc/students.1),
# so it holds none of the build's placeholders.
source_page=$(dirname "$0")/../doc/students.1
[ -f "$source_page" ] || fail "no manual page at $source_page"
placeholders=$(grep -nE '@[A-Za-z_]+@' "$source_page" || true)
[ -z "$placeholders" ] || fail "doc/students.1 shows the build's placeholders:"$'\n'"$placeholders"
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "the manual page renders with warnings:"$'\n'"$warnings"
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || fail "the manual page renders with warnings on a UTF-8 terminal:"$'\n'"$warnings"
else
  lacking groff "the page's rendering was not checked"
fi
if command -v mandoc >/dev/null; then
  warnings=$(mandoc -Tlint "$page" 2>&1) ||
    fail "mandoc -Tlint finds faults in the manual page:"$'\n'"$warnings"
  [ -z "$warnings" ] || fail "mandoc -Tlint warns about the manual page:"$'\n'"$warnings"
else
  lacking mandoc "the page was not linted"
fi

# Bash completion: query names first, then the options each query takes.
completion=$prefix/share/bash-completion/completions/students
[ -f "$completion" ] || fail "share/bash-completion/completions/students is missing"
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _students; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
check_completion() {
  local expected=$1 actual
  shift
  actual=$(complete_words "$@")
  [ "$actual" = "$expected" ] || fail "completing '$*' gave '$actual', not '$expected'"
}
check_completion "count check" students c
check_completion "--help" students --h
check_completion "--csv --json --bom --from --to --course --group --name --debts --min-average --max-average --sort --buffer-size --xlsx --sep --wide --output" students list group.dat -
check_completion "--csv --json --bom --course --group --name --debts --min-average --max-average --sort --buffer-size --xlsx --sep --wide --output" students best group.dat --
check_completion "--html" students report group.dat --h
check_completion "name,-average" students list group.dat --sort name,-a
check_completion "exam" students report group.dat --by e
check_completion "" students check group.dat -
check_completion "" students list group.dat --from ""
# The installed program is the one that was built: it shows the menu.
out=$(printf '0\n' | "$prefix/bin/students" | head -c 21)
[ "$out" = "_____________________" ] || fail "the installed program did not start"
echo "installed program, documents and manual page: ok"
