#!/usr/bin/env bash
# Makes the Debian package and the tarball of a build with CPack, checks the
# package's name, fields and files, lints it with lintian and the packaged
# program's hardening with hardening-check, unpacks it into a scratch root
# with `dpkg -x` and runs the unpacked program through one short session:
# create a file, add a student, list, end.
#
#   package_check.sh BUILD_FOLDER VERSION
#
# Exits 77 (a skip for ctest) when the Debian tools CPack needs are missing.
# Without lintian or hardening-check those checks are skipped with a word,
# except under CI (CI=true), where they must run.
set -euo pipefail
# A command that fails on its own says where, instead of ending the check
# without a word.
trap 'echo "package_check.sh: line $LINENO failed: $BASH_COMMAND"' ERR
export LC_ALL=C # the output is compared byte for byte
build=$1
version=$2
fail() { echo "$*"; exit 1; }
# A checking tool that is not installed: a failure under CI, else a skip.
lacking() {
  [ "${CI:-}" != true ] || fail "$1 is not installed: CI must run it (.ci/prerequisites lint installs it)"
  echo "$1 is not installed: $2"
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

for tool in dpkg dpkg-deb dpkg-shlibdeps file readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (apt-get install dpkg-dev file binutils)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }

deb=$work/out/students_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

if command -v lintian >/dev/null; then
  # Errors and warnings only: lintian's informational tags are matters of
  # taste. Its exit status, not its text, decides, so that a lintian that
  # fails to run fails the check too.
  lint=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian complains about the package:"$'\n'"$lint"
else
  lacking lintian "the package was not linted"
fi
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = students ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = database ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
maintainer=$(cached STUDENTS_MAINTAINER)
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer), configured: $maintainer"
[ "$(field Recommends)" = bash-completion ] || fail "Recommends: $(field Recommends)"
# The dependencies are what dpkg-shlibdeps found in the program: the C
# runtime library with its version, and the C++ runtime's only where the
# program links the shared one (STUDENTS_SHARED_RUNTIME, the sanitizers).
depends=$(field Depends)
[[ $depends == *"libc6 (>="* ]] || fail "Depends: $depends"
if readelf -d "$build/students" | grep -q 'NEEDED.*libstdc++'; then
  [[ $depends == *"libstdc++6 (>="* ]] || fail "Depends without the shared C++ runtime: $depends"
else
  [[ $depends != *"libstdc++"* ]] || fail "Depends on the C++ runtime the program carries: $depends"
fi
# The package dpkg holds the file at path in, empty when none does; under a
# merged /usr, dpkg knows a file by its /lib or its /usr/lib name.
holder_of() {
  local known holder=""
  for known in "$1" "/usr$1" "${1#/usr}" "$(readlink -f "$1")"; do
    holder=$( (dpkg -S "$known" 2>/dev/null || true) | sed -n '1s/:.*//p')
    [ -z "$holder" ] || break
  done
  echo "$holder"
}
depends_on() { tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *(.*$//' | grep -qxF "$1"; }
# Every other shared library the program needs is depended on by the package
# dpkg holds it in, with the lowest version the program's symbols ask for
# where the package tells one.
for soname in $(readelf -d "$build/students" | sed -n 's/^.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
  case $soname in libc.so.* | ld-linux*.so.* | libstdc++.so.*) continue ;; esac
  # The file the loader takes for it, and the package that ships that file
  # (a pattern would also find other architectures' copies).
  path=$(ldd "$build/students" | awk -v name="$soname" '$1 == name && $3 ~ /^\// && !found { print $3; found = 1 }')
  holder=""
  [ -z "$path" ] || holder=$(holder_of "$path")
  [ -n "$holder" ] || fail "no installed package holds $soname, which the program needs"
  # A library whose package gives no symbols' versions (the sanitizers'
  # runtimes) is depended on without one.
  depends_on "$holder" || fail "Depends lacks $holder, the package of $soname: $depends"
done
# The workbook library (unless it is linked in statically) is loaded by its
# name for --xlsx, not linked, so dpkg-shlibdeps cannot see it: the package
# must depend on the library's package all the same, with a version.
if [ "$(cached STUDENTS_XLSX)" = ON ] && [ "$(cached STUDENTS_XLSX_STATIC)" != ON ]; then
  ! readelf -d "$build/students" | grep -q 'NEEDED.*libxlsxwriter' ||
    fail "the program links the workbook library, which it should load only for --xlsx"
  soname=$(grep -ao -m 1 'libxlsxwriter\.so\.[0-9][0-9]*' "$build/students" || true)
  soname=${soname%%$'\n'*}
  [ -n "$soname" ] || fail "the program names no workbook library to load"
  # awk reads to the end: leaving early would end ldconfig on a broken pipe,
  # which pipefail takes for a failure.
  path=$(ldconfig -p | awk -v name="$soname" '$1 == name && !found { print $NF; found = 1 }')
  [ -n "$path" ] || fail "the loader knows no $soname, the workbook library the program loads"
  holder=$(holder_of "$path")
  [ -n "$holder" ] || fail "no installed package holds $soname, the workbook library the program loads"
  depends_on "$holder" || fail "Depends lacks $holder, the package of the workbook library $soname: $depends"
  [[ $depends == *"$holder (>="* ]] || fail "Depends names $holder without a version: $depends"
fi
description=$(field Description)
[[ $(head -n 1 <<<"$description") == "Keep a database of university students"* ]] ||
  fail "Description's summary: $(head -n 1 <<<"$description")"
long=$(tail -n +2 <<<"$description")
[ "$(wc -l <<<"$long")" -ge 2 ] || fail "the Description has no long text"
[[ $long != *"$(head -n 1 <<<"$description")"* ]] || fail "the Description's long text repeats the summary"

root=$work/root
dpkg -x "$deb" "$root"
for path in usr/bin/students usr/share/man/man1/students.1.gz usr/share/man/ru/man1/students.1.gz \
  usr/share/doc/students/copyright usr/share/doc/students/changelog.gz \
  usr/share/doc/students/README.md.gz usr/share/doc/students/CHANGELOG.md.gz \
  usr/share/doc/students/formats.md.gz usr/share/doc/students/HACKING.md.gz \
  usr/share/bash-completion/completions/students; do
  [ -s "$root/$path" ] || fail "the package lacks /$path"
done
# The documents are compressed as Debian keeps them (gzip -9n: no name, no
# time, the best compression), each the file of the sources, and only the
# compressed copy is there. formats.md comes from doc/.
source=$(cached CMAKE_HOME_DIRECTORY)
for document in README.md doc/formats.md HACKING.md CHANGELOG.md; do
  packed=$root/usr/share/doc/students/$(basename "$document").gz
  [ ! -e "${packed%.gz}" ] || fail "the package holds ${packed#"$root"} besides its .gz"
  zcat "$packed" | cmp -s - "$source/$document" || fail "${packed#"$root"} is not $document of the sources"
done
for packed in "$root"/usr/share/man/man1/students.1.gz "$root"/usr/share/man/ru/man1/students.1.gz \
  "$root"/usr/share/doc/students/*.gz; do
  # Bytes 3 to 8 of the gzip header: the flags (8 is a stored name), the
  # time (4 bytes) and the extra flags (2 is the best compression).
  read -r flags t1 t2 t3 t4 extra < <(od -An -tu1 -j3 -N6 "$packed")
  [ $((flags & 8)) -eq 0 ] && [ "$t1$t2$t3$t4" = 0000 ] && [ "$extra" -eq 2 ] ||
    fail "${packed#"$root"} is not compressed with gzip -9n"
done
# Read whole before it is searched: a search that ends at its first match
# would leave zcat writing into a closed pipe, which pipefail counts.
for page in man1/students.1.gz ru/man1/students.1.gz; do
  manual=$(zcat "$root/usr/share/man/$page")
  grep -q "^\.TH STUDENTS 1 .*\"students $version\"" <<<"$manual" ||
    fail "the packaged manual page $page does not name version $version"
done
changelog=$(zcat "$root/usr/share/doc/students/changelog.gz")
head -n 1 <<<"$changelog" | grep -qx "students ($version) unstable; urgency=medium" ||
  fail "changelog.gz does not start with the entry of $version"
# An entry for each release of CHANGELOG.md, each signed by the maintainer.
releases=$(sed -n 's/^## \[\([0-9][^]]*\)\] - .*/\1/p' "$source/CHANGELOG.md")
entries=$(zcat "$root/usr/share/doc/students/changelog.gz" | sed -n 's/^students (\(.*\)) unstable; urgency=medium$/\1/p')
[ "$entries" = "$releases" ] || fail "changelog.gz has the entries"$'\n'"$entries"$'\n'"for the releases"$'\n'"$releases"
[ "$(zcat "$root/usr/share/doc/students/changelog.gz" | grep -cF " -- $maintainer  ")" -eq "$(wc -l <<<"$releases")" ] ||
  fail "changelog.gz is not signed by $maintainer in each entry"
[[ $(file -b "$root/usr/bin/students") == *", stripped"* ]] || fail "the packaged program is not stripped"

# The hardening distributions build with. Where the C library's own start-up
# code lacks the marking of indirect-branch protection (Debian 12's does), no
# program linked with it can carry the marking, however it was compiled: then
# the program's own objects must carry it instead.
if [ "$(cached STUDENTS_SANITIZE)" = ON ] || [ "$(cached STUDENTS_TSAN)" = ON ]; then
  echo "the sanitizer build goes without the hardening: it was not checked"
elif command -v hardening-check >/dev/null; then
  skip=()
  compiler=$(cached CMAKE_CXX_COMPILER)
  if ! readelf -n "$("$compiler" -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
    skip=(--nocfprotection)
    case $(dpkg --print-architecture) in
      amd64 | i386)
        objects=0
        while IFS= read -r -d '' object; do
          readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' ||
            fail "${object#"$build"/} lacks indirect-branch protection (-fcf-protection)"
          objects=$((objects + 1))
        done < <(find "$build/src" -name '*.o' -print0)
        [ "$objects" -gt 0 ] || fail "no object files of the program under $build/src"
        ;;
    esac
  fi
  # The checked buffer functions come with _FORTIFY_SOURCE, which works
  # only with optimisation: the build's own compile commands say whether the
  # program's sources had both. An optimised hardened build must have had
  # them; a build without optimisation (coverage) has no checked functions
  # to find.
  [ -f "$build/compile_commands.json" ] || fail "$build has no compile_commands.json to tell how it compiled"
  optimised=0 fortified=0 sources=0
  while read -r -a words; do
    level=0 optimising=no
    for word in "${words[@]}"; do
      case $word in
        -O0) optimising=no ;;
        -O*) optimising=yes ;;
        -U_FORTIFY_SOURCE) level=0 ;;
        -D_FORTIFY_SOURCE) level=1 ;;
        -D_FORTIFY_SOURCE=*) level=${word#*=} ;;
      esac
    done
    sources=$((sources + 1))
    if [ "$optimising" = yes ]; then
      optimised=$((optimised + 1))
      [ "$level" = 0 ] || fortified=$((fortified + 1))
    fi
  done < <(grep '"command":' "$build/compile_commands.json" |
    grep -F -- " -c $(cached CMAKE_HOME_DIRECTORY)/src/")
  [ "$sources" -gt 0 ] || fail "compile_commands.json of $build names no source of the program"
  if [ "$(cached STUDENTS_HARDEN)" != OFF ] && [ "$fortified" -lt "$optimised" ]; then
    fail "$((optimised - fortified)) of the program's $optimised optimised sources compiled without _FORTIFY_SOURCE"
  fi
  if [ "$optimised" -eq 0 ]; then
    skip+=(--nofortify)
    echo "the build does not optimise: the checked buffer functions were not looked for"
  fi
  report=$(hardening-check ${skip[@]+"${skip[@]}"} "$root/usr/bin/students" 2>&1) ||
    fail "the packaged program lacks hardening:"$'\n'"$report"
else
  lacking hardening-check "the packaged program's hardening was not checked"
fi
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/students/copyright" || fail "copyright is not in Debian's format"
strays=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v -E '^\./(usr/?|usr/(bin|share)(/.*)?)$' || true)
[ -z "$strays" ] || fail "the package installs outside /usr/bin and /usr/share:"$'\n'"$strays"

# One short session of the unpacked program. The answers and the listing are
# Windows-1251 bytes.
cp1251() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251; }
file=$work/group.dat
{
  printf '1\n%s\n3\n' "$file"
  cp1251 $'Иванов Иван\n1\n12\n'
  for exam in 1 2 3 4 5 6 7 8 9 10; do printf 'Exam%d\n5\n' "$exam"; done
  printf '6\n0\n'
} >"$work/answers"
status=0
"$root/usr/bin/students" <"$work/answers" >"$work/output" 2>"$work/errors" || status=$?
[ "$status" -eq 0 ] || fail "the unpacked program ended with $status: $(cat "$work/errors")"
[ ! -s "$work/errors" ] || fail "the unpacked program wrote to standard error: $(cat "$work/errors")"
[ "$(stat -c %s "$file")" -eq 643 ] || fail "the session left $(stat -c %s "$file") bytes, not one record"
listing=$(cp1251 $'№1 Иванов Иван, 1 курс, 12 группа.\r\n  Сессия 1: Exam1: 5, Exam2: 5, Exam3: 5, Exam4: 5, Exam5: 5, \r\n  Сессия 2: Exam6: 5, Exam7: 5, Exam8: 5, Exam9: 5, Exam10: 5, \r\n')
[[ $(<"$work/output") == *"$listing"* ]] || fail "the session's listing is not in the output"

# The tarball holds the same install under one top folder.
tarball=$work/out/students-$version-Linux.tar.gz
[ -f "$tarball" ] || fail "no $(basename "$tarball"); cpack made: $(ls "$work/out")"
contents=$(tar -tzf "$tarball")
for path in bin/students share/man/man1/students.1 share/man/ru/man1/students.1 share/doc/students/LICENSE \
  share/doc/students/README.md share/doc/students/formats.md share/doc/students/HACKING.md; do
  grep -qx "students-$version-Linux/$path" <<<"$contents" || fail "the tarball lacks $path"
done
# A maintainer that is not "Name <address>" stops the configuration before
# it reaches a package.
status=0
cmake -S "$(cached CMAKE_HOME_DIRECTORY)" -B "$work/misnamed" -G "$(cached CMAKE_GENERATOR)" \
  -DBUILD_TESTING=OFF -DSTUDENTS_MAINTAINER=packager@example.org >"$work/misnamed.log" 2>&1 || status=$?
if [ "$status" -eq 0 ] || ! grep -q 'STUDENTS_MAINTAINER is "packager@example.org"' "$work/misnamed.log"; then
  fail "a maintainer without a name was taken:"$'\n'"$(cat "$work/misnamed.log")"
fi

echo "Debian package $(basename "$deb") and tarball: ok"
