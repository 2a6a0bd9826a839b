/** @file
  The report channel where there is no debug console port (ARM): the
  platform's serial port, which the console shares. Each line starts on a
  line of its own behind a marker, so that the host finds it among the
  console's output and its terminal escapes.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BadgingTestApp.h"

namespace {
constexpr CHAR8  REPORT_MARKER[] = "\r\n@@badging ";
}

VOID
WriteReportLine (
  IN CONST CHAR8  *Line,
  IN UINTN        Length
  )
{
  SerialPortWrite (reinterpret_cast<UINT8 *>(const_cast<CHAR8 *>(REPORT_MARKER)), sizeof (REPORT_MARKER) - 1);
  SerialPortWrite (reinterpret_cast<UINT8 *>(const_cast<CHAR8 *>(Line)), Length);
}
