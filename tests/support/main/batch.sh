#!/usr/bin/env bash
# Runs a test program's tests in batches under CTest while CTest still reports
# every test by name (cmake/TestBatches.cmake writes the entries):
#   batch.sh run   PROGRAM DIR FILTER  runs the tests of FILTER in one process;
#                                      each leaves its verdict in DIR
#   batch.sh check PROGRAM DIR TEST    reports TEST from DIR; a test that left no
#                                      verdict, or whose batch ended abnormally
#                                      (a sanitizer's report at exit), runs alone
set -uo pipefail
mode=$1 program=$2 dir=$3 what=$4

if [ "$mode" = run ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  KS_TEST_RESULTS_DIR=$dir "$program" --gtest_filter="$what" >"$dir/log" 2>&1
  echo $? >"$dir/status"
  # The batch's own verdict is its tests'; it fails only if it could not start.
  [ -f "$dir/status" ]
  exit
fi

result=$dir/${what//\//%}.result
status=$(cat "$dir/status" 2>/dev/null || echo none)
alone() {
  echo "$1; running ${what} alone:"
  exec "$program" --gtest_filter="$what"
}
if [ ! -f "$result" ]; then
  alone "no verdict from its batch (batch exit status $status, log $dir/log)"
fi
read -r verdict _ <"$result"
case "$verdict" in
  FAIL)
    echo "failed in its batch (log $dir/log):"
    tail -n +2 "$result"
    "$program" --gtest_filter="$what"
    exit 1
    ;;
  PASS | SKIP)
    if [ -f "$dir/complete" ] && { [ "$status" = 0 ] || [ "$status" = 1 ]; }; then
      head -1 "$result"
      exit 0
    fi
    # Passed, but the batch ended abnormally afterwards (a leak report at exit,
    # a crash in a later test): only a run of its own can clear this test.
    alone "passed in its batch, which then ended with status $status"
    ;;
esac
alone "unreadable verdict"
