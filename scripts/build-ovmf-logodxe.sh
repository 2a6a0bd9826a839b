#!/usr/bin/env bash
# Builds EDK II's own OVMF (X64, RELEASE) as a platform ships it without us:
# its boot logo from MdeModulePkg's LogoDxe, nothing of ours in flash. It is
# the reference the boot cost is measured against (scripts/boot-cost.py).
#
# With LOGODXE_PICTURE set to a BMP, LogoDxe carries that picture instead of
# its own: the module is a copy of MdeModulePkg/Logo written into the
# workspace at build time, as the DSC and FDF are, with the picture as its
# Logo.bmp. Without it, the stock LogoDxe is built where it lies.
#
# The same tree, toolchain and defines as scripts/build-ovmf.sh. The stock
# build has an output folder of its own: both modules carry the same file
# GUID and name, and GenFds would keep whichever FFS file is newer. The
# pictures share one folder, so each switch rebuilds little more than
# LogoDxe and the volumes.
#
# Output: $FIRMWARE_DIR/OVMF.fd (required). Environment: BUILD_DIR,
# EDK2_PATH, JOBS as for the other scripts; LOGODXE_PICTURE.
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"

fw=${FIRMWARE_DIR:?FIRMWARE_DIR names the output folder}
picture=${LOGODXE_PICTURE:-}
jobs=${JOBS:-$(nproc)}
mkdir -p "$fw" "$WORKSPACE/OvmfLogoDxe"

gen=$WORKSPACE/OvmfLogoDxe
output=Build/OvmfLogoDxeX64-stock
logo=MdeModulePkg/Logo/LogoDxe.inf
if [ -n "$picture" ]; then
  output=Build/OvmfLogoDxeX64-picture
  mkdir -p "$gen/Logo"
  for file in "$EDK2"/MdeModulePkg/Logo/*; do
    if [ "${file##*/}" != Logo.bmp ]; then cp -p "$file" "$gen/Logo/"; fi
  done
  # Only a changed picture may make the module rebuild.
  cmp -s "$picture" "$gen/Logo/Logo.bmp" || cp "$picture" "$gen/Logo/Logo.bmp"
  logo=OvmfLogoDxe/Logo/LogoDxe.inf
fi

kind=${output#Build/}
update() {
  if cmp -s "$1.new" "$1"; then rm "$1.new"; else mv "$1.new" "$1"; fi
}
awk -v logo="$logo" -v output="$output" -v fdf="OvmfLogoDxe/$kind.fdf" '
  /^[ \t]*OUTPUT_DIRECTORY[ \t]*=/ { print "  OUTPUT_DIRECTORY = " output; next }
  /^[ \t]*FLASH_DEFINITION[ \t]*=/ { print "  FLASH_DEFINITION = " fdf; next }
  /^[ \t]*MdeModulePkg\/Logo\/LogoDxe\.inf[ \t\r]*$/ { print "  " logo; found++; next }
  { print }
  END { if (found != 1) { print "LogoDxe listed " found + 0 " times in the DSC" > "/dev/stderr"; exit 1 } }
' "$EDK2/OvmfPkg/OvmfPkgX64.dsc" >"$gen/$kind.dsc.new"
update "$gen/$kind.dsc"
awk -v logo="$logo" '
  /^[ \t]*INF[ \t]+MdeModulePkg\/Logo\/LogoDxe\.inf[ \t\r]*$/ { print "INF " logo; found++; next }
  /^!include [^\/]+$/ { sub(/^!include /, "!include OvmfPkg/") }
  { print }
  END { if (found != 1) { print "LogoDxe listed " found + 0 " times in the FDF" > "/dev/stderr"; exit 1 } }
' "$EDK2/OvmfPkg/OvmfPkgX64.fdf" >"$gen/$kind.fdf.new"
update "$gen/$kind.fdf"

edk2_setup
log=$build/ovmf-logodxe.log
echo "firmware: building EDK II's OVMF with LogoDxe (${picture:-its own logo}; log in $log)"
build -q -p "OvmfLogoDxe/$kind.dsc" -a X64 -t GCC5 -b RELEASE \
  -D SECURE_BOOT_ENABLE=TRUE -D FD_SIZE_4MB -n "$jobs" >"$log" 2>&1 || { tail -n 60 "$log" >&2; exit 1; }
cp "$WORKSPACE/$output/RELEASE_GCC5/FV/OVMF.fd" "$fw/OVMF.fd"
echo "firmware: $fw/OVMF.fd"
