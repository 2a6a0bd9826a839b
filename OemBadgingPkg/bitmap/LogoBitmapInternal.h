/** @file
  What the sources of LogoBitmapLib share beyond its public header.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_BITMAP_INTERNAL_H_
#define LOGO_BITMAP_INTERNAL_H_

extern "C" {
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/LogoBitmapLib.h>
}

#endif
