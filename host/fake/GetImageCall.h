/** @file
  GetImage of both protocols as a boot manager calls it, for host tests and
  tools: every output preset to a sentinel (values the driver never reports),
  so an output that must stay untouched can be seen untouched.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef GET_IMAGE_CALL_H_
#define GET_IMAGE_CALL_H_

#include "FakeFirmware.h"
#include "FvWriter.h"

#include <utility>
#include <vector>

struct GET_IMAGE_CALL {
  EFI_STATUS                       Status;
  UINT32                           Instance;
  EFI_BADGING_FORMAT               Format;
  UINT8                            *Image;
  UINTN                            Size;
  EFI_BADGING_DISPLAY_ATTRIBUTE    Attribute;
  UINTN                            X;
  UINTN                            Y;
};

//
// A 16:9 test screen whose four tenths are 64x36: a 24-bit logo of that size
// is delivered byte for byte, so its bytes tell which copy of it was read.
// Catalogue entry 1 (brand 1, 16:9) is the one chosen there without a brand.
//
constexpr UINT32  TEST_SCREEN_W = 160;
constexpr UINT32  TEST_SCREEN_H = 90;
constexpr UINT32  TEST_LOGO_W   = 64;
constexpr UINT32  TEST_LOGO_H   = 36;
constexpr size_t  TEST_ENTRY    = 1;

inline UINT8 *const  UNTOUCHED_IMAGE = reinterpret_cast<UINT8 *>(0x1);
constexpr UINTN      UNTOUCHED_VALUE = 0x5A5A;

//
// One call through the installed protocol instance.
//
inline GET_IMAGE_CALL
CallGetImage (
  UINT32  Instance
  )
{
  EFI_OEM_BADGING_PROTOCOL  *Badging = nullptr;
  GET_IMAGE_CALL            Call;

  Call.Instance  = Instance;
  Call.Format    = EfiBadgingFormatUnknown;
  Call.Image     = UNTOUCHED_IMAGE;
  Call.Size      = UNTOUCHED_VALUE;
  Call.Attribute = EfiBadgingDisplayAttributeCustomized;
  Call.X         = UNTOUCHED_VALUE;
  Call.Y         = UNTOUCHED_VALUE;
  Call.Status    = gBS->LocateProtocol (&gEfiOemBadgingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Badging));
  if (Call.Status == EFI_SUCCESS) {
    Call.Status = Badging->GetImage (Badging, &Call.Instance, &Call.Format, &Call.Image, &Call.Size, &Call.Attribute, &Call.X, &Call.Y);
  }

  return Call;
}

inline bool
OutputsUntouched (
  const GET_IMAGE_CALL  &Call
  )
{
  return Call.Format == EfiBadgingFormatUnknown && Call.Image == UNTOUCHED_IMAGE &&
         Call.Size == UNTOUCHED_VALUE && Call.Attribute == EfiBadgingDisplayAttributeCustomized &&
         Call.X == UNTOUCHED_VALUE && Call.Y == UNTOUCHED_VALUE;
}

struct PLATFORM_LOGO_CALL {
  EFI_STATUS                               Status;
  UINT32                                   Instance;
  EFI_IMAGE_INPUT                          Image;
  EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE    Attribute;
  INTN                                     OffsetX;
  INTN                                     OffsetY;
};

inline EFI_GRAPHICS_OUTPUT_BLT_PIXEL *const                UNTOUCHED_BLT            = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(0x1);
constexpr EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE            UNTOUCHED_LOGO_ATTRIBUTE = static_cast<EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE>(0xF);   // inside the enumeration's range, named by none
constexpr INTN                                             UNTOUCHED_OFFSET         = -0x5A5A;

//
// One call through the installed EDKII_PLATFORM_LOGO_PROTOCOL, as
// BootLogoLib makes it.
//
inline PLATFORM_LOGO_CALL
CallPlatformLogo (
  UINT32  Instance
  )
{
  EDKII_PLATFORM_LOGO_PROTOCOL  *Logo = nullptr;
  PLATFORM_LOGO_CALL            Call;

  Call.Instance     = Instance;
  Call.Image.Flags  = 0x5A5A;
  Call.Image.Width  = 0x5A5A;
  Call.Image.Height = 0x5A5A;
  Call.Image.Bitmap = UNTOUCHED_BLT;
  Call.Attribute    = UNTOUCHED_LOGO_ATTRIBUTE;
  Call.OffsetX      = UNTOUCHED_OFFSET;
  Call.OffsetY      = UNTOUCHED_OFFSET;
  Call.Status       = gBS->LocateProtocol (&gEdkiiPlatformLogoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Logo));
  if (Call.Status == EFI_SUCCESS) {
    Call.Status = Logo->GetImage (Logo, &Call.Instance, &Call.Image, &Call.Attribute, &Call.OffsetX, &Call.OffsetY);
  }

  return Call;
}

inline bool
OutputsUntouched (
  const PLATFORM_LOGO_CALL  &Call
  )
{
  return Call.Image.Flags == 0x5A5A && Call.Image.Width == 0x5A5A && Call.Image.Height == 0x5A5A &&
         Call.Image.Bitmap == UNTOUCHED_BLT && Call.Attribute == UNTOUCHED_LOGO_ATTRIBUTE &&
         Call.OffsetX == UNTOUCHED_OFFSET && Call.OffsetY == UNTOUCHED_OFFSET;
}

//
// The screen as GetImage measures it now, and the catalogue entry it then
// chooses for the brand the variable holds.
//
inline LOGO_SCREEN
CurrentScreen (
  )
{
  LOGO_SCREEN  Screen;

  MeasureScreen (&Screen);
  return Screen;
}

inline const LOGO_ENTRY *
ChosenEntry (
  )
{
  const LOGO_SCREEN  Screen = CurrentScreen ();

  return SelectLogoEntry (GetBrandNumber (), Screen.EffectiveWidth, Screen.EffectiveHeight);
}

//
// The same BMP as every catalogue entry's logo, ready for BuildLogoVolume.
//
inline LOGO_FILES
SameLogoForEveryEntry (
  const std::vector<uint8_t>  &Bmp
  )
{
  LOGO_FILES  Logos;

  for (const LOGO_ENTRY &Entry : mLogoTable) {
    Logos.emplace_back (Entry.FileName, Bmp);
  }

  return Logos;
}

#endif
