#!/usr/bin/env bash
# Builds OemBadgingDxe with the EDK II build, in the builds given as
# TOOLCHAIN/TARGET[/ARCH] (default GCC5/RELEASE; GCC5 or CLANGDWARF, RELEASE
# or DEBUG, X64 unless ARCH says AARCH64, which is GCC5 with Debian's cross
# compiler), and refuses a module whose map shows a C++ constructor that the
# entry glue would never run.
# Environment: CLANG_BIN, the folder of clang and the LLVM tools with a
# trailing slash (default Debian's llvm-14).
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(GCC5/RELEASE)
export CLANG_BIN=${CLANG_BIN:-/usr/lib/llvm-14/bin/}
edk2_setup
export GCC5_AARCH64_PREFIX=${GCC5_AARCH64_PREFIX:-aarch64-linux-gnu-}
for b in "${builds[@]}"; do
  IFS=/ read -r tc t arch <<<"$b"
  arch=${arch:-X64}
  log=$build/driver-$tc-$t-$arch.log
  build -q -p OemBadgingPkg/OemBadgingPkg.dsc -a "$arch" -t "$tc" -b "$t" -n "$(nproc)" \
    -m OemBadgingPkg/driver/OemBadgingDxe.inf >"$log" 2>&1 || {
      tail -n 60 "$log" >&2; exit 1; }
  out=$WORKSPACE/Build/OemBadgingPkg/${t}_$tc/$arch
  #
  # GCC's map lists a discarded constructor; with clang's LTO the map never
  # sees it, but the module's and our library's archives still hold its
  # symbol.
  #
  if [ "$tc" = CLANGDWARF ]; then
    where=$(find "$out/OemBadgingPkg/driver/OemBadgingDxe" "$out/OemBadgingPkg/bitmap/LogoBitmapLib" \
              -path '*/OUTPUT/*.lib' | sort | tr '\n' ' ')
    symbols=$([ -n "$where" ] && "${CLANG_BIN}llvm-nm" $where)
  else
    where=$(find "$out/OemBadgingPkg/driver/OemBadgingDxe" -name OemBadgingDxe.map | head -n 1)
    symbols=$([ -n "$where" ] && cat "$where")
  fi
  if [ -z "$where" ]; then echo "build-driver: no map or library for $tc $t" >&2; exit 1; fi
  if grep -q '_GLOBAL__sub_I_' <<<"$symbols"; then
    echo "build-driver: $where holds a global constructor that would never run:" >&2
    grep '_GLOBAL__sub_I_' <<<"$symbols" >&2
    exit 1
  fi
  label="$t, $tc"
  [ "$arch" = X64 ] || label+=", $arch"
  echo "driver ($label): $out/OemBadgingDxe.efi"
done
