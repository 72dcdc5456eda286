#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the program, its
# manual pages (English and Russian) and its documents land where users look
# for them, that the program is stripped on a stripping install, and that the
# pages show the release's version and render and lint without warnings.
# Without readelf, groff, mandoc or man that check is skipped with a word,
# except under CI (CI=true), where each must run.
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
for doc in README.md formats.md HACKING.md LICENSE CHANGELOG.md copyright; do
  [ -s "$prefix/share/doc/students/$doc" ] || fail "share/doc/students/$doc is missing"
done
# Each document is the file of the sources; formats.md comes from doc/.
sources=$(dirname "$0")/..
for doc in README.md doc/formats.md HACKING.md LICENSE CHANGELOG.md; do
  cmp -s "$prefix/share/doc/students/$(basename "$doc")" "$sources/$doc" ||
    fail "share/doc/students/$(basename "$doc") is not $doc of the sources"
done
if command -v readelf >/dev/null; then
  if readelf -S "$prefix/bin/students" | grep -q '\.symtab'; then
    fail "the program installed with --strip still has its symbol table"
  fi
else
  lacking readelf "stripping was not checked"
fi

# The English page and the Russian one, which man -L ru finds; each names
# the release's version and renders and lints without a word (groff reads
# the Russian page's UTF-8 through preconv, -k).
for page_name in man1/students.1 ru/man1/students.1; do
  page=$prefix/share/man/$page_name
  [ -f "$page" ] || fail "share/man/$page_name is missing"
  grep -qE "^\.TH STUDENTS 1 [0-9-]* \"students $version\" \"[^\"]+\"$" "$page" ||
    fail "the manual page $page_name's header does not name version $version: $(grep '^\.TH' "$page")"
  if command -v groff >/dev/null; then
    # The default device (PostScript) has no Cyrillic glyphs: the Russian
    # page is for terminals, which man renders in the locale's encoding.
    if [ "$page_name" = man1/students.1 ]; then
      warnings=$(groff -man -ww -z "$page" 2>&1)
      [ -z "$warnings" ] || fail "the manual page $page_name renders with warnings:"$'\n'"$warnings"
    fi
    warnings=$(groff -k -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "the manual page $page_name renders with warnings on a UTF-8 terminal:"$'\n'"$warnings"
  else
    lacking groff "the page's rendering was not checked"
  fi
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint "$page" 2>&1) ||
      fail "mandoc -Tlint finds faults in the manual page $page_name:"$'\n'"$warnings"
    [ -z "$warnings" ] || fail "mandoc -Tlint warns about the manual page $page_name:"$'\n'"$warnings"
  else
    lacking mandoc "the page was not linted"
  fi
done
grep -qx "\.TH STUDENTS 1 [0-9-]* \"students $version\" \"User Commands\"" "$prefix/share/man/man1/students.1" ||
  fail "the English manual page's header is not \"User Commands\""
# The Russian page is UTF-8 and says so on its first line, as preconv and
# man-db read it.
head -n 1 "$prefix/share/man/ru/man1/students.1" | grep -qx '\.\\" -\*- coding: UTF-8 -\*-' ||
  fail "the Russian manual page does not declare its encoding on its first line"
iconv -f UTF-8 -t UTF-8 "$prefix/share/man/ru/man1/students.1" >/dev/null ||
  fail "the Russian manual page is not UTF-8"
# man -L ru shows the Russian page from the prefix: its NAME section in Russian.
if command -v man >/dev/null; then
  shown=$(MANPATH=$prefix/share/man LANG=C.UTF-8 man -L ru students 2>&1 | head -n 20 || true)
  [[ $shown == *"база данных студентов"* ]] || fail "man -L ru students does not show the Russian page:"$'\n'"$shown"
else
  lacking man "man -L ru was not tried"
fi
# The pages in the sources are read from a checkout too (man ./doc/students.1),
# so they hold none of the build's placeholders.
for source_page in "$(dirname "$0")"/../doc/students.1 "$(dirname "$0")"/../doc/ru/students.1; do
  [ -f "$source_page" ] || fail "no manual page at $source_page"
  placeholders=$(grep -nE '@[A-Za-z_]+@' "$source_page" || true)
  [ -z "$placeholders" ] || fail "$source_page shows the build's placeholders:"$'\n'"$placeholders"
done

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
