#!/usr/bin/env bash
# The fuzz targets (host/fuzz), built with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in build/fuzz, all targets at once.
#
#   fuzz.sh ci     each target for FUZZ_CI_SECONDS (60); fails on any finding
#   fuzz.sh long   each target for FUZZ_SECONDS (3600); reports executions,
#                  corpus and coverage
#
# Platforms such as OVMF build DXE drivers with -mno-sse, which takes the
# fitting's scalar path; the GetImage target runs a second time on a driver
# built that way (build/fuzz-nosse), as "getimage-nosse".
#
# Each target starts from the corpus it grew before (build/fuzz/corpus, never
# committed), the generated seeds and the committed regression inputs; the
# grown corpus is kept only while it is small. A finding leaves the input in
# build/fuzz/artifacts/<target>/ and fails the run.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
edk2=${EDK2_PATH:-$build/edk2/src}
mode=${1:-ci}
dir=$build/fuzz
bin=$dir/host/fuzz
nosse=$build/fuzz-nosse
targets=(getimage logovolume getimage-nosse)

# A corpus above either bound is minimised, and dropped if it stays above.
max_corpus_files=3000
max_corpus_kib=32768

case $mode in
  ci)   seconds=${FUZZ_CI_SECONDS:-60} ;;
  long) seconds=${FUZZ_SECONDS:-3600} ;;
  *)    echo "usage: $0 ci|long" >&2; exit 2 ;;
esac

for variant in "$dir:OFF" "$nosse:ON"; do
  d=${variant%:*}
  if [ ! -f "$d/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$d" -DEDK2_PATH="$edk2" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON -DDRIVER_NO_SSE="${variant#*:}" >/dev/null
  fi
done
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target fuzz-seeds getimage-fuzzer logovolume-fuzzer \
  -- --no-print-directory -s
cmake --build "$nosse" -j "${JOBS:-$(nproc)}" --target getimage-fuzzer -- --no-print-directory -s

# Target name -> binary; its seeds and regression inputs are those of the
# target it is a build of.
fuzzer () {
  case $1 in
    *-nosse) echo "$nosse/host/fuzz/${1%-nosse}-fuzzer" ;;
    *)       echo "$bin/$1-fuzzer" ;;
  esac
}

rm -rf "$dir/seeds"
"$bin/fuzz-seeds" "$dir/seeds" >/dev/null
mkdir -p "$dir/logs"

options=(
  -max_total_time="$seconds" -print_final_stats=1
  -max_len=65536 -timeout=25 -rss_limit_mb=4096
  -dict="$top/host/fuzz/fuzz.dict"
)

echo "fuzz: ${targets[*]} for ${seconds} s each, at once"
pids=()
for t in "${targets[@]}"; do
  rm -rf "$dir/artifacts/$t"
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
  "$(fuzzer "$t")" "${options[@]}" -artifact_prefix="$dir/artifacts/$t/" \
    "$dir/corpus/$t" "$dir/seeds/${t%-nosse}" "$top/host/fuzz/regressions/${t%-nosse}" \
    >"$dir/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed+=("${targets[$i]}")
done

# Keep a grown corpus only while it is small: minimise it first.
for t in "${targets[@]}"; do
  c=$dir/corpus/$t
  files=$(find "$c" -type f | wc -l)
  kib=$(du -sk "$c" | cut -f1)
  if [ "$files" -gt $max_corpus_files ] || [ "$kib" -gt $max_corpus_kib ]; then
    rm -rf "$c.min" && mkdir -p "$c.min"
    "$(fuzzer "$t")" -merge=1 -max_len=65536 -timeout=25 "$c.min" "$c" >"$dir/logs/$t.merge.log" 2>&1 || true
    rm -rf "$c" && mv "$c.min" "$c"
    files=$(find "$c" -type f | wc -l)
    kib=$(du -sk "$c" | cut -f1)
    if [ "$files" -gt $max_corpus_files ] || [ "$kib" -gt $max_corpus_kib ]; then
      echo "fuzz: $t: corpus still ${files} files, ${kib} KiB after minimising; dropped"
      rm -rf "$c"
    fi
  fi
done

"$top/scripts/fuzz-report.sh" "$dir" "${targets[@]}"
if [ "$mode" = long ] && [ ${#failed[@]} -eq 0 ]; then
  "$top/scripts/fuzz-coverage.sh"
fi

if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo
    echo "fuzz: $t FAILED; from $dir/logs/$t.log:"
    # The report's head (what, where, the stack) and its summary line.
    awk '/^==[0-9]+==ERROR|check failed|^fake firmware:|deadly signal|^ALARM|out-of-memory/ { on = 1 }
         on && n < 30 && !/^SUMMARY: / { print; n++ }' "$dir/logs/$t.log"
    grep -E '^SUMMARY: ' "$dir/logs/$t.log" || true
    for a in "$dir/artifacts/$t"/*; do
      [ -f "$a" ] || continue
      echo "fuzz: input: $a"
      echo "      replay: $(fuzzer "$t") $a"
      echo "      keep as a regression: cp $a $top/host/fuzz/regressions/${t%-nosse}/"
    done
  done
  exit 1
fi
