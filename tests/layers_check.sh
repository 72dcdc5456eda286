#!/usr/bin/env bash
# tools/check-layers on the sources and on small trees of its own: it passes
# the real src/, and it refuses a positioned read or write, a cut or a
# reservation called outside platform/ and records/ (naming the file and the
# line), while such a call inside them, or the name in a comment or a text,
# passes.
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
echo "check-layers: record files only through platform/ and records/: ok"
