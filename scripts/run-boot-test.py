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

  run-boot-test.py screen [--ia32x64]
      boots with no boot disk and a boot-menu wait (QEMU's -boot menu=on),
      during which BdsDxe keeps the logo on screen above its progress line;
      takes a QMP screenshot once that line is drawn and checks that the
      logo's pixels on screen equal logo-preview's at the centred place and
      that nothing else is drawn above the progress line. --ia32x64 also
      boots the Ia32X64 layout once.
  run-boot-test.py linux
      boots Debian's kernel after the firmware (scripts/make-linux-guest.sh);
      its /init prints /sys/firmware/acpi/bgrt on the serial line; checks
      the BGRT's status, image and offsets, including the WINDOWS placement
      and a logo the driver refuses (the BGRT is then absent or not ours).
  run-boot-test.py refused-logos SRC DST
      copies the logo folder SRC to DST with Logo1_16x9.bmp stored top-down,
      which the driver refuses, for the firmware built for the last case.

One line per case; exit status 1 on any failure. Outputs go to
$BUILD_DIR/demo (screenshots boot-NN.png) and $BUILD_DIR/linux-test.

Environment: BUILD_DIR; LOGO_PREVIEW (default
$BUILD_DIR/host/host/logo-preview); QEMU_TIMEOUT per boot in seconds
(default 180).
"""

import base64
import gzip
import io
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import uuid

from PIL import Image

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(TOP, "build")
FIRMWARE = os.path.join(BUILD, "firmware")
LOGOS = os.path.join(BUILD, "logos")
REFUSED_LOGOS = os.path.join(BUILD, "logos-refused")
LINUX = os.path.join(BUILD, "linux")
LOGO_PREVIEW = os.environ.get("LOGO_PREVIEW") or os.path.join(BUILD, "host", "host", "logo-preview")
QEMU_TIMEOUT = int(os.environ.get("QEMU_TIMEOUT", "180"))

#
# The firmware images, as scripts/build-ovmf.sh names them (Makefile).
#
X64 = ("X64", os.path.join(FIRMWARE, "OVMF.fd"), LOGOS, "center")
IA32X64 = ("Ia32X64", os.path.join(FIRMWARE, "ia32x64", "OVMF.fd"), LOGOS, "center")
WINDOWS_REFUSED = ("X64 windows", os.path.join(FIRMWARE, "windows-refused", "OVMF.fd"), REFUSED_LOGOS, "windows")
REFUSED_NAME = "Logo1_16x9.bmp"

#
# (firmware, screen, brand): brand None writes no variable. Every shape and
# the two modes counted as 850x750 (1024x768, 1280x1024), brands 1 to 4.
#
SCREEN_CASES = [
    (X64, (1024, 768), None),
    (X64, (1920, 1080), 2),
    (X64, (1280, 800), 3),
    (X64, (2560, 1080), 4),
    (X64, (1600, 1200), 1),
]
IA32X64_CASES = [
    (IA32X64, (1920, 1200), 2),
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
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    said = result.stdout.decode(errors="replace").strip()
    if result.returncode != 0:
        return None, said
    return Image.open(out).convert("RGB"), said


def placement(screen, logo_size, how):
    width, height = screen
    w, h = logo_size
    if how == "windows":
        return (width - w) // 2, 382 * height // 1000 - h // 2
    return (width - w) // 2, (height - h) // 2


def qemu_command(flash, screen, extra):
    return [
        "timeout", "--kill-after=5", str(QEMU_TIMEOUT),
        "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "1024",
        "-drive", "if=pflash,format=raw,file=" + flash,
        "-vga", "none", "-device", "VGA,edid=on,xres=%d,yres=%d" % screen,
        "-display", "none", "-nic", "none", "-monitor", "none", "-no-reboot",
    ] + extra


def prepare_flash(firmware, brand, workdir, index):
    flash = os.path.join(workdir, "flash-%02d.fd" % index)
    shutil.copyfile(firmware, flash)
    if brand is not None:
        write_brand(flash, brand)
    return flash


class Qmp:
    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.file = self.sock.makefile("rw")
        self.file.readline()                # greeting
        self.execute("qmp_capabilities")

    def execute(self, command, **arguments):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.file.write(json.dumps(message) + "\n")
        self.file.flush()
        while True:
            line = self.file.readline()
            if not line:
                raise EOFError("QMP closed")
            reply = json.loads(line)
            if "event" in reply:
                continue
            if "error" in reply:
                raise RuntimeError("QMP %s: %s" % (command, reply["error"]))
            return reply.get("return")


def progress_top(height):
    """First row that BootLogoUpdateProgress clears for its title and bar."""
    return height * 48 // 50 - 19 - 1


def boot_screen(firmware, screen, brand, workdir, index, shot):
    """Boots to the boot manager's wait; returns the screenshot or a problem."""
    flash = prepare_flash(firmware, brand, workdir, index)
    sock = os.path.join(workdir, "qmp.sock")
    if os.path.exists(sock):
        os.unlink(sock)
    #
    # The boot-menu wait: BdsDxe draws its progress title under the logo
    # once a second and boots on after it; QEMU is stopped long before.
    #
    command = qemu_command(flash, screen, [
        "-boot", "menu=on,splash-time=60000", "-serial", "none",
        "-qmp", "unix:%s,server=on,wait=off" % sock])
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    start = time.time()
    deadline = start + QEMU_TIMEOUT
    try:
        qmp = Qmp(sock, min(deadline, start + 30))
        while time.time() < deadline:
            qmp.execute("screendump", filename=shot, format="png")
            image = Image.open(shot).convert("RGB")
            if image.size == screen:
                bar = image.crop((0, progress_top(screen[1]), screen[0], screen[1]))
                if bar.getbbox() is not None:
                    qmp.execute("quit")
                    return image, None, time.time() - start
            time.sleep(0.25)
        return None, "no progress line on screen within %d s" % QEMU_TIMEOUT, time.time() - start
    except (OSError, EOFError, RuntimeError) as error:
        return None, "QEMU: %s %s" % (error, qemu.stderr.read().decode(errors="replace").strip()), \
            time.time() - start
    finally:
        if qemu.poll() is None:
            qemu.terminate()
        qemu.wait()


def check_screen(image, logo, place, screen):
    """The logo at its place, black elsewhere above the progress line."""
    x, y = place
    if image.crop((x, y, x + logo.width, y + logo.height)).tobytes() != logo.tobytes():
        return "logo on screen differs from logo-preview's"
    above = image.crop((0, 0, screen[0], progress_top(screen[1])))
    clean = Image.new("RGB", above.size)
    clean.paste(logo, place)
    if above.tobytes() != clean.tobytes():
        return "screen outside the logo is not black"
    return None


def describe_screen(image, screen):
    """What is drawn above the progress line, for a failure's message."""
    box = image.crop((0, 0, screen[0], progress_top(screen[1]))).getbbox()
    if box is None:
        return "nothing drawn"
    return "%dx%d drawn at (%d,%d)" % (box[2] - box[0], box[3] - box[1], box[0], box[1])


def brand_text(brand):
    return "none" if brand is None else str(brand)


def run_screens(cases):
    demo = os.path.join(BUILD, "demo")
    os.makedirs(demo, exist_ok=True)
    for name in os.listdir(demo):
        if name.startswith("boot-") and name.endswith(".png"):
            os.unlink(os.path.join(demo, name))
    rows, failures = [], 0
    start = time.time()
    with tempfile.TemporaryDirectory() as workdir:
        for index, (firmware, screen, brand) in enumerate(cases, 1):
            layout, flash, logos, how = firmware
            shot = os.path.join(demo, "boot-%02d.png" % index)
            logo, said = expected_logo(logos, screen, brand, workdir)
            image, trouble, seconds = boot_screen(flash, screen, brand, workdir, index, shot)
            if logo is None:
                trouble = trouble or "logo-preview refuses this case: %s" % said
            elif image is not None:
                place = placement(screen, logo.size, how)
                trouble = check_screen(image, logo, place, screen)
                if trouble:
                    trouble += " (expected %dx%d at (%d,%d); %s)" % (
                        logo.width, logo.height, place[0], place[1], describe_screen(image, screen))
            if trouble:
                failures += 1
            what = "logo %dx%d at (%d,%d)" % ((logo.size + placement(screen, logo.size, how))) if logo else "no logo"
            rows.append("%3d  %-8s %5s  brand %-4s %-26s %5.1f s  %s" % (
                index, layout, "%dx%d" % screen, brand_text(brand), what, seconds,
                trouble or "screen equals logo-preview's, %s" % how))
    print("boot test: %d boots to OVMF's boot manager in %.0f s under QEMU (TCG), no boot disk" % (
        len(cases), time.time() - start))
    for row in rows:
        print(row)
    print("screenshots: %s/boot-NN.png" % demo)
    if failures:
        print("boot test: FAILED: %d of %d boots" % (failures, len(cases)))
        return 1
    print("boot test: the boot manager drew logo-preview's logo at every screen and brand")
    return 0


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


def boot_linux(firmware, screen, brand, workdir, index, serial):
    flash = prepare_flash(firmware, brand, workdir, index)
    command = qemu_command(flash, screen, [
        "-kernel", os.path.join(LINUX, "vmlinuz"), "-initrd", os.path.join(LINUX, "initrd.img"),
        "-append", "console=ttyS0 quiet panic=-1", "-serial", "file:" + serial])
    start = time.time()
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    seconds = time.time() - start
    if result.returncode in (124, 137):
        return None, "QEMU timed out after %d s" % QEMU_TIMEOUT, seconds
    if result.returncode != 0:
        return None, "QEMU exited with %d: %s" % (result.returncode, result.stderr.decode(errors="replace").strip()), seconds
    found = read_bgrt(serial)
    if found is None:
        return None, "no BGRT report from the guest (see %s)" % serial, seconds
    return found, None, seconds


def check_bgrt(found, logo, place, screen):
    fields, image = found
    if "absent" in fields or image is None:
        return "no BGRT"
    expected = {"status": "1", "type": "0", "version": "1", "xoffset": str(place[0]), "yoffset": str(place[1])}
    wrong = ["%s %s (expected %s)" % (key, fields.get(key), value)
             for key, value in expected.items() if fields.get(key) != value]
    if fields.get("image-bytes") != str(len(image)):
        wrong.append("image %s bytes, %d received" % (fields.get("image-bytes"), len(image)))
    shown = Image.open(io.BytesIO(image)).convert("RGB")
    if shown.size != logo.size:
        wrong.append("image %dx%d (expected %dx%d)" % (shown.size + logo.size))
    elif shown.tobytes() != logo.tobytes():
        wrong.append("image pixels differ from logo-preview's")
    return "; ".join(wrong) or None


def describe_bgrt(found):
    fields, image = found
    if image is None:
        return "BGRT absent"
    size = Image.open(io.BytesIO(image)).size
    return "BGRT status %s type %s version %s, %dx%d at (%s,%s)" % (
        fields.get("status"), fields.get("type"), fields.get("version"), size[0], size[1],
        fields.get("xoffset"), fields.get("yoffset"))


def run_linux(cases):
    out = os.path.join(BUILD, "linux-test")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(LINUX, "kernel-version")) as f:
        kernel = f.read().split()[0]
    rows, failures = [], 0
    start = time.time()
    with tempfile.TemporaryDirectory() as workdir:
        for index, (firmware, screen, brand) in enumerate(cases, 1):
            layout, flash, logos, how = firmware
            serial = os.path.join(out, "serial-%02d.log" % index)
            logo, said = expected_logo(logos, screen, brand, workdir)
            found, trouble, seconds = boot_linux(flash, screen, brand, workdir, index, serial)
            if found is not None:
                if logo is not None:
                    trouble = check_bgrt(found, logo, placement(screen, logo.size, how), screen)
                    verdict = "= logo-preview's, %s" % how
                else:
                    #
                    # A refused logo: Linux still boots, and whatever BGRT
                    # there is must not be a logo of our size.
                    #
                    fields, image = found
                    target = (4 * screen[0] // 10, 4 * screen[1] // 10)
                    if image is not None and Image.open(io.BytesIO(image)).size == target:
                        trouble = "a refused logo reached the BGRT"
                    verdict = "refused logo, Linux booted"
            if trouble:
                failures += 1
            rows.append("%3d  %-11s %9s  brand %-4s %-50s %5.1f s  %s" % (
                index, layout, "%dx%d" % screen, brand_text(brand),
                describe_bgrt(found) if found else "-", seconds, trouble or verdict))
    print("linux test: %d boots of %s after our firmware in %.0f s under QEMU (TCG)" % (
        len(cases), kernel, time.time() - start))
    for row in rows:
        print(row)
    print("serial logs: %s/serial-NN.log" % out)
    if failures:
        print("linux test: FAILED: %d of %d boots" % (failures, len(cases)))
        return 1
    print("linux test: every BGRT holds logo-preview's logo at its place; the refused logo left none of ours")
    return 0


def refused_logos(source, destination):
    """DESTINATION = SOURCE with one logo stored top-down, rewriting no equal file."""
    os.makedirs(destination, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if not name.endswith(".bmp"):
            continue
        with open(os.path.join(source, name), "rb") as f:
            data = bytearray(f.read())
        if name == REFUSED_NAME:
            offset = struct.unpack_from("<I", data, 10)[0]
            width, height = struct.unpack_from("<ii", data, 18)
            bits = struct.unpack_from("<H", data, 28)[0]
            stride = (width * bits + 31) // 32 * 4
            rows = [data[offset + r * stride:offset + (r + 1) * stride] for r in range(height)]
            data[offset:offset + height * stride] = b"".join(reversed(rows))
            struct.pack_into("<i", data, 22, -height)
        path = os.path.join(destination, name)
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            pass
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
    return 0


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["screen"] and arguments[1:] in ([], ["--ia32x64"]):
        return run_screens(SCREEN_CASES + (IA32X64_CASES if arguments[1:] else []))
    if arguments == ["linux"]:
        return run_linux(LINUX_CASES)
    if arguments[:1] == ["refused-logos"] and len(arguments) == 3:
        return refused_logos(arguments[1], arguments[2])
    sys.exit("usage: run-boot-test.py screen [--ia32x64] | linux | refused-logos SRC DST")


if __name__ == "__main__":
    sys.exit(main())
