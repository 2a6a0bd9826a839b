/** @file
  GetImage as a boot manager calls it, for host tests and tools: every output
  preset to a sentinel (values the driver never reports), so an output that
  must stay untouched can be seen untouched.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef GET_IMAGE_CALL_H_
#define GET_IMAGE_CALL_H_

#include "FakeFirmware.h"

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

//
// The same BMP as every catalogue entry's logo, ready for BuildLogoVolume.
//
inline std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > >
SameLogoForEveryEntry (
  const std::vector<uint8_t>  &Bmp
  )
{
  std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > >  Logos;

  for (const LOGO_ENTRY &Entry : mLogoTable) {
    Logos.emplace_back (Entry.FileName, Bmp);
  }

  return Logos;
}

#endif
