#!/usr/bin/env bash
# Checks that the driver build-ovmf.sh last built for ArmVirtQemu (AARCH64)
# carries the NEON kernels, or no SIMD at all: a build whose
# OEM_BADGING_NEON options stopped reaching the fitting library would pass
# every other test, only slower, and a scalar build that still touched the
# vector registers would break the platforms that forbid them in DXE.
# Usage: check-driver-neon.sh <with|without>
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"
want=${1:-}
module=$WORKSPACE/Build/OvmfBadgingArmVirtQemu-aarch64/RELEASE_GCC5/AARCH64/OemBadgingDxe.debug
[ -f "$module" ] || { echo "check-driver-neon: no $module" >&2; exit 1; }
#
# The kernels' widening and doubling multiplies on vector registers
# (umull, umlal, sqdmulh, ...) come from nothing else in the driver, while
# the compiler may copy or clear memory through q registers in any code it
# may give SIMD. Any operand naming a SIMD/FP register (v, q, d, s, h, b)
# means the code is not general-registers-only; symbol names in <...> and
# comments after // are dropped first. The platform's BaseMemoryLib
# (ArmVirtQemu links BaseMemoryLibOptDxe, whose assembly InternalMem*
# routines move memory through q registers) is its own choice, not ours: a
# platform that forbids SIMD picks another one, so those are left out.
#
code=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$module" |
  awk -F'\t' '/^[0-9a-f]+ <.*>:$/ { skip = ($0 ~ /<InternalMem/) }
    !skip && NF >= 3 { ops = $3; sub(/[[:space:]]*(<|\/\/).*/, "", ops); print $2 "\t" ops }')
kernels=$(grep -cE '^(u|s|sq|sqr)(mull2?|mlal2?|dmulh|rdmulh)[[:space:]].*\bv[0-9]+\.' <<<"$code" || true)
registers=$(cut -f2 <<<"$code" | grep -cE '\b[vqdshb][0-9]+\b' || true)
case $want in
  with) [ "$kernels" -gt 0 ] || { echo "check-driver-neon: $module has no NEON kernels" >&2; exit 1; } ;;
  without) [ "$registers" -eq 0 ] || { echo "check-driver-neon: $module has $registers instructions on SIMD registers" >&2; exit 1; } ;;
  *) echo "usage: $0 <with|without>" >&2; exit 2 ;;
esac
echo "firmware: the AARCH64 driver has $registers instructions on SIMD registers outside BaseMemoryLib, $kernels of them NEON multiplies, as a build $want NEON should"
