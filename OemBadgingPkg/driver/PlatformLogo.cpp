/** @file
  EDKII_PLATFORM_LOGO_PROTOCOL: the badging logo for EDK II's own boot path.

  BootLogoLib draws the first instance of this protocol it finds, with the
  attribute and offsets it returns, and reports what it drew to the BGRT that
  the operating system keeps on screen while it starts. The image holds the
  pixels EFI_OEM_BADGING_PROTOCOL delivers, fitted straight into a GOP blt.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

EDKII_PLATFORM_LOGO_PROTOCOL  mPlatformLogo = { OemBadgingPlatformLogoGetImage };

namespace {
//
// How a badging placement's coordinates count: from the left or top edge
// (+1), from the right or bottom edge (-1), or not at all (the axis is
// centred, 0). The badging and platform-logo attributes name the same nine
// places in the same order.
//
typedef struct {
  EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE    Attribute;
  INT8                                     SignX;
  INT8                                     SignY;
} PLACEMENT;

constexpr PLACEMENT  mPlacements[] = {
  { EdkiiPlatformLogoDisplayAttributeLeftTop,      1,  1  },  // EfiBadgingDisplayAttributeLeftTop
  { EdkiiPlatformLogoDisplayAttributeCenterTop,    0,  1  },  // EfiBadgingDisplayAttributeCenterTop
  { EdkiiPlatformLogoDisplayAttributeRightTop,     -1, 1  },  // EfiBadgingDisplayAttributeRightTop
  { EdkiiPlatformLogoDisplayAttributeCenterRight,  -1, 0  },  // EfiBadgingDisplayAttributeCenterRight
  { EdkiiPlatformLogoDisplayAttributeRightBottom,  -1, -1 },  // EfiBadgingDisplayAttributeRightBottom
  { EdkiiPlatformLogoDisplayAttributeCenterBottom, 0,  -1 },  // EfiBadgingDisplayAttributeCenterBottom
  { EdkiiPlatformLogoDisplayAttributeLeftBottom,   1,  -1 },  // EfiBadgingDisplayAttributeLeftBottom
  { EdkiiPlatformLogoDisplayAttributeCenterLeft,   1,  0  },  // EfiBadgingDisplayAttributeCenterLeft
  { EdkiiPlatformLogoDisplayAttributeCenter,       0,  0  },  // EfiBadgingDisplayAttributeCenter
};

STATIC_ASSERT (ARRAY_SIZE (mPlacements) == EfiBadgingDisplayAttributeCustomized, "one row per anchored attribute");

//
// Windows keeps the OEM logo from the BGRT on screen while it starts, with
// its own spinner below: centred across, the logo's centre at 38.2 % of the
// height.
//
constexpr UINTN  WINDOWS_CENTRE_PER_MILLE = 382;

}

VOID
MapLogoPlacement (
  IN  EFI_BADGING_DISPLAY_ATTRIBUTE          Attribute,
  IN  UINTN                                  CoordinateX,
  IN  UINTN                                  CoordinateY,
  OUT EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  *LogoAttribute,
  OUT INTN                                   *OffsetX,
  OUT INTN                                   *OffsetY
  )
{
  CONST PLACEMENT  *Placement;

  if (static_cast<UINTN>(Attribute) >= ARRAY_SIZE (mPlacements)) {
    //
    // A customised placement puts the logo's top-left corner at the
    // coordinates.
    //
    *LogoAttribute = EdkiiPlatformLogoDisplayAttributeLeftTop;
    *OffsetX       = static_cast<INTN>(CoordinateX);
    *OffsetY       = static_cast<INTN>(CoordinateY);
    return;
  }

  Placement      = &mPlacements[Attribute];
  *LogoAttribute = Placement->Attribute;
  *OffsetX       = Placement->SignX * static_cast<INTN>(CoordinateX);
  *OffsetY       = Placement->SignY * static_cast<INTN>(CoordinateY);
}

EFI_STATUS
EFIAPI
OemBadgingPlatformLogoGetImage (
  IN     EDKII_PLATFORM_LOGO_PROTOCOL           *This,
  IN OUT UINT32                                 *Instance,
  OUT    EFI_IMAGE_INPUT                        *Image,
  OUT    EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  *Attribute,
  OUT    INTN                                   *OffsetX,
  OUT    INTN                                   *OffsetY
  )
{
  EFI_STATUS   Status;
  FITTED_LOGO  Logo;

  if ((Instance == nullptr) || (Image == nullptr) || (Attribute == nullptr) ||
      (OffsetX == nullptr) || (OffsetY == nullptr))
  {
    return EFI_INVALID_PARAMETER;
  }

  //
  // One image; BootLogoLib asks on until it is told there are no more.
  //
  if (*Instance != 0) {
    return EFI_NOT_FOUND;
  }

  //
  // The fit is written as the blt itself: no BMP is made on the way.
  //
  Status = FetchFittedLogo (GetBrandNumber (), 0, FittedAsBlt, &Logo);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  if (PcdGet8 (PcdOemBadgingPlatformLogoPlacement) == PLATFORM_LOGO_PLACEMENT_WINDOWS) {
    *Attribute = EdkiiPlatformLogoDisplayAttributeCenterTop;
    *OffsetX   = 0;
    *OffsetY   = static_cast<INTN>(WINDOWS_CENTRE_PER_MILLE * Logo.Screen.Height / 1000) - static_cast<INTN>(Logo.Height / 2);
  } else {
    MapLogoPlacement (
      static_cast<EFI_BADGING_DISPLAY_ATTRIBUTE>(Logo.Entry->Attribute),
      Logo.Entry->CoordinateX,
      Logo.Entry->CoordinateY,
      Attribute,
      OffsetX,
      OffsetY
      );
  }

  Image->Flags  = 0;
  Image->Width  = static_cast<UINT16>(Logo.Width);
  Image->Height = static_cast<UINT16>(Logo.Height);
  Image->Bitmap = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Logo.Image);
  (*Instance)++;
  return EFI_SUCCESS;
}
