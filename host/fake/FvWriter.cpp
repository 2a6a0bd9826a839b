/** @file
  In-process GenSec, GenFfs and GenFv for the layouts the host build uses,
  and the checksum repair of a changed image.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FvWriter.h"
#include "FvFormat.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <Guid/FirmwareFileSystem2.h>
#include <Guid/FirmwareFileSystem3.h>
}

namespace {
// Builds firmware volume images in memory and puts the checksums of a changed image right again.
// Data is nested from the inside out: sections are joined into a stream, the stream becomes the
// body of an FFS file, and finished files are laid into a volume behind its header. Each stage
// returns a new byte vector, so nothing is shared between calls. Files leave the file stage with
// their state bits set in the plain sense, and the volume stage inverts them, so a file's bytes
// differ in that one place once placed. The repair instead works in place on an existing image.
constexpr EFI_GUID  mFileSystem2Guid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
// The volume length is a multiple of this, and the single block map entry describes the volume as
// a run of blocks of this length.
constexpr UINT32    BLOCK_SIZE       = 0x1000;

//
// Every attribute the inf of an FDF [FV] section sets to TRUE, as GenFv's
// inf parser turns them into EFI_FVB2 bits; the read status and the
// alignment come from the options.
//
constexpr UINT32  FV_ATTRIBUTES = EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP |
                                  EFI_FVB2_WRITE_DISABLED_CAP | EFI_FVB2_WRITE_ENABLED_CAP |
                                  EFI_FVB2_WRITE_STATUS | EFI_FVB2_LOCK_CAP | EFI_FVB2_LOCK_STATUS |
                                  EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED |
                                  EFI_FVB2_ERASE_POLARITY | EFI_FVB2_READ_LOCK_CAP |
                                  EFI_FVB2_READ_LOCK_STATUS | EFI_FVB2_WRITE_LOCK_CAP |
                                  EFI_FVB2_WRITE_LOCK_STATUS;

// The state bits before erase polarity is applied, 0x07 in value. In a volume whose erased bits
// are ones it is stored inverted, as 0xF8.
constexpr UINT8  GENFFS_STATE = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

//
// From this size on a section or a file takes the large header, whose
// 24-bit size is all ones (a section) or zero (a file), the size following.
//
constexpr size_t  LARGE_SIZE = 0x1000000;

// Names the file system of a volume that holds at least one file with the large header; other
// volumes keep the FFS2 GUID.
constexpr EFI_GUID  mFileSystem3Guid = EFI_FIRMWARE_FILE_SYSTEM3_GUID;

// Rounds down, and gives 0 for both 0 and 1, so the caller checks for a power of two first. For 16
// the loop stops at 4, since 16 >> 4 is 1.
UINT32
Log2 (
  UINT32  Value
  )
{
  UINT32  Bits;

  Bits = 0;
  while ((Value >> Bits) > 1) {
    Bits++;
  }

  return Bits;
}

bool
PowerOfTwo (
  UINT32  Value
  )
{
  // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8. Zero
  // would pass that test too, hence its own check.
  return (Value != 0) && ((Value & (Value - 1)) == 0);
}

//
// The volume header checksum: the header's words sum to zero.
//
void
SetVolumeChecksum (
  std::vector<uint8_t>  &Image,
  size_t                HeaderLength
  )
{
  UINT8   *Checksum;
  UINT16  Value;

  Checksum = Image.data () + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum);
  // The old checksum must be zero while the words are summed, or it would count towards its own
  // replacement. If the other words sum to 0x1234 the field becomes 0xEDCC; if they sum to 0 the
  // cast turns 0x10000 into 0.
  std::memset (Checksum, 0, sizeof (Value));
  Value = static_cast<UINT16>(0x10000 - Sum16 (Image.data (), HeaderLength));
  std::memcpy (Checksum, &Value, sizeof (Value));
}
}

// Lays out the common header, then the subtype GUID for a freeform section, then the data. The
// size counts these parts but no padding, which is left to WriteSectionStream: 100 bytes of data
// in a freeform section give 4 + 16 + 100 = 120.
std::vector<uint8_t>
WriteSection (
  const FV_SECTION  &Section
  )
{
  std::vector<uint8_t>        Bytes;
  EFI_COMMON_SECTION_HEADER2  Header;
  size_t                      HeaderSize;
  size_t                      GuidSize;

  GuidSize   = Section.Type == EFI_SECTION_FREEFORM_SUBTYPE_GUID ? sizeof (EFI_GUID) : 0;
  HeaderSize = sizeof (EFI_COMMON_SECTION_HEADER) + GuidSize;
  if (HeaderSize + Section.Data.size () >= LARGE_SIZE) {
    // The large header is four bytes longer, so the header size is worked out again before the
    // extended size is taken from it.
    HeaderSize          = sizeof (EFI_COMMON_SECTION_HEADER2) + GuidSize;
    Header.ExtendedSize = static_cast<UINT32>(HeaderSize + Section.Data.size ());
    PutSize24 (Header.Size, 0xFFFFFF);
  } else {
    PutSize24 (Header.Size, HeaderSize + Section.Data.size ());
  }

  Header.Type = Section.Type;
  Bytes.resize (HeaderSize);
  // HeaderSize includes the GUID, which is not part of Header, so it is taken off here. What
  // remains is 4 or 8 bytes, and the small form leaves the unset ExtendedSize behind.
  std::memcpy (Bytes.data (), &Header, HeaderSize - GuidSize);
  if (GuidSize != 0) {
    std::memcpy (Bytes.data () + HeaderSize - GuidSize, &Section.SubtypeGuid, GuidSize);
  }

  Bytes.insert (Bytes.end (), Section.Data.begin (), Section.Data.end ());
  return Bytes;
}

namespace {
// Puts a small section header before the type-specific Fields and the Stream. Fields must hold
// exactly the bytes between the common header and the contents, as the callers size it from the
// full section structure.
std::vector<uint8_t>
WriteEncapsulation (
  UINT8                       Type,
  const std::vector<uint8_t>  &Fields,
  const std::vector<uint8_t>  &Stream
  )
{
  std::vector<uint8_t>  Bytes (sizeof (EFI_COMMON_SECTION_HEADER));

  PutSize24 (Bytes.data (), Bytes.size () + Fields.size () + Stream.size ());
  Bytes[3] = Type;
  Bytes.insert (Bytes.end (), Fields.begin (), Fields.end ());
  Bytes.insert (Bytes.end (), Stream.begin (), Stream.end ());
  return Bytes;
}
}

std::vector<uint8_t>
WriteGuidedSection (
  const EFI_GUID              &Guid,
  const std::vector<uint8_t>  &Stream
  )
{
  // The vector starts as zeros, and the attributes after the GUID and data offset are left that
  // way. The offset counts from the start of the section, common header included, so it is the
  // size of the whole structure.
  std::vector<uint8_t>  Fields (sizeof (EFI_GUID_DEFINED_SECTION) - sizeof (EFI_COMMON_SECTION_HEADER));
  const UINT16          DataOffset = sizeof (EFI_GUID_DEFINED_SECTION);

  std::memcpy (Fields.data (), &Guid, sizeof (Guid));
  std::memcpy (Fields.data () + sizeof (Guid), &DataOffset, sizeof (DataOffset));
  return WriteEncapsulation (EFI_SECTION_GUID_DEFINED, Fields, Stream);
}

std::vector<uint8_t>
WriteUncompressedSection (
  const std::vector<uint8_t>  &Stream
  )
{
  std::vector<uint8_t>  Fields (sizeof (EFI_COMPRESSION_SECTION) - sizeof (EFI_COMMON_SECTION_HEADER));
  const UINT32          Length = static_cast<UINT32>(Stream.size ());

  std::memcpy (Fields.data (), &Length, sizeof (Length));
  // The compression type is the last byte of the packed structure, right after the four-byte
  // length. As the stream is stored as it is, that length is simply its size.
  Fields.back () = EFI_NOT_COMPRESSED;
  return WriteEncapsulation (EFI_SECTION_COMPRESSION, Fields, Stream);
}

std::vector<uint8_t>
WriteSectionStream (
  const std::vector<FV_SECTION>  &Sections
  )
{
  std::vector<uint8_t>  Body;
  std::vector<uint8_t>  Section;

  for (const FV_SECTION &Each : Sections) {
    Section = WriteSection (Each);
    // Padding goes in before a section, not after it, so the stream ends with the last section's
    // own bytes. After a 25-byte section the next one starts at 28, behind three zero bytes; a
    // lone 25-byte section gives 25 bytes.
    Body.resize (AlignUp (Body.size (), FFS_SECTION_ALIGNMENT), 0);
    Body.insert (Body.end (), Section.begin (), Section.end ());
  }

  return Body;
}

std::vector<uint8_t>
WriteFfsFile (
  const EFI_GUID              &Name,
  UINT8                       Type,
  const std::vector<uint8_t>  &Body
  )
{
  std::vector<uint8_t>  File;
  EFI_FFS_FILE_HEADER2  Header;
  size_t                HeaderSize;

  // Zeroing matters for a large file: its 24-bit Size is not written below and has to read as
  // zero.
  std::memset (&Header, 0, sizeof (Header));
  Header.Name                         = Name;
  Header.Type                         = Type;
  // The attributes do not ask for a data checksum, so the file checksum holds the fixed value and
  // the body is not summed.
  Header.IntegrityCheck.Checksum.File = FFS_FIXED_CHECKSUM;
  Header.State                        = GENFFS_STATE;
  HeaderSize                          = sizeof (EFI_FFS_FILE_HEADER);
  if (HeaderSize + Body.size () >= LARGE_SIZE) {
    HeaderSize          = sizeof (EFI_FFS_FILE_HEADER2);
    Header.Attributes   = FFS_ATTRIB_LARGE_FILE;
    Header.ExtendedSize = HeaderSize + Body.size ();
  } else {
    PutSize24 (Header.Size, HeaderSize + Body.size ());
  }

  // This comes after the type, attributes and size are set, because the sum covers them. State is
  // outside the sum, which lets the volume writer invert it later without upsetting the checksum.
  SetFfsHeaderChecksum (reinterpret_cast<UINT8 *>(&Header), HeaderSize);
  File.resize (HeaderSize);
  std::memcpy (File.data (), &Header, HeaderSize);
  File.insert (File.end (), Body.begin (), Body.end ());
  return File;
}

// Works in two passes: the first adds up the space needed, the second copies into an image of that
// size. Both must advance by the same steps, or a copy could run past the end. The result is empty
// if the alignment is not a power of two or a file is shorter than an FFS header. With no files
// there is still one block, as the header needs space.
std::vector<uint8_t>
WriteFirmwareVolumeOfFiles (
  const std::vector<std::vector<uint8_t> >  &FfsFiles,
  const FV_OPTIONS                          &Options
  )
{
  std::vector<uint8_t>            Image;
  EFI_FIRMWARE_VOLUME_HEADER      Header;
  EFI_FV_BLOCK_MAP_ENTRY          Terminator;
  EFI_FFS_FILE_HEADER             Pad;
  EFI_FIRMWARE_VOLUME_EXT_HEADER  Ext;
  size_t                          HeaderLength;
  size_t                          Offset;
  size_t                          Used;
  size_t                          Blocks;
  UINT32                          Attributes;
  bool                            Ffs3;

  if (!PowerOfTwo (Options.Alignment)) {
    return { };
  }

  //
  // GenFv's size: header and block map, the extended header's pad file,
  // then each file on an 8-byte boundary, rounded up to whole blocks.
  //
  HeaderLength = sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY);
  Used         = HeaderLength;
  if (Options.NameGuid) {
    // With a 72-byte header and block map, a 24-byte pad header and a 20-byte extended header this
    // gives 116, rounded up to 120, where the first file starts.
    Used = AlignUp (Used + sizeof (EFI_FFS_FILE_HEADER) + sizeof (EFI_FIRMWARE_VOLUME_EXT_HEADER), FFS_FILE_ALIGNMENT);
  }

  Ffs3 = false;
  for (const std::vector<uint8_t> &File : FfsFiles) {
    if (File.size () < sizeof (EFI_FFS_FILE_HEADER)) {
      return { };
    }

    Used  = AlignUp (Used + File.size (), FFS_FILE_ALIGNMENT);
    Ffs3 |= File.size () >= LARGE_SIZE;
  }

  Blocks = (Used + BLOCK_SIZE - 1) / BLOCK_SIZE;
  // Ones are the erased state announced by the erase polarity attribute, so the gaps between files
  // and the tail of the last block read as free space.
  Image.assign (Blocks * BLOCK_SIZE, 0xFF);

  // The alignment is stored as its exponent from bit 16 up: 16 becomes 4, or 0x40000.
  Attributes = FV_ATTRIBUTES | (Log2 (Options.Alignment) << 16);
  if (Options.ReadStatus) {
    Attributes |= EFI_FVB2_READ_STATUS;
  }

  std::memset (&Header, 0, sizeof (Header));
  Header.FileSystemGuid        = Ffs3 ? mFileSystem3Guid : mFileSystem2Guid;
  Header.FvLength              = Image.size ();
  Header.Signature             = EFI_FVH_SIGNATURE;
  Header.Attributes            = Attributes;
  Header.HeaderLength          = static_cast<UINT16>(HeaderLength);
  Header.Revision              = EFI_FVH_REVISION;
  Header.BlockMap[0].NumBlocks = static_cast<UINT32>(Blocks);
  Header.BlockMap[0].Length    = BLOCK_SIZE;
  Terminator.NumBlocks         = 0;
  Terminator.Length            = 0;

  Offset = HeaderLength;
  if (Options.NameGuid) {
    //
    // The pad file's name is never written: it keeps the erased bytes.
    //
    std::memset (&Pad, 0xFF, sizeof (Pad));
    Pad.Type                         = EFI_FV_FILETYPE_FFS_PAD;
    Pad.Attributes                   = 0;
    Pad.IntegrityCheck.Checksum.File = FFS_FIXED_CHECKSUM;
    Pad.State                        = static_cast<UINT8>(~GENFFS_STATE);
    PutSize24 (Pad.Size, sizeof (Pad) + sizeof (Ext));
    SetFfsHeaderChecksum (reinterpret_cast<UINT8 *>(&Pad), sizeof (Pad));
    Ext.FvName        = Options.Name;
    Ext.ExtHeaderSize = sizeof (Ext);
    std::memcpy (Image.data () + Offset, &Pad, sizeof (Pad));
    std::memcpy (Image.data () + Offset + sizeof (Pad), &Ext, sizeof (Ext));
    // The offset points past the pad file's header to the extended header itself, 96 in the layout
    // above. It is set before the volume header is copied into the image; without a name it stays
    // zero, meaning no extended header.
    Header.ExtHeaderOffset = static_cast<UINT16>(Offset + sizeof (Pad));
    Offset                 = AlignUp (Offset + sizeof (Pad) + sizeof (Ext), FFS_FILE_ALIGNMENT);
  }

  std::memcpy (Image.data (), &Header, sizeof (Header));
  std::memcpy (Image.data () + sizeof (Header), &Terminator, sizeof (Terminator));
  // Runs once the header and the block map terminator are in the image, since the checksum covers
  // both. The files lie outside it and can follow.
  SetVolumeChecksum (Image, HeaderLength);

  for (const std::vector<uint8_t> &File : FfsFiles) {
    std::memcpy (Image.data () + Offset, File.data (), File.size ());
    //
    // GenFv applies the erase polarity to the state GenFfs wrote.
    //
    Image[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~File[OFFSET_OF (EFI_FFS_FILE_HEADER, State)]);
    Offset                                                 = AlignUp (Offset + File.size (), FFS_FILE_ALIGNMENT);
  }

  return Image;
}

std::vector<uint8_t>
BuildFirmwareVolume (
  const std::vector<FV_FILE>  &Files,
  const FV_OPTIONS            &Options
  )
{
  std::vector<std::vector<uint8_t> >  FfsFiles;

  for (const FV_FILE &File : Files) {
    // A raw file's body is its bytes as given, without section headers; other types get their
    // sections joined into a stream.
    FfsFiles.push_back (WriteFfsFile (File.Name, File.Type, File.Type == EFI_FV_FILETYPE_RAW ? File.Raw : WriteSectionStream (File.Sections)));
  }

  return WriteFirmwareVolumeOfFiles (FfsFiles, Options);
}

std::vector<uint8_t>
BuildLogoVolume (
  const LOGO_FILES  &Logos,
  const FV_OPTIONS  &Options
  )
{
  std::vector<FV_FILE>  Files;

  for (const auto &Logo : Logos) {
    // Each logo becomes a freeform file named by the entry's GUID, with the image bytes in one
    // section marked by the logo subtype GUID. Files follow the iteration order of Logos.
    Files.push_back (FV_FILE { Logo.first, EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, Logo.second } }, { } });
  }

  return BuildFirmwareVolume (Files, Options);
}

std::vector<uint8_t>
BuildOuterVolume (
  const std::vector<uint8_t>  &LogoVolume
  )
{
  return BuildFirmwareVolume ({ FV_FILE { gLogoVolumeFileGuid, EFI_FV_FILETYPE_RAW, { }, LogoVolume } });
}

// Changes checksum bytes only, in place, and returns early when the header or a file does not fit
// the image. Files before that point stay repaired, as does the volume header once its length has
// been accepted.
void
RepairVolumeChecksums (
  std::vector<uint8_t>  &Image
  )
{
  EFI_FIRMWARE_VOLUME_HEADER      Volume;
  EFI_FIRMWARE_VOLUME_EXT_HEADER  Ext;
  UINT64                          Length;
  UINT64                          Offset;
  UINT8                           Erased;
  UINT64                          HeaderSize;
  UINT64                          FileSize;
  EFI_FFS_FILE_HEADER2            File;
  UINT8                           *Header;

  if (Image.size () < sizeof (Volume)) {
    return;
  }

  std::memcpy (&Volume, Image.data (), sizeof (Volume));
  // The length bounds the sum that follows, so it must lie within the image. It must also be even,
  // because the sum is taken over 16-bit words.
  if ((Volume.HeaderLength < sizeof (Volume)) || (Volume.HeaderLength > Image.size ()) || ((Volume.HeaderLength & 1) != 0)) {
    return;
  }

  SetVolumeChecksum (Image, Volume.HeaderLength);

  //
  // The files, walked as the FV2 driver walks them, but stopping at the
  // first one whose size cannot be trusted.
  //
  Length = std::min<UINT64>(Volume.FvLength, Image.size ());
  Erased = (Volume.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0;
  Offset = Volume.HeaderLength;
  if ((Volume.ExtHeaderOffset != 0) && (Volume.ExtHeaderOffset + sizeof (Ext) <= Length)) {
    std::memcpy (&Ext, Image.data () + Volume.ExtHeaderOffset, sizeof (Ext));
    // The walk resumes after the extended header, so the pad file around it is not visited. An
    // extended header at 96 with a size of 20 gives 116, which the loop rounds up to 120.
    Offset = Volume.ExtHeaderOffset + static_cast<UINT64>(Ext.ExtHeaderSize);
  }

  for (Offset = AlignUp (Offset, FFS_FILE_ALIGNMENT); Offset + sizeof (EFI_FFS_FILE_HEADER) <= Length;
       Offset = AlignUp (Offset + FileSize, FFS_FILE_ALIGNMENT))
  {
    //
    // Free space: writing a checksum into it would make a file of it.
    //
    if (std::all_of (Image.begin () + Offset, Image.begin () + Offset + sizeof (EFI_FFS_FILE_HEADER), [Erased](uint8_t B) { return B == Erased; })) {
      return;
    }

    std::memcpy (&File, Image.data () + Offset, sizeof (EFI_FFS_FILE_HEADER));
    // The attributes in the small header decide how long the header is, so that part is read
    // first. The longer form is read again once it is known to fit.
    HeaderSize = (File.Attributes & FFS_ATTRIB_LARGE_FILE) != 0 ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER);
    if (Offset + HeaderSize > Length) {
      return;
    }

    std::memcpy (&File, Image.data () + Offset, HeaderSize);
    FileSize = HeaderSize == sizeof (EFI_FFS_FILE_HEADER2) ? File.ExtendedSize : Size24 (File.Size);
    // A size of at least the header keeps the walk moving forward. Comparing with Length - Offset,
    // which the loop condition keeps from going negative, avoids the wrap that Offset + FileSize
    // could have with a huge extended size.
    if ((FileSize < HeaderSize) || (FileSize > Length - Offset)) {
      return;
    }

    Header = Image.data () + Offset;
    // Without this attribute the file checksum is left as found. The header sum leaves that byte
    // out, so updating it does not affect the header checksum set next.
    if ((File.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
      Header[OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.File)] = FfsDataChecksum (Header, HeaderSize, FileSize);
    }

    SetFfsHeaderChecksum (Header, HeaderSize);
  }
}
