/** @file
  The compiled-in logo catalogue and the choice of logo by brand and screen
  size.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

namespace {
//
// Distance that no real screen reaches: with it no class is found.
//
constexpr UINT64  NO_CLASS_DISTANCE = 100000;

// Catalogue file names differ only in the first GUID field. As a constexpr it lets mLogoTable be
// initialised statically, with no constructor to run before the entry point.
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

// The operands are unsigned, so the smaller is taken from the larger to keep the result from
// wrapping.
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
  // The fraction is dropped: 4:3 gives 13333 and 16:9 gives 17777. AspectClass must be 0 to 3, as
  // ASPECT_CLASS_NONE would index past the table.
  return DivU64x64Remainder (mAspectRatios[AspectClass].Width * 10000, mAspectRatios[AspectClass].Height, nullptr);
}
}

// Entry 0 doubles as the fallback for an unknown brand, so its position matters.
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

// The row number is the aspect class stored in mLogoTable, so the order here must match it.
CONST ASPECT_RATIO  mAspectRatios[4] = {
  { 4,  3  },
  { 16, 9  },
  { 16, 10 },
  { 21, 9  },
};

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
    // The height this class would have at the given width, rounded down: 1366x768 gives 1024 for
    // 4:3, then 768 for 16:9, an exact match that returns 1.
    Expected = DivU64x64Remainder (mAspectRatios[Class].Height * Width, mAspectRatios[Class].Width, nullptr);
    if (Expected == Height) {
      return Class;
    }

    Distance = AbsDifference (Height, Expected);
    // For 850x750 the distances are 113, 272, 219 and 386, so class 0 wins. A tie keeps the
    // earlier class.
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
    // The largest class ratio is then the nearest, which favours 21:9.
    ScreenRatio = MAX_UINT64;
  }

  Candidate = nullptr;
  for (Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    if (mLogoTable[Index].BrandNumber != Brand) {
      continue;
    }

    // The null test comes first because the comparison dereferences Candidate.
    if ((Candidate == nullptr) ||
        (AbsDifference (ClassRatio (mLogoTable[Index].AspectClass), ScreenRatio) <
         AbsDifference (ClassRatio (Candidate->AspectClass), ScreenRatio)))
    {
      Candidate = &mLogoTable[Index];
    }
  }

  // The result is never null, and FetchFittedLogo relies on that.
  return Candidate != nullptr ? Candidate : &mLogoTable[0];
}
