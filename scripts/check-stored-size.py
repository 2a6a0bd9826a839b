#!/usr/bin/python3
"""Holds logo-pack's figure for the logo volume to what the build made of it.

Usage: check-stored-size.py PACK_OUTPUT FV_TXT

PACK_OUTPUT is what logo-pack printed; FV_TXT the OEMBADGINGLOGOFV.Fv.txt
that GenFv wrote for the same logos. logo-pack counts the volume to the
4 KiB block (its BlockSize), so the taken size rounded up must equal it.
"""

import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check-stored-size.py PACK_OUTPUT FV_TXT")
    with open(sys.argv[1]) as f:
        found = re.search(r"the logo volume takes ([0-9,]+) bytes", f.read())
    with open(sys.argv[2]) as f:
        taken = int(re.search(r"EFI_FV_TAKEN_SIZE = (0x[0-9a-fA-F]+)", f.read()).group(1), 16)
    if found is None:
        sys.exit("check-stored-size: no logo volume size in %s" % sys.argv[1])
    said = int(found.group(1).replace(",", ""))
    built = (taken + 0xFFF) & ~0xFFF
    if said != built:
        print("logo-pack said the logo volume takes %d bytes; the build's takes %d (%d to the block)" % (said, taken, built))
        return 1
    print("logo-pack's logo volume size, %d bytes, is the build's (%d taken)" % (said, taken))
    return 0


if __name__ == "__main__":
    sys.exit(main())
