/** @file
  Declarations shared by the badging driver, the logo store and the bitmap
  fitting code.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef OEM_BADGING_H_
#define OEM_BADGING_H_

extern "C" {
#include <Uefi.h>
#include <Pi/PiDxeCis.h>
#include <Pi/PiFirmwareFile.h>
#include <Pi/PiFirmwareVolume.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/GraphicsOutput.h>
#include <Guid/DxeServices.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/OemBadging.h>
#include <Guid/OemBadgingGuids.h>
}

//
// Catalogue.
//
constexpr UINT32  LOGO_CATALOGUE_SIZE = 16;
constexpr UINT8   ASPECT_CLASS_NONE   = 4;

typedef struct {
  EFI_GUID    FileName;             ///< firmware file holding the image
  UINT32      Format;               ///< EFI_BADGING_FORMAT reported to the caller
  UINT32      Attribute;            ///< EFI_BADGING_DISPLAY_ATTRIBUTE reported to the caller
  UINTN       CoordinateX;
  UINTN       CoordinateY;
  UINT8       BrandNumber;
  UINT32      AspectClass;          ///< 0 4:3, 1 16:9, 2 16:10, 3 21:9
} LOGO_ENTRY;

typedef struct {
  UINT64    Width;
  UINT64    Height;
} ASPECT_RATIO;

extern "C" {
extern UINT32                    mLogoCount;
extern EFI_OEM_BADGING_PROTOCOL  mOemBadging;
extern CONST LOGO_ENTRY          mLogoTable[LOGO_CATALOGUE_SIZE];
extern CONST ASPECT_RATIO        mAspectRatios[4];

/**
  Driver entry point: records the service tables and installs the protocol.

  @param[in] ImageHandle  The driver image's handle.
  @param[in] SystemTable  The UEFI system table.

  @return The status of InstallProtocolInterface.
**/
EFI_STATUS
EFIAPI
OemBadgingDriverEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/**
  The protocol's GetImage; see EFI_BADGING_GET_IMAGE.
**/
EFI_STATUS
EFIAPI
OemBadgingGetImage (
  IN     EFI_OEM_BADGING_PROTOCOL       *This,
  IN OUT UINT32                         *Instance,
  OUT    EFI_BADGING_FORMAT             *Format,
  OUT    UINT8                          **ImageData,
  OUT    UINTN                          *ImageSize,
  OUT    EFI_BADGING_DISPLAY_ATTRIBUTE  *Attribute,
  OUT    UINTN                          *CoordinateX,
  OUT    UINTN                          *CoordinateY
  );

/**
  Read the brand to show from the "BrandNum" variable.

  @return The variable's one byte, or 1 when it is absent or not one byte long.
**/
UINT8
GetBrandNumber (
  VOID
  );

/**
  Read the current mode's resolution of a graphics output instance.
  1024x768 and 1280x1024 are reported as 850x750.

  @param[out] Width   Horizontal resolution.
  @param[out] Height  Vertical resolution.
  @param[in]  Gop     The graphics output protocol instance.
**/
VOID
GetScreenResolution (
  OUT UINTN                         *Width,
  OUT UINTN                         *Height,
  IN  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop
  );

/**
  Measure the screen through the first graphics output instance.

  @param[out] Width   Horizontal resolution; 0 without graphics output.
  @param[out] Height  Vertical resolution; 0 without graphics output.
**/
VOID
MeasureScreen (
  OUT UINTN  *Width,
  OUT UINTN  *Height
  );

/**
  Find the aspect class a resolution belongs to.

  @param[in] Width   Horizontal resolution.
  @param[in] Height  Vertical resolution.

  @return 0 to 3, or ASPECT_CLASS_NONE when no class is within reach.
**/
UINT8
FindAspectClass (
  IN UINTN  Width,
  IN UINTN  Height
  );

/**
  Choose the catalogue entry for a brand on the current screen.

  @param[in] Brand  The brand number.

  @return The chosen entry of mLogoTable; entry 0 when the brand has none.
**/
CONST LOGO_ENTRY *
SelectLogoEntry (
  IN UINT8  Brand
  );

/**
  Make sure the logo volume is exposed through the DXE services (the first
  call exposes it, in place where the volume holding it is memory-mapped;
  later calls find it), then read a logo's subtype-GUID section from the
  firmware volumes.

  @param[in]      FileName    The logo's firmware file name.
  @param[in, out] Buffer      Holds null on entry; receives the section data (subtype GUID first).
  @param[out]     BufferSize  Size of the section data.

  @retval EFI_SUCCESS    The section was read; the caller frees *Buffer.
  @retval EFI_NOT_FOUND  No volume file, a malformed one or one the DXE core
                         refused on an earlier call, no DXE services, or no
                         matching logo section.
  @return                The status of ProcessFirmwareVolume when it failed.
**/
EFI_STATUS
LoadLogoFromFv (
  IN     CONST EFI_GUID  *FileName,
  IN OUT VOID            **Buffer,
  OUT    UINTN           *BufferSize
  );

/**
  Look a table up in the system configuration table.

  @param[in] Guid  The table's vendor GUID.

  @return The table, or null when it is absent.
**/
VOID *
LookupConfigurationTable (
  IN CONST EFI_GUID  *Guid
  );

/**
  Allocate boot-services pool for logo data.

  @param[in] Size  Bytes to allocate.

  @return The buffer, or null on failure.
**/
VOID *
AllocateLogoBuffer (
  IN UINTN  Size
  );

/**
  The fitting stage of GetImage: replace the loaded BMP by a copy fitted to
  the screen.

  @param[in]  Bmp         The loaded BMP file image.
  @param[in]  BmpLength   Bytes of Bmp that were actually read.
  @param[out] Fitted      Receives the fitted BMP; the caller frees it with
                          FreePool unless it equals Bmp.
  @param[out] FittedSize  Size of the fitted BMP.

  @retval EFI_SUCCESS    *Fitted holds the BMP to deliver.
  @retval EFI_NOT_FOUND  The logo cannot be fitted; nothing is left allocated.
**/
EFI_STATUS
FitLogoToScreen (
  IN  UINT8  *Bmp,
  IN  UINTN  BmpLength,
  OUT UINT8  **Fitted,
  OUT UINTN  *FittedSize
  );
}

#include "LogoBitmap.h"

#endif
