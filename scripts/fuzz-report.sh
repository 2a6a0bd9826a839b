#!/usr/bin/env bash
# What a fuzz run did, per target, from libFuzzer's logs in <dir>/logs:
# executions, their rate, the edges (cov) and features (ft) covered, and the
# corpus kept in <dir>/corpus.
#   fuzz-report.sh <dir> <target>...
set -euo pipefail
dir=$1
shift

printf '%-15s %12s %8s %6s %7s %14s %s\n' target executions exec/s cov ft corpus result
for t in "$@"; do
  log=$dir/logs/$t.log
  [ -f "$log" ] || { printf '%-15s (no log)\n' "$t"; continue; }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E ' cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  if [ -d "$dir/corpus/$t" ]; then
    corpus="$(find "$dir/corpus/$t" -type f | wc -l) files/$(du -sk "$dir/corpus/$t" | cut -f1)K"
  else
    corpus=dropped
  fi
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |deadly signal|check failed|fake firmware:' "$log"; then
    result=FINDING
  else
    result=clean
  fi
  printf '%-15s %12s %8s %6s %7s %14s %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$result"
done
