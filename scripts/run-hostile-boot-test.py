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
#
# Two layouts. "raw": the logos stored uncompressed in a raw file inside the
# DXE volume, the layout whose reads reach the DXE core's own volume and
# section parsers (and on which the unchecked core hangs); every case runs
# there, and the DEBUG boot too. "default": the fragments' defaults (each
# logo LZMA-compressed, the volume in a flash region of its own), with the
# cases that need no plain BMP inside.
#
LAYOUTS = {
    "raw": {"variant": "hostile-raw", "defines": "OEM_BADGING_LOGO_COMPRESSION=NONE", "region": "0"},
    "default": {"variant": "hostile", "defines": "", "region": None},
}
DEFAULT_CASES = ("sound", "zero-section", "file-past", "fvlength-64k", "bad-checksum", "duplicate")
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


def build_env(layout, target, firmware_dir, volume=None):
    settings = LAYOUTS[layout]
    env = dict(os.environ, BUILD_DIR=BUILD, FIRMWARE_DIR=firmware_dir, OVMF_TARGET=target,
               OVMF_VARIANT=settings["variant"] if target == "RELEASE" else "")
    env["OVMF_DEFINES"] = " ".join(d for d in (os.environ.get("OVMF_DEFINES", ""), settings["defines"]) if d)
    if settings["region"] is not None:
        env["OVMF_LOGO_REGION"] = settings["region"]
    if volume:
        env["OEM_BADGING_LOGO_VOLUME"] = volume
    else:
        env.pop("OEM_BADGING_LOGO_VOLUME", None)
    return env


def output_folder(layout, target):
    return os.path.join(BUILD, "workspace", "Build",
                        "OvmfBadgingX64-" + (LAYOUTS[layout]["variant"] if target == "RELEASE" else "debug"),
                        target + "_GCC5", "FV")


def run_build(env, what):
    result = subprocess.run([os.path.join(SCRIPTS, "build-ovmf.sh")], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode(errors="replace"))
        raise RuntimeError("the firmware build with %s failed" % what)


def sound_volume(layout):
    """The logo volume the fragments build in this layout, as the cases' base."""
    if LAYOUTS[layout]["region"] is None:
        return SOUND
    run_build(build_env(layout, "RELEASE", os.path.join(OUT, "firmware-" + layout)), "the samples")
    return os.path.join(output_folder(layout, "RELEASE"), "OEMBADGINGLOGOFV.Fv")


def build_case(volume, target, firmware_dir, layout):
    """Builds the firmware with this volume; returns the flash image's path."""
    run_build(build_env(layout, target, firmware_dir, volume), volume)
    #
    # GenFds rebuilds by file times: make sure this very volume went in, as
    # the raw file's data in the DXE volume, or into its flash region.
    #
    fd = os.path.join(firmware_dir, "OVMF.fd")
    with open(volume, "rb") as f:
        wanted = f.read()
    if LAYOUTS[layout]["region"] is None:
        with open(fd, "rb") as f:
            held = wanted in f.read()
    else:
        held = built_volume(os.path.join(output_folder(layout, target), "DXEFV.Fv")) == wanted
    if not held:
        raise RuntimeError("%s does not hold %s" % (fd, volume))
    return fd


def boot_case(fd, logo, shot, workdir, extra=()):
    """Boots one flash image: (what the boot did, problem or None)."""
    flash = boot.prepare_flash(fd, None, workdir)
    image, trouble = boot.boot_screen("X64", flash, SCREEN, workdir, shot, extra=extra)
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
    os.makedirs(OUT, exist_ok=True)
    for layout in LAYOUTS:
        subprocess.run([sys.executable, os.path.join(SCRIPTS, "hostile-volumes.py"), sound_volume(layout),
                        os.path.join(OUT, "volumes-" + layout)] +
                       ([] if layout == "raw" else list(DEFAULT_CASES)), check=True)
    start = time.time()
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        logo = boot.expected_logo(boot.LOGOS, SCREEN, None, workdir)
        if logo is None:
            sys.exit("logo-preview gives no logo for %dx%d" % SCREEN)
        cases = [(layout, case) for layout in LAYOUTS for case in hostile.CASES
                 if (layout == "raw" or case[0] in DEFAULT_CASES) and (not wanted or case[0] in wanted)] if release else []
        if cases:
            print("hostile boot test: OVMF with a corrupt logo volume, %dx%d, no BrandNum, under QEMU (TCG), "
                  "%d s to reach the boot manager's screen" % (SCREEN + (TIMEOUT,)), flush=True)
            print("  %-8s %-13s %-72s %-38s %7s %7s" % ("layout", "case", "volume", "boot", "build", "boot"))
        for layout, (name, description, _) in cases:
            built = time.time()
            fd = build_case(os.path.join(OUT, "volumes-" + layout, name + ".fv"), "RELEASE",
                            os.path.join(OUT, "firmware-" + layout), layout)
            kept = os.path.join(OUT, "%s-%s.fd" % (layout, name))
            shutil.move(fd, kept)
            booted = time.time()
            what, problem = boot_case(kept, logo, os.path.join(OUT, "%s-%s.png" % (layout, name)), workdir)
            failures += problem is not None
            print("  %-8s %-13s %-72s %-38s %5.1f s %5.1f s%s" % (
                layout, name, description, what, booted - built, time.time() - booted,
                "  FAILED: " + problem if problem else ""), flush=True)
        if debug:
            built = time.time()
            fd = build_case(os.path.join(OUT, "volumes-raw", DEBUG_CASE + ".fv"), "DEBUG", os.path.join(OUT, "debug"), "raw")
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
