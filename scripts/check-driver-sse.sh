#!/usr/bin/env bash
# Checks that the driver build-ovmf.sh last built for the X64 layout (or
# for 32-bit OVMF) carries SSE2 code, or none: a build whose OEM_BADGING_SSE2
# options stopped reaching the fitting library would pass every other test,
# only slower.
# Usage: check-driver-sse.sh <with|without> [X64|IA32]
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"
want=$1
case ${2:-X64} in
  X64) module=$WORKSPACE/Build/OvmfBadgingX64/RELEASE_GCC5/X64/OemBadgingDxe.debug ;;
  IA32) module=$WORKSPACE/Build/OvmfBadgingIa32-ia32/RELEASE_GCC5/IA32/OemBadgingDxe.debug ;;
  *) echo "usage: $0 <with|without> [X64|IA32]" >&2; exit 2 ;;
esac
[ -f "$module" ] || { echo "check-driver-sse: no $module" >&2; exit 1; }
#
# The row engine's SSE2 kernels multiply packed words (pmaddwd, pmulhuw);
# the compiler emits those for nothing else, while it may move or clear
# memory through SSE registers in any code built with SSE.
#
code=$(objdump -d "$module")
kernels=$(grep -cE '\s(pmaddwd|pmulhuw)\s' <<<"$code" || true)
registers=$(grep -c '%xmm' <<<"$code" || true)
case $want in
  with) [ "$kernels" -gt 0 ] || { echo "check-driver-sse: $module has no SSE2 kernels" >&2; exit 1; } ;;
  without) [ "$registers" -eq 0 ] || { echo "check-driver-sse: $module has $registers SSE instructions" >&2; exit 1; } ;;
  *) echo "usage: $0 <with|without>" >&2; exit 2 ;;
esac
echo "firmware: the driver has $registers instructions on SSE registers, $kernels of them packed multiplies, as a build $want SSE2 should"
