/** @file
  The badging driver's private header: what its entry point, GetImage, the
  catalogue, the fitting policy and the logo store share.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef OEM_BADGING_DXE_H_
#define OEM_BADGING_DXE_H_

extern "C" {
#include <Uefi.h>
#include <Pi/PiDxeCis.h>
#include <Pi/PiFirmwareFile.h>
#include <Pi/PiFirmwareVolume.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/GraphicsOutput.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/OemBadging.h>
#include <Protocol/PlatformLogo.h>
#include <Guid/OemBadgingGuids.h>
#include <Library/LogoBitmapLib.h>
#include <Library/LogoStoreLib.h>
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

//
// Values of PcdOemBadgingPlatformLogoPlacement.
//
constexpr UINT8  PLATFORM_LOGO_PLACEMENT_CATALOGUE = 0;   ///< as the catalogue entry says
constexpr UINT8  PLATFORM_LOGO_PLACEMENT_WINDOWS   = 1;   ///< centred, its centre 38.2 % from the top

//
// The screen, measured once per call: the current mode, and the size the
// logo is chosen and fitted for.
//
typedef struct {
  UINTN    Width;             ///< the mode's resolution, where a boot manager draws; 0 without graphics output
  UINTN    Height;
  UINTN    EffectiveWidth;    ///< as EffectiveScreenSize gives it: 1024x768 and 1280x1024 count as 850x750
  UINTN    EffectiveHeight;
} LOGO_SCREEN;

//
// The chosen logo, fitted to the current screen.
//
typedef struct {
  LOGO_SCREEN         Screen;           ///< the screen it was fitted to
  CONST LOGO_ENTRY    *Entry;           ///< the catalogue entry it was chosen by
  UINT8               *Image;           ///< the fitted BMP or blt, in a pool buffer the caller frees
  UINTN               ImageSize;        ///< bytes of a BMP's buffer: the BMP's own, or the floor asked for
  UINTN               Width;            ///< a blt's pixels
  UINTN               Height;
} FITTED_LOGO;

//
// What FetchFittedLogo delivers: the badging protocol's BMP, or the
// platform-logo protocol's blt.
//
typedef enum {
  FittedAsBmp,
  FittedAsBlt
} FITTED_FORMAT;

extern "C" {
extern UINT32                        mLogoCount;
extern EFI_OEM_BADGING_PROTOCOL      mOemBadging;
extern EDKII_PLATFORM_LOGO_PROTOCOL  mPlatformLogo;
extern CONST LOGO_ENTRY              mLogoTable[LOGO_CATALOGUE_SIZE];
extern CONST ASPECT_RATIO            mAspectRatios[4];

/**
  Driver entry point: installs EFI_OEM_BADGING_PROTOCOL, and beside it on
  the same handle
  EDKII_PLATFORM_LOGO_PROTOCOL unless PcdOemBadgingPlatformLogo is FALSE.

  @param[in] ImageHandle  The driver image's handle.
  @param[in] SystemTable  The UEFI system table.

  @return The status of the first InstallProtocolInterface that failed (a
          failed second one takes the first interface away again), or
          EFI_SUCCESS.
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
  EDKII_PLATFORM_LOGO_PROTOCOL.GetImage: the same logo as the badging
  protocol's, as a GOP blt the boot manager draws and hands to the BGRT.

  @param[in]      This       The protocol instance; not read.
  @param[in, out] Instance   0 for the one image; moved to 1 when it is returned.
  @param[out]     Image      Its size and a blt buffer from pool, which the caller frees.
  @param[out]     Attribute  Where to place it.
  @param[out]     OffsetX    Horizontal offset from that place.
  @param[out]     OffsetY    Vertical offset from that place.

  @retval EFI_SUCCESS            The image was returned.
  @retval EFI_NOT_FOUND          Instance is not 0, or there is no logo to show.
  @retval EFI_INVALID_PARAMETER  An argument is null.
**/
EFI_STATUS
EFIAPI
OemBadgingPlatformLogoGetImage (
  IN     EDKII_PLATFORM_LOGO_PROTOCOL           *This,
  IN OUT UINT32                                 *Instance,
  OUT    EFI_IMAGE_INPUT                        *Image,
  OUT    EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  *Attribute,
  OUT    INTN                                   *OffsetX,
  OUT    INTN                                   *OffsetY
  );

/**
  Choose, read and fit the logo for a brand on the current screen: the path
  both protocols share.

  @param[in]  Brand        The brand number.
  @param[in]  MinimumSize  The least size of a BMP's buffer; the bytes
                           after the BMP are zero.
  @param[in]  Format       A BMP (Image, ImageSize) or a blt (Image, Width,
                           Height).
  @param[out] Logo         The fitted logo; on failure nothing is allocated.

  @retval EFI_SUCCESS  Logo->Image holds the fitted BMP or blt.
  @return              The status of the step that failed: LoadLogoFromFv's,
                       or the fit's. The protocols answer EFI_NOT_FOUND for
                       every one.
**/
EFI_STATUS
FetchFittedLogo (
  IN  UINT8          Brand,
  IN  UINTN          MinimumSize,
  IN  FITTED_FORMAT  Format,
  OUT FITTED_LOGO    *Logo
  );

/**
  Where the platform-logo protocol places a logo, from a badging placement: the
  same spot on the screen as a badging caller draws it at. Coordinates count
  from the edge the attribute names; a customised attribute puts the logo's
  top-left corner at them.

  @param[in]  Attribute     The badging display attribute.
  @param[in]  CoordinateX   The badging horizontal coordinate.
  @param[in]  CoordinateY   The badging vertical coordinate.
  @param[out] LogoAttribute The platform-logo display attribute.
  @param[out] OffsetX       Offset the boot manager adds to the attribute's X.
  @param[out] OffsetY       Offset the boot manager adds to the attribute's Y.
**/
VOID
MapLogoPlacement (
  IN  EFI_BADGING_DISPLAY_ATTRIBUTE          Attribute,
  IN  UINTN                                  CoordinateX,
  IN  UINTN                                  CoordinateY,
  OUT EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  *LogoAttribute,
  OUT INTN                                   *OffsetX,
  OUT INTN                                   *OffsetY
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
  The size a logo is chosen and fitted for on a screen of a resolution: the
  resolution itself, except that 1024x768 and 1280x1024 count as 850x750.

  @param[in]  Width            Horizontal resolution.
  @param[in]  Height           Vertical resolution.
  @param[out] EffectiveWidth   The width to choose and fit for.
  @param[out] EffectiveHeight  The height to choose and fit for.
**/
VOID
EffectiveScreenSize (
  IN  UINTN  Width,
  IN  UINTN  Height,
  OUT UINTN  *EffectiveWidth,
  OUT UINTN  *EffectiveHeight
  );

/**
  Measure the screen the boot manager draws on, reading its current mode
  once: through the console's graphics output (gST->ConsoleOutHandle), or
  the first instance where the console has none.

  @param[out] Screen  The current mode and its effective size; all 0 without
                      graphics output.
**/
VOID
MeasureScreen (
  OUT LOGO_SCREEN  *Screen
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
  Choose the catalogue entry for a brand on a measured screen.

  @param[in] Brand   The brand number.
  @param[in] Width   The effective horizontal resolution (MeasureScreen).
  @param[in] Height  The effective vertical resolution.

  @return The chosen entry of mLogoTable; entry 0 when the brand has none.
**/
CONST LOGO_ENTRY *
SelectLogoEntry (
  IN UINT8  Brand,
  IN UINTN  Width,
  IN UINTN  Height
  );

/**
  The fitting stage of GetImage: a copy of the loaded BMP fitted to four
  tenths of the measured screen, in a new pool buffer of at least MinimumSize
  bytes. A refusal says why on the debug output.

  @param[in]  Bmp          The loaded BMP file image.
  @param[in]  BmpLength    Bytes of Bmp that were actually read.
  @param[in]  Screen       The screen, as MeasureScreen found it.
  @param[in]  MinimumSize  The least size of the buffer; the bytes after the
                           BMP are zero.
  @param[out] Fitted       Receives the buffer; the caller frees it.
  @param[out] FittedSize   Its size: the fitted BMP's, or MinimumSize.

  @retval EFI_SUCCESS           *Fitted holds the BMP to deliver.
  @retval EFI_NOT_FOUND         There is no screen to fit to, or the logo is
                                refused.
  @retval EFI_OUT_OF_RESOURCES  The pool is exhausted.
  @return                       On every failure nothing is left allocated.
**/
EFI_STATUS
FitLogoToScreen (
  IN  UINT8              *Bmp,
  IN  UINTN              BmpLength,
  IN  CONST LOGO_SCREEN  *Screen,
  IN  UINTN              MinimumSize,
  OUT UINT8              **Fitted,
  OUT UINTN              *FittedSize
  );

/**
  FitLogoToScreen's fit as a GOP blt instead of a BMP: top-down, the
  reserved bytes 0, in a new pool buffer, with the same pixels the fitted
  BMP would hold.

  @param[out] Blt     Receives the buffer; the caller frees it.
  @param[out] Width   Its pixels across, at most MAX_UINT16.
  @param[out] Height  Its rows, at most MAX_UINT16.

  @retval EFI_SUCCESS    *Blt holds the fitted logo.
  @retval EFI_NOT_FOUND  The logo cannot be fitted; nothing is left allocated.
**/
EFI_STATUS
FitLogoToScreenAsBlt (
  IN  UINT8                          *Bmp,
  IN  UINTN                          BmpLength,
  IN  CONST LOGO_SCREEN              *Screen,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL  **Blt,
  OUT UINTN                          *Width,
  OUT UINTN                          *Height
  );
}

#endif
