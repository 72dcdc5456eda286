#!/usr/bin/env bash
# tools/check-layers on the sources and on small trees of its own: it passes
# the real src/; it takes an include that points down the folders' order
# (base, dialogue, records, formats, commandline, then commands,
# textexchange, queries and load side by side, then shell) and refuses one that points up or sideways,
# naming the file, the line and the folders; and it refuses a positioned
# read or write, a cut or a reservation called outside platform/ and
# records/ (naming the file and the line), while such a call inside them, or
# the name in a comment or a text, passes.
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
echo "check-layers: includes point down the folders; record files only through platform/ and records/: ok"
