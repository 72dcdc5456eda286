#!/usr/bin/env bash
# tools/check-layers on the sources and on small trees of its own: it passes
# the real src/; it takes an include that points down the folders' order
# (base, dialogue, records, formats, commandline, then commands,
# textexchange, queries and load side by side, then shell) and refuses one
# that points up or sideways, naming the file, the line and the folders; it
# refuses a positioned read or write, a cut or a reservation called outside
# platform/ and records/ (naming the file and the line), while such a call
# inside them, or the name in a comment or a text, passes. Outside them a
# positioned read passes only of a handle declared as an input (in the file
# or a header it includes). And the two systems of platform/ must hold the
# same files with each Os function in the file of the same name, but for one
# a shared header calls "one system only".
#
#   layers_check.sh SOURCE_FOLDER
set -euo pipefail
source=$1
check="$source/tools/check-layers"
fail() { echo "$*"; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

out=$("$check" "$source/src") || fail "the sources fail the check:"$'\n'"$out"

# A tree with one file in each of the folders named, holding `line`.
make_tree() {
  rm -rf "$tree/src"
  mkdir -p "$tree/src/platform" "$tree/src/records" "$tree/src/queries"
  for folder in platform records queries; do
    printf '// A file of %s.\nint Placeholder();\n' "$folder" >"$tree/src/$folder/U${folder^}.cpp"
  done
  printf '// The file under test.\n%s\n' "$2" >"$tree/src/$1/UUnderTest.cpp"
}

# A tree of two folders: `from`/UUnderTest.cpp includes `to`/UTarget.h.
include_tree() {
  rm -rf "$tree/src"
  mkdir -p "$tree/src/$1" "$tree/src/$2"
  printf '// A header of %s.\nint Target();\n' "$2" >"$tree/src/$2/UTarget.h"
  printf '// The file under test.\n#include "../%s/UTarget.h"\n' "$2" >"$tree/src/$1/UUnderTest.cpp"
}

# from, to, and what the check says: ok, or the direction it names.
while read -r from to verdict; do
  include_tree "$from" "$to"
  status=0
  out=$("$check" "$tree/src") || status=$?
  if [ "$verdict" = ok ]; then
    [ "$status" -eq 0 ] || fail "$from/ including $to/ was refused:"$'\n'"$out"
  else
    [ "$status" -eq 1 ] || fail "$from/ including $to/ passed the check:"$'\n'"$out"
    [[ $out == *"$from/UUnderTest.cpp:2: \"../$to/UTarget.h\" points $verdict ($from -> $to)"* ]] ||
      fail "$from/ including $to/ is not named by file, line and direction:"$'\n'"$out"
  fi
done <<'CASES'
dialogue base ok
records dialogue ok
formats records ok
commandline formats ok
load commandline ok
queries commandline ok
shell load ok
shell queries ok
base dialogue up
dialogue records up
records formats up
formats load up
formats queries up
commandline queries up
commandline load up
queries shell up
load queries sideways
queries load sideways
commands textexchange sideways
textexchange queries sideways
CASES

# The workbook's library is included by formats/ alone.
for folder in formats queries; do
  rm -rf "$tree/src"
  mkdir -p "$tree/src/$folder"
  printf '// The file under test.\n#include <xlsxwriter.h>\n' >"$tree/src/$folder/UUnderTest.cpp"
  status=0
  out=$("$check" "$tree/src") || status=$?
  if [ "$folder" = formats ]; then
    [ "$status" -eq 0 ] || fail "<xlsxwriter.h> in formats/ was refused:"$'\n'"$out"
  else
    [[ $status -eq 1 && $out == *"system header <xlsxwriter.h> outside platform/"* ]] ||
      fail "<xlsxwriter.h> in $folder/ passed the check:"$'\n'"$out"
  fi
done

for call in 'OsReadAt(h, 0, b, 643, &d);' 'OsWriteAt (h, 0, b, 643, &d);' \
            'int s = OsSetFileSize(h, 0);' 'return OsReserve(h, size);'; do
  make_tree queries "$call"
  status=0
  out=$("$check" "$tree/src") || status=$?
  [ "$status" -eq 1 ] || fail "'$call' in queries/ passed the check:"$'\n'"$out"
  [[ $out == *"queries/UUnderTest.cpp:2: Os"*"outside the record store"* ]] ||
    fail "'$call' in queries/ is not named by file and line:"$'\n'"$out"
  for folder in records platform; do
    make_tree "$folder" "$call"
    out=$("$check" "$tree/src") || fail "'$call' in $folder/ was refused:"$'\n'"$out"
  done
done

for line in '// OsWriteAt(h, 0, b, 643, &d) is the store'"'"'s' 'Show("OsReserve(h, n)");' \
            'int MyOsReadAt(int);'; do
  make_tree queries "$line"
  out=$("$check" "$tree/src") || fail "'$line' in queries/ was refused:"$'\n'"$out"
done
# A positioned read outside the store: of an input it passes, of anything
# else (a record file's handle, a name declared both ways) it is refused.
reads_of() {
  make_tree queries "$1"
  printf '// What the file under test includes.\n%s\n' "$2" >"$tree/src/queries/URun.h"
}
for pair in 'OsInput in;|OsReadAt(in, 0, b, 643, &d);|pass' \
            'const OsInput& in,|OsReadAt(in, 0, b, 643, &d);|pass' \
            'OsHandle h;|OsReadAt(h, 0, b, 643, &d);|refuse' \
            'OsHandle* h;|OsReadAt(*h, 0, b, 643, &d);|refuse' \
            'OsInput in; OsHandle in;|OsReadAt(in, 0, b, 643, &d);|refuse'; do
  IFS='|' read -r declared call verdict <<<"$pair"
  for where in file header; do
    if [ "$where" = file ]; then
      reads_of "$declared"$'\n'"$call" ''
    else
      reads_of '#include "URun.h"'$'\n'"$call" "struct Run { $declared };"
    fi
    status=0
    out=$("$check" "$tree/src") || status=$?
    if [ "$verdict" = pass ]; then
      [ "$status" -eq 0 ] || fail "'$call' of '$declared' (in the $where) was refused:"$'\n'"$out"
    else
      [ "$status" -eq 1 ] && [[ $out == *"queries/UUnderTest.cpp:"*"OsReadAt outside the record store"* ]] ||
        fail "'$call' of '$declared' (in the $where) passed the check:"$'\n'"$out"
    fi
  done
done
# The names of the platform's own parameters tell nothing of a caller's.
make_tree queries '#include "../platform/UPlatform.h"'$'\n''auto input = Store.Handle; OsReadAt(input, 0, b, 643, &d);'
printf '// The platform header.\nint OsReadAt(const OsInput& input, std::int64_t offset);\n' >"$tree/src/platform/UPlatform.h"
out=$("$check" "$tree/src") && fail "a read of a name only the platform's header declares passed:"$'\n'"$out"
make_tree queries 'OsHandle h = OsInputAccess::HandleOf(in);'
out=$("$check" "$tree/src") && fail "OsInputAccess in queries/ passed the check:"$'\n'"$out"
[[ $out == *"queries/UUnderTest.cpp:2: OsInputAccess outside platform/"* ]] ||
  fail "OsInputAccess in queries/ is not named by file and line:"$'\n'"$out"

# The two systems: a tree with posix/ and win32/ and a shared header.
systems_tree() {
  make_tree queries '// Nothing here.'
  mkdir -p "$tree/src/platform/posix" "$tree/src/platform/win32"
  printf '// The shared header.\n%s\n' "$1" >"$tree/src/platform/UShared.h"
  printf '// One file.\n%s\n' "$2" >"$tree/src/platform/posix/UOsFiles.cpp"
  printf '// One file.\n%s\n' "$3" >"$tree/src/platform/win32/UOsFiles.cpp"
  [ -z "$4" ] || printf '// Another file.\n%s\n' "$4" >"$tree/src/platform/win32/UOsNames.cpp"
  [ -z "$4" ] || printf '// Another file.\n' >"$tree/src/platform/posix/UOsNames.cpp"
}
define='int OsFileSize(OsHandle handle, std::int64_t* size) {'$'\n''  return 0;'$'\n''}'
systems_tree 'int OsFileSize(OsHandle handle, std::int64_t* size);' "$define" "$define" ''
out=$("$check" "$tree/src") || fail "a function in the same file on both systems was refused:"$'\n'"$out"
systems_tree '' "$define" '' "$define"
out=$("$check" "$tree/src") && fail "a function in two differently named files passed:"$'\n'"$out"
[[ $out == *"platform/posix/UOsFiles.cpp: OsFileSize defined in platform/win32/UOsNames.cpp instead"* &&
   $out == *"platform/win32/UOsNames.cpp: OsFileSize defined in platform/posix/UOsFiles.cpp instead"* ]] ||
  fail "a function in two differently named files is not named both ways:"$'\n'"$out"
systems_tree '' "$define" '' ''
out=$("$check" "$tree/src") && fail "a function one system lacks passed:"$'\n'"$out"
[[ $out == *"platform/posix/UOsFiles.cpp: OsFileSize not defined in platform/win32/"* ]] ||
  fail "a function one system lacks is not named:"$'\n'"$out"
systems_tree '// The size; one system only.'$'\n''int OsFileSize(OsHandle handle, std::int64_t* size);' "$define" '' ''
out=$("$check" "$tree/src") || fail "a function marked one system only was refused:"$'\n'"$out"
systems_tree '' '' '' ''
rm "$tree/src/platform/win32/UOsFiles.cpp"
out=$("$check" "$tree/src") && fail "a file one system lacks passed:"$'\n'"$out"
[[ $out == *"platform/posix/UOsFiles.cpp: no platform/win32/UOsFiles.cpp"* ]] ||
  fail "a file one system lacks is not named:"$'\n'"$out"
# Circles between files: two modules (a header and its source) that include
# each other's headers are refused and named, however the circle runs; a
# header of types alone with no source of its own passes through (it counts
# as what it includes), one with code of its own is a module.
circle_tree() {
  make_tree records '// Nothing here.'
  printf '// A.\nint A();\n' >"$tree/src/records/UA.h"
  printf '// A.\n#include "UA.h"\n#include "%s"\nint A() { return 0; }\n' "$1" >"$tree/src/records/UA.cpp"
  printf '// B.\nint B();\n' >"$tree/src/records/UB.h"
  printf '// B.\n#include "UB.h"\n#include "UA.h"\nint B() { return A(); }\n' >"$tree/src/records/UB.cpp"
  printf '// State.\n#include "UA.h"\n%s\n' "$2" >"$tree/src/records/UState.h"
}
circle_tree UB.h 'struct State { int N; };'
out=$("$check" "$tree/src") && fail "two modules that include each other passed:"$'\n'"$out"
[[ $out == *"records/UA -> records/UB -> records/UA: modules that include each other's headers in a circle"* ]] ||
  fail "a circle of two modules is not named:"$'\n'"$out"
circle_tree UState.h 'struct State { int N; };'
out=$("$check" "$tree/src") || fail "a header of types alone made a circle:"$'\n'"$out"
circle_tree UState.h 'inline int Twice() { return 2 * A(); }'
out=$("$check" "$tree/src") && fail "a header with code that calls back passed:"$'\n'"$out"
[[ $out == *"records/UA -> records/UState -> records/UA"* ]] ||
  fail "a circle through a header with code is not named:"$'\n'"$out"

echo "check-layers: includes point down the folders; record files only through platform/ and records/, inputs read anywhere, the systems cut alike: ok"
