/** @file
  A logo whose section is encapsulated, read where its file lies: a GUIDed
  section is handed to the extractor the platform installed under its GUID
  (an LZMA one only when it holds the header EDK II's decoder reads
  unchecked), what comes out is checked before it is walked, and every
  buffer of the read is freed again; without an extractor there is no logo,
  as the DXE core would find none.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "FvWriter.h"
#include "GetImageCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <Protocol/GuidedSectionExtraction.h>
}

namespace {
//
// A codec of the test's own: the stream XORed with 0x5A, so that the stored
// bytes are no logo until they are decoded.
//
constexpr EFI_GUID  mTestCodec  = { 0x4D3B2A19, 0x6E5F, 0x4C70, { 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8 } };
constexpr EFI_GUID  mLzma       = { 0xEE4E5898, 0x3914, 0x4259, { 0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF } };
constexpr UINT16    DATA_OFFSET = sizeof (EFI_GUID_DEFINED_SECTION);
constexpr UINT8     CODE        = 0x5A;

struct EXTRACTOR {
  EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL    Protocol;
  EFI_BOOT_SERVICES                         *BootServices;
  bool                                      Spoil;       ///< decode to a stream whose section runs past its end
  size_t                                    Calls;
};

EXTRACTOR  mExtractor;

EFI_STATUS
EFIAPI
Extract (
  IN CONST  EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL  *This,
  IN CONST  VOID                                    *InputSection,
  OUT       VOID                                    **OutputBuffer,
  OUT       UINTN                                   *OutputSize,
  OUT       UINT32                                  *AuthenticationStatus
  )
{
  EFI_COMMON_SECTION_HEADER  Header;
  const UINT8                *Section = static_cast<const UINT8 *>(InputSection);
  UINT8                      *Out;
  size_t                     Size;

  mExtractor.Calls++;
  std::memcpy (&Header, Section, sizeof (Header));
  Size = SECTION_SIZE (&Header) - DATA_OFFSET;
  if (mExtractor.BootServices->AllocatePool (EfiBootServicesData, Size, reinterpret_cast<VOID **>(&Out)) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }

  for (size_t Index = 0; Index < Size; Index++) {
    Out[Index] = Section[DATA_OFFSET + Index] ^ CODE;
  }

  if (mExtractor.Spoil) {
    Out[0] = 0xFF;    // the first section's size: 0x....FF, past the stream's end
  }

  *OutputBuffer         = Out;
  *OutputSize           = Size;
  *AuthenticationStatus = 0;
  return EFI_SUCCESS;
}

//
// The chosen logo's section stream: one subtype-GUID section with the BMP.
//
std::vector<uint8_t>
LogoStream (
  const std::vector<uint8_t>  &Bmp
  )
{
  std::vector<uint8_t>  Stream (sizeof (EFI_FREEFORM_SUBTYPE_GUID_SECTION) + Bmp.size ());
  const size_t          Size = Stream.size ();

  Stream[0] = static_cast<UINT8>(Size);
  Stream[1] = static_cast<UINT8>(Size >> 8);
  Stream[2] = static_cast<UINT8>(Size >> 16);
  Stream[3] = EFI_SECTION_FREEFORM_SUBTYPE_GUID;
  std::memcpy (&Stream[4], &gLogoSubtypeGuid, sizeof (EFI_GUID));
  std::memcpy (&Stream[sizeof (EFI_FREEFORM_SUBTYPE_GUID_SECTION)], Bmp.data (), Bmp.size ());
  return Stream;
}

// The body of a GUIDed section (after its common header) wrapping Stream.
std::vector<uint8_t>
GuidedBody (
  const EFI_GUID              &Codec,
  const std::vector<uint8_t>  &Stream,
  bool                        Encoded
  )
{
  std::vector<uint8_t>  Body (DATA_OFFSET - sizeof (EFI_COMMON_SECTION_HEADER));
  const UINT16          Offset     = DATA_OFFSET;
  const UINT16          Attributes = Encoded ? EFI_GUIDED_SECTION_PROCESSING_REQUIRED : 0;

  std::memcpy (&Body[0], &Codec, sizeof (EFI_GUID));
  std::memcpy (&Body[16], &Offset, sizeof (Offset));
  std::memcpy (&Body[18], &Attributes, sizeof (Attributes));
  for (UINT8 Byte : Stream) {
    Body.push_back (Encoded ? Byte ^ CODE : Byte);
  }

  return Body;
}

// Every catalogue entry's logo, the chosen one's inside a GUIDed section.
std::vector<uint8_t>
EncapsulatedLogoVolume (
  const EFI_GUID  &Codec,
  bool            Encoded,
  bool            Short
  )
{
  std::vector<FV_FILE>  Files;
  FV_OPTIONS            Options;

  for (size_t Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    const std::vector<uint8_t>  Bmp = bmp::Solid24 (TEST_LOGO_W, TEST_LOGO_H, 0x102030 + static_cast<uint32_t>(Index) * 0x010101);

    if (Index == TEST_ENTRY) {
      const std::vector<uint8_t>  Stream = Short ? std::vector<uint8_t>(12, 0x5D) : LogoStream (Bmp);

      Files.push_back (FV_FILE { mLogoTable[Index].FileName, EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_GUID_DEFINED, { }, GuidedBody (Codec, Stream, Encoded) } }, { } });
    } else {
      Files.push_back (FV_FILE { mLogoTable[Index].FileName, EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, Bmp } }, { } });
    }
  }

  Options.NameGuid = true;
  return BuildFirmwareVolume (Files, Options);
}

struct ENCAPSULATION_CASE {
  const char        *Name;
  const EFI_GUID    *Codec;
  bool              Short;          ///< 12 bytes of data: less than an LZMA header
  bool          Encoded;        ///< PROCESSING_REQUIRED, the codec applied
  bool          Extractor;      ///< the platform installed one for the GUID
  bool          Spoil;
  bool          Found;
  size_t        Extractions;    ///< per call
};

TEST (InPlaceSectionTest, AnEncapsulatedLogoIsDecodedByThePlatformAndNothingOfItStays) {
  const ENCAPSULATION_CASE  Cases[] = {
    { "GUIDed, decoded by the platform's extractor", &mTestCodec, false, true,  true,  false, true,  1 },
    { "GUIDed, no extractor for its GUID",          &mTestCodec, false, true,  false, false, false, 0 },
    { "GUIDed, decoded to an unsound stream",       &mTestCodec, false, true,  true,  true,  false, 1 },
    { "GUIDed, needing no processing",              &mTestCodec, false, false, true,  false, true,  0 },
    { "LZMA, shorter than its header: never handed to the extractor", &mLzma, true, true, true, false, false, 0 },
  };

  for (const ENCAPSULATION_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware  Firmware;
    POOL_USAGE    Kept;

    mExtractor                            = EXTRACTOR ();
    mExtractor.Protocol.ExtractSection    = Extract;
    mExtractor.BootServices               = Firmware.SystemTable ()->BootServices;
    mExtractor.Spoil                      = Case.Spoil;
    Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
    ASSERT_NE (Firmware.AddFirmwareVolume (BuildOuterVolume (EncapsulatedLogoVolume (*Case.Codec, Case.Encoded, Case.Short))), nullptr);
    if (Case.Extractor) {
      Firmware.InstallProtocol (nullptr, *Case.Codec, &mExtractor.Protocol);
    }

    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    for (int Call = 1; Call <= 2; Call++) {
      SCOPED_TRACE (testing::Message () << "call " << Call);
      mExtractor.Calls = 0;
      GET_IMAGE_CALL  R = CallGetImage (0);
      EXPECT_EQ (mExtractor.Calls, Case.Extractions);
      if (!Case.Found) {
        EXPECT_EQ (R.Status, EFI_NOT_FOUND);
      } else {
        ASSERT_EQ (R.Status, EFI_SUCCESS);
        EXPECT_EQ (bmp::Pixel24 (R.Image, 0, 0), 0x102030u + TEST_ENTRY * 0x010101u);
        Firmware.FreeCallerBuffer (R.Image);
      }

      EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
      if (Call == 1) {
        Kept = Firmware.KeptByFirmware ();
      } else {
        EXPECT_EQ (Firmware.KeptByFirmware ().Bytes, Kept.Bytes);
      }
    }
  }
}
}
