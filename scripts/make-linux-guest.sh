#!/usr/bin/env bash
# Makes the Linux guest that reads the BGRT our firmware publishes: Debian's
# stock kernel and an initramfs of busybox-static whose /init prints
# /sys/firmware/acpi/bgrt on the serial console and powers off.
#
# Both packages are taken apart with dpkg, not installed: the machine keeps
# its own kernel, and busybox-static would replace an installed busybox.
# They are fetched once and kept under $build/linux; a second run only
# rewrites the initramfs when its /init changed.
#
# Outputs: $build/linux/vmlinuz and $build/linux/initrd.img, or for
# GUEST_ARCH=arm64 the same in $build/linux-arm64 (Debian's arm64 packages,
# which apt sees once the machine's dpkg has that foreign architecture).
# Environment: BUILD_DIR; GUEST_ARCH, amd64 (default) or arm64.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
arch=${GUEST_ARCH:-amd64}
case $arch in
  amd64) out=$build/linux suffix= ;;
  arm64) out=$build/linux-arm64 suffix=:arm64 ;;
  *) echo "linux guest: GUEST_ARCH is amd64 or arm64, not $arch" >&2; exit 1 ;;
esac
mkdir -p "$out/download"
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi

#
# linux-image-<arch> only depends on the versioned package that holds the
# kernel (the one with CONFIG_ACPI_BGRT=y; the cloud kernel lacks it). The
# machine's package lists may be missing or older than its mirror, or lack
# the foreign architecture: then they are updated once and the fetch tried
# again.
#
fetch() {
  kernel=$(apt-cache depends "linux-image-$arch$suffix" 2>/dev/null |
           awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { sub(/:.*/, "", $2); print $2; exit }')
  [ -n "$kernel" ] || return 1
  rm -f "$out"/download/*.deb
  (cd "$out/download" && apt-get download -qq -o APT::Sandbox::User=root "$kernel$suffix" "busybox-static$suffix")
}
if [ ! -f "$out/vmlinuz" ] || [ ! -f "$out/busybox" ]; then
  echo "linux guest: fetching Debian's $arch kernel and busybox-static into $out"
  if ! fetch; then
    if [ "$arch" != amd64 ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      $SUDO dpkg --add-architecture "$arch"
    fi
    $SUDO apt-get update -qq
    fetch || { echo "linux guest: cannot fetch linux-image-$arch's kernel or busybox-static" >&2; exit 1; }
  fi

  tmp=$out/unpack
  rm -rf "$tmp"
  mkdir -p "$tmp"
  dpkg -x "$out"/download/busybox-static_*.deb "$tmp"
  cp "$tmp/bin/busybox" "$out/busybox.new"
  #
  # The kernel package unpacks to some 400 MB of modules we do not need:
  # take only the kernel image out of its archive.
  #
  dpkg-deb --fsys-tarfile "$out"/download/"$kernel"_*.deb | tar -x -C "$tmp" --wildcards './boot/vmlinuz-*'
  cp "$tmp"/boot/vmlinuz-* "$out/vmlinuz.new"
  echo "$kernel $(dpkg-deb -f "$out"/download/"$kernel"_*.deb Version)" >"$out/kernel-version"
  rm -rf "$tmp" "$out"/download/*.deb
  mv "$out/busybox.new" "$out/busybox"
  mv "$out/vmlinuz.new" "$out/vmlinuz"
fi

#
# /init: what the host reads is between the BGRT-BEGIN and BGRT-END lines,
# the image gzipped and in base64 (the serial line is the slow part). Kernel
# messages are kept off the console first so that they cannot split a line.
#
init=$(cat <<'EOF'
#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
echo 1 >/proc/sys/kernel/printk
bgrt=/sys/firmware/acpi/bgrt
echo BGRT-BEGIN
if [ -d $bgrt ]; then
  for field in status type version xoffset yoffset; do
    echo "bgrt $field $(cat $bgrt/$field)"
  done
  echo "bgrt image-bytes $(wc -c <$bgrt/image)"
  echo IMAGE-BEGIN
  gzip -c $bgrt/image | base64
  echo IMAGE-END
else
  echo "bgrt absent"
fi
echo BGRT-END
poweroff -f
EOF
)
if [ -f "$out/initrd.img" ] && [ "$(cat "$out/init" 2>/dev/null)" = "$init" ]; then
  exit 0
fi
root=$out/initramfs
rm -rf "$root"
mkdir -p "$root/bin" "$root/dev"
cp "$out/busybox" "$root/bin/busybox"
printf '%s\n' "$init" >"$root/init"
chmod 755 "$root/init" "$root/bin/busybox"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -9 >"$out/initrd.img.new"
mv "$out/initrd.img.new" "$out/initrd.img"
printf '%s\n' "$init" >"$out/init"
rm -rf "$root"
echo "linux guest: $out/vmlinuz ($(cat "$out/kernel-version")), $out/initrd.img"
