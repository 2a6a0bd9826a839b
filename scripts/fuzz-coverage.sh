#!/usr/bin/env bash
# Source coverage of the driver by the fuzz corpora: the replay runners,
# built by clang with coverage mapping in build/fuzz-cov, run every input of
# build/fuzz/corpus, the seeds and the regression inputs; llvm-cov reports
# the lines, functions and regions of OemBadgingPkg reached (the fake
# firmware and the harness left out).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
edk2=${EDK2_PATH:-$build/edk2/src}
dir=$build/fuzz-cov
inputs=$build/fuzz
targets=(getimage logovolume)
llvm=/usr/lib/llvm-14/bin
flags="-fprofile-instr-generate -fcoverage-mapping"

if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DEDK2_PATH="$edk2" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF \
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
  [ -d "$inputs/corpus/$t" ] && folders+=("$inputs/corpus/$t")
  LLVM_PROFILE_FILE="$dir/profiles/$t.profraw" "$dir/host/fuzz/$t-replay" "${folders[@]}" >/dev/null 2>&1
  objects+=(-object "$dir/host/fuzz/$t-replay")
done

"$llvm/llvm-profdata" merge -sparse "$dir"/profiles/*.profraw -o "$dir/profiles/all.profdata"
echo "driver coverage by the fuzz corpora (build/fuzz-cov):"
# Both runners define LLVMFuzzerTestOneInput, each its own: llvm-cov warns
# of the mismatch, which concerns no driver function.
"$llvm/llvm-cov" report "${objects[@]:1}" -instr-profile="$dir/profiles/all.profdata" \
  "$top/OemBadgingPkg" 2> >(grep -v 'mismatched data' >&2)
