#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the program and its
# manual page land where users look for them, and that the page renders
# without warnings.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/students" ] || { echo "bin/students is missing"; exit 1; }
page=$prefix/share/man/man1/students.1
[ -f "$page" ] || { echo "share/man/man1/students.1 is missing"; exit 1; }
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "the manual page renders with warnings:"; echo "$warnings"; exit 1; }
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || { echo "the manual page renders with warnings on a UTF-8 terminal:"; echo "$warnings"; exit 1; }
else
  echo "groff is not installed: the page's rendering was not checked"
fi
# Bash completion: query names first, then the options each query takes.
completion=$prefix/share/bash-completion/completions/students
[ -f "$completion" ] || { echo "share/bash-completion/completions/students is missing"; exit 1; }
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _students; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
check_completion() {
  local expected=$1 actual
  shift
  actual=$(complete_words "$@")
  [ "$actual" = "$expected" ] || { echo "completing '$*' gave '$actual', not '$expected'"; exit 1; }
}
check_completion "count check" students c
check_completion "--help" students --h
check_completion "--csv --json --from --to" students list group.dat -
check_completion "--csv --json" students best group.dat --
check_completion "" students check group.dat -
check_completion "" students list group.dat --from ""
# The installed program is the one that was built: it shows the menu.
out=$(printf '0\n' | "$prefix/bin/students" | head -c 21)
[ "$out" = "_____________________" ] || { echo "the installed program did not start"; exit 1; }
echo "installed program and manual page: ok"
