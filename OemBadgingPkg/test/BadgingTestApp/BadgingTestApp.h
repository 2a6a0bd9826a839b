/** @file
  Firmware test of the badging driver: declarations shared by the application
  and its scenario table.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BADGING_TEST_APP_H_
#define BADGING_TEST_APP_H_

extern "C" {
#include <Uefi.h>
#include <IndustryStandard/Bmp.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/OemBadging.h>
#include <Guid/OemBadgingGuids.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/BmpSupportLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/TimerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

///
/// How a scenario leaves the "BrandNum" variable before GetImage.
///
typedef enum {
  BrandAbsent,          ///< deleted
  BrandNonVolatile,     ///< one byte, BS | NV
  BrandVolatile         ///< one byte, BS | RT
} BRAND_STORAGE;

typedef struct {
  UINT32           Width;     ///< graphics mode to set
  UINT32           Height;
  BRAND_STORAGE    Storage;
  UINT8            Brand;     ///< the byte stored, unless Storage is BrandAbsent
} SCENARIO;

extern CONST SCENARIO  mScenarios[];
extern CONST UINTN     mScenarioCount;

#endif
