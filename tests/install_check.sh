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
# The installed program is the one that was built: it shows the menu.
out=$(printf '0\n' | "$prefix/bin/students" | head -c 21)
[ "$out" = "_____________________" ] || { echo "the installed program did not start"; exit 1; }
echo "installed program and manual page: ok"
