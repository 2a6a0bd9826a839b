/** @file
  DebugLib for the host build of the driver. A failed ASSERT aborts: the
  driver asserts only what must never happen.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "HostDebugLib.h"

extern "C" {
#include <Base.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
}

#include <cstdio>
#include <cstdlib>

namespace {
// Gathers the driver's DEBUG output in one process-wide list. DebugPrint wraps its arguments in a
// VA_LIST and hands them to DebugVPrint, which formats and appends; no level is filtered out. The
// list has no lock and no limit, so it grows until HostDebugClear empties it.
std::vector<HOST_DEBUG_MESSAGE>  mMessages;

constexpr UINTN  MESSAGE_SIZE = 512;
}

const std::vector<HOST_DEBUG_MESSAGE> &
HostDebugMessages (
  )
{
  // This is the live list, not a snapshot: a later message or HostDebugClear changes what the
  // caller sees.
  return mMessages;
}

void
HostDebugClear (
  )
{
  mMessages.clear ();
}

extern "C" {
VOID
EFIAPI
DebugVPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  IN  VA_LIST      VaListMarker
  )
{
  CHAR8  Text[MESSAGE_SIZE];

  // Longer text is cut to 511 characters plus the terminator.
  AsciiVSPrint (Text, sizeof (Text), Format, VaListMarker);
  mMessages.push_back (HOST_DEBUG_MESSAGE { ErrorLevel, Text });
}

VOID
EFIAPI
DebugPrint (
  IN  UINTN        ErrorLevel,
  IN  CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;

  VA_START (Marker, Format);
  DebugVPrint (ErrorLevel, Format, Marker);
  VA_END (Marker);
}

VOID
EFIAPI
DebugAssert (
  IN CONST CHAR8  *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8  *Description
  )
{
  std::fprintf (stderr, "ASSERT %s(%llu): %s\n", FileName, static_cast<unsigned long long>(LineNumber), Description);
  std::abort ();
}

VOID *
EFIAPI
DebugClearMemory (
  OUT VOID  *Buffer,
  IN  UINTN Length
  )
{
  return SetMem (Buffer, Length, 0xAF);
}

BOOLEAN
EFIAPI
DebugAssertEnabled (
  VOID
  )
{
  return TRUE;
}

BOOLEAN
EFIAPI
DebugPrintEnabled (
  VOID
  )
{
  return TRUE;
}

BOOLEAN
EFIAPI
DebugCodeEnabled (
  VOID
  )
{
  return TRUE;
}

BOOLEAN
EFIAPI
DebugClearMemoryEnabled (
  VOID
  )
{
  // With this off, DEBUG_CLEAR_MEMORY leaves buffers alone; only a direct DebugClearMemory call
  // fills with 0xAF.
  return FALSE;
}

BOOLEAN
EFIAPI
DebugPrintLevelEnabled (
  IN  CONST UINTN  ErrorLevel
  )
{
  return TRUE;
}
}
