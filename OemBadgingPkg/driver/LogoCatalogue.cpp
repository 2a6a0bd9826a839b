/** @file
  The compiled-in logo catalogue and the choice of logo by brand and screen.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

namespace {
constexpr CHAR16  mBrandVariableName[] = { 'B', 'r', 'a', 'n', 'd', 'N', 'u', 'm', 0 };

//
// Distance that no real screen reaches: with it no class is found.
//
constexpr UINT64  NO_CLASS_DISTANCE = 100000;

constexpr LOGO_ENTRY
LogoEntry (
  UINT32  First,
  UINT8   Brand,
  UINT32  AspectClass
  )
{
  return {
           { First, 0x3375, 0x41A1, { 0xAF, 0xBA, 0x84, 0x7B, 0xD2, 0x96, 0x63, 0xAA }
           },
           EfiBadgingFormatBMP,
           EfiBadgingDisplayAttributeCenter,
           0,
           0,
           Brand,
           AspectClass
  };
}

UINT64
AbsDifference (
  UINT64  A,
  UINT64  B
  )
{
  return A > B ? A - B : B - A;
}

//
// Width per height in ten-thousandths.
//
UINT64
ClassRatio (
  UINT32  AspectClass
  )
{
  return DivU64x64Remainder (mAspectRatios[AspectClass].Width * 10000, mAspectRatios[AspectClass].Height, nullptr);
}
}

CONST LOGO_ENTRY  mLogoTable[LOGO_CATALOGUE_SIZE] = {
  LogoEntry (0x86EE84E1, 1, 0),
  LogoEntry (0x86EE84E2, 1, 1),
  LogoEntry (0x86EE84E3, 1, 2),
  LogoEntry (0x86EE84E4, 1, 3),
  LogoEntry (0x86EE84E5, 2, 0),
  LogoEntry (0x86EE84E6, 2, 1),
  LogoEntry (0x86EE84E7, 2, 2),
  LogoEntry (0x86EE84E8, 2, 3),
  LogoEntry (0x86EE84E9, 3, 0),
  LogoEntry (0x86EE84EA, 3, 1),
  LogoEntry (0x86EE84EB, 3, 2),
  LogoEntry (0x86EE84EC, 3, 3),
  LogoEntry (0x86EE84ED, 4, 0),
  LogoEntry (0x86EE84EE, 4, 1),
  LogoEntry (0x86EE84EF, 4, 2),
  LogoEntry (0x86EE84F0, 4, 3),
};

CONST ASPECT_RATIO  mAspectRatios[4] = {
  { 4,  3  },
  { 16, 9  },
  { 16, 10 },
  { 21, 9  },
};

UINT8
GetBrandNumber (
  VOID
  )
{
  EFI_STATUS  Status;
  UINTN       DataSize;
  UINT8       Brand;

  Brand    = 1;
  DataSize = sizeof (Brand);
  Status   = gRT->GetVariable (
                    const_cast<CHAR16 *>(mBrandVariableName),
                    &gBrandVariableGuid,
                    nullptr,
                    &DataSize,
                    &Brand
                    );
  if (EFI_ERROR (Status)) {
    //
    // An unbranded board, or one branded with a longer value, still gets a logo.
    //
    return 1;
  }

  return Brand;
}

VOID
GetScreenResolution (
  OUT UINTN                         *Width,
  OUT UINTN                         *Height,
  IN  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop
  )
{
  *Width  = Gop->Mode->Info->HorizontalResolution;
  *Height = Gop->Mode->Info->VerticalResolution;

  //
  // Panels of these two resolutions get the logo drawn for 850x750.
  //
  if (((*Width == 1024) && (*Height == 768)) || ((*Width == 1280) && (*Height == 1024))) {
    *Width  = 850;
    *Height = 750;
  }
}

VOID
MeasureScreen (
  OUT LOGO_SCREEN  *Screen
  )
{
  EFI_STATUS                    Status;
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop;

  ZeroMem (Screen, sizeof (*Screen));

  //
  // The boot manager draws the logo on, and centres it by, the console's
  // graphics output: with several displays ConSplitterDxe's, in the mode
  // they share, while the first display's own may be in another. Only a
  // console without one (or none yet) leaves the first display's.
  //
  Gop    = nullptr;
  Status = EFI_NOT_FOUND;
  if (gST->ConsoleOutHandle != nullptr) {
    Status = gBS->HandleProtocol (gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, reinterpret_cast<VOID **>(&Gop));
  }

  if (EFI_ERROR (Status) || (Gop == nullptr)) {
    Gop    = nullptr;
    Status = gBS->LocateProtocol (&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop));
  }

  if (EFI_ERROR (Status) || (Gop == nullptr)) {
    return;
  }

  Screen->Width  = Gop->Mode->Info->HorizontalResolution;
  Screen->Height = Gop->Mode->Info->VerticalResolution;
  GetScreenResolution (&Screen->MeasuredWidth, &Screen->MeasuredHeight, Gop);
}

UINT8
FindAspectClass (
  IN UINTN  Width,
  IN UINTN  Height
  )
{
  UINT8   BestClass;
  UINT64  BestDistance;
  UINT64  Expected;
  UINT64  Distance;
  UINT8   Class;

  BestClass    = ASPECT_CLASS_NONE;
  BestDistance = NO_CLASS_DISTANCE;
  for (Class = 0; Class < ARRAY_SIZE (mAspectRatios); Class++) {
    Expected = DivU64x64Remainder (mAspectRatios[Class].Height * Width, mAspectRatios[Class].Width, nullptr);
    if (Expected == Height) {
      return Class;
    }

    Distance = AbsDifference (Height, Expected);
    if (Distance < BestDistance) {
      BestClass    = Class;
      BestDistance = Distance;
    }
  }

  return BestClass;
}

CONST LOGO_ENTRY *
SelectLogoEntry (
  IN UINT8  Brand,
  IN UINTN  Width,
  IN UINTN  Height
  )
{
  UINT8             ScreenClass;
  UINT64            ScreenRatio;
  CONST LOGO_ENTRY  *Candidate;
  UINTN             Index;

  ScreenClass = FindAspectClass (Width, Height);

  for (Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    if ((mLogoTable[Index].BrandNumber == Brand) && (mLogoTable[Index].AspectClass == ScreenClass)) {
      return &mLogoTable[Index];
    }
  }

  //
  // A screen in no class is compared by its own ratio; a zero height counts
  // as wider than any class.
  //
  if (ScreenClass != ASPECT_CLASS_NONE) {
    ScreenRatio = ClassRatio (ScreenClass);
  } else if (Height != 0) {
    ScreenRatio = DivU64x64Remainder (static_cast<UINT64>(Width) * 10000, Height, nullptr);
  } else {
    ScreenRatio = MAX_UINT64;
  }

  Candidate = nullptr;
  for (Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    if (mLogoTable[Index].BrandNumber != Brand) {
      continue;
    }

    if ((Candidate == nullptr) ||
        (AbsDifference (ClassRatio (mLogoTable[Index].AspectClass), ScreenRatio) <
         AbsDifference (ClassRatio (Candidate->AspectClass), ScreenRatio)))
    {
      Candidate = &mLogoTable[Index];
    }
  }

  return Candidate != nullptr ? Candidate : &mLogoTable[0];
}
