#!/usr/bin/env bash
# Source coverage of the driver by the fuzz corpora: the replay runners,
# built by clang with coverage mapping, run every input of build/fuzz/corpus,
# the seeds and the regression inputs; llvm-cov reports the lines, functions
# and regions of OemBadgingPkg reached (the fake firmware and the harness
# left out). Twice: as the host builds the driver (build/fuzz-cov), and
# without SSE as platforms such as OVMF do (build/fuzz-cov-nosse), since each
# compiles only its own path of the fitting's row engine.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
edk2=${EDK2_PATH:-$build/edk2/src}
inputs=$build/fuzz
llvm=/usr/lib/llvm-14/bin
flags="-fprofile-instr-generate -fcoverage-mapping"

targets=(getimage logovolume)

# The corpora a target's replay runner reads: its own and those its
# variants grew.
corpora () {
  case $1 in
    getimage) echo getimage getimage-nosse ;;
    *)        echo "$1" ;;
  esac
}

for variant in "fuzz-cov:OFF" "fuzz-cov-nosse:ON"; do
  dir=$build/${variant%:*}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DEDK2_PATH="$edk2" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF -DDRIVER_NO_SSE="${variant#*:}" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
  fi
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target fuzz-seeds "${targets[@]/%/-replay}" \
    -- --no-print-directory -s

  rm -rf "$dir/profiles" "$dir/seeds"
  mkdir -p "$dir/profiles"
  "$dir/host/fuzz/fuzz-seeds" "$dir/seeds" >/dev/null
  objects=()
  for t in "${targets[@]}"; do
    folders=("$dir/seeds/$t" "$top/host/fuzz/regressions/$t")
    for c in $(corpora "$t"); do
      [ -d "$inputs/corpus/$c" ] && folders+=("$inputs/corpus/$c")
    done
    LLVM_PROFILE_FILE="$dir/profiles/$t.profraw" "$dir/host/fuzz/$t-replay" "${folders[@]}" >/dev/null 2>&1
    objects+=(-object "$dir/host/fuzz/$t-replay")
  done

  "$llvm/llvm-profdata" merge -sparse "$dir"/profiles/*.profraw -o "$dir/profiles/all.profdata"
  echo "driver coverage by the fuzz corpora, ${variant%:*} (SSE $([ "${variant#*:}" = ON ] && echo off || echo on)):"
  # Both runners define LLVMFuzzerTestOneInput, each its own: llvm-cov warns
  # of the mismatch, which concerns no driver function.
  "$llvm/llvm-cov" report "${objects[@]:1}" -instr-profile="$dir/profiles/all.profdata" \
    "$top/OemBadgingPkg" 2> >(grep -v 'mismatched data' >&2)
done
