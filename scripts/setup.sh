#!/usr/bin/env bash
# Installs what the build and the tests need, once: Debian packages, then an
# EDK II tree from Debian's edk2 source package with its BaseTools built.
# A second run finds everything in place and does nothing.
# EDK2_PATH names a user's own EDK II tree, used instead of ours.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi

packages=(
  build-essential uuid-dev nasm acpica-tools python3 python-is-python3 dpkg-dev
  cmake libgtest-dev libbenchmark-dev
  qemu-system-x86 mtools dosfstools cpio
  gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-system-arm
  python3-pil fonts-dejavu-core imagemagick netpbm
  libpixman-1-dev libstb-dev libpng-dev libgdk-pixbuf-2.0-dev pkg-config
  valgrind clang lld libclang-rt-14-dev llvm-14
  gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
    missing+=("$p")
  fi
done
apt_updated=
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  apt_updated=1
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -n "${EDK2_PATH:-}" ]; then
  [ -f "$EDK2_PATH/edksetup.sh" ] || { echo "setup: EDK2_PATH=$EDK2_PATH holds no edksetup.sh" >&2; exit 1; }
  edk2=$EDK2_PATH
else
  edk2=$build/edk2/src
  if [ ! -f "$edk2/.unpacked" ]; then
    #
    # apt-get source needs deb-src entries: mirror the machine's own deb ones.
    #
    if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      tmp=$(mktemp)
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" >>"$tmp"
        echo >>"$tmp"
      done
      if [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$tmp.list"
        $SUDO install -m 644 "$tmp.list" /etc/apt/sources.list.d/oembadging-src.list
      fi
      $SUDO install -m 644 "$tmp" /etc/apt/sources.list.d/oembadging-src.sources
      rm -f "$tmp" "$tmp.list"
      apt_updated=
    fi
    [ -n "$apt_updated" ] || $SUDO apt-get update -qq
    rm -rf "$build/edk2"
    mkdir -p "$build/edk2/download"
    (cd "$build/edk2/download" && apt-get source --download-only -qq edk2)
    dsc=$(ls "$build"/edk2/download/edk2_*.dsc | head -n 1)
    dpkg-source --no-check -x "$dsc" "$edk2" >/dev/null
    touch "$edk2/.unpacked"
  fi
fi

if [ ! -x "$edk2/BaseTools/Source/C/bin/GenFv" ]; then
  echo "setup: building BaseTools in $edk2"
  make -s -C "$edk2/BaseTools" -j"$(nproc)" >"$build/basetools.log" 2>&1 || {
    tail -n 40 "$build/basetools.log" >&2; exit 1; }
fi
#
# GCC5's AARCH64 link names ArmPkg's LTO helper archive, which Debian's
# source package ships as assembly only.
#
lto=$edk2/ArmPkg/Library/GccLto
if [ ! -f "$lto/liblto-aarch64.a" ] && [ -f "$lto/liblto-aarch64.s" ] && [ -w "$lto" ]; then
  aarch64-linux-gnu-gcc -c -fpic "$lto/liblto-aarch64.s" -o "$lto/liblto-aarch64.a"
fi
echo "setup: EDK II at $edk2"
