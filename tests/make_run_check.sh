#!/usr/bin/env bash
# `make run` in a fresh folder builds the program alone, with no test library
# to be found (CMake is told that GoogleTest cannot be found), and starts it;
# the program then ends at the end of its input.
#
#   make_run_check.sh SOURCE_FOLDER
set -euo pipefail
source=$1
fail() { echo "$*"; exit 1; }
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT

status=0
# Not the settings of a make that runs these tests.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  make -C "$source" --no-print-directory run PRESET=default BUILD="$build" \
  CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON </dev/null >"$build.log" 2>&1 || status=$?
log=$(cat "$build.log")
rm -f "$build.log"
[ "$status" -eq 0 ] || fail "make run ended with $status:"$'\n'"$log"
[ -x "$build/students" ] || fail "make run did not build the program"
grep -qx 'BUILD_TESTING:BOOL=OFF' "$build/CMakeCache.txt" || fail "make run configured the tests"
[ ! -e "$build/tests" ] || fail "make run configured the tests' folder"
# The program ran: its menu is the last thing make printed.
[[ $log == *"_____________________"* ]] || fail "make run did not start the program:"$'\n'"$log"
echo "make run without GoogleTest: ok"
