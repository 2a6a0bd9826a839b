#!/usr/bin/python3
"""Boots the example platform under QEMU and checks the driver where it lives.

OVMF (built with our platform fragments, scripts/build-ovmf.sh; X64, IA32,
or ArmVirtQemu on AARCH64) boots the firmware test application from a FAT
image. The application drives EFI_OEM_BADGING_PROTOCOL through its scenario
table and reports every result on QEMU's debug console (x86) or behind a
marker on the serial port (ARM); this runner reads that report, takes a PNG
of the screen through QMP whenever the application has drawn a logo, and
then:

- runs the host build of the same driver sources (logo-preview) on the logo
  the driver should have chosen, the same screen and brand, and compares the
  CRC32 of the bytes it delivers with the firmware's: the code built by two
  toolchains must deliver the same bytes;
- compares the screenshot with those bytes: the logo centred, the rest black.

QEMU runs with -icount shift=0,sleep=off: guest time advances one nanosecond
per instruction, so the nanoseconds the application measures around GetImage
with TimerLib's performance counter are its instruction count, the same on
every run, to the counter's resolution (OVMF's ACPI timer, 3.58 MHz: 279
instructions a tick; ARM's generic timer under QEMU, 62.5 MHz: 16). Before each scenario's checked
enumeration the application makes a few measured calls and reports, for each,
those instructions, the memory it left behind, the FV2 handles it added and
the bytes it read (CostProbe.cpp says what the probe can and cannot see); the
runner prints them as a table, first call and steady state, and writes them
to cost.json. Nothing fails on an instruction count; a scenario fails when
its first call leaves more than the chosen logo's stored size plus 64 KiB
behind, or a later call more than 8 KiB or another FV2 handle.

It prints one line per scenario and exits non-zero on any failure, mismatch
or timeout. Outputs go to $DEMO_DIR (default $BUILD_DIR/demo).

Environment: BUILD_DIR; FIRMWARE_ARCH, X64 (default), IA32 or AARCH64;
FIRMWARE_DIR, the folder holding OVMF.fd (for AARCH64 QEMU_EFI.fd and
QEMU_VARS.fd) and esp.img (default $BUILD_DIR/firmware, $BUILD_DIR/firmware/ia32
or $BUILD_DIR/firmware/aarch64); DEMO_DIR; FIRMWARE_LABEL, a name for the
firmware in the output; LOGO_PREVIEW, the host tool (default
$BUILD_DIR/host/host/logo-preview); OEM_BADGING_LOGO_DIR, the logos the
firmware was built with (default $BUILD_DIR/logos); QEMU_TIMEOUT in seconds
(default 300); QEMU_MEMORY in MiB (default 1024).
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image

from qmp import Qmp

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(TOP, "build")
ARCH = os.environ.get("FIRMWARE_ARCH", "X64")
FIRMWARE = os.environ.get("FIRMWARE_DIR") or os.path.join(
    BUILD, "firmware", *({"X64": [], "IA32": ["ia32"], "AARCH64": ["aarch64"]}[ARCH]))
DEMO = os.environ.get("DEMO_DIR") or os.path.join(BUILD, "demo")
LABEL = os.environ.get("FIRMWARE_LABEL", "")
LOGOS = os.environ.get("OEM_BADGING_LOGO_DIR") or os.path.join(BUILD, "logos")
LOGO_PREVIEW = os.environ.get("LOGO_PREVIEW") or os.path.join(BUILD, "host", "host", "logo-preview")
QEMU_TIMEOUT = int(os.environ.get("QEMU_TIMEOUT", "300"))

CLASSES = [(4, 3, "4x3"), (16, 9, "16x9"), (16, 10, "16x10"), (21, 9, "21x9")]


def measured_screen(width, height):
    """The resolution the driver works with: two modes count as 850x750."""
    if (width, height) in ((1024, 768), (1280, 1024)):
        return 850, 750
    return width, height


def aspect_class(width, height):
    best, best_distance = 4, 100000
    for index, (cw, ch, _) in enumerate(CLASSES):
        expected = ch * width // cw
        if expected == height:
            return index
        distance = abs(height - expected)
        if distance < best_distance:
            best, best_distance = index, distance
    return best


def expected_entry(brand, width, height):
    """Catalogue entry the driver should choose; brand None means no variable."""
    brand = 1 if brand is None else brand
    if not 1 <= brand <= 4:
        return 0
    return (brand - 1) * 4 + aspect_class(*measured_screen(width, height))


def logo_file(entry):
    return os.path.join(LOGOS, "Logo%d_%s.bmp" % (entry // 4 + 1, CLASSES[entry % 4][2]))


def bmp_geometry(path):
    with open(path, "rb") as f:
        header = f.read(54)
    width, height = struct.unpack_from("<ii", header, 18)
    bits = struct.unpack_from("<H", header, 28)[0]
    return width, height, bits


def describe_fit(source_width, target_width):
    """The ratio and the smoothing that the fitting stage applies."""
    if source_width == target_width:
        return "same width"
    if source_width < target_width:
        return "enlarged x%.2f" % (target_width / source_width)
    ratio10 = source_width * 10 // target_width
    smoothing = "smoothed" if ratio10 >= 16 else "no smoothing"
    return "shrunk /%.2f, %s" % (source_width / target_width, smoothing)


def parse_fields(words):
    fields = {}
    for index, word in enumerate(words):
        key, sep, value = word.partition("=")
        if not sep:
            continue
        if key == "error":
            fields[key] = " ".join([value] + words[index + 1:])
            break
        fields[key] = value
    return fields


#
# What the serial report channel (ARM) puts before each report line.
#
REPORT_MARKER = b"@@badging "


def machine(channel):
    """QEMU's command line for the architecture, the report going to channel.

    The displays reach every scenario's mode: QEMU's VGA offers 3840x2160
    only with more than its default 16 MiB, virtio-gpu every mode of its list
    (up to 8K), and each adds the 2560x1080 it is started in.
    """
    memory = ["-m", os.environ.get("QEMU_MEMORY", "1024")]
    esp = os.path.join(FIRMWARE, "esp.img")
    if ARCH == "AARCH64":
        variables = os.path.join(DEMO, "QEMU_VARS.fd")
        shutil.copyfile(os.path.join(FIRMWARE, "QEMU_VARS.fd"), variables)
        return ["qemu-system-aarch64", "-machine", "virt", "-cpu", "cortex-a57", "-accel", "tcg"] + memory + [
            "-drive", "if=pflash,format=raw,readonly=on,file=%s" % os.path.join(FIRMWARE, "QEMU_EFI.fd"),
            "-drive", "if=pflash,format=raw,file=%s" % variables,
            "-drive", "if=none,id=esp,format=raw,snapshot=on,file=%s" % esp,
            "-device", "virtio-blk-pci,drive=esp",
            "-device", "virtio-gpu-pci,xres=2560,yres=1080",
            "-device", "qemu-xhci", "-device", "usb-kbd",
            "-serial", "file:" + channel]
    return ["qemu-system-x86_64" if ARCH == "X64" else "qemu-system-i386", "-machine", "q35", "-accel", "tcg"] + memory + [
        "-bios", os.path.join(FIRMWARE, "OVMF.fd"),
        "-drive", "file=%s,format=raw,if=ide,snapshot=on" % esp,
        "-vga", "none", "-device", "VGA,vgamem_mb=64,edid=on,xres=2560,yres=1080",
        "-serial", "none",
        "-debugcon", "file:" + channel, "-global", "isa-debugcon.iobase=0x402"]


def report_line(raw):
    """The report in one line of the channel, or None for the console's own."""
    if ARCH == "AARCH64":
        at = raw.rfind(REPORT_MARKER)
        if at < 0:
            return None
        raw = raw[at + len(REPORT_MARKER):]
    return raw.decode("ascii", "replace").strip()


def run_qemu():
    """Boot the platform; return the report lines and the screenshot paths."""
    os.makedirs(DEMO, exist_ok=True)
    for name in os.listdir(DEMO):
        if name.endswith(".png") or name in ("debugcon.log", "serial.log", "qmp.sock"):
            os.unlink(os.path.join(DEMO, name))
    debugcon = os.path.join(DEMO, "serial.log" if ARCH == "AARCH64" else "debugcon.log")
    qmp_path = os.path.join(DEMO, "qmp.sock")
    open(debugcon, "wb").close()
    command = ["timeout", "--kill-after=5", str(QEMU_TIMEOUT)] + machine(debugcon) + [
        "-display", "none", "-nic", "none", "-monitor", "none",
        "-qmp", "unix:%s,server=on,wait=off" % qmp_path,
        "-no-reboot", "-icount", "shift=0,sleep=off",
    ]
    start = time.time()
    deadline = start + QEMU_TIMEOUT
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                            stderr=open(os.path.join(DEMO, "qemu.log"), "wb"))
    lines, shots, problems = [], {}, []
    try:
        qmp = Qmp(qmp_path, min(deadline, start + 30))
        pending = b""
        with open(debugcon, "rb") as report:
            while True:
                chunk = report.read()
                if chunk:
                    pending += chunk
                    while b"\n" in pending:
                        raw, pending = pending.split(b"\n", 1)
                        line = report_line(raw)
                        if line is None:
                            continue
                        lines.append(line)
                        words = line.split()
                        if words[:1] == ["READY"]:
                            index = int(words[1])
                            path = os.path.join(DEMO, "scenario-%02d.png" % index)
                            qmp.execute("screendump", filename=path, format="png")
                            shots[index] = path
                            qmp.execute("send-key", keys=[{"type": "qcode", "data": "ret"}])
                    continue
                if qemu.poll() is not None:
                    break
                time.sleep(0.05)
    except (OSError, EOFError, RuntimeError) as error:
        if qemu.poll() is None:
            problems.append("QMP: %s" % error)
    status = qemu.wait()
    elapsed = time.time() - start
    if status == 124 or status == 137:
        problems.append("QEMU timed out after %d s" % QEMU_TIMEOUT)
    elif status != 0:
        problems.append("QEMU exited with %d (see %s)" % (status, os.path.join(DEMO, "qemu.log")))
    return lines, shots, problems, elapsed


def host_image(entry, width, height, brand, workdir):
    """The bytes the host build delivers for this logo, screen and brand."""
    out = os.path.join(workdir, "host-%d-%dx%d.bmp" % (entry, width, height))
    command = [LOGO_PREVIEW, "--logo", logo_file(entry), "--screen", "%dx%d" % (width, height), "-o", out]
    if brand is not None:
        command[3:3] = ["--brand", str(brand)]
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("logo-preview failed: %s" % result.stderr.decode(errors="replace").strip())
    with open(out, "rb") as f:
        return f.read(), out


def check_screen(png, bmp_path, width, height):
    """The screenshot must show exactly the delivered BMP, centred, on black."""
    screen = Image.open(png).convert("RGB")
    if screen.size != (width, height):
        return "screenshot is %dx%d" % screen.size
    logo = Image.open(bmp_path).convert("RGB")
    x, y = (width - logo.width) // 2, (height - logo.height) // 2
    if screen.crop((x, y, x + logo.width, y + logo.height)).tobytes() != logo.tobytes():
        return "logo on screen differs from the delivered BMP"
    black = Image.new("RGB", screen.size)
    black.paste(logo, (x, y))
    if screen.tobytes() != black.tobytes():
        return "screen outside the logo is not black"
    return None


#
# What a call may keep: the first call of a boot keeps the exposed logo
# volume's bookkeeping, and at most what the chosen logo takes in flash (a
# copy of its file, where the DXE core reads it) plus 64 KiB; a call after
# it must find everything in place. Memory, not time: a regression here is
# a leak every boot manager's call would repeat.
#
FIRST_CALL_SLACK = 64 * 1024
LATER_CALL_BUDGET = 8 * 1024
LOGO_FFS = os.path.join(BUILD, "workspace", "Build", "OvmfBadgingX64", "RELEASE_GCC5", "FV", "Ffs")


def stored_size(entry):
    """Bytes the logo's file takes in the last build's logo volume, or, with
    no build output to read, its BMP's (the most it can take)."""
    folder = os.path.join(LOGO_FFS, "86EE84%02X-3375-41A1-AFBA-847BD29663AAOEMBADGINGLOGOFV" % (0xE1 + entry))
    ffs = os.path.join(folder, "86EE84%02X-3375-41A1-AFBA-847BD29663AA.ffs" % (0xE1 + entry))
    return os.path.getsize(ffs) if os.path.exists(ffs) else os.path.getsize(logo_file(entry))


def budget_verdicts(calls, entry):
    """What the measured calls of one scenario kept beyond their budgets."""
    verdicts = []
    first_budget = stored_size(entry) + FIRST_CALL_SLACK
    if calls[0]["left"] > first_budget:
        verdicts.append("the first call left %d KiB (at most %d: the logo's %d stored, and 64)" % (
            calls[0]["left"] // 1024, first_budget // 1024, stored_size(entry) // 1024))
    for number, call in enumerate(calls[1:], 2):
        if call["left"] > LATER_CALL_BUDGET:
            verdicts.append("call %d left %d KiB (at most %d)" % (number, call["left"] // 1024, LATER_CALL_BUDGET // 1024))
        if call["fv2_added"] > 0:
            verdicts.append("call %d added %d FV2 handle%s" % (number, call["fv2_added"], "" if call["fv2_added"] == 1 else "s"))
    return verdicts


def cost_summary(calls):
    """First call and steady state (the calls after it) of one scenario."""
    first, rest = calls[0], calls[1:] or calls[:1]
    return {
        "first": {"instructions": first["ns"], "left": first["left"], "fv2_added": first["fv2_added"],
                  "read": first["read"], "processed": first["processed"],
                  "in_reads": first["read_ns"], "in_processing": first["processed_ns"],
                  "in_memory": first["memory_ns"], "in_variable": first["variable_ns"]},
        "steady": {"instructions": rest[-1]["ns"], "left": max(c["left"] for c in rest),
                   "fv2_added": max(c["fv2_added"] for c in rest), "read": max(c["read"] for c in rest),
                   "processed": max(c["processed"] for c in rest),
                   "in_reads": rest[-1]["read_ns"], "in_processing": rest[-1]["processed_ns"],
                   "in_memory": rest[-1]["memory_ns"], "in_variable": rest[-1]["variable_ns"]},
        "fv2_handles": calls[-1]["fv2"],
    }


def print_cost_table(costs, calls_per_scenario):
    print("cost of GetImage as a boot manager calls it, the image freed: the scenario's first call and the "
          "steady state (the worst of the %d calls after it); instructions under -icount, to the counter's tick"
          % (calls_per_scenario - 1))
    print("  #  screen     brand  logo               instructions, M    left behind, KiB   FV2 handles   read, KiB")
    print("                                           first   steady      first   steady   first steady  first steady")
    for row in costs:
        first, steady = row["cost"]["first"], row["cost"]["steady"]
        print("%3d  %4dx%-4d  %-5s  %-16s   %7.2f  %7.2f    %7d  %7d     %+3d   %+3d   %6d %6d" % (
            row["index"], row["width"], row["height"], row["brand"], row["logo"],
            first["instructions"] / 1e6, steady["instructions"] / 1e6,
            round(first["left"] / 1024.0), round(steady["left"] / 1024.0),
            first["fv2_added"], steady["fv2_added"], round(first["read"] / 1024.0), round(steady["read"] / 1024.0)))
    if costs:
        print("after the run: %d handles with FV2" % costs[-1]["cost"]["fv2_handles"])


def main():
    flash = "QEMU_EFI.fd" if ARCH == "AARCH64" else "OVMF.fd"
    if not (os.path.exists(os.path.join(FIRMWARE, flash)) and os.path.exists(os.path.join(FIRMWARE, "esp.img"))):
        print("firmware test: no %s and esp.img in %s (make firmware ARCH=%s)" % (flash, FIRMWARE, ARCH))
        return 1

    lines, shots, problems, elapsed = run_qemu()
    with open(os.path.join(DEMO, "report.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")

    have_host = os.access(LOGO_PREVIEW, os.X_OK)
    if not have_host:
        problems.append("no host tool at %s (make host): firmware hashes not compared" % LOGO_PREVIEW)

    expected_count, ended, scenarios, calls, begin = None, False, [], {}, {}
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] == "FATAL":
            problems.append("firmware: " + line)
        elif words[0] == "BEGIN":
            begin = parse_fields(words)
            expected_count = int(begin["scenarios"])
        elif words[0] == "COST":
            fields = parse_fields(words[2:])
            calls.setdefault(int(words[1]), []).append(
                {key: int(value, 16) if key in ("status", "crc32") else (value if key == "map" else int(value))
                 for key, value in fields.items()})
        elif words[0] == "SCENARIO":
            scenarios.append((int(words[1]), parse_fields(words[2:])))
        elif words[0] == "TIMEOUT":
            problems.append("firmware waited in vain for the host after scenario %s" % words[1])
        elif words[0] == "END":
            ended = True
    if expected_count is None:
        problems.append("no BEGIN line from the firmware test")
    elif len(scenarios) != expected_count or not ended:
        problems.append("firmware reported %d of %d scenarios%s" % (
            len(scenarios), expected_count, "" if ended else " and no END line"))
    if begin and int(begin.get("counter_hz", 0)) == 0:
        problems.append("the performance counter has no frequency: no instruction counts")

    failures = 0
    rows, costs = [], []
    with tempfile.TemporaryDirectory() as workdir:
        for index, fields in scenarios:
            width, height = (int(v) for v in fields["mode"].split("x"))
            brand = None if fields["brand"] == "none" else int(fields["brand"])
            entry = expected_entry(brand, width, height)
            source_w, source_h, source_bits = bmp_geometry(logo_file(entry))
            target_w = 4 * measured_screen(width, height)[0] // 10
            verdicts = []
            if fields["result"] != "pass":
                verdicts.append("firmware check failed: %s" % fields.get("error", "?"))
            crc = int(fields["crc32"], 16)
            if have_host:
                try:
                    data, host_bmp = host_image(entry, width, height, brand, workdir)
                    if zlib.crc32(data) != crc or len(data) != int(fields["size"]):
                        chosen = [e for e in range(16)
                                  if zlib.crc32(host_image(e, width, height, brand, workdir)[0]) == crc]
                        verdicts.append("hash mismatch (host %08x, %d bytes%s)" % (
                            zlib.crc32(data), len(data),
                            "; firmware's matches entry %d" % chosen[0] if chosen else ""))
                    elif index not in shots:
                        verdicts.append("no screenshot")
                    else:
                        trouble = check_screen(shots[index], host_bmp, width, height)
                        if trouble:
                            verdicts.append(trouble)
                except RuntimeError as error:
                    verdicts.append(str(error))
            measured = calls.get(index, [])
            if len(measured) != int(begin.get("calls", 0)):
                verdicts.append("%d measured calls reported" % len(measured))
            elif any(call["map"] != "ok" for call in measured):
                verdicts.append("memory map overflowed the probe's buffer")
            else:
                verdicts.extend(budget_verdicts(measured, entry))
                costs.append({"index": index, "width": width, "height": height, "brand": fields["brand"],
                              "entry": entry, "logo": os.path.basename(logo_file(entry)),
                              "source": [source_w, source_h, source_bits], "fitted": fields["fitted"],
                              "calls": measured, "cost": cost_summary(measured)})
            if verdicts:
                failures += 1
            storage = fields["storage"]
            rows.append("%3d  %4dx%-4d  brand %-4s %-4s entry %2d  %-16s %2d-bit %4dx%-4d -> %-9s %-26s GetImage %6s M instructions  crc %s  %s" % (
                index, width, height, fields["brand"], "(%s)" % storage if storage != "none" else "",
                entry, os.path.basename(logo_file(entry)), source_bits, source_w, source_h,
                fields["fitted"], describe_fit(source_w, target_w),
                "%.2f" % (measured[0]["ns"] / 1e6) if measured else "?", fields["crc32"],
                "; ".join(verdicts) if verdicts else ("host match, screen ok" if have_host else "not compared")))

    with open(os.path.join(DEMO, "cost.json"), "w") as f:
        json.dump({"label": LABEL, "calls_per_scenario": int(begin.get("calls", 0)), "scenarios": costs}, f, indent=1)

    name = "firmware test%s" % (" (%s)" % ", ".join(([] if ARCH == "X64" else [ARCH]) + ([LABEL] if LABEL else []))
                                if ARCH != "X64" or LABEL else "")
    print("%s: %d scenarios in %.0f s under QEMU (TCG, counting instructions; counter at %s Hz)" % (
        name, len(scenarios), elapsed, begin.get("counter_hz", "?")))
    for row in rows:
        print(row)
    print_cost_table(costs, int(begin.get("calls", 0)))
    for problem in problems:
        print("%s: %s" % (name, problem))
    print("screenshots: %s/scenario-NN.png; report: %s/report.txt; cost: %s/cost.json" % (DEMO, DEMO, DEMO))
    if failures or problems:
        print("%s: FAILED: %d of %d scenarios failed, %d other problem%s" % (name,
            failures, len(scenarios), len(problems), "" if len(problems) == 1 else "s"))
        return 1
    print("%s: all %d scenarios pass; every firmware hash equals the host's" % (name, len(scenarios)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
