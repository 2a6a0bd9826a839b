#!/usr/bin/python3
"""What GetImage costs in the firmware, for each way of building it.

Builds OVMF with our driver in each variant below (scripts/build-ovmf.sh,
one output folder each under $BUILD_DIR/cost; the variants share EDK II's
build folder, so each is an incremental build), runs the firmware test on
each (scripts/run-firmware-test.py, which also checks every hash against the
host's) and prints:

- the flash the sixteen logos take in each variant;
- per scenario, the instructions of the first call and of the steady state
  (QEMU's -icount: exact to the performance counter's tick), next to the fit
  alone, counted by callgrind on the host build of the same code with the
  firmware's flags (fit-instructions);
- per scenario, the memory each call leaves behind, the FV2 handles it adds
  and the bytes it reads;

and writes all of it to $BUILD_DIR/cost/summary.json.

A benchmark: it fails only when a build or a firmware test fails.

Environment: BUILD_DIR; JOBS; FIT_INSTRUCTIONS, the folder holding
fit-instructions and fit-instructions-nosse (default
$BUILD_DIR/bench/host/bench).
"""

import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(TOP, "build")
COST = os.path.join(BUILD, "cost")
FV = os.path.join(BUILD, "workspace", "Build", "OvmfBadgingX64", "RELEASE_GCC5", "FV")
FIT = os.environ.get("FIT_INSTRUCTIONS") or os.path.join(BUILD, "bench", "host", "bench")
LOGOS = os.environ.get("OEM_BADGING_LOGO_DIR") or os.path.join(BUILD, "logos")

#
# name, folder, defines, build options. OVMF sets the clear-memory bit of
# PcdDebugPropertyMask even in RELEASE: the DXE core then fills every pool
# buffer it hands out or takes back, and every page it frees, byte by byte
# (rep stosb, one counted instruction a byte). The last variant turns that
# off, as a production platform would have it; changing a PCD every module
# reads rebuilds nearly all of OVMF, so it comes last.
#
# With the platform-logo protocol installed, OVMF's boot manager makes the
# boot's first GetImage before the test application starts; the variant
# without it lets the application measure that first call itself.
#
#
# The last field is the logo volume's flash region (scripts/build-ovmf.sh's
# OVMF_LOGO_REGION): None for the default region, "0" for a raw file in the
# DXE volume, where uncompressed samples fit and a region would not.
#
NO_CLEARING = "--pcd gEfiMdePkgTokenSpaceGuid.PcdDebugPropertyMask=0x27"
DEFAULTS = "OEM_BADGING_SSE2=TRUE OEM_BADGING_LOGO_COMPRESSION=LZMA OEM_BADGING_PLATFORM_LOGO=TRUE"
VARIANTS = [
    ("SSE2", "sse2", DEFAULTS, "", None),
    ("no SSE", "nosse", DEFAULTS.replace("SSE2=TRUE", "SSE2=FALSE"), "", None),
    ("SSE2, EFI compression", "sse2-efi", DEFAULTS.replace("COMPRESSION=LZMA", "COMPRESSION=EFI"), "", None),
    ("SSE2, uncompressed in the DXE volume", "sse2-none", DEFAULTS.replace("COMPRESSION=LZMA", "COMPRESSION=NONE"), "",
     "0"),
    ("SSE2, no boot-manager call", "sse2-nologo", DEFAULTS.replace("PLATFORM_LOGO=TRUE", "PLATFORM_LOGO=FALSE"), "",
     None),
    ("SSE2, no memory clearing", "sse2-noclear", DEFAULTS, NO_CLEARING, None),
]

LOGO_FILE_GUID = re.compile(r"^86EE84(E[1-9A-F]|F0)-3375-41A1-AFBA-847BD29663AA", re.I)


def taken_size(volume):
    with open(os.path.join(FV, volume + ".Fv.txt")) as f:
        return int(re.search(r"EFI_FV_TAKEN_SIZE = (0x[0-9a-fA-F]+)", f.read()).group(1), 16)


def flash_sizes():
    """Bytes of the sixteen logo files, of the logo volume and of OVMF's compressed main volume."""
    files = 0
    for folder in os.listdir(os.path.join(FV, "Ffs")):
        if LOGO_FILE_GUID.match(folder):
            files += sum(os.path.getsize(p) for p in glob.glob(os.path.join(FV, "Ffs", folder, "*.ffs")))
    return {"logo_files": files, "logo_volume": taken_size("OEMBADGINGLOGOFV"),
            "fvmain_compact": taken_size("FVMAIN_COMPACT")}


def build_and_run(name, folder, defines, options, region):
    firmware = os.path.join(COST, folder, "firmware")
    demo = os.path.join(COST, folder, "demo")
    env = dict(os.environ, BUILD_DIR=BUILD, FIRMWARE_DIR=firmware, OVMF_DEFINES=defines, OVMF_BUILD_OPTIONS=options)
    if region is not None:
        env["OVMF_LOGO_REGION"] = region
    subprocess.run([os.path.join(TOP, "scripts", "build-ovmf.sh")], env=env, check=True, stdout=sys.stderr)
    flash = flash_sizes()
    env.update(DEMO_DIR=demo, FIRMWARE_LABEL=name)
    test = subprocess.run([os.path.join(TOP, "scripts", "run-firmware-test.py")], env=env,
                          stdout=subprocess.PIPE, universal_newlines=True)
    sys.stderr.write(test.stdout)
    if test.returncode != 0:
        raise SystemExit("firmware-cost: the firmware test of %s failed" % name)
    with open(os.path.join(demo, "cost.json")) as f:
        return flash, json.load(f)


def fit_instructions(binary, logo, fitted):
    """Instructions of FitBmp alone on the host, as callgrind counts them."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=MeasuredFit*",
         "--callgrind-out-file=/dev/null", os.path.join(FIT, binary), "ours", "--logo", logo, fitted],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, universal_newlines=True)
    found = re.search(r"Collected : *(\d+)", result.stderr)
    if result.returncode != 0 or not found:
        raise SystemExit("firmware-cost: callgrind on %s %s failed:\n%s" % (binary, logo, result.stderr))
    return int(found.group(1))


def mega(count):
    return "%.2f" % (count / 1e6)


def kilo_bytes(count):
    return "%d" % round(count / 1024.0)


def main():
    results = [(name, folder) + build_and_run(name, folder, defines, options, region)
               for name, folder, defines, options, region in VARIANTS]
    scenarios = results[0][3]["scenarios"]

    fits = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS") or os.cpu_count())) as pool:
        for row in scenarios:
            for binary in ("fit-instructions", "fit-instructions-nosse"):
                key = (binary, row["logo"], row["fitted"])
                if key not in fits:
                    fits[key] = pool.submit(fit_instructions, binary, os.path.join(LOGOS, row["logo"]), row["fitted"])
    fits = {key: future.result() for key, future in fits.items()}
    with open(os.path.join(COST, "summary.json"), "w") as f:
        json.dump({"variants": [{"name": name, "folder": folder, "flash": flash, "scenarios": data["scenarios"]}
                                for name, folder, flash, data in results],
                   "fit_alone": [{"binary": binary, "logo": logo, "fitted": fitted, "instructions": count}
                                 for (binary, logo, fitted), count in fits.items()]}, f, indent=1)

    print("Flash taken by the sixteen sample logos (bytes):")
    print("| Variant | 16 logo files | logo volume | OVMF's LZMA-compressed main volume |")
    print("|---|---|---|---|")
    for name, folder, flash, _ in results[:4]:
        print("| %s | %s | %s | %s |" % (name, format(flash["logo_files"], ","), format(flash["logo_volume"], ","),
                                        format(flash["fvmain_compact"], ",")))

    by_name = {name: data["scenarios"] for name, _, _, data in results}
    print()
    print("Instructions per GetImage call, millions (first call of the scenario / steady state), "
          "and the fit alone on the host:")
    header = ["#", "screen", "logo", "fitted"]
    for name, _, _, _ in results:
        header.append("%s first / steady" % name)
    header += ["fit alone SSE2 / no SSE", "steady minus fit, SSE2 / no SSE"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for index, row in enumerate(scenarios):
        cells = [str(row["index"]), "%dx%d" % (row["width"], row["height"]), row["logo"], row["fitted"]]
        for name, _, _, _ in results:
            cost = by_name[name][index]["cost"]
            cells.append("%s / %s" % (mega(cost["first"]["instructions"]), mega(cost["steady"]["instructions"])))
        sse = fits[("fit-instructions", row["logo"], row["fitted"])]
        nosse = fits[("fit-instructions-nosse", row["logo"], row["fitted"])]
        cells.append("%s / %s" % (mega(sse), mega(nosse)))
        cells.append("%s / %s" % (mega(by_name["SSE2"][index]["cost"]["steady"]["instructions"] - sse),
                                  mega(by_name["no SSE"][index]["cost"]["steady"]["instructions"] - nosse)))
        print("| " + " | ".join(cells) + " |")

    for name in ("SSE2", "SSE2, no memory clearing"):
        print()
        print("Where the steady-state call of %s spends its instructions, millions: inside the DXE core's FV2 "
              "reads, ProcessFirmwareVolume, the memory services and GetVariable, the fit alone (host), and "
              "the rest (the driver's own code and the other services it calls); steady minus fit:" % name)
        print("| # | logo | fitted | steady | FV2 reads | ProcessFirmwareVolume | memory services | GetVariable "
              "| fit alone | rest | steady minus fit |")
        print("|" + "---|" * 11)
        for index, row in enumerate(scenarios):
            steady = by_name[name][index]["cost"]["steady"]
            fit = fits[("fit-instructions", row["logo"], row["fitted"])]
            parts = [steady["in_reads"], steady["in_processing"], steady["in_memory"], steady["in_variable"], fit]
            print("| %d | %s | %s | %s | %s | %s | %s |" % (
                row["index"], row["logo"], row["fitted"], mega(steady["instructions"]),
                " | ".join(mega(part) for part in parts), mega(steady["instructions"] - sum(parts)),
                mega(steady["instructions"] - fit)))

    print()
    print("Memory left behind per call (KiB), FV2 handles added, bytes read through FV2 (KiB); "
          "first call of the scenario / steady state (the worst later call):")
    header = ["#", "logo"]
    shown = [name for name, _, _, _ in results if name not in ("no SSE", "SSE2, no memory clearing")]
    for name in shown:
        header += ["%s: left" % name, "FV2", "read"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for index, row in enumerate(scenarios):
        cells = [str(row["index"]), row["logo"]]
        for name in shown:
            first, steady = by_name[name][index]["cost"]["first"], by_name[name][index]["cost"]["steady"]
            cells += ["%s / %s" % (kilo_bytes(first["left"]), kilo_bytes(steady["left"])),
                      "+%d / +%d" % (first["fv2_added"], steady["fv2_added"]),
                      "%s / %s" % (kilo_bytes(first["read"]), kilo_bytes(steady["read"]))]
        print("| " + " | ".join(cells) + " |")

    print()
    for name, _, _, data in results:
        rows = data["scenarios"]
        print("%s: the test's first call left %s KiB; a scenario's first call at most %s KiB; a later call at most "
              "%s KiB and %d FV2 handle%s; %d handles with FV2 after the run" % (
                  name, kilo_bytes(rows[0]["cost"]["first"]["left"]),
                  kilo_bytes(max(r["cost"]["first"]["left"] for r in rows)),
                  kilo_bytes(max(r["cost"]["steady"]["left"] for r in rows)),
                  max(r["cost"]["steady"]["fv2_added"] for r in rows),
                  "" if max(r["cost"]["steady"]["fv2_added"] for r in rows) == 1 else "s",
                  rows[-1]["cost"]["fv2_handles"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
