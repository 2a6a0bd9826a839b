#!/usr/bin/python3
"""What a boot pays for our logo, against what a platform would ship instead.

Boots, under QEMU's instruction count (-icount shift=0,sleep=off, one TSC
tick per instruction), each firmware with the same application as its first
boot option (OemBadgingPkg/test/BootEntryApp, EFI/BOOT/BOOTX64.EFI on a FAT
disk), which reports the TSC at its entry, and so the instructions from
reset to the first boot option:

- ours: OVMF with our driver and logos (scripts/build-ovmf.sh), or the
  builds named with --ours LABEL=FOLDER (each holding OVMF.fd);
- stock: EDK II's own OVMF, from the same tree with the same defines, its
  LogoDxe with its own logo (scripts/build-ovmf-logodxe.sh);
- pre-fitted: the same, its LogoDxe carrying exactly the picture our driver
  delivers for that screen (logo-preview's output), one build per screen.

No BrandNum variable is written: a fresh machine. For each screen it prints
every boot's count, ours - stock and ours - pre-fitted, and what one more
platform-logo GetImage costs after the boot's own; it fails when a boot
does not reach the application or when ours and the pre-fitted LogoDxe
deliver pictures of different sizes. The figures go to
$BUILD_DIR/boot-cost/boot-cost.json.

Environment: BUILD_DIR; JOBS; OEM_BADGING_LOGO_DIR (default our samples);
LOGO_PREVIEW; QEMU_TIMEOUT per boot in seconds (default 300).
"""

import argparse
import json
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(TOP, "build")
OUT = os.path.join(BUILD, "boot-cost")
LOGOS = os.environ.get("OEM_BADGING_LOGO_DIR") or os.path.join(BUILD, "logos")
LOGO_PREVIEW = os.environ.get("LOGO_PREVIEW") or os.path.join(BUILD, "host", "host", "logo-preview")
ENTRY_APP = os.path.join(BUILD, "workspace", "Build", "OvmfBadgingX64", "RELEASE_GCC5", "X64", "BootEntryApp.efi")
QEMU_TIMEOUT = int(os.environ.get("QEMU_TIMEOUT", "300"))
SCREENS = [(1920, 1080), (1024, 768)]


def entry_disk():
    """A FAT disk whose default boot file is the entry application."""
    disk = os.path.join(OUT, "entry.img")
    if os.path.exists(disk):
        os.unlink(disk)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mkfs.fat", "-C", disk, "4096"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", disk, "::/EFI", "::/EFI/BOOT"], check=True, env=env)
    subprocess.run(["mcopy", "-i", disk, ENTRY_APP, "::/EFI/BOOT/BOOTX64.EFI"], check=True, env=env)
    return disk


def build_reference(folder, picture):
    env = dict(os.environ, BUILD_DIR=BUILD, FIRMWARE_DIR=folder, LOGODXE_PICTURE=picture or "")
    subprocess.run([os.path.join(TOP, "scripts", "build-ovmf-logodxe.sh")], env=env, check=True,
                   stdout=sys.stderr)
    return os.path.join(folder, "OVMF.fd")


def boot(firmware, screen, disk, name):
    """(TSC at the entry, picture size or None, ticks of one more GetImage)."""
    debugcon = os.path.join(OUT, name + ".debugcon")
    open(debugcon, "wb").close()
    command = [
        "timeout", "--kill-after=5", str(QEMU_TIMEOUT),
        "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "1024",
        "-bios", firmware,
        "-drive", "file=%s,format=raw,if=ide,snapshot=on" % disk,
        "-vga", "none", "-device", "VGA,edid=on,xres=%d,yres=%d" % screen,
        "-display", "none", "-nic", "none", "-serial", "none", "-monitor", "none",
        "-debugcon", "file:" + debugcon, "-global", "isa-debugcon.iobase=0x402",
        "-no-reboot", "-icount", "shift=0,sleep=off",
    ]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with open(debugcon, "rb") as f:
        found = re.search(rb"BOOT-ENTRY tsc=(\d+) logo=(none|\d+x\d+) logo_tsc=(\d+)", f.read())
    if result.returncode != 0 or not found:
        raise SystemExit("boot-cost: %s at %dx%d did not reach the first boot option (QEMU status %d%s)" % (
            name, screen[0], screen[1], result.returncode,
            ": " + result.stderr.decode(errors="replace").strip() if result.stderr else ""))
    logo = None if found.group(2) == b"none" else found.group(2).decode()
    return int(found.group(1)), logo, int(found.group(3))


def mega(count):
    return "%+.2f" % (count / 1e6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ours", action="append", metavar="LABEL=FOLDER",
                        help="a build of ours to measure (default: ours=$BUILD_DIR/firmware)")
    arguments = parser.parse_args()
    ours = [tuple(item.split("=", 1)) for item in arguments.ours or ["ours=" + os.path.join(BUILD, "firmware")]]
    os.makedirs(OUT, exist_ok=True)
    disk = entry_disk()

    references = {"stock": build_reference(os.path.join(OUT, "stock"), None)}
    pictures = {}
    for screen in SCREENS:
        tag = "%dx%d" % screen
        picture = os.path.join(OUT, "prefit-%s.bmp" % tag)
        subprocess.run([LOGO_PREVIEW, "--logos", LOGOS, "--screen", tag, "-o", picture], check=True,
                       stdout=subprocess.DEVNULL)
        pictures[tag] = picture
        references["prefit-" + tag] = build_reference(os.path.join(OUT, "prefit-" + tag), picture)

    results = []
    failures = []
    print("boot cost: reset to the first boot option's entry, instructions (QEMU -icount shift=0,sleep=off), "
          "no BrandNum; logos %s" % LOGOS)
    print("  %-10s %-22s %10s %9s  %-10s %10s" % ("screen", "firmware", "M instr", "", "picture", "GetImage"))
    for screen in SCREENS:
        tag = "%dx%d" % screen
        stock = boot(references["stock"], screen, disk, "stock-" + tag)
        prefit = boot(references["prefit-" + tag], screen, disk, "prefit-" + tag)
        rows = [("stock LogoDxe", stock, None), ("pre-fitted LogoDxe", prefit, None)]
        for label, folder in ours:
            mine = boot(os.path.join(folder, "OVMF.fd"), screen, disk, "%s-%s" % (label, tag))
            rows.append((label, mine, (mine[0] - stock[0], mine[0] - prefit[0])))
            if mine[1] != prefit[1]:
                failures.append("%s at %s delivers %s, the pre-fitted LogoDxe %s" % (label, tag, mine[1], prefit[1]))
            results.append({"screen": tag, "ours": label, "instructions": mine[0], "picture": mine[1],
                            "getimage": mine[2], "stock": stock[0], "prefit": prefit[0],
                            "stock_getimage": stock[2], "prefit_getimage": prefit[2],
                            "minus_stock": mine[0] - stock[0], "minus_prefit": mine[0] - prefit[0]})
        for label, (count, picture, getimage), delta in rows:
            extra = "" if delta is None else "  ours - stock %s M, ours - pre-fitted %s M" % (mega(delta[0]), mega(delta[1]))
            print("  %-10s %-22s %10.2f %9s  %-10s %8.2f M%s" % (tag, label, count / 1e6, "", picture or "none",
                                                              getimage / 1e6, extra))
    with open(os.path.join(OUT, "boot-cost.json"), "w") as f:
        json.dump(results, f, indent=1)
    for failure in failures:
        print("boot cost: FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
