#!/usr/bin/env bash
# In the coverage build the program writes its counts however it ends: choice
# 0, the end of the input, a query, --version, the fatal report. Under a
# file-size limit, which would cut a count file short, it writes none. It says
# nothing of it on standard error either way. Each run writes into a folder of
# its own (GCOV_PREFIX), so that the counts the other tests gather stay
# untouched.
#
#   coverage_check.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# run NAME EXIT INPUT [WORDS...]: runs the program (or WORDS before it) with
# INPUT, expecting exit code EXIT; its counts go under $work/NAME.
run() {
  local name=$1 expected=$2 input=$3 status=0
  shift 3
  mkdir "$work/$name"
  printf '%b' "$input" | (cd "$work" && GCOV_PREFIX="$work/$name" "$@") \
    >"$work/$name.out" 2>"$work/$name.err" || status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit code $status, not $expected: $(cat "$work/$name.err")"
}
# counted NAME FILE...: the run left non-empty counts for each source FILE.
counted() {
  local name=$1 file
  shift
  for file in "$@"; do
    [ -n "$(find "$work/$name" -name "$file.gcda" -size +0)" ] || fail "$name: no counts of $file written"
  done
}

run menu 0 '0\n' "$program"
counted menu main.cpp UMainMenu.cpp UOsConsole.cpp
run end-of-input 0 '' "$program"
counted end-of-input main.cpp UMainMenu.cpp
run version 0 '' "$program" --version
counted version main.cpp
: >"$work/empty.dat"
run query 0 '' "$program" count empty.dat
counted query main.cpp UQueries.cpp
run fatal 1 '1\nnofolder/f.dat\n' "$program"
counted fatal main.cpp UFailure.cpp UFileCommands.cpp
for name in menu end-of-input version query; do
  [ ! -s "$work/$name.err" ] || fail "$name: wrote to standard error: $(cat "$work/$name.err")"
done
[ "$(sed -n 2p "$work/fatal.err" | tr -d '\r')" = "Invalid filename." ] ||
  fail "fatal: not the report: $(cat "$work/fatal.err")"
[ "$(wc -l <"$work/fatal.err")" -eq 3 ] || fail "fatal: more than the report: $(cat "$work/fatal.err")"

run limited 0 '0\n' sh -c 'ulimit -f 1 && exec "$0"' "$program"
[ -z "$(find "$work/limited" -name '*.gcda')" ] || fail "limited: counts written under a file-size limit"
[ ! -s "$work/limited.err" ] || fail "limited: wrote to standard error: $(cat "$work/limited.err")"
echo "coverage counts: ok"
