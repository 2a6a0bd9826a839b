#!/usr/bin/python3
"""Boots our OVMF the way a user does and checks the logo where the boot draws it.

No test application runs here: OVMF's own boot manager (BdsDxe with
BootLogoLib) asks the first EDKII_PLATFORM_LOGO_PROTOCOL for the logo, draws
it, and BootGraphicsResourceTableDxe hands it to the OS in the ACPI BGRT.
The brand is written as "BrandNum" into the variable store of a copy of the
flash image, booted as one writable pflash drive (no variable: brand 1).
The reference is the host build of the same driver sources: logo-preview's
BMP for the same logos, screen and brand, at the place the firmware's
placement puts it (W x H the screen, w x h the logo):
  center:  x = (W - w) / 2, y = (H - h) / 2
  windows: x = (W - w) / 2, y = 382 * H / 1000 - h / 2   (divisions truncate)

  run-boot-test.py screen [--variants]
      boots with no boot disk and a boot-menu wait (QEMU's -boot menu=on),
      during which BdsDxe keeps the logo on screen above its progress line;
      takes a QMP screenshot once that line is drawn and checks that the
      logo's pixels on screen equal logo-preview's at their place and that
      nothing else is drawn above the progress line. --variants also boots
      the Ia32X64 layout and the WINDOWS placement once each, 32-bit OVMF
      (IA32) and ArmVirtQemu (AARCH64) at several screens and brands, and
      two displays in different modes: the console (ConSplitterDxe) then
      runs in a mode both offer, and each display must show logo-preview's
      logo for that mode, where BootLogoLib centres it on the console, in
      the console's area at its top left, and nothing else.
  run-boot-test.py linux
      boots Debian's kernel after the firmware (scripts/make-linux-guest.sh;
      the amd64 one after OVMF, the arm64 one after ArmVirtQemu);
      its /init prints /sys/firmware/acpi/bgrt on the serial line; checks
      the BGRT's status, image and offsets, including the WINDOWS placement
      and a logo the driver refuses (the BGRT is then absent or not ours).

One line per case; exit status 1 on any failure. Outputs go to
$DEMO_DIR (screenshots boot-NN.png) and $BUILD_DIR/linux-test.

Environment: BUILD_DIR; OEM_BADGING_LOGO_DIR, the logos the X64 firmware
was built with, which every comparison uses (default $BUILD_DIR/logos);
FIRMWARE_DIR, the folder of that firmware's OVMF.fd (default
$BUILD_DIR/firmware); DEMO_DIR, where the screenshots go (default
$BUILD_DIR/demo); FIRMWARE_LABEL, a name for the firmware in the output;
LOGO_PREVIEW (default $BUILD_DIR/host/host/logo-preview); QEMU_TIMEOUT per
boot in seconds (default 180).
"""

import base64
import gzip
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

from PIL import Image

from qmp import Qmp

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(TOP, "build")
FIRMWARE = os.path.join(BUILD, "firmware")
X64_FIRMWARE = os.environ.get("FIRMWARE_DIR") or FIRMWARE
LOGOS = os.environ.get("OEM_BADGING_LOGO_DIR") or os.path.join(BUILD, "logos")
DEMO = os.environ.get("DEMO_DIR") or os.path.join(BUILD, "demo")
LABEL = os.environ.get("FIRMWARE_LABEL", "")
REFUSED_LOGOS = os.path.join(BUILD, "logos-refused")
LINUX = os.path.join(BUILD, "linux")
LINUX_ARM64 = os.path.join(BUILD, "linux-arm64")
LOGO_PREVIEW = os.environ.get("LOGO_PREVIEW") or os.path.join(BUILD, "host", "host", "logo-preview")
QEMU_TIMEOUT = int(os.environ.get("QEMU_TIMEOUT", "180"))

#
# The firmware images, as scripts/build-ovmf.sh names them (Makefile): the
# name shown, the flash image (for AARCH64 the variable bank, beside its
# QEMU_EFI.fd), the logos, the placement.
#
X64 = ("X64", os.path.join(X64_FIRMWARE, "OVMF.fd"), LOGOS, "center")
X64_VIRTIO = ("X64 virtio", os.path.join(X64_FIRMWARE, "OVMF.fd"), LOGOS, "center")
IA32X64 = ("Ia32X64", os.path.join(FIRMWARE, "ia32x64", "OVMF.fd"), LOGOS, "center")
IA32 = ("IA32", os.path.join(FIRMWARE, "ia32", "OVMF.fd"), LOGOS, "center")
AARCH64 = ("AARCH64", os.path.join(FIRMWARE, "aarch64", "QEMU_VARS.fd"), LOGOS, "center")
WINDOWS_REFUSED = ("X64 windows", os.path.join(FIRMWARE, "windows-refused", "OVMF.fd"), REFUSED_LOGOS, "windows")

#
# (firmware, screen, brand): brand None writes no variable. Every shape,
# brands 1 to 4; for Linux also both placements, the two modes measured as
# 850x750 (1024x768, 1280x1024) and the refused logo.
#
SCREEN_CASES = [
    (X64, (1024, 768), None),
    (X64, (1920, 1080), 2),
    (X64, (1280, 800), 3),
    (X64, (2560, 1080), 4),
    (X64, (1600, 1200), 1),
]
VARIANT_CASES = [
    (IA32X64, (1920, 1200), 2),
    (WINDOWS_REFUSED, (1920, 1080), 3),
    (IA32, (1024, 768), None),
    (IA32, (1920, 1080), 2),
    (IA32, (2560, 1080), 4),
    (AARCH64, (1280, 800), 3),
    (AARCH64, (1920, 1080), 2),
    (AARCH64, (1024, 768), 1),
    #
    # 4K: QEMU's VGA leaves OVMF in 1280x800 there (its EDID has no timing
    # for it, and 16 MiB cannot hold it); virtio-gpu comes up in it.
    #
    (X64_VIRTIO, (3840, 2160), 2),
    (X64, (2560, 1600), 3),
    (AARCH64, (3840, 2160), 4),
    (AARCH64, (2560, 1600), None),
]
LINUX_CASES = [
    (X64, (1024, 768), None),
    (X64, (1280, 720), 3),
    (X64, (1280, 800), 1),
    (X64, (2560, 1080), 4),
    (WINDOWS_REFUSED, (1600, 1200), None),
    (WINDOWS_REFUSED, (1280, 1024), 2),
    (WINDOWS_REFUSED, (1920, 1080), 2),
    (WINDOWS_REFUSED, (1680, 1050), 4),
    (WINDOWS_REFUSED, (1280, 720), 1),      # its logo is the refused one
]
#
# Debian's arm64 kernel after ArmVirtQemu (scripts/make-linux-guest.sh with
# GUEST_ARCH=arm64); the firmware hands it ACPI, BGRT included.
#
LINUX_ARM64_CASES = [
    (AARCH64, (1280, 800), None),
    (AARCH64, (1920, 1080), 4),
]

#
# Two displays (X64), each arrangement named as a layout: a virtio display
# in 1920x1080 and a VGA one asked for 1280x1024, or a virtio one in
# 1000x700 and a VGA one asked for 1920x1080. The console comes up in
# 800x600 in both, the VGA display with it, the virtio one staying in its
# own mode. (firmware, the console's mode, brand).
#
TWO_DISPLAYS = {
    "X64 dual A": [("head0", "virtio-gpu-pci,id=head0,xres=1920,yres=1080"),
                    ("head1", "VGA,id=head1,vgamem_mb=4,edid=on,xres=1280,yres=1024")],
    "X64 dual B": [("head0", "virtio-gpu-pci,id=head0,xres=1000,yres=700"),
                     ("head1", "VGA,id=head1,vgamem_mb=16,edid=on,xres=1920,yres=1080")],
}
TWO_DISPLAY_CASES = [
    (("X64 dual A",) + X64[1:], (800, 600), None),
    (("X64 dual A",) + X64[1:], (800, 600), 2),
    (("X64 dual B",) + X64[1:], (800, 600), 3),
]

BRAND_GUID = uuid.UUID("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9")
NV_DATA_FV_GUID = uuid.UUID("FFF12B8D-7696-4C8B-A985-2747075B4F50")
AUTH_VARIABLE_STORE_GUID = uuid.UUID("AAF32C78-947B-439A-A180-2E144EC37792")
VARIABLE_DATA = 0x55AA
VAR_ADDED = 0x3F
NV_BS_RT = 0x7


def write_brand(flash, brand):
    """Appends BrandNum = brand to the flash image's variable store.

    OVMF's store is an authenticated one at the start of the image: a
    firmware volume (gEfiSystemNvDataFvGuid), then a VARIABLE_STORE_HEADER,
    then the variables, each an AUTHENTICATED_VARIABLE_HEADER (60 bytes,
    packed), its UCS-2 name and its data, the next header 4-byte aligned;
    erased space reads 0xFF. A variable that is not authenticated keeps its
    count, time stamp and key index zero.
    """
    with open(flash, "r+b") as f:
        image = bytearray(f.read())
        if image[16:32] != NV_DATA_FV_GUID.bytes_le or image[40:44] != b"_FVH":
            raise RuntimeError("%s: no variable volume at its start" % flash)
        store = struct.unpack_from("<H", image, 48)[0]
        if image[store:store + 16] != AUTH_VARIABLE_STORE_GUID.bytes_le:
            raise RuntimeError("%s: the variable store is not an authenticated one" % flash)
        end = store + struct.unpack_from("<I", image, store + 16)[0]
        offset = (store + 28 + 3) & ~3
        while struct.unpack_from("<H", image, offset)[0] == VARIABLE_DATA:
            name_size, data_size = struct.unpack_from("<II", image, offset + 36)
            offset = (offset + 60 + name_size + data_size + 3) & ~3
        name = "BrandNum\0".encode("utf-16-le")
        data = bytes([brand])
        record = struct.pack("<HBBIQ16sIII16s", VARIABLE_DATA, VAR_ADDED, 0, NV_BS_RT, 0, bytes(16), 0,
                             len(name), len(data), BRAND_GUID.bytes_le) + name + data
        if offset + len(record) > end or any(b != 0xFF for b in image[offset:offset + len(record)]):
            raise RuntimeError("%s: no erased room for the variable at 0x%x" % (flash, offset))
        f.seek(offset)
        f.write(record)


def expected_logo(logos, screen, brand, workdir):
    """logo-preview's image for this case, or None where the driver refuses."""
    out = os.path.join(workdir, "expected-%dx%d-%s.bmp" % (screen[0], screen[1], brand))
    command = [LOGO_PREVIEW, "--logos", logos, "--screen", "%dx%d" % screen, "-o", out]
    if brand is not None:
        command += ["--brand", str(brand)]
    if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    return Image.open(out).convert("RGB")


def fitted_size(screen):
    """Four tenths of the screen as the driver measures it."""
    width, height = (850, 750) if screen in ((1024, 768), (1280, 1024)) else screen
    return 4 * width // 10, 4 * height // 10


def placement(screen, logo_size, how):
    width, height = screen
    w, h = logo_size
    if how == "windows":
        return (width - w) // 2, 382 * height // 1000 - h // 2
    return (width - w) // 2, (height - h) // 2


def qemu_command(layout, flash, screen, extra, displays=None):
    """QEMU booting the flash image on the layout's machine, in W x H.

    ArmVirtQemu takes two flash banks, its code read-only beside the
    variables; its display is virtio-gpu, which comes up in the size asked.
    On x86 the display is VGA, or virtio-gpu for a "virtio" layout; displays,
    (id, device) pairs, replaces it.
    """
    if layout == "AARCH64":
        machine = [
            "qemu-system-aarch64", "-machine", "virt", "-cpu", "cortex-a57",
            "-drive", "if=pflash,format=raw,readonly=on,file=" + os.path.join(FIRMWARE, "aarch64", "QEMU_EFI.fd"),
            "-drive", "if=pflash,format=raw,file=" + flash,
            "-device", "virtio-gpu-pci,xres=%d,yres=%d" % screen]
    else:
        machine = [
            "qemu-system-i386" if layout == "IA32" else "qemu-system-x86_64", "-machine", "q35",
            "-drive", "if=pflash,format=raw,file=" + flash,
            "-vga", "none"]
        one = ("virtio-gpu-pci,xres=%d,yres=%d" if "virtio" in layout else "VGA,edid=on,xres=%d,yres=%d") % screen
        for _, device in displays or [(None, one)]:
            machine += ["-device", device]
    return ["timeout", "--kill-after=5", str(QEMU_TIMEOUT)] + machine + [
        "-accel", "tcg", "-m", "1024",
        "-display", "none", "-nic", "none", "-monitor", "none", "-no-reboot",
    ] + extra


def prepare_flash(firmware, brand, workdir):
    """A writable copy of the flash image, with the brand's variable."""
    flash = os.path.join(workdir, "flash.fd")
    shutil.copyfile(firmware, flash)
    if brand is not None:
        write_brand(flash, brand)
    return flash


def progress_top(height):
    """First row that BootLogoUpdateProgress clears for its title and bar."""
    return height * 48 // 50 - 19 - 1


def boot_screen(layout, flash, screen, workdir, shot, displays=None, extra=()):
    """Boots to the boot manager's wait: (screenshot, problem); extra: more QEMU options.

    With displays, waits on the last one, which follows the console's mode,
    and returns a screenshot per display, each written to shot % its id.
    """
    sock = os.path.join(workdir, "qmp.sock")
    if os.path.exists(sock):
        os.unlink(sock)
    #
    # The boot-menu wait: BdsDxe draws its progress title under the logo
    # once a second and boots on after it; QEMU is stopped long before.
    #
    command = qemu_command(layout, flash, screen, [
        "-boot", "menu=on,splash-time=60000", "-serial", "none",
        "-qmp", "unix:%s,server=on,wait=off" % sock] + list(extra), displays)
    heads = [head for head, _ in displays] if displays else [None]
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    start = time.time()
    deadline = start + QEMU_TIMEOUT
    try:
        qmp = Qmp(sock, min(deadline, start + 30))
        while time.time() < deadline:
            images = []
            for head in heads:
                path = shot % head if head else shot
                qmp.execute("screendump", filename=path, format="png", **({"device": head} if head else {}))
                images.append(Image.open(path).convert("RGB"))
            image = images[-1]
            if image.size == screen:
                bar = image.crop((0, progress_top(screen[1]), screen[0], screen[1]))
                if bar.getbbox() is not None:
                    qmp.execute("quit")
                    return (images if displays else image), None
            time.sleep(0.25)
        return None, "no progress line on screen within %d s" % QEMU_TIMEOUT
    except (OSError, EOFError, RuntimeError) as error:
        return None, "QEMU: %s" % error
    finally:
        if qemu.poll() is None:
            qemu.terminate()
        qemu.wait()


def check_screen(image, logo, place, screen):
    """The logo at its place, black elsewhere above the progress line."""
    x, y = place
    above = image.crop((0, 0, screen[0], progress_top(screen[1])))
    if image.crop((x, y, x + logo.width, y + logo.height)).tobytes() != logo.tobytes():
        trouble = "logo on screen differs from logo-preview's"
    else:
        clean = Image.new("RGB", above.size)
        clean.paste(logo, place)
        if above.tobytes() == clean.tobytes():
            return None
        trouble = "screen outside the logo is not black"
    box = above.getbbox()
    return "%s; on screen: %s" % (trouble, "nothing" if box is None else "%dx%d at (%d,%d)" % (
        box[2] - box[0], box[3] - box[1], box[0], box[1]))


def screen_case(index, layout, flash, screen, logo, how, workdir):
    image, trouble = boot_screen(layout, flash, screen, workdir, os.path.join(DEMO, "boot-%02d.png" % index))
    if logo is None:
        return "no logo expected", "logo-preview refuses this case", None
    what = "logo %dx%d at (%d,%d)" % (logo.size + placement(screen, logo.size, how))
    if image is None:
        return what, trouble, None
    return what, check_screen(image, logo, placement(screen, logo.size, how), screen), \
        "screen = logo-preview's, " + how


def two_display_case(index, layout, flash, screen, logo, how, workdir):
    """Each display shows the console's screen at its top left, and only it."""
    displays = TWO_DISPLAYS[layout]
    images, trouble = boot_screen(layout, flash, screen, workdir,
                                  os.path.join(DEMO, "boot-%02d-%%s.png" % index), displays)
    if logo is None:
        return "no logo expected", "logo-preview refuses this case", None
    place = placement(screen, logo.size, how)
    what = "logo %dx%d at (%d,%d) on both displays" % (logo.size + place)
    if images is None:
        return what, trouble, None
    for (head, _), image in zip(displays, images):
        trouble = check_screen(image.crop((0, 0) + screen), logo, place, screen)
        if trouble is None:
            outside = image.copy()
            outside.paste(Image.new("RGB", screen), (0, 0))
            if outside.getbbox() is not None:
                trouble = "drawn outside the console's %dx%d" % screen
        if trouble:
            return what, "%s (%dx%d): %s" % (head, image.width, image.height, trouble), None
    return what, None, "both screens = logo-preview's for the console's mode, " + how


def read_bgrt(serial):
    """The fields and the image /init printed, or None without its end line."""
    with open(serial, "rb") as f:
        text = f.read().decode("ascii", "replace").replace("\r", "")
    if "BGRT-BEGIN\n" not in text or "BGRT-END\n" not in text:
        return None
    body = text.split("BGRT-BEGIN\n", 1)[1].split("BGRT-END\n", 1)[0]
    fields, image, encoded = {}, None, None
    for line in body.split("\n"):
        if line == "IMAGE-BEGIN":
            encoded = []
        elif line == "IMAGE-END":
            image = gzip.decompress(base64.b64decode("".join(encoded)))
            encoded = None
        elif encoded is not None:
            encoded.append(line.strip())
        elif line.startswith("bgrt "):
            key, _, value = line[5:].partition(" ")
            fields[key] = value
    return fields, image


def boot_linux(layout, flash, screen, serial):
    """Boots the guest: ((fields, image), problem)."""
    guest, console = (LINUX_ARM64, "ttyAMA0") if layout == "AARCH64" else (LINUX, "ttyS0")
    command = qemu_command(layout, flash, screen, [
        "-kernel", os.path.join(guest, "vmlinuz"), "-initrd", os.path.join(guest, "initrd.img"),
        "-append", "console=%s quiet panic=-1" % console, "-serial", "file:" + serial])
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if result.returncode in (124, 137):
        return None, "QEMU timed out after %d s" % QEMU_TIMEOUT
    if result.returncode != 0:
        return None, "QEMU exited with %d: %s" % (result.returncode, result.stderr.decode(errors="replace").strip())
    found = read_bgrt(serial)
    if found is None:
        return None, "no BGRT report from the guest (see %s)" % serial
    return found, None


def check_bgrt(fields, image, logo, place):
    expected = {"status": "1", "type": "0", "version": "1", "xoffset": str(place[0]), "yoffset": str(place[1])}
    wrong = ["%s %s, not %s" % (key, fields.get(key), value)
             for key, value in expected.items() if fields.get(key) != value]
    shown = Image.open(io.BytesIO(image)).convert("RGB")
    if shown.size != logo.size:
        wrong.append("image %dx%d, not %dx%d" % (shown.size + logo.size))
    elif shown.tobytes() != logo.tobytes():
        wrong.append("image pixels differ from logo-preview's")
    return "; ".join(wrong) or None


def linux_case(index, layout, flash, screen, logo, how, workdir):
    serial = os.path.join(BUILD, "linux-test", "serial-%02d.log" % index)
    found, trouble = boot_linux(layout, flash, screen, serial)
    if found is None:
        return "-", trouble, None
    fields, image = found
    if image is None:
        what = "BGRT absent"
    else:
        size = Image.open(io.BytesIO(image)).size
        what = "BGRT status %s type %s version %s, %dx%d at (%s,%s)" % (
            fields.get("status"), fields.get("type"), fields.get("version"), size[0], size[1],
            fields.get("xoffset"), fields.get("yoffset"))
        if fields.get("image-bytes") != str(len(image)):
            return what, "image of %s bytes, %d received" % (fields.get("image-bytes"), len(image)), None
    if logo is None:
        #
        # A refused logo: Linux still boots, and whatever BGRT there is must
        # not hold a logo of our size.
        #
        if image is not None and size == fitted_size(screen):
            return what, "a refused logo reached the BGRT", None
        return what, None, "refused logo: Linux booted, no logo of ours"
    if image is None:
        return what, "no BGRT", None
    return what, check_bgrt(fields, image, logo, placement(screen, logo.size, how)), \
        "BGRT = logo-preview's, " + how


def run_cases(title, cases, one_case, first=0):
    """Boots every case, printing a line for each; returns how many failed.

    one_case boots one and returns what it saw, the problem (None when the
    case passes) and what to say when it passes.
    """
    print("%s under QEMU (TCG)" % title, flush=True)
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for index, (firmware, screen, brand) in enumerate(cases, first + 1):
            layout, image, logos, how = firmware
            start = time.time()
            logo = expected_logo(logos, screen, brand, workdir)
            flash = prepare_flash(image, brand, workdir)
            what, problem, note = one_case(index, layout, flash, screen, logo, how, workdir)
            if problem:
                failures += 1
            print("%3d  %-11s %9s  brand %-4s %-52s %5.1f s  %s" % (
                index, layout, "%dx%d" % screen, "none" if brand is None else brand, what,
                time.time() - start, "FAILED: " + problem if problem else note), flush=True)
    return failures


def main():
    arguments = sys.argv[1:]
    start = time.time()
    if arguments[:1] == ["screen"] and arguments[1:] in ([], ["--variants"]):
        name, out = "boot test%s" % (" (%s)" % LABEL if LABEL else ""), DEMO
        os.makedirs(out, exist_ok=True)
        for old in os.listdir(out):
            if old.startswith("boot-") and old.endswith(".png"):
                os.unlink(os.path.join(out, old))
        cases = SCREEN_CASES + (VARIANT_CASES if arguments[1:] else [])
        failures = run_cases("%s: OVMF's boot manager draws the logo, no boot disk," % name, cases, screen_case)
        if arguments[1:]:
            failures += run_cases("%s: two displays, the console in a mode both offer," % name,
                                  TWO_DISPLAY_CASES, two_display_case, len(cases))
            cases = cases + TWO_DISPLAY_CASES
        print("screenshots: %s/boot-NN.png" % out)
        success = "the boot manager drew logo-preview's logo at every screen and brand"
    elif arguments == ["linux"]:
        name, out = "linux test", os.path.join(BUILD, "linux-test")
        os.makedirs(out, exist_ok=True)
        failures, cases = 0, []
        for guest, guest_cases in ((LINUX, LINUX_CASES), (LINUX_ARM64, LINUX_ARM64_CASES)):
            with open(os.path.join(guest, "kernel-version")) as f:
                kernel = f.read().split()[0]
            failures += run_cases("%s: %s reads the BGRT after our firmware," % (name, kernel), guest_cases,
                                  linux_case, len(cases))
            cases += guest_cases
        print("serial logs: %s/serial-NN.log" % out)
        success = "every BGRT holds logo-preview's logo at its place; the refused logo left none"
    else:
        sys.exit("usage: run-boot-test.py screen [--variants] | linux")
    if failures:
        print("%s: FAILED: %d of %d boots, %.0f s" % (name, failures, len(cases), time.time() - start))
        return 1
    print("%s: %d boots in %.0f s; %s" % (name, len(cases), time.time() - start, success))
    return 0


if __name__ == "__main__":
    sys.exit(main())
