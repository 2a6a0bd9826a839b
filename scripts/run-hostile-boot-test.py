#!/usr/bin/python3
"""Boots OVMF with hostile logo volumes and checks that the boot survives each.

Each case of scripts/hostile-volumes.py, derived from the volume that
`make firmware` generated, is built into the firmware as a prebuilt volume
(OEM_BADGING_LOGO_VOLUME; one build folder for all cases, so only the volume
and the flash image are rebuilt) and booted at 800x600 with no BrandNum to
the boot manager's wait, as run-boot-test.py's screen test does. The boot
must reach that screen in time, and above the progress line show nothing
but black or the genuine logo (logo-preview's, at its place): a boot that
does not get there is a hang. Then one case is built as DEBUG and booted
with the debug console on, which must carry the driver's refusal line.

  run-hostile-boot-test.py [--release-only | --debug-only] [CASE...]

Outputs in $BUILD_DIR/hostile: volumes/, <case>.fd, <case>.png, debug.log.
Environment: BUILD_DIR, JOBS; HOSTILE_TIMEOUT, seconds a boot may take to
reach the screen (default 60; a sound one takes 3 here); HOSTILE_DEBUG_CASE
(default zero-section).
"""

import importlib.util
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

SCRIPTS = os.path.dirname(os.path.abspath(__file__))


def load(name):
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"), os.path.join(SCRIPTS, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    sys.path.insert(0, SCRIPTS)
    spec.loader.exec_module(module)
    return module


boot = load("run-boot-test")
hostile = load("hostile-volumes")

BUILD = boot.BUILD
OUT = os.path.join(BUILD, "hostile")
SOUND = os.path.join(BUILD, "workspace", "Build", "OvmfBadgingX64", "RELEASE_GCC5", "FV", "OEMBADGINGLOGOFV.Fv")
SCREEN = (800, 600)
TIMEOUT = int(os.environ.get("HOSTILE_TIMEOUT", "60"))
DEBUG_CASE = os.environ.get("HOSTILE_DEBUG_CASE", "zero-section")
REFUSAL = re.compile(r"OemBadging: .*refused.*")
LOGO_FILE = uuid.UUID("05CA020B-0FC1-11DC-9011-00173153EBA8").bytes_le


def built_volume(dxe_fv):
    """The data of the logo volume's raw file in a built DXE volume, or None."""
    with open(dxe_fv, "rb") as f:
        image = f.read()
    header_length, checksum, ext = struct.unpack_from("<HHH", image, 48)
    offset = header_length if not ext else ext + struct.unpack_from("<I", image, ext + 16)[0]
    offset = (offset + 7) & ~7
    while offset + 24 <= len(image) and image[offset:offset + 24] != b"\xff" * 24:
        size, header = int.from_bytes(image[offset + 20:offset + 23], "little"), 24
        if image[offset + 19] & 0x01:       # FFS_ATTRIB_LARGE_FILE
            size, header = struct.unpack_from("<Q", image, offset + 24)[0], 32
        if image[offset:offset + 16] == LOGO_FILE:
            return image[offset + header:offset + size]
        offset = (offset + size + 7) & ~7
    return None


def build_case(volume, target, firmware_dir):
    """Builds the firmware with this volume; returns the flash image's path."""
    env = dict(os.environ, BUILD_DIR=BUILD, OEM_BADGING_LOGO_VOLUME=volume, FIRMWARE_DIR=firmware_dir,
               OVMF_TARGET=target, OVMF_VARIANT="hostile" if target == "RELEASE" else "")
    result = subprocess.run([os.path.join(SCRIPTS, "build-ovmf.sh")], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode(errors="replace"))
        raise RuntimeError("the firmware build with %s failed" % volume)
    #
    # GenFds rebuilds by file times: make sure this very volume went in.
    #
    output = "OvmfBadgingX64-hostile" if target == "RELEASE" else "OvmfBadgingX64-debug"
    dxe = os.path.join(BUILD, "workspace", "Build", output, target + "_GCC5", "FV", "DXEFV.Fv")
    with open(volume, "rb") as f:
        if built_volume(dxe) != f.read():
            raise RuntimeError("%s: the built DXE volume does not hold %s" % (dxe, volume))
    return os.path.join(firmware_dir, "OVMF.fd")


def boot_case(fd, logo, shot, workdir, extra=()):
    """Boots one flash image: (what the boot did, problem or None)."""
    flash = boot.prepare_flash(fd, None, workdir)
    image, trouble = boot.boot_screen(flash, SCREEN, workdir, shot, extra)
    if image is None:
        return ("hang" if trouble.startswith("no progress line") else "other: " + trouble), trouble
    above = image.crop((0, 0, SCREEN[0], boot.progress_top(SCREEN[1])))
    box = above.getbbox()
    if box is None:
        return "black", None
    if boot.check_screen(image, logo, boot.placement(SCREEN, logo.size, "center"), SCREEN) is None:
        return "genuine logo", None
    what = "other pixels, %dx%d at (%d,%d)" % (box[2] - box[0], box[3] - box[1], box[0], box[1])
    return what, "neither black nor the genuine logo"


def main():
    arguments = sys.argv[1:]
    release = "--debug-only" not in arguments
    debug = "--release-only" not in arguments
    wanted = [a for a in arguments if a not in ("--debug-only", "--release-only")]
    names = [name for name, _, _ in hostile.CASES]
    if not (release or debug) or any(a not in names for a in wanted):
        sys.exit("usage: run-hostile-boot-test.py [--release-only | --debug-only] [CASE...]; cases: " + " ".join(names))
    if not os.path.exists(SOUND):
        sys.exit("no generated logo volume %s: run make firmware first" % SOUND)
    boot.QEMU_TIMEOUT = TIMEOUT
    volumes = os.path.join(OUT, "volumes")
    os.makedirs(OUT, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(SCRIPTS, "hostile-volumes.py"), SOUND, volumes], check=True)
    start = time.time()
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        logo = boot.expected_logo(boot.LOGOS, SCREEN, None, workdir)
        if logo is None:
            sys.exit("logo-preview gives no logo for %dx%d" % SCREEN)
        cases = [case for case in hostile.CASES if not wanted or case[0] in wanted] if release else []
        if cases:
            print("hostile boot test: OVMF with a corrupt logo volume, %dx%d, no BrandNum, under QEMU (TCG), "
                  "%d s to reach the boot manager's screen" % (SCREEN + (TIMEOUT,)), flush=True)
            print("  %-13s %-72s %-38s %7s %7s" % ("case", "volume", "boot", "build", "boot"))
        for name, description, _ in cases:
            built = time.time()
            fd = build_case(os.path.join(volumes, name + ".fv"), "RELEASE", os.path.join(OUT, "firmware"))
            shutil.move(fd, os.path.join(OUT, name + ".fd"))
            booted = time.time()
            what, problem = boot_case(os.path.join(OUT, name + ".fd"), logo, os.path.join(OUT, name + ".png"), workdir)
            failures += problem is not None
            print("  %-13s %-72s %-38s %5.1f s %5.1f s%s" % (
                name, description, what, booted - built, time.time() - booted,
                "  FAILED: " + problem if problem else ""), flush=True)
        if debug:
            built = time.time()
            fd = build_case(os.path.join(volumes, DEBUG_CASE + ".fv"), "DEBUG", os.path.join(OUT, "debug"))
            console = os.path.join(OUT, "debug.log")
            if os.path.exists(console):
                os.unlink(console)
            booted = time.time()
            what, problem = boot_case(fd, logo, os.path.join(OUT, "debug.png"), workdir, [
                "-debugcon", "file:" + console, "-global", "isa-debugcon.iobase=0x402"])
            with open(console, "rb") as f:
                lines = REFUSAL.findall(f.read().decode("ascii", "replace"))
            if problem is None and not lines:
                problem = "no line matching '%s' on the debug console (%s)" % (REFUSAL.pattern, console)
            failures += problem is not None
            print("hostile boot test, DEBUG firmware: %s: %s; build %.1f s, boot %.1f s%s" % (
                DEBUG_CASE, what, booted - built, time.time() - booted, "; FAILED: " + problem if problem else ""))
            for line in lines:
                print("  debug console: " + line.strip())
    total = len(cases) + debug
    if failures:
        print("hostile boot test: FAILED: %d of %d boots, %.0f s" % (failures, total, time.time() - start))
        return 1
    print("hostile boot test: %d boot%s in %.0f s; each reached the boot manager's screen showing black or "
          "the genuine logo%s" % (total, "s" if total > 1 else "", time.time() - start,
                                  ", and the DEBUG one logged its refusal" if debug else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
