#!/usr/bin/env bash
# Instructions per destination pixel of our fitting and of the per-pixel
# stages composed into a fit ("oracle", host/tests/StagedFit.cpp), for
# each scenario, counted by callgrind inside MeasuredFit only (the logo is
# made outside it). One line each: <scenario> <impl> <instructions per pixel>.
# "validated" is ValidateBmp followed by the fit, as GetImage runs them.
# With a second binary, built without SSE as platforms build drivers, its
# fits are counted too, as ours-nosse and validated-nosse.
# Usage: count-instructions.sh <fit-instructions binary> [<no-SSE binary>]
set -euo pipefail
runner=$1
nosse=${2:-}
impls="ours validated oracle"
if [ -n "$nosse" ]; then
  impls="ours ours-nosse validated validated-nosse oracle"
fi
scenarios=$("$runner" --scenarios)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=()
for scenario in $scenarios; do
  for impl in $impls; do
    (
      binary=$runner arg=$impl
      if [ "${impl%-nosse}" != "$impl" ]; then
        binary=$nosse arg=${impl%-nosse}
      fi
      valgrind --tool=callgrind --collect-atstart=no --toggle-collect='MeasuredFit*' \
        --callgrind-out-file=/dev/null "$binary" "$arg" "$scenario" \
        >"$work/$scenario.$impl.out" 2>"$work/$scenario.$impl.log"
    ) &
    jobs+=($!)
  done
done
status=0
for job in "${jobs[@]}"; do
  wait "$job" || status=1
done
if [ "$status" != 0 ]; then
  cat "$work"/*.log >&2
  exit 1
fi
for scenario in $scenarios; do
  for impl in $impls; do
    pixels=$(cat "$work/$scenario.$impl.out")
    collected=$(sed -n 's/^==[0-9]*== Collected : *\([0-9]*\)$/\1/p' "$work/$scenario.$impl.log")
    if [ -z "$collected" ] || [ "$collected" = 0 ]; then
      echo "count-instructions: callgrind collected nothing for $scenario $impl" >&2
      exit 1
    fi
    awk -v s="$scenario" -v i="$impl" -v c="$collected" -v p="$pixels" 'BEGIN { printf "%s %s %.1f\n", s, i, c / p }'
  done
done
