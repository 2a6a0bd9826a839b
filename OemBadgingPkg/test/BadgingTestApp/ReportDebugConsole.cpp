/** @file
  The report channel on x86: QEMU's debug console (port 0x402), which the
  host reads as exactly the bytes written, apart from the serial console
  and its terminal escapes.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BadgingTestApp.h"

namespace {
constexpr UINT16  DEBUG_CONSOLE_PORT = 0x402;
}

VOID
WriteReportLine (
  IN CONST CHAR8  *Line,
  IN UINTN        Length
  )
{
  UINTN  Index;

  for (Index = 0; Index < Length; Index++) {
    IoWrite8 (DEBUG_CONSOLE_PORT, static_cast<UINT8>(Line[Index]));
  }
}
