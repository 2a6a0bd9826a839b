#!/usr/bin/python3
"""Says why an EDK II build of the firmware failed, when it was GenFv or
GenSec that failed: their own lines, which build's summary leaves out
("error 7000: Failed to generate FV"), and what to change.

Usage: explain-build-error.py LOG

LOG is the output of `build` without -q (with -q, GenFds keeps the tools'
lines to itself). Prints nothing and exits 1 when the log shows no such
failure, so that the caller falls back to the log's tail.
"""

import re
import sys

# What to change, by the volume that overflowed.
ADVICE = {
    "OEMBADGINGLOGOFV": [
        "the logos do not fit the logo volume's flash region: make the region larger",
        "(scripts/build-ovmf.sh: OVMF_LOGO_REGION, taken from FVMAIN_COMPACT's), keep them",
        "compressed (OEM_BADGING_LOGO_COMPRESSION = LZMA, the default), or make them smaller",
    ],
    "DXEFV": [
        "OVMF's DXE volume (its [FV.DXEFV] section, 12 MiB) cannot hold its drivers and the",
        "logo volume: store the logos compressed (OEM_BADGING_LOGO_COMPRESSION = LZMA, the",
        "default), or make them smaller (logo-check lists each logo's size)",
    ],
    "FVMAIN_COMPACT": [
        "OVMF's compressed volumes no longer fit their flash region: what the logo",
        "volume's region (OVMF_LOGO_REGION in scripts/build-ovmf.sh) leaves of FVMAIN_SIZE;",
        "give the logos a smaller region, or, with the logos inside the DXE volume",
        "(OVMF_LOGO_REGION=0), draw flatter artwork or store logos of at most 256 colours",
        "as 8-bit BMPs",
    ],
}
GENERIC = ["a firmware volume is full: make it larger in the platform's FDF, or put less in it"]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: explain-build-error.py LOG")
    with open(sys.argv[1], errors="replace") as f:
        lines = f.read().splitlines()

    #
    # GenFds prints a failing tool's command line (a list, after a row of
    # '#') and the tool's own lines, "<tool>: ERROR <n>: ..." and the
    # indented details, next to each other, in either order.
    #
    failures = []
    for index, line in enumerate(lines):
        found = re.match(r"^(GenFv|GenSec|GenFfs): ERROR", line)
        if not found:
            continue
        tool = found.group(1)
        own = [line] + [text for text in lines[index + 1:index + 6] if text.startswith(" ") and text.strip()]
        command = ""
        for near in lines[max(0, index - 8):index + 8]:
            if "'%s'" % tool in near:
                command = near
        output = re.search(r"'-o', '([^']+)'", command)
        inputs = re.findall(r"'-i', '([^']+)'", command)
        failures.append((tool, own, output.group(1) if output else None, inputs))

    if not failures:
        return 1
    for tool, own, output, inputs in failures:
        print("firmware: %s failed%s:" % (tool, " writing " + output if output else ""))
        for text in own:
            print("  " + text.strip())
        needed = None
        for text in own:
            size = re.search(r"required fv image size (0x[0-9a-fA-F]+) exceeds the set fv image size (0x[0-9a-fA-F]+)", text)
            if size:
                needed = int(size.group(1), 16), int(size.group(2), 16)
        if tool == "GenFv":
            volume = re.sub(r"\.Fv$", "", (output or "").rsplit("/", 1)[-1])
            if needed:
                print("firmware: %s needs %d bytes and has room for %d: %d too many" % (
                    volume, needed[0], needed[1], needed[0] - needed[1]))
            for text in ADVICE.get(volume, GENERIC):
                print("firmware: " + text)
        else:
            for path in inputs:
                print("firmware: its input: " + path)
            print("firmware: the section could not be made from that file: check that it exists and that"
                  " logo-check accepts it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
