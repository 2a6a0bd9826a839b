#!/usr/bin/env bash
# Builds the example platform: OVMF (X64, RELEASE) from the EDK II tree with
# our platform fragments, the sample logos and the firmware test application,
# then the FAT image that boots the application as EFI/BOOT/BOOTX64.EFI.
#
# OVMF's FDF has no include hook, so a copy of it is written into the
# workspace with our !include lines at the end of [FV.DXEFV]; nothing of
# OVMF's is copied into the repository.
#
# Outputs: $build/firmware/OVMF.fd and $build/firmware/esp.img.
# Environment: BUILD_DIR, EDK2_PATH as for the other scripts; JOBS (default
# nproc); OEM_BADGING_LOGO_DIR, a folder of logos to use instead of ours;
# LOGO_CHECK, the logo-check to run (default: the one in $build/host);
# OVMF_DEFINES, more NAME=VALUE defines for the build (a variant of the
# firmware, e.g. OEM_BADGING_SSE2=FALSE); OVMF_BUILD_OPTIONS, more options
# for EDK II's build (e.g. --pcd NAME=VALUE); FIRMWARE_DIR, where the
# outputs go (default $build/firmware; give each variant its own).
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"

jobs=${JOBS:-$(nproc)}
fw=${FIRMWARE_DIR:-$build/firmware}
mkdir -p "$fw"

logos=${OEM_BADGING_LOGO_DIR:-}
if [ -z "$logos" ]; then
  logos=$build/logos
  /usr/bin/python3 "$top/scripts/make-logos.py" "$logos"
fi

#
# The generated FDF: OVMF's own relative !include lines become package
# paths (an FDF !include looks beside the FDF, the DSC or in WORKSPACE,
# and through PACKAGES_PATH), and ours go in as the last lines of the DXE
# volume, where the second one opens the logo volume's own section.
#
fdf_dir=$WORKSPACE/OvmfBadging
fdf=$fdf_dir/OvmfBadgingX64.fdf
mkdir -p "$fdf_dir"
awk '
  function ours() {
    print "!include OemBadgingPkg/OemBadging.fdf.inc"
    print "!include OemBadgingPkg/OemBadgingLogoVolume.fdf.inc"
    print ""
    done = 1
  }
  /^\[/ {
    if (in_dxe) { ours(); in_dxe = 0 }
    if ($0 ~ /^\[FV\.DXEFV\]/) { in_dxe = 1 }
  }
  /^!include [^\/]+$/ { sub(/^!include /, "!include OvmfPkg/") }
  { print }
  END {
    if (in_dxe) { ours() }
    if (!done) { print "no [FV.DXEFV] section" > "/dev/stderr"; exit 1 }
  }
' "$EDK2/OvmfPkg/OvmfPkgX64.fdf" >"$fdf.new"
if cmp -s "$fdf.new" "$fdf"; then rm "$fdf.new"; else mv "$fdf.new" "$fdf"; fi

#
# Our own samples are the fragments' default; any other folder is passed on.
#
defines=()
if [ "$(realpath "$logos")" != "$(realpath "$top/build/logos")" ]; then
  defines+=(-D OEM_BADGING_LOGO_DIR="$(realpath "$logos")")
fi
for define in ${OVMF_DEFINES:-}; do
  defines+=(-D "$define")
done

#
# The driver's own check of the sixteen logos (make host builds it): a logo
# it would refuse fails the build here, with the reason.
#
"${LOGO_CHECK:-$build/host/host/logo-check}" --quiet "$logos"

edk2_setup
echo "firmware: building OVMF with OemBadgingDxe ($jobs jobs${OVMF_DEFINES:+, $OVMF_DEFINES}, log in $build/ovmf.log)"
build -q -p platform/OvmfBadging/OvmfBadgingX64.dsc -a X64 -t GCC5 -b RELEASE \
  -D SECURE_BOOT_ENABLE=TRUE -D FD_SIZE_4MB "${defines[@]}" ${OVMF_BUILD_OPTIONS:-} \
  -n "$jobs" >"$build/ovmf.log" 2>&1 || { tail -n 60 "$build/ovmf.log" >&2; exit 1; }

out=$WORKSPACE/Build/OvmfBadgingX64/RELEASE_GCC5
for module in OemBadgingDxe BadgingTestApp; do
  map=$(find "$out/X64/OemBadgingPkg" -name "$module.map" | head -n 1)
  if [ -z "$map" ]; then echo "firmware: no map file for $module" >&2; exit 1; fi
  if grep -q '_GLOBAL__sub_I_' "$map"; then
    echo "firmware: $map holds a global constructor that would never run:" >&2
    grep '_GLOBAL__sub_I_' "$map" >&2
    exit 1
  fi
done
cp "$out/FV/OVMF.fd" "$fw/OVMF.fd"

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
