#!/usr/bin/env bash
# Builds OemBadgingDxe with the EDK II build for X64/GCC5, in the targets given
# (default RELEASE), and refuses a module whose map shows a C++ constructor
# that the entry glue would never run.
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(RELEASE)
edk2_setup
for t in "${targets[@]}"; do
  build -q -p OemBadgingPkg/OemBadgingPkg.dsc -a X64 -t GCC5 -b "$t" -n "$(nproc)" \
    -m OemBadgingPkg/driver/OemBadgingDxe.inf >"$build/driver-$t.log" 2>&1 || {
      tail -n 60 "$build/driver-$t.log" >&2; exit 1; }
  out=$WORKSPACE/Build/OemBadgingPkg/${t}_GCC5/X64
  map=$(find "$out/OemBadgingPkg/driver/OemBadgingDxe" -name OemBadgingDxe.map | head -n 1)
  if [ -z "$map" ]; then echo "build-driver: no map file for $t" >&2; exit 1; fi
  if grep -q '_GLOBAL__sub_I_' "$map"; then
    echo "build-driver: $map holds a global constructor that would never run:" >&2
    grep '_GLOBAL__sub_I_' "$map" >&2
    exit 1
  fi
  echo "driver ($t): $out/OemBadgingDxe.efi"
done
