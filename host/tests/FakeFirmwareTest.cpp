/** @file
  The fake firmware keeps the contracts the driver's tests lean on: volumes
  laid out as the BaseTools lay them out read back as the DXE core reads them,
  ProcessFirmwareVolume refuses what the core refuses, the pool and the
  handle database account for what a driver does wrong, and a broken
  contract is reported where it broke.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "FakeFirmware.h"
#include "FvFormat.h"
#include "FvWriter.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstring>

namespace {
constexpr EFI_GUID  mLogoFile    = { 0x86EE84E1, 0x3375, 0x41A1, { 0xAF, 0xBA, 0x84, 0x7B, 0xD2, 0x96, 0x63, 0xAA } };
constexpr EFI_GUID  mRawFile     = { 0x1D3B0C55, 0x6E2A, 0x4F57, { 0x8A, 0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66 } };
// Differs from mRawFile in the last byte only, so a lookup that compared less than the whole GUID
// would find the RAW file and fail the absent case.
constexpr EFI_GUID  mAbsentFile  = { 0x1D3B0C55, 0x6E2A, 0x4F57, { 0x8A, 0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x67 } };
// Serves both as a protocol GUID and as the GUID of an encapsulating section; what matters is that
// it differs from the other GUIDs here.
constexpr EFI_GUID  mOtherGuid   = { 0x5A0C9F21, 0x7B44, 0x4C3E, { 0x91, 0x0D, 0x2E, 0x6F, 0x88, 0x1B, 0x3C, 0x4D } };
constexpr EFI_GUID  mTestProtocol = { 0x0B7E9C3A, 0x41D2, 0x4E6F, { 0xA5, 0x18, 0x6C, 0x2D, 0x90, 0x3E, 0x7F, 0x01 } };

// Returns null after recording a failure when the handle carries no FV2 instance. Callers that go
// on to use the result check it with a fatal assertion first.
EFI_FIRMWARE_VOLUME2_PROTOCOL *
Fv2On (
  EFI_HANDLE  Handle
  )
{
  VOID  *Interface;

  // Cleared first, so that a failed lookup returns null and not an indeterminate pointer.
  Interface = nullptr;
  EXPECT_EQ (gBS->HandleProtocol (Handle, &gEfiFirmwareVolume2ProtocolGuid, &Interface), EFI_SUCCESS);
  return static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
}

// A pool copy of an image, as ReadFile would hand it to the driver.
void *
PoolCopy (
  const std::vector<uint8_t>  &Image
  )
{
  VOID  *Buffer;

  Buffer = nullptr;
  // ProcessFirmwareVolume keeps the buffer it accepts, so a test has to give it pool memory and
  // not the vector's storage, which is released with the vector.
  EXPECT_EQ (gBS->AllocatePool (EfiBootServicesData, Image.size (), &Buffer), EFI_SUCCESS);
  std::memcpy (Buffer, Image.data (), Image.size ());
  return Buffer;
}

// Calls the service the way the driver reaches it, through the DXE services table. The volume is
// read from Buffer; Image supplies only the length, so the two must have the same size.
EFI_STATUS
Process (
  void                        *Buffer,
  const std::vector<uint8_t>  &Image,
  EFI_HANDLE                  *Handle
  )
{
  DXE_SERVICES  *Dxe;

  // Relies on the fake placing the DXE services table first in the configuration table. Code
  // running on real firmware has to search by GUID.
  Dxe = static_cast<DXE_SERVICES *>(gST->ConfigurationTable[0].VendorTable);
  return Dxe->ProcessFirmwareVolume (Buffer, Image.size (), Handle);
}

class FakeFirmwareTest : public ::testing::Test {
protected:
  FakeFirmware  Firmware;
};

//
// A flash volume with a logo file (a RAW section before the subtype-GUID one,
// so instance counting matters) and a RAW file.
//
class VolumeReadTest : public FakeFirmwareTest {
protected:
  // Neither 3001 nor 517 is a multiple of four, so alignment padding wrongly counted as data would
  // show in the sizes.
  std::vector<uint8_t>           Bmp = bmp::Pattern (3001, 0x42);
  std::vector<uint8_t>           Raw = bmp::Pattern (517, 0x10);
  // Filled by SetUp and owned by the fake firmware; the tests use it without freeing it.
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv = nullptr;

  void
  SetUp (
    ) override
  {
    std::vector<uint8_t>  Image;
    EFI_HANDLE            Handle;

    // The logo file is made of sections, while the RAW file carries its bytes bare. The second
    // kind can be read with ReadFile only, which the absent cases rely on.
    Image = BuildFirmwareVolume (
              {
                FV_FILE { mLogoFile, EFI_FV_FILETYPE_FREEFORM, {
                            FV_SECTION { EFI_SECTION_RAW, { }, bmp::Pattern (5, 1) },
                            FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, Bmp }
                          }, { } },
                FV_FILE { mRawFile, EFI_FV_FILETYPE_RAW, { }, Raw },
              }
              );
    // The builder answers a volume it cannot lay out with an empty image, so this stops before the
    // fake is given one.
    ASSERT_FALSE (Image.empty ());
    Handle = Firmware.AddFirmwareVolume (Image);
    ASSERT_NE (Handle, nullptr);
    Fv = Fv2On (Handle);
    ASSERT_NE (Fv, nullptr);
  }
};

TEST_F (VolumeReadTest, ReadFileAllocatesTheWholeFileData) {
  VOID                    *Buffer;
  UINTN                   Size;
  EFI_FV_FILETYPE         Type;
  EFI_FV_FILE_ATTRIBUTES  Attributes;
  UINT32                  Authentication;

  // A null buffer pointer asks the core to allocate. An indeterminate value would be taken for a
  // caller's buffer of Size bytes.
  Buffer = nullptr;
  ASSERT_EQ (Fv->ReadFile (Fv, &mRawFile, &Buffer, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
  EXPECT_EQ (Type, EFI_FV_FILETYPE_RAW);
  // The data alone is returned, without the FFS header in front of it.
  ASSERT_EQ (Size, Raw.size ());
  EXPECT_EQ (std::vector<uint8_t>(static_cast<uint8_t *>(Buffer), static_cast<uint8_t *>(Buffer) + Size), Raw);
  // The allocation is exactly as large as the data, so a test can detect reads beyond it.
  EXPECT_EQ (Firmware.AllocationSize (Buffer), Raw.size ());
  EXPECT_EQ (gBS->FreePool (Buffer), EFI_SUCCESS);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0U);
}

TEST_F (VolumeReadTest, SubtypeSectionStartsWithItsGuid) {
  VOID    *Buffer;
  UINTN   Size;
  UINT32  Authentication;

  Buffer = nullptr;
  // Instance 0 counts sections of the requested type only, so the RAW section in front does not
  // shift it.
  ASSERT_EQ (Fv->ReadSection (Fv, &mLogoFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Buffer, &Size, &Authentication), EFI_SUCCESS);
  // The 4-byte section header is stripped but the subtype GUID stays, giving 16 + 3001 = 3017
  // bytes. A reader of the BMP has to skip those first 16.
  ASSERT_EQ (Size, sizeof (EFI_GUID) + Bmp.size ());
  EXPECT_EQ (std::memcmp (Buffer, &gLogoSubtypeGuid, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (std::memcmp (static_cast<uint8_t *>(Buffer) + sizeof (EFI_GUID), Bmp.data (), Bmp.size ()), 0);
  EXPECT_EQ (Firmware.AllocationSize (Buffer), Size);
  gBS->FreePool (Buffer);
}

TEST_F (VolumeReadTest, SmallCallerBufferIsFilledAndTheNeededSizeReported) {
  uint8_t  Caller[40];
  VOID     *Buffer;
  UINTN    Size;
  UINT32   Authentication;

  std::memset (Caller, 0xEE, sizeof (Caller));
  Buffer = Caller;
  // Offers 24 of the 40 bytes, room for the GUID and 8 bytes of the BMP. The rest keeps its 0xEE
  // fill to reveal a write past the offered size.
  Size   = 24;
  // This status is a warning, which EFI_ERROR does not treat as an error. Code that tests for
  // errors alone would go on with truncated data.
  ASSERT_EQ (Fv->ReadSection (Fv, &mLogoFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Buffer, &Size, &Authentication), EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ (Buffer, static_cast<VOID *>(Caller));
  // Size is both input and output: it goes in as 24 and comes back as the full 3017 the section
  // needs.
  EXPECT_EQ (Size, sizeof (EFI_GUID) + Bmp.size ());
  EXPECT_EQ (std::memcmp (Caller, &gLogoSubtypeGuid, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (std::memcmp (Caller + sizeof (EFI_GUID), Bmp.data (), 8), 0);
  // The first byte beyond the 24 offered.
  EXPECT_EQ (Caller[24], 0xEE);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0U);
}

struct ABSENT_CASE {
  const char          *Name;
  const EFI_GUID      *File;
  EFI_SECTION_TYPE    Type;
  // Counted from 0 among the sections of the requested type.
  UINTN               Instance;
};

const ABSENT_CASE  mAbsentCases[] = {
  { "no such file",                  &mAbsentFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0 },
  { "no second subtype section",     &mLogoFile,   EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1 },
  { "no section of that type",       &mLogoFile,   EFI_SECTION_PE32,                  0 },
  { "a RAW file holds no sections",  &mRawFile,    EFI_SECTION_RAW,                   0 },
};

// Covers four ways to miss: no such file, an instance too high, a type not present and a file
// without sections. Each must leave the caller's pointer null.
TEST_F (VolumeReadTest, AbsentSectionsAreNotFoundAndAllocateNothing) {
  for (const ABSENT_CASE &Case : mAbsentCases) {
    SCOPED_TRACE (Case.Name);
    VOID    *Buffer = nullptr;
    UINTN   Size    = 0;
    UINT32  Authentication;

    EXPECT_EQ (Fv->ReadSection (Fv, Case.File, Case.Type, Case.Instance, &Buffer, &Size, &Authentication), EFI_NOT_FOUND);
    EXPECT_EQ (Buffer, nullptr);
  }

  // Counts calls and not live buffers, so even an allocation freed again would show. The copies
  // the core keeps for itself are not in this count; KeptByFirmware reports them.
  EXPECT_EQ (Firmware.AllocatePoolCalls (), 0U);
}

//
// The file the fixture's ReadSection reads: FFS header, the 5-byte RAW
// section padded to 12, the subtype-GUID section.
//
constexpr size_t  LOGO_FILE_SIZE = sizeof (EFI_FFS_FILE_HEADER) + 12 + sizeof (EFI_COMMON_SECTION_HEADER) + sizeof (EFI_GUID) + 3001;

TEST_F (VolumeReadTest, CoreCopiesAFileOnItsFirstReadAndKeepsTheCopy) {
  VOID                    *Buffer;
  UINTN                   Size;
  UINT32                  Authentication;
  EFI_FV_FILETYPE         Type;
  EFI_FV_FILE_ATTRIBUTES  Attributes;
  // SetUp has already made the firmware keep memory and copy data, so both counters are compared
  // with their values at this point.
  const POOL_USAGE        Before = Firmware.KeptByFirmware ();
  const COPY_COUNTS       Start  = Firmware.CopyCounts ();

  for (int Read = 0; Read < 2; Read++) {
    SCOPED_TRACE (Read);
    Buffer = nullptr;
    ASSERT_EQ (Fv->ReadSection (Fv, &mLogoFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Buffer, &Size, &Authentication), EFI_SUCCESS);
    gBS->FreePool (Buffer);

    //
    // The whole file once (and its section stream), however often it is read.
    //
    EXPECT_GE (Firmware.KeptByFirmware ().Bytes - Before.Bytes, LOGO_FILE_SIZE);
    // Allows up to 256 bytes beyond the file for the core's bookkeeping. A second copy of the
    // 3057-byte file would exceed that on the second pass.
    EXPECT_LE (Firmware.KeptByFirmware ().Bytes - Before.Bytes, LOGO_FILE_SIZE + 256);
    // The same total is expected after both passes: the second read is served from the kept copy
    // and adds nothing.
    EXPECT_EQ (Firmware.CopyCounts ().ReadFromVolumes - Start.ReadFromVolumes, LOGO_FILE_SIZE);
    // Delivery, in contrast, copies on each read: 3017 bytes after the first pass and 6034 after
    // the second.
    EXPECT_EQ (Firmware.CopyCounts ().Delivered - Start.Delivered, (Read + 1) * (sizeof (EFI_GUID) + 3001));
  }

  //
  // Asking ReadFile for a file's size alone costs the copy all the same.
  //
  const POOL_USAGE  Middle = Firmware.KeptByFirmware ();

  // Passing null for the buffer pointer itself, not a pointer to null, asks for the size and
  // attributes only.
  ASSERT_EQ (Fv->ReadFile (Fv, &mRawFile, nullptr, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
  EXPECT_EQ (Size, Raw.size ());
  // The header is part of the kept copy: 24 + 517 = 541 bytes, taken from a new baseline so the
  // logo file's copy is not counted.
  EXPECT_EQ (Firmware.KeptByFirmware ().Bytes - Middle.Bytes, sizeof (EFI_FFS_FILE_HEADER) + Raw.size ());
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0U);
}

TEST (FlashVolumeTest, UnmappedVolumeIsCopiedWholeOnceAndItsFilesNever) {
  FakeFirmware                         Firmware;
  std::vector<uint8_t>                 Image = BuildLogoVolume ({ { mLogoFile, bmp::Pattern (100, 3) } });
  EFI_HANDLE                           Handle;
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *Fvb;
  EFI_FVB_ATTRIBUTES_2                 Attributes;
  EFI_PHYSICAL_ADDRESS                 Address;
  EFI_FIRMWARE_VOLUME2_PROTOCOL        *Fv;
  VOID                                 *Buffer;
  UINTN                                Size;
  UINT32                               Authentication;

  // The second argument makes the volume one that is not memory mapped, so the core cannot read it
  // in place.
  Handle = Firmware.AddFirmwareVolume (Image, false);
  ASSERT_NE (Handle, nullptr);
  // The whole volume is copied as soon as it is added, before any file is read.
  EXPECT_EQ (Firmware.CopyCounts ().ReadFromVolumes, Image.size ());
  EXPECT_GE (Firmware.KeptByFirmware ().Bytes, Image.size ());

  Fvb = static_cast<EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *>(Firmware.ProtocolOn (Handle, gEfiFirmwareVolumeBlockProtocolGuid));
  ASSERT_NE (Fvb, nullptr);
  ASSERT_EQ (Fvb->GetAttributes (Fvb, &Attributes), EFI_SUCCESS);
  EXPECT_EQ (Attributes & EFI_FVB2_MEMORY_MAPPED, 0U);
  // A volume that is not mapped has no address to give, so a driver has to be ready for this call
  // to fail.
  EXPECT_EQ (Fvb->GetPhysicalAddress (Fvb, &Address), EFI_UNSUPPORTED);

  Fv = Fv2On (Handle);
  for (int Read = 0; Read < 2; Read++) {
    Buffer = nullptr;
    ASSERT_EQ (Fv->ReadSection (Fv, &mLogoFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Buffer, &Size, &Authentication), EFI_SUCCESS);
    gBS->FreePool (Buffer);
  }

  // Unchanged after two reads: files are served out of the whole copy, so the per-file copy seen
  // with a mapped volume does not occur.
  EXPECT_EQ (Firmware.CopyCounts ().ReadFromVolumes, Image.size ());
}

//
// The device path the core gives a volume, and the block device that says
// where it lies, for a named and an unnamed volume.
//
TEST (FlashVolumeTest, VolumeHasTheCoresDevicePathAndItsBlockDeviceSaysWhereItLies) {
  const EFI_GUID  Name = { 0x6D2A9C41, 0x0E3B, 0x4F7A, { 0x8C, 0x55, 0x1B, 0x9E, 0x20, 0x47, 0xD3, 0x6F } };
  FV_OPTIONS      Named;

  Named.NameGuid = true;
  Named.Name     = Name;
  // A volume with a name GUID gets a path node holding that GUID, and one without gets a node
  // holding its address range. The path is built here byte by byte and compared with what the
  // firmware installed.
  for (bool IsNamed : { true, false }) {
    SCOPED_TRACE (IsNamed ? "named" : "unnamed");
    FakeFirmware                         Firmware;
    std::vector<uint8_t>                 Image = BuildLogoVolume ({ { mLogoFile, bmp::Pattern (100, 3) } }, IsNamed ? Named : FV_OPTIONS ());
    EFI_HANDLE                           Handle;
    EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *Fvb;
    EFI_FVB_ATTRIBUTES_2                 Attributes;
    EFI_PHYSICAL_ADDRESS                 Address;
    const UINT8                          *Path;
    // Room for the longer node of 24 bytes and the 4-byte end node.
    UINT8                                Expected[28];
    size_t                               NodeSize;
    EFI_DEVICE_PATH_PROTOCOL             *Remaining;
    EFI_HANDLE                           Found;
    UINT32                               MemoryType;
    EFI_PHYSICAL_ADDRESS                 End;

    Handle = Firmware.AddFirmwareVolume (Image);
    ASSERT_NE (Handle, nullptr);
    Fvb = static_cast<EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *>(Firmware.ProtocolOn (Handle, gEfiFirmwareVolumeBlockProtocolGuid));
    ASSERT_NE (Fvb, nullptr);
    ASSERT_EQ (Fvb->GetAttributes (Fvb, &Attributes), EFI_SUCCESS);
    EXPECT_NE (Attributes & EFI_FVB2_MEMORY_MAPPED, 0U);
    ASSERT_EQ (Fvb->GetPhysicalAddress (Fvb, &Address), EFI_SUCCESS);
    // The address must lead to the volume's own bytes; the unnamed path below is built from it.
    EXPECT_EQ (std::memcmp (reinterpret_cast<const void *>(static_cast<UINTN>(Address)), Image.data (), Image.size ()), 0);

    // A named node is a 4-byte header and a 16-byte GUID. A memory-mapped node is the header, a
    // 4-byte memory type and two 8-byte addresses.
    NodeSize = IsNamed ? 20 : 24;
    std::memset (Expected, 0, sizeof (Expected));
    if (IsNamed) {
      Expected[0] = MEDIA_DEVICE_PATH;
      Expected[1] = MEDIA_PIWG_FW_VOL_DP;
      std::memcpy (Expected + 4, &Name, sizeof (Name));
    } else {
      MemoryType  = EfiMemoryMappedIO;
      // The node's end address is inclusive, hence the minus one.
      End         = Address + Image.size () - 1;
      Expected[0] = HARDWARE_DEVICE_PATH;
      Expected[1] = HW_MEMMAP_DP;
      // Copied bytewise because a UINT8 array promises no alignment for wider fields.
      std::memcpy (Expected + 4, &MemoryType, sizeof (MemoryType));
      std::memcpy (Expected + 8, &Address, sizeof (Address));
      std::memcpy (Expected + 16, &End, sizeof (End));
    }

    // Low byte of the node's 16-bit length; the high byte is already zero from the memset.
    Expected[2]            = static_cast<UINT8>(NodeSize);
    Expected[NodeSize]     = END_DEVICE_PATH_TYPE;
    Expected[NodeSize + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    // The end node is its 4-byte header alone, so its length field is 4.
    Expected[NodeSize + 2] = 4;
    Path                   = static_cast<const UINT8 *>(Firmware.ProtocolOn (Handle, gEfiDevicePathProtocolGuid));
    ASSERT_NE (Path, nullptr);
    // Compares both nodes, the end node as well, so a path with extra nodes behind the first would
    // fail.
    EXPECT_EQ (std::memcmp (Path, Expected, NodeSize + 4), 0);

    //
    // LocateDevicePath finds the volume by that path, and by nothing else.
    //
    Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Expected);
    ASSERT_EQ (gBS->LocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Found), EFI_SUCCESS);
    EXPECT_EQ (Found, Handle);
    // The call moves the pointer past the matched nodes. Standing on the end node means the whole
    // path was matched, not just a leading part.
    EXPECT_EQ (reinterpret_cast<UINT8 *>(Remaining), Expected + NodeSize);
    // Flips one bit of the GUID's first byte or of the start address. The node headers stay
    // intact, so the path is still well formed and only its identity changes.
    Expected[IsNamed ? 4 : 8] ^= 0x10;
    // Has to be set again, because the successful call moved it to the end node.
    Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Expected);
    EXPECT_EQ (gBS->LocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Found), EFI_NOT_FOUND);
  }
}

TEST_F (FakeFirmwareTest, FreeingABufferTheFirmwareHoldsFailsTheTest) {
  std::vector<uint8_t>  Image = BuildLogoVolume ({ { mLogoFile, bmp::Pattern (100, 3) } });
  void                  *Buffer;
  EFI_HANDLE            Handle;
  EFI_STATUS            Status;

  Buffer = PoolCopy (Image);
  ASSERT_EQ (Process (Buffer, Image, &Handle), EFI_SUCCESS);
  // After success the buffer no longer counts as the caller's, although it is still in use: the
  // exposed volume reads from it.
  EXPECT_FALSE (Firmware.IsLive (Buffer));
  // The macro passes only if the statement produces a failure with this text, so a fake that
  // accepted the free silently would fail the test. The nonfatal form may use local variables,
  // which lets Status be checked afterwards.
  EXPECT_NONFATAL_FAILURE (Status = gBS->FreePool (Buffer), "which the firmware holds");
  EXPECT_EQ (Status, EFI_INVALID_PARAMETER);
}

//
// ProcessFirmwareVolume on a pool buffer, the way the driver calls it.
//
struct PROCESS_CASE {
  const char    *Name;
  FV_OPTIONS    Options;
  // The level in force when the service is called, not when the buffer is allocated.
  EFI_TPL       Tpl;
  EFI_STATUS    Expected;
  bool          BlockDevice;       ///< the core installed its block device over the buffer
  bool          Readable;          ///< and an FV2 instance
};

// Sets the two options the cases vary and leaves the others at their defaults, so these volumes
// have no name.
FV_OPTIONS
Options (
  UINT32  Alignment,
  bool    ReadStatus
  )
{
  FV_OPTIONS  Result;

  Result.Alignment  = Alignment;
  Result.ReadStatus = ReadStatus;
  return Result;
}

//
// The block device comes first and stays: a volume refused for its contents
// (or not yet readable, at TPL_CALLBACK) keeps its handle, and the buffer is
// the firmware's from then on. Only a refusal before that leaves the buffer
// with the caller.
//
const PROCESS_CASE  mProcessCases[] = {
  { "at TPL_APPLICATION",                      Options (8, true),   TPL_APPLICATION, EFI_SUCCESS,          true,  true  },
  { "at TPL_CALLBACK the core cannot install", Options (8, true),   TPL_CALLBACK,    EFI_VOLUME_CORRUPTED, true,  false },
  { "reads disabled",                          Options (8, false),  TPL_APPLICATION, EFI_VOLUME_CORRUPTED, true,  false },
  { "16-byte alignment beyond the pool's",     Options (16, true),  TPL_APPLICATION, EFI_VOLUME_CORRUPTED, false, false },
};

// Each case checks the status together with who owns the buffer afterwards. The two do not go hand
// in hand: EFI_VOLUME_CORRUPTED comes back both with the buffer taken and with it left to the
// caller.
TEST (ProcessFirmwareVolumeTest, RefusesWhatTheCoreRefuses) {
  for (const PROCESS_CASE &Case : mProcessCases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware          Local;
    std::vector<uint8_t>  Image;
    EFI_HANDLE            Handle;
    void                  *Buffer;

    Image = BuildLogoVolume ({ { mLogoFile, bmp::Pattern (100, 3) } }, Case.Options);
    ASSERT_FALSE (Image.empty ());
    Buffer = PoolCopy (Image);
    Local.SetTpl (Case.Tpl);
    // A non-null marker, so that the null expected after a refusal proves the call cleared the
    // handle.
    Handle = reinterpret_cast<EFI_HANDLE>(0x1);
    EXPECT_EQ (Process (Buffer, Image, &Handle), Case.Expected);
    if (Case.Readable) {
      // Exactly one readable volume, on the handle that was returned.
      ASSERT_EQ (Local.HandlesWith (gEfiFirmwareVolume2ProtocolGuid), std::vector<EFI_HANDLE>{ Handle });
    } else {
      EXPECT_EQ (Handle, nullptr);
      EXPECT_TRUE (Local.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).empty ());
    }

    EXPECT_EQ (Local.HandlesWith (gEfiFirmwareVolumeBlockProtocolGuid).size (), Case.BlockDevice ? 1U : 0U);
    EXPECT_EQ (Local.HandlesWith (gEfiDevicePathProtocolGuid).size (), Case.BlockDevice ? 1U : 0U);
    // Ownership follows the block device and not the status. In the TPL_CALLBACK case the call
    // fails, yet the buffer is no longer live and the caller must not free it; only the 16-byte
    // alignment case leaves it to the caller.
    EXPECT_EQ (Local.IsLive (Buffer), !Case.BlockDevice);
    EXPECT_EQ (Local.ProcessFirmwareVolumeCalls (), 1U);
  }
}

TEST (ProcessFirmwareVolumeTest, AtTplCallbackTheVolumeBecomesReadableOnceTheLevelDrops) {
  FakeFirmware          Local;
  std::vector<uint8_t>  Image;
  EFI_HANDLE            Handle;

  Image = BuildLogoVolume ({ { mLogoFile, bmp::Pattern (100, 3) } });
  Local.SetTpl (TPL_CALLBACK);
  // The buffer's address is not kept, because even this failed call hands the buffer to the
  // firmware.
  EXPECT_EQ (Process (PoolCopy (Image), Image, &Handle), EFI_VOLUME_CORRUPTED);
  EXPECT_TRUE (Local.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).empty ());
  // Lowering the level lets the core's pending work run, which now installs the FV2 instance
  // without a second call to ProcessFirmwareVolume.
  gBS->RestoreTPL (TPL_APPLICATION);
  // Equal lists show that the FV2 instance went onto the block device's own handle. The size check
  // that follows is needed because two empty lists would be equal too.
  EXPECT_EQ (Local.HandlesWith (gEfiFirmwareVolume2ProtocolGuid), Local.HandlesWith (gEfiFirmwareVolumeBlockProtocolGuid));
  EXPECT_EQ (Local.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size (), 1U);
}

TEST (ProcessFirmwareVolumeTest, VolumeReadsTheCallersBuffer) {
  FakeFirmware                   Firmware;
  std::vector<uint8_t>           Image;
  void                           *Buffer;
  EFI_HANDLE                     Handle;
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
  VOID                           *Section;
  UINTN                          Size;
  UINT32                         Authentication;
  uint8_t                        *Byte;

  Image  = BuildLogoVolume ({ { mLogoFile, bmp::Pattern (100, 3) } });
  Buffer = PoolCopy (Image);
  ASSERT_EQ (Process (Buffer, Image, &Handle), EFI_SUCCESS);
  Fv = Fv2On (Handle);
  ASSERT_NE (Fv, nullptr);

  //
  // Change the last BMP byte in place: the volume sees it, so it kept no copy.
  //
  Byte  = static_cast<uint8_t *>(Buffer);
  // Starts at the volume's last byte and walks back over the 0xFF filling behind the file, so it
  // stops at the last byte that is not filling.
  Byte += Image.size () - 1;
  while (*Byte == 0xFF) {
    Byte--;
  }

  *Byte   = static_cast<uint8_t>(*Byte ^ 0x5A);
  Section = nullptr;
  // This is the volume's first read, after the change. The core keeps a file's copy from its first
  // read on, so a change made later would not be seen.
  ASSERT_EQ (Fv->ReadSection (Fv, &mLogoFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Section, &Size, &Authentication), EFI_SUCCESS);
  // The BMP data ends the section, so its last byte is the one changed above.
  EXPECT_EQ (static_cast<uint8_t *>(Section)[Size - 1], *Byte);
  gBS->FreePool (Section);
}

TEST (ProcessFirmwareVolumeTest, NamedVolumeIsExposedOnceUnnamedEveryTime) {
  FV_OPTIONS  Named;

  Named.NameGuid = true;
  for (bool IsNamed : { true, false }) {
    SCOPED_TRACE (IsNamed ? "named" : "unnamed");
    FakeFirmware          Local;
    std::vector<uint8_t>  Image;
    EFI_HANDLE            First;
    EFI_HANDLE            Second;
    void                  *Refused;
    POOL_USAGE            Before;

    Image = BuildLogoVolume ({ { mLogoFile, bmp::Pattern (64, 9) } }, IsNamed ? Named : FV_OPTIONS ());
    ASSERT_FALSE (Image.empty ());
    First  = nullptr;
    Second = nullptr;
    ASSERT_EQ (Process (PoolCopy (Image), Image, &First), EFI_SUCCESS);
    Refused = PoolCopy (Image);
    // Taken after the pool copy is made, so that the difference below holds only what the second
    // call causes.
    Before  = Local.KeptByFirmware ();
    // The same image is offered twice. A name identifies the volume as already present; without
    // one the core cannot tell and exposes it again.
    EXPECT_EQ (Process (Refused, Image, &Second), IsNamed ? EFI_ALREADY_STARTED : EFI_SUCCESS);
    if (IsNamed) {
      EXPECT_EQ (Local.HandlesWith (gEfiFirmwareVolume2ProtocolGuid), std::vector<EFI_HANDLE>{ First });
      EXPECT_EQ (Local.HandlesWith (gEfiFirmwareVolumeBlockProtocolGuid), std::vector<EFI_HANDLE>{ First });
      EXPECT_TRUE (Local.IsLive (Refused));   // still the caller's to free

      //
      // The refused duplicate's block device, block cache and device path
      // stay behind all the same.
      //
      EXPECT_GE (Local.KeptByFirmware ().Bytes - Before.Bytes, Image.size () / 0x1000 * 16);
      // One allocation for each of the three things left behind. A driver that offers a named
      // volume again on each call would therefore lose memory each time, even if it frees its own
      // buffer.
      EXPECT_GE (Local.KeptByFirmware ().Allocations - Before.Allocations, 3U);
    } else {
      EXPECT_EQ (Local.HandlesWith (gEfiFirmwareVolume2ProtocolGuid), (std::vector<EFI_HANDLE>{ First, Second }));
      EXPECT_FALSE (Local.IsLive (Refused));  // it backs the second volume
    }
  }
}

TEST_F (FakeFirmwareTest, FreeingANonLiveBufferFailsTheTest) {
  VOID        *Buffer;
  int         Foreign;
  EFI_STATUS  Status;

  ASSERT_EQ (gBS->AllocatePool (EfiBootServicesData, 32, &Buffer), EFI_SUCCESS);
  EXPECT_EQ (gBS->FreePool (Buffer), EFI_SUCCESS);
  // The address was valid once. The fake must still reject it, or a double free in the driver
  // would go unnoticed.
  EXPECT_NONFATAL_FAILURE (Status = gBS->FreePool (Buffer), "not a live pool buffer");
  EXPECT_EQ (Status, EFI_INVALID_PARAMETER);
  // An address that did not come from the pool at all gets the same report as one already freed.
  EXPECT_NONFATAL_FAILURE (Status = gBS->FreePool (&Foreign), "not a live pool buffer");
  EXPECT_EQ (Status, EFI_INVALID_PARAMETER);
}

TEST_F (FakeFirmwareTest, AllocationFailsExactlyAtTheNthCall) {
  VOID  *Buffers[3];
  VOID  *Sentinel;

  // The variable's own address is a recognisable non-null value that no pool allocation can
  // return.
  Sentinel = &Sentinel;
  Firmware.FailAllocationAt (2);
  Buffers[0] = nullptr;
  Buffers[1] = Sentinel;
  Buffers[2] = nullptr;
  EXPECT_EQ (gBS->AllocatePool (EfiBootServicesData, 8, &Buffers[0]), EFI_SUCCESS);
  EXPECT_EQ (gBS->AllocatePool (EfiBootServicesData, 8, &Buffers[1]), EFI_OUT_OF_RESOURCES);
  // A failed allocation leaves the caller's pointer as it was, so code that relies on null
  // afterwards has to set it beforehand.
  EXPECT_EQ (Buffers[1], Sentinel);
  // Only the chosen call fails, so a test can fail one allocation and still see the driver's later
  // ones succeed.
  EXPECT_EQ (gBS->AllocatePool (EfiBootServicesData, 8, &Buffers[2]), EFI_SUCCESS);
  // The failed call is counted as well, while the live figures below cover just the two successful
  // ones: 2 * 8 = 16 bytes.
  EXPECT_EQ (Firmware.AllocatePoolCalls (), 3U);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 2U);
  EXPECT_EQ (Firmware.LiveBytes (), 16U);
}

TEST_F (FakeFirmwareTest, HandleBufferFollowsInstallationOrder) {
  EFI_HANDLE  Early;
  EFI_HANDLE  Late;
  UINTN       Count;
  EFI_HANDLE  *Handles;
  int         Interfaces[2];

  //
  // Early gets its handle first but the protocol last.
  //
  Early = Firmware.InstallProtocol (nullptr, mOtherGuid, &Interfaces[0]);
  Late  = Firmware.InstallProtocol (nullptr, mTestProtocol, &Interfaces[1]);
  // Adds the protocol to the existing handle. The order of the search follows this moment and not
  // the creation of the handle.
  Firmware.InstallProtocol (Early, mTestProtocol, &Interfaces[0]);

  // The firmware interface takes a non-const GUID pointer, so the constant has to be cast.
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, const_cast<EFI_GUID *>(&mTestProtocol), nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ (Count, 2U);
  EXPECT_EQ (Handles[0], Late);
  EXPECT_EQ (Handles[1], Early);
  // The handle array is a pool buffer of its own, which the caller has to free.
  EXPECT_EQ (Firmware.AllocationSize (Handles), 2 * sizeof (EFI_HANDLE));
  gBS->FreePool (Handles);

  EXPECT_EQ (gBS->LocateHandleBuffer (ByProtocol, const_cast<EFI_GUID *>(&mAbsentFile), nullptr, &Count, &Handles), EFI_NOT_FOUND);
  // Counts from here: two searches have already been made, and it is the next one that fails.
  Firmware.FailLocateHandleBufferAt (1, EFI_DEVICE_ERROR);
  EXPECT_EQ (gBS->LocateHandleBuffer (ByProtocol, const_cast<EFI_GUID *>(&mTestProtocol), nullptr, &Count, &Handles), EFI_DEVICE_ERROR);
  // The two failed searches must not have allocated an array.
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0U);
}

TEST_F (FakeFirmwareTest, TplMovesAgainstTheRulesFailTheTest) {
  Firmware.SetTpl (TPL_CALLBACK);
  EXPECT_EQ (gBS->RaiseTPL (TPL_HIGH_LEVEL), static_cast<EFI_TPL>(TPL_CALLBACK));
  // Going below TPL_CALLBACK, the level the raise came from, is allowed. The loader depends on
  // this to reach TPL_APPLICATION from a caller at a higher level.
  gBS->RestoreTPL (TPL_APPLICATION);
  EXPECT_EQ (Firmware.Tpl (), static_cast<EFI_TPL>(TPL_APPLICATION));
  ASSERT_EQ (Firmware.TplHistory ().size (), 2U);
  EXPECT_TRUE (Firmware.TplHistory ()[0].Raise);
  EXPECT_FALSE (Firmware.TplHistory ()[1].Raise);

  Firmware.SetTpl (TPL_NOTIFY);
  // A raise may not lower the level, and TPL_CALLBACK lies below TPL_NOTIFY.
  EXPECT_NONFATAL_FAILURE (gBS->RaiseTPL (TPL_CALLBACK), "below the current level");
  // This restore is too high only because the reported raise still moved the level to
  // TPL_CALLBACK. The order of the two lines therefore matters.
  EXPECT_NONFATAL_FAILURE (gBS->RestoreTPL (TPL_NOTIFY), "above the current level");
}

struct VARIABLE_CASE {
  const char    *Name;
  size_t        Stored;
  // The data size the caller passes in, which may be more or less than what is stored.
  UINTN         Offered;
  EFI_STATUS    Expected;
  // The data size the call passes back: the stored length, both on success and when the buffer is
  // too small.
  UINTN         SizeAfter;
};

const VARIABLE_CASE  mVariableCases[] = {
  { "fits exactly",         1, 1, EFI_SUCCESS,          1 },
  { "room to spare",        1, 4, EFI_SUCCESS,          1 },
  { "longer than offered",  2, 1, EFI_BUFFER_TOO_SMALL, 2 },
};

TEST_F (FakeFirmwareTest, GetVariableHonoursTheDataSize) {
  const uint8_t   Stored[2] = { 3, 4 };
  // Spelled out one character at a time, so the array has the type CHAR16 whatever character type
  // that is.
  const CHAR16    Name[]    = { 'B', 'r', 'a', 'n', 'd', 'N', 'u', 'm', 0 };
  UINT8           Data[4];
  UINTN           Size;

  for (const VARIABLE_CASE &Case : mVariableCases) {
    SCOPED_TRACE (Case.Name);
    Firmware.SetVariable (u"BrandNum", gBrandVariableGuid, Stored, Case.Stored);
    // Has to be set for each case, because the call before overwrote it with the stored length.
    Size = Case.Offered;
    EXPECT_EQ (gRT->GetVariable (const_cast<CHAR16 *>(Name), &gBrandVariableGuid, nullptr, &Size, Data), Case.Expected);
    // With two bytes stored and one offered, the 2 comes back with EFI_BUFFER_TOO_SMALL. This is
    // how a driver can tell a variable of the wrong length from a missing one.
    EXPECT_EQ (Size, Case.SizeAfter);
  }

  Firmware.DeleteVariable (u"BrandNum", gBrandVariableGuid);
  Size = 1;
  EXPECT_EQ (gRT->GetVariable (const_cast<CHAR16 *>(Name), &gBrandVariableGuid, nullptr, &Size, Data), EFI_NOT_FOUND);
}
}

//
// Outside a GoogleTest binary nobody would read a report later: without a
// handler the fake stops the program where the contract broke, saying why.
//
TEST (FakeContractTest, WithoutAHandlerABrokenContractStopsTheProgramWithTheReport) {
  // The statement runs in a child process, so removing the handler there leaves it in place for
  // the tests that follow. The pattern also requires the place of the report to lie in the fake's
  // source.
  EXPECT_DEATH (
    {
      int  Foreign;

      SetFakeContractHandler (nullptr);
      FakeFirmware  Firmware;
      gBS->FreePool (&Foreign);
    },
    "fake firmware: .*FakeFirmware.cpp:[0-9]+: FreePool of 0x[0-9a-f]+, which is not a live pool buffer"
    );
}

//
// The fake is as lax as the DXE core: a volume handed to
// ProcessFirmwareVolume is accepted wherever FvCheck accepts it, and only
// where the core would loop for ever or read outside a buffer is the
// contract broken, at the call that would do so.
//
namespace {
// Wraps the bytes as they come, without checking that they form proper sections, so a test can
// build a volume with a damaged section stream.
std::vector<uint8_t>
LogoFileVolume (
  const std::vector<uint8_t>  &Sections
  )
{
  return WriteFirmwareVolumeOfFiles ({ WriteFfsFile (mLogoFile, EFI_FV_FILETYPE_FREEFORM, Sections) }, FV_OPTIONS ());
}

// The volume with the logo file's size set and its header checksum mended.
std::vector<uint8_t>
WithLogoFileSize (
  std::vector<uint8_t>  Image,
  UINT32                Size
  )
{
  // The first file follows the volume header directly. This holds for volumes from LogoFileVolume,
  // whose default options give them no name.
  const size_t  At = 0x48;

  // The size field of an FFS header has 24 bits and counts the header as well as the data.
  PutSize24 (&Image[At + OFFSET_OF (EFI_FFS_FILE_HEADER, Size)], Size);
  // Without the new checksum the file could be rejected for its header, and the test would not
  // reach the behaviour it wants from the size.
  SetFfsHeaderChecksum (&Image[At], sizeof (EFI_FFS_FILE_HEADER));
  return Image;
}

struct LAX_CASE {
  const char              *Name;
  std::vector<uint8_t>    Image;
  // Success here does not mean the volume can be read: in most of the cases the damage shows only
  // once a section is requested.
  EFI_STATUS              Processed;     ///< what ProcessFirmwareVolume answers
  const char              *ReadBreaks;   ///< the report of ReadSection's broken contract, or null: it reads
};
}

// The damaged volumes fall into two groups. A file of size 0 breaks the contract already in
// ProcessFirmwareVolume, whose walk over the files would not advance; the others are accepted and
// break it in ReadSection.
TEST (ProcessFirmwareVolumeTest, AcceptsWhatTheCoreAcceptsAndReportsWhereItWouldFail) {
  // Comes to 4 + 16 + 40 = 60 bytes: the section header, the subtype GUID and the pattern.
  const std::vector<uint8_t>  Logo    = WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, bmp::Pattern (40, 7) });
  const std::vector<uint8_t>  Sound   = LogoFileVolume (Logo);
  std::vector<uint8_t>        Zero    = Logo;
  std::vector<uint8_t>        Unended = Logo;
  LAX_CASE                    Cases[] = {
    { "sound", Sound, EFI_SUCCESS, nullptr },
    { "a file running past the volume", WithLogoFileSize (Sound, static_cast<UINT32>(Sound.size ())), EFI_SUCCESS, "outside the" },
    { "a file of size 0", WithLogoFileSize (Sound, 0), EFI_VOLUME_CORRUPTED, nullptr },
    { "a section of length 0", { }, EFI_SUCCESS, "loops for ever on a section of length 0" },
    { "a stream that does not end with its last section", { }, EFI_SUCCESS, "does not end with its last section" },
    { "a RAW section of length 0 inside a GUIDed one", { }, EFI_SUCCESS, "FindChildNode loops for ever" },
  };

  // The first three bytes of a section header hold its 24-bit length.
  Zero[0] = Zero[1] = Zero[2] = 0;
  // Raises the length from 60 to 61, one byte beyond the stream. The low byte goes from 0x3C to
  // 0x3D, so no carry is needed.
  Unended[0]++;
  // These images can be built only after the edits above, which is why the table starts with empty
  // ones.
  Cases[3].Image = LogoFileVolume (Zero);
  Cases[4].Image = LogoFileVolume (Unended);
  // Byte 3 is the section type. It is changed only after Cases[3] took its image, which needs the
  // original type.
  Zero[3]        = EFI_SECTION_RAW;
  // The outer section is well formed and only the one inside has length 0, so the search has to
  // enter it before it meets the damage.
  Cases[5].Image = LogoFileVolume (WriteGuidedSection (mOtherGuid, Zero));
  for (const LAX_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware                   Local;
    EFI_HANDLE                     Handle;
    EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
    VOID                           *Section = nullptr;
    UINTN                          Size     = 0;
    UINT32                         Authentication;
    EFI_STATUS                     Status;

    if (Case.Processed != EFI_SUCCESS) {
      // The expected text is fixed because one case is refused here. Another refused case with a
      // different report would need its own text in the table.
      EXPECT_NONFATAL_FAILURE (Status = Process (PoolCopy (Case.Image), Case.Image, &Handle), "file of size 0");
      EXPECT_EQ (Status, Case.Processed);
      continue;
    }

    // Must succeed for the damaged volumes too, since the fake may not be stricter than the core.
    ASSERT_EQ (Process (PoolCopy (Case.Image), Case.Image, &Handle), EFI_SUCCESS);
    Fv = Fv2On (Handle);
    ASSERT_NE (Fv, nullptr);
    if (Case.ReadBreaks == nullptr) {
      EXPECT_EQ (Fv->ReadSection (Fv, &mLogoFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Section, &Size, &Authentication), EFI_SUCCESS);
      // 60 - 4 = 56 bytes, the GUID and the 40-byte pattern.
      EXPECT_EQ (Size, Logo.size () - sizeof (EFI_COMMON_SECTION_HEADER));
      gBS->FreePool (Section);
      continue;
    }

    // The report has to come from this call, and the fake has to return from it instead of
    // looping, or the test would hang.
    EXPECT_NONFATAL_FAILURE (Fv->ReadSection (Fv, &mLogoFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Section, &Size, &Authentication), Case.ReadBreaks);
    // A read that broke the contract hands out no buffer, so there is nothing to free.
    EXPECT_EQ (Section, nullptr);
  }
}
