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
