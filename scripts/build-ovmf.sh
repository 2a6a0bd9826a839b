#!/usr/bin/env bash
# Builds the example platform: OVMF (RELEASE) from the EDK II tree with our
# platform fragments and the sample logos, in one of two layouts: X64
# (OvmfPkgX64, everything 64-bit, with the firmware test application and the
# FAT image that boots it as EFI/BOOT/BOOTX64.EFI) or Ia32X64
# (OvmfPkgIa32X64, a 32-bit PEI phase and a 64-bit DXE phase, the layout of
# most Intel boards, with nothing of ours but the fragments).
#
# OVMF's DSC and FDF are included through copies written into the workspace:
# the FDF has no include hook, so ours go in as the last lines of [FV.DXEFV];
# and both lose OVMF's stock logo driver, LogoDxe, whose platform-logo
# protocol the boot manager would otherwise take before ours. Nothing of
# OVMF's is copied into the repository.
#
# Outputs: $build/firmware/OVMF.fd (and esp.img for the X64 layout), or
# $build/firmware/$OVMF_VARIANT/ for a variant, built in its own output
# folder so that it never disturbs the default one.
# Environment: BUILD_DIR, EDK2_PATH as for the other scripts; JOBS (default
# nproc); OEM_BADGING_LOGO_DIR, a folder of logos to use instead of ours;
# LOGO_CHECK, the logo-check to run (default: the one in $build/host), or
# "skip" for a folder that is refused on purpose; OVMF_LAYOUT, X64 (default)
# or Ia32X64, as OVMF names its DSCs; OVMF_VARIANT, a name for a build other
# than the default, built in a folder of its own; OVMF_DEFINES, more
# NAME=VALUE defines for the build (e.g. OEM_BADGING_PLATFORM_LOGO=FALSE);
# OVMF_BUILD_OPTIONS, more options for EDK II's build (e.g. --pcd
# NAME=VALUE); FIRMWARE_DIR, where the outputs go (default $build/firmware,
# or $build/firmware/$OVMF_VARIANT).
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"

jobs=${JOBS:-$(nproc)}
layout=${OVMF_LAYOUT:-X64}
variant=${OVMF_VARIANT:-}
case $layout in
  X64) archs=(-a X64) ;;
  Ia32X64) archs=(-a IA32 -a X64) ;;
  *) echo "firmware: OVMF_LAYOUT is X64 or Ia32X64, not $layout" >&2; exit 1 ;;
esac
output=Build/OvmfBadging$layout${variant:+-$variant}
fw=${FIRMWARE_DIR:-$build/firmware${variant:+/$variant}}
mkdir -p "$fw"

logos=${OEM_BADGING_LOGO_DIR:-}
if [ -z "$logos" ]; then
  logos=$build/logos
  /usr/bin/python3 "$top/scripts/make-logos.py" "$logos"
fi

#
# The generated DSC and FDF. In the FDF, OVMF's own relative !include lines
# become package paths (an FDF !include looks beside the FDF, the DSC or in
# WORKSPACE, and through PACKAGES_PATH), and ours go in as the last lines of
# the DXE volume, where the second one opens the logo volume's own section.
# Each copy must lose exactly one LogoDxe line: anything else means OVMF's
# files changed under us.
#
gen=$WORKSPACE/OvmfBadging
mkdir -p "$gen"
update() {
  if cmp -s "$1.new" "$1"; then rm "$1.new"; else mv "$1.new" "$1"; fi
}
awk '
  /^[ \t]*MdeModulePkg\/Logo\/LogoDxe\.inf[ \t\r]*$/ { dropped++; next }
  { print }
  END { if (dropped != 1) { print "LogoDxe listed " dropped + 0 " times in the DSC" > "/dev/stderr"; exit 1 } }
' "$EDK2/OvmfPkg/OvmfPkg$layout.dsc" >"$gen/OvmfPkg$layout.dsc.new"
update "$gen/OvmfPkg$layout.dsc"
#
# The logo volume gets a flash region of its own, below FVMAIN_COMPACT (SEC
# finds that volume by walking down from SECFV to the first volume header),
# carved from FVMAIN_COMPACT's region: SEC never decompresses it, and the
# driver reads it where it lies (the region sets its PCDs). OVMF_LOGO_REGION
# is its size; the rest of the region must still hold OVMF's compressed
# volumes (about 1.3 MB). OVMF_LOGO_REGION=0 keeps the logo volume a file
# in the DXE volume instead.
#
region=$(( ${OVMF_LOGO_REGION:-0x1C0000} ))
read -r vars_size fvmain_size < <(awk '
  { sub(/\r$/, "") }
  /^!if \$\(FD_SIZE_IN_KB\) == 4096/ { on = 1 }
  on && /^!endif/ { on = 0 }
  on && $2 == "VARS_SIZE" { vars = $4 }
  on && $2 == "FVMAIN_SIZE" { fvmain = $4 }
  END { print vars, fvmain }
' "$EDK2/OvmfPkg/OvmfPkgDefines.fdf.inc")
if [ "$region" -ne 0 ] && { [ -z "$fvmain_size" ] || [ "$region" -ge "$((fvmain_size))" ] || [ $((region % 4096)) -ne 0 ]; }; then
  echo "firmware: OVMF_LOGO_REGION must be a multiple of 4 KiB below FVMAIN_SIZE (${fvmain_size:-unknown})" >&2
  exit 1
fi
awk -v region="$region" -v vars="$((vars_size))" -v fvmain="$((fvmain_size))" '
  function ours() {
    print "!include OemBadgingPkg/OemBadging.fdf.inc"
    if (region == 0) { print "!include OemBadgingPkg/OemBadgingLogoVolume.fdf.inc" }
    print ""
    done = 1
  }
  # The logo region, then what is left of FVMAIN_COMPACT'"'"'s, from offset at.
  function logo_region(at, pcds) {
    printf "0x%X|0x%X\n", at, region
    if (pcds) { print "gOemBadgingPkgTokenSpaceGuid.PcdOemBadgingLogoVolumeBase|gOemBadgingPkgTokenSpaceGuid.PcdOemBadgingLogoVolumeSize" }
    print "FV = OEMBADGINGLOGOFV"
    print ""
    printf "0x%X|0x%X\n", at + region, fvmain - region
    carved++
  }
  region != 0 && /^\$\(VARS_SIZE\)\|\$\(FVMAIN_SIZE\)[ \t\r]*$/ { logo_region(vars, 1); next }
  region != 0 && /^0x00000000\|\$\(FVMAIN_SIZE\)[ \t\r]*$/ { logo_region(0, 0); next }
  /^\[/ {
    if (in_dxe) { ours(); in_dxe = 0 }
    if ($0 ~ /^\[FV\.DXEFV\]/) { in_dxe = 1 }
  }
  /^[ \t]*INF[ \t]+MdeModulePkg\/Logo\/LogoDxe\.inf[ \t\r]*$/ { dropped++; next }
  /^!include [^\/]+$/ { sub(/^!include /, "!include OvmfPkg/") }
  { print }
  END {
    if (in_dxe) { ours() }
    if (region != 0) { print "!include OemBadgingPkg/OemBadgingLogoVolume.fdf.inc" }
    if (!done) { print "no [FV.DXEFV] section" > "/dev/stderr"; exit 1 }
    if (region != 0 && carved != 2) { print "FVMAIN_COMPACT found in " carved + 0 " of the 2 flash devices" > "/dev/stderr"; exit 1 }
    if (dropped != 1) { print "LogoDxe listed " dropped + 0 " times in the FDF" > "/dev/stderr"; exit 1 }
  }
' "$EDK2/OvmfPkg/OvmfPkg$layout.fdf" >"$gen/OvmfBadging$layout.fdf.new"
update "$gen/OvmfBadging$layout.fdf"

#
# Our own samples are the fragments' default; any other folder is passed on.
#
defines=(-D OVMF_BADGING_OUTPUT="$output")
if [ "$(realpath "$logos")" != "$(realpath "$top/build/logos")" ]; then
  defines+=(-D OEM_BADGING_LOGO_DIR="$(realpath "$logos")")
fi
if [ "$region" -ne 0 ]; then
  defines+=(-D OEM_BADGING_LOGO_REGION=TRUE)
fi
for define in ${OVMF_DEFINES:-}; do
  defines+=(-D "$define")
done

#
# The driver's own check of the sixteen logos (make host builds it): a logo
# it would refuse fails the build here, with the reason.
#
if [ "${LOGO_CHECK:-}" != skip ]; then
  "${LOGO_CHECK:-$build/host/host/logo-check}" --quiet "$logos"
fi

edk2_setup
name=OvmfBadging$layout${variant:+-$variant}
log=$build/ovmf${variant:+-$variant}.log
echo "firmware: building $name with OemBadgingDxe ($jobs jobs${OVMF_DEFINES:+, $OVMF_DEFINES}, log in $log)"
# Not -q: that would drop GenFv's and GenSec's own lines (which file, the
# size needed and the room) from the log; explain-build-error.py shows them.
build -p "platform/OvmfBadging/OvmfBadging$layout.dsc" "${archs[@]}" -t GCC5 -b RELEASE \
  -D SECURE_BOOT_ENABLE=TRUE -D FD_SIZE_4MB "${defines[@]}" ${OVMF_BUILD_OPTIONS:-} \
  -n "$jobs" >"$log" 2>&1 || { "$top/scripts/explain-build-error.py" "$log" >&2 || tail -n 60 "$log" >&2; exit 1; }

out=$WORKSPACE/$output/RELEASE_GCC5
modules=(OemBadgingDxe)
if [ "$layout" = X64 ]; then modules+=(BadgingTestApp); fi
for module in "${modules[@]}"; do
  map=$(find "$out/X64/OemBadgingPkg" -name "$module.map" | head -n 1)
  if [ -z "$map" ]; then echo "firmware: no map file for $module" >&2; exit 1; fi
  if grep -q '_GLOBAL__sub_I_' "$map"; then
    echo "firmware: $map holds a global constructor that would never run:" >&2
    grep '_GLOBAL__sub_I_' "$map" >&2
    exit 1
  fi
done
cp "$out/FV/OVMF.fd" "$fw/OVMF.fd"
if [ "$layout" != X64 ]; then
  echo "firmware: $fw/OVMF.fd"
  exit 0
fi

#
# The boot disk: a bare FAT volume whose default boot file is the test.
#
img=$fw/esp.img
rm -f "$img.new"
mkfs.fat -C "$img.new" 8192 >/dev/null
MTOOLS_SKIP_CHECK=1 mmd -i "$img.new" ::/EFI ::/EFI/BOOT
MTOOLS_SKIP_CHECK=1 mcopy -i "$img.new" "$out/X64/BadgingTestApp.efi" ::/EFI/BOOT/BOOTX64.EFI
mv "$img.new" "$img"
echo "firmware: $fw/OVMF.fd, $img"
