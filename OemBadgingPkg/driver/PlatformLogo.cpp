/** @file
  EDKII_PLATFORM_LOGO_PROTOCOL: the badging logo for EDK II's own boot path.

  BootLogoLib draws the first instance of this protocol it finds, with the
  attribute and offsets it returns, and reports what it drew to the BGRT that
  the operating system keeps on screen while it starts. The image is the one
  EFI_OEM_BADGING_PROTOCOL delivers, turned into a GOP blt by MdeModulePkg's
  own BMP support.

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

/**
  Present a fitted BMP as BmpSupportLib accepts it: a 40-byte information
  header and bfSize ending at the pixel array. A logo exported with a larger
  header (V4, V5) or with bytes after its pixels is otherwise refused there;
  the fields changed are ones no pixel depends on, in a buffer of our own.

  @param[in, out] Bmp  A fitted 24-bit BMP.

  @return Its size as BmpSupportLib is to be told it.
**/
UINTN
PlainBmpSize (
  IN OUT UINT8  *Bmp
  )
{
  BMP_IMAGE_HEADER  Header;

  CopyMem (&Header, Bmp, sizeof (Header));
  Header.HeaderSize = BMP_INFO_HEADER_SIZE;
  Header.Size       = Header.ImageOffset + Header.ImageSize;
  CopyMem (Bmp, &Header, sizeof (Header));
  return Header.Size;
}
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
  EFI_STATUS                     Status;
  FITTED_LOGO                    Logo;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Blt;
  UINTN                          BltSize;
  UINTN                          Width;
  UINTN                          Height;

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

  Logo.Image = nullptr;
  Blt        = nullptr;
  Status     = FetchFittedLogo (GetBrandNumber (), 0, &Logo);
  if (EFI_ERROR (Status)) {
    goto Done;
  }

  //
  // The blt is ours to allocate, zeroed: BmpSupportLib leaves each pixel's
  // reserved byte as it finds it, and stale pool must not reach the caller.
  // EFI_IMAGE_INPUT counts pixels in 16 bits.
  //
  Width  = reinterpret_cast<CONST BMP_IMAGE_HEADER *>(Logo.Image)->PixelWidth;
  Height = reinterpret_cast<CONST BMP_IMAGE_HEADER *>(Logo.Image)->PixelHeight;
  if ((Width > MAX_UINT16) || (Height > MAX_UINT16)) {
    Status = EFI_UNSUPPORTED;
    goto Done;
  }

  BltSize = Width * Height * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  Blt     = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocateZeroPool (BltSize));
  if (Blt == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }

  Status = TranslateBmpToGopBlt (Logo.Image, PlainBmpSize (Logo.Image), &Blt, &BltSize, &Height, &Width);
  if (EFI_ERROR (Status)) {
    goto Done;
  }

  if (PcdGet8 (PcdOemBadgingPlatformLogoPlacement) == PLATFORM_LOGO_PLACEMENT_WINDOWS) {
    *Attribute = EdkiiPlatformLogoDisplayAttributeCenterTop;
    *OffsetX   = 0;
    *OffsetY   = static_cast<INTN>(WINDOWS_CENTRE_PER_MILLE * Logo.Screen.Height / 1000) - static_cast<INTN>(Height / 2);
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
  Image->Width  = static_cast<UINT16>(Width);
  Image->Height = static_cast<UINT16>(Height);
  Image->Bitmap = Blt;
  (*Instance)++;

Done:
  if (Logo.Image != nullptr) {
    FreePool (Logo.Image);
  }

  if (EFI_ERROR (Status)) {
    if (Blt != nullptr) {
      FreePool (Blt);
    }

    //
    // Whatever kept the logo back, BootLogoLib is told there is none and
    // draws nothing.
    //
    return EFI_NOT_FOUND;
  }

  return EFI_SUCCESS;
}
