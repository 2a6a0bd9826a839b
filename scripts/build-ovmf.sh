#!/usr/bin/env bash
# Builds the example platform: OVMF (RELEASE, or DEBUG) from the EDK II tree with our
# platform fragments and the sample logos, in one of four layouts: X64
# (OvmfPkgX64, everything 64-bit), Ia32 (OvmfPkgIa32, everything 32-bit),
# ArmVirtQemu (AARCH64, QEMU's virt machine), each with the firmware test
# application and the FAT image that boots it as EFI/BOOT/BOOT<arch>.EFI;
# or Ia32X64 (OvmfPkgIa32X64, a 32-bit PEI phase and a 64-bit DXE phase,
# the layout of most Intel boards, with nothing of ours but the fragments).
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
# or $build/firmware/$OVMF_VARIANT); OVMF_LOGO_REGION, the size of the logo
# volume's flash region (default 0x1C0000; 0: a file in the DXE volume);
# OVMF_TARGET, RELEASE (default) or DEBUG
# (its variant name is OVMF_VARIANT's followed by "-debug", or "debug",
# so that it never lands on a RELEASE build; built without the UEFI Shell,
# for which its DXE volume has no room beside our logos);
# OEM_BADGING_LOGO_VOLUME, a logo volume image built elsewhere, put into the
# firmware instead of the one built from the logos.
set -euo pipefail
. "$(dirname "$0")/edk2-env.sh"

jobs=${JOBS:-$(nproc)}
layout=${OVMF_LAYOUT:-X64}
target=${OVMF_TARGET:-RELEASE}
case $target in
  RELEASE) variant=${OVMF_VARIANT:-} ;;
  DEBUG) variant=${OVMF_VARIANT:+$OVMF_VARIANT-}debug ;;
  *) echo "firmware: OVMF_TARGET is RELEASE or DEBUG, not $target" >&2; exit 1 ;;
esac
#
# Per layout: the platform's DSC, its FDF and the file of that FDF holding
# the DXE volume (whose section is named), the architectures, where the
# DXE modules are built, and the boot file name of the test application
# (none: the layout carries only the fragments).
#
case $layout in
  X64 | Ia32 | Ia32X64)
    pkg=OvmfPkg dsc=OvmfPkg$layout.dsc fdf=OvmfPkg$layout.fdf dxe_file= dxe_fv=DXEFV ;;
  ArmVirtQemu)
    pkg=ArmVirtPkg dsc=ArmVirtQemu.dsc fdf=ArmVirtQemu.fdf dxe_file=ArmVirtQemuFvMain.fdf.inc dxe_fv=FvMain ;;
  *) echo "firmware: OVMF_LAYOUT is X64, Ia32, Ia32X64 or ArmVirtQemu, not $layout" >&2; exit 1 ;;
esac
case $layout in
  X64) archs=(-a X64) dxe_arch=X64 boot=BOOTX64.EFI ;;
  Ia32) archs=(-a IA32) dxe_arch=IA32 boot=BOOTIA32.EFI ;;
  Ia32X64) archs=(-a IA32 -a X64) dxe_arch=X64 boot= ;;
  ArmVirtQemu) archs=(-a AARCH64) dxe_arch=AARCH64 boot=BOOTAA64.EFI ;;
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
' "$EDK2/$pkg/$dsc" >"$gen/$dsc.new"
update "$gen/$dsc"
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
if [ "$pkg" != OvmfPkg ]; then
  #
  # Only OVMF's FDFs are carved here; elsewhere the volume is a raw file.
  #
  region=0
fi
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
#
# The FDF (and, where the DXE volume lies in a file of its own, that file):
# the DXE volume loses LogoDxe and ends with our lines; relative !include
# lines become package paths, the DXE file's our copy of it.
#
fdf_awk='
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
    print "!ifdef OEM_BADGING_LOGO_VOLUME"
    print "FILE = $(OEM_BADGING_LOGO_VOLUME)"
    print "!else"
    print "FV = OEMBADGINGLOGOFV"
    print "!endif"
    print ""
    printf "0x%X|0x%X\n", at + region, fvmain - region
    carved++
  }
  region != 0 && /^\$\(VARS_SIZE\)\|\$\(FVMAIN_SIZE\)[ \t\r]*$/ { logo_region(vars, 1); next }
  region != 0 && /^0x00000000\|\$\(FVMAIN_SIZE\)[ \t\r]*$/ { logo_region(0, 0); next }
  /^\[/ {
    if (in_dxe) { ours(); in_dxe = 0 }
    if (index($0, "[FV." fv "]") == 1) { in_dxe = 1 }
  }
  /^[ \t]*INF[ \t]+MdeModulePkg\/Logo\/LogoDxe\.inf[ \t\r]*$/ { dropped++; next }
  dxe_file != "" && $0 ~ ("^!include " dxe_file "[ \t\r]*$") { print "!include OvmfBadging/" dxe_file; next }
  /^!include [^\/]+$/ { sub(/^!include /, "!include " pkg "/") }
  { print }
  END {
    if (!check) { exit 0 }
    if (in_dxe) { ours() }
    if (region != 0) { print "!include OemBadgingPkg/OemBadgingLogoVolume.fdf.inc" }
    if (!done) { print "no [FV." fv "] section" > "/dev/stderr"; exit 1 }
    if (region != 0 && carved != 2) { print "FVMAIN_COMPACT found in " carved + 0 " of the 2 flash devices" > "/dev/stderr"; exit 1 }
    if (dropped != 1) { print "LogoDxe listed " dropped + 0 " times in the FDF" > "/dev/stderr"; exit 1 }
  }
'
out_fdf=OvmfBadging$layout.fdf
if [ -n "$dxe_file" ]; then
  awk -v fv="$dxe_fv" -v pkg="$pkg" -v region="$region" -v vars="$((vars_size))" -v fvmain="$((fvmain_size))" -v dxe_file= -v check=1 "$fdf_awk" \
    "$EDK2/$pkg/$dxe_file" >"$gen/$dxe_file.new"
  update "$gen/$dxe_file"
  awk -v fv=none -v pkg="$pkg" -v region="$region" -v vars="$((vars_size))" -v fvmain="$((fvmain_size))" -v dxe_file="$dxe_file" -v check=0 "$fdf_awk" \
    "$EDK2/$pkg/$fdf" >"$gen/$out_fdf.new"
else
  awk -v fv="$dxe_fv" -v pkg="$pkg" -v region="$region" -v vars="$((vars_size))" -v fvmain="$((fvmain_size))" -v dxe_file= -v check=1 "$fdf_awk" \
    "$EDK2/$pkg/$fdf" >"$gen/$out_fdf.new"
fi
update "$gen/$out_fdf"

#
# Our own samples are the fragments' default; any other folder is passed on.
#
defines=(-D OVMF_BADGING_OUTPUT="$output")
if [ "$(realpath "$logos")" != "$(realpath "$top/build/logos")" ]; then
  defines+=(-D OEM_BADGING_LOGO_DIR="$(realpath "$logos")")
fi
#
# A prebuilt logo volume is copied beside the generated files, under one
# name per build folder: the define stays the same from one volume to the
# next (a new value would make EDK II rebuild every module), and the copy is
# new exactly when the contents change (GenFds compares file times).
#
if [ -n "${OEM_BADGING_LOGO_VOLUME:-}" ]; then
  if [ ! -f "$OEM_BADGING_LOGO_VOLUME" ]; then
    echo "firmware: no logo volume $OEM_BADGING_LOGO_VOLUME" >&2; exit 1
  fi
  volume=$gen/LogoVolume${variant:+-$variant}.fv
  cp "$OEM_BADGING_LOGO_VOLUME" "$volume.new"
  update "$volume"
  defines+=(-D OEM_BADGING_LOGO_VOLUME="$volume")
fi
if [ "$target" = DEBUG ]; then
  defines+=(-D BUILD_SHELL=FALSE)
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
if [ "$dxe_arch" = AARCH64 ]; then
  #
  # The GCC5 AARCH64 link asks for this library in the workspace; Debian's
  # tree ships only its assembly source. It must be a bare object under the
  # library's name, as Debian builds it: an archive member defining no symbol
  # would never be pulled in, and memcpy and friends would stay unresolved.
  #
  lto=$WORKSPACE/ArmPkg/Library/GccLto
  if [ ! -f "$lto/liblto-aarch64.a" ]; then
    mkdir -p "$lto"
    aarch64-linux-gnu-gcc -c -fpic "$EDK2/ArmPkg/Library/GccLto/liblto-aarch64.s" -o "$lto/liblto-aarch64.a.new"
    mv "$lto/liblto-aarch64.a.new" "$lto/liblto-aarch64.a"
  fi
  export GCC5_AARCH64_PREFIX=aarch64-linux-gnu-
  size_defines=()
else
  size_defines=(-D FD_SIZE_4MB)
fi
name=OvmfBadging$layout${variant:+-$variant}
log=$build/ovmf${variant:+-$variant}.log
echo "firmware: building $name ($target) with OemBadgingDxe ($jobs jobs${OVMF_DEFINES:+, $OVMF_DEFINES}${OEM_BADGING_LOGO_VOLUME:+, logo volume $OEM_BADGING_LOGO_VOLUME}, log in $log)"
# Not -q: that would drop GenFv's and GenSec's own lines (which file, the
# size needed and the room) from the log; explain-build-error.py shows them.
build -p "platform/OvmfBadging/OvmfBadging$layout.dsc" "${archs[@]}" -t GCC5 -b "$target" \
  -D SECURE_BOOT_ENABLE=TRUE "${size_defines[@]}" "${defines[@]}" ${OVMF_BUILD_OPTIONS:-} \
  -n "$jobs" >"$log" 2>&1 || { "$top/scripts/explain-build-error.py" "$log" >&2 || tail -n 60 "$log" >&2; exit 1; }

out=$WORKSPACE/$output/${target}_GCC5
modules=(OemBadgingDxe)
if [ -n "$boot" ]; then modules+=(BadgingTestApp); fi
for module in "${modules[@]}"; do
  map=$(find "$out/$dxe_arch/OemBadgingPkg" -name "$module.map" | head -n 1)
  if [ -z "$map" ]; then echo "firmware: no map file for $module" >&2; exit 1; fi
  if grep -q '_GLOBAL__sub_I_' "$map"; then
    echo "firmware: $map holds a global constructor that would never run:" >&2
    grep '_GLOBAL__sub_I_' "$map" >&2
    exit 1
  fi
done
if [ "$layout" = ArmVirtQemu ]; then
  for fd in QEMU_EFI QEMU_VARS; do
    cp "$out/FV/$fd.fd" "$fw/$fd.fd.new"
    truncate -s 64M "$fw/$fd.fd.new"
    mv "$fw/$fd.fd.new" "$fw/$fd.fd"
  done
  images="$fw/QEMU_EFI.fd, $fw/QEMU_VARS.fd"
else
  cp "$out/FV/OVMF.fd" "$fw/OVMF.fd"
  images=$fw/OVMF.fd
fi
if [ -z "$boot" ]; then
  echo "firmware: $images"
  exit 0
fi

#
# The boot disk: a bare FAT volume whose default boot file is the test.
#
img=$fw/esp.img
rm -f "$img.new"
mkfs.fat -C "$img.new" 8192 >/dev/null
MTOOLS_SKIP_CHECK=1 mmd -i "$img.new" ::/EFI ::/EFI/BOOT
MTOOLS_SKIP_CHECK=1 mcopy -i "$img.new" "$out/$dxe_arch/BadgingTestApp.efi" "::/EFI/BOOT/$boot"
mv "$img.new" "$img"
echo "firmware: $images, $img"
