/** @file
  In-process GenSec, GenFfs and GenFv for the layouts the host tests use.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FvWriter.h"

#include <cstring>

extern "C" {
#include <Guid/FirmwareFileSystem2.h>
}

namespace {
constexpr EFI_GUID  mFileSystem2Guid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
// WriteFirmwareVolumeOfFiles rounds the image up to this unit and records it as the length in the
// block map's one entry, so NumBlocks times this value equals FvLength.
constexpr UINT32    BLOCK_SIZE       = 0x1000;

//
// Every attribute BuildFirmwareVolume's inf sets to TRUE, as GenFv's inf
// parser turns them into EFI_FVB2 bits; the read status and the alignment
// come from the options.
//
constexpr UINT32  FV_ATTRIBUTES = EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP |
                                  EFI_FVB2_WRITE_DISABLED_CAP | EFI_FVB2_WRITE_ENABLED_CAP |
                                  EFI_FVB2_WRITE_STATUS | EFI_FVB2_LOCK_CAP | EFI_FVB2_LOCK_STATUS |
                                  EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED |
                                  EFI_FVB2_ERASE_POLARITY | EFI_FVB2_READ_LOCK_CAP |
                                  EFI_FVB2_READ_LOCK_STATUS | EFI_FVB2_WRITE_LOCK_CAP |
                                  EFI_FVB2_WRITE_LOCK_STATUS;

// The three bits make 0x07, the state a file carries on its own. Inside a volume of erase polarity
// 1 the byte is inverted, 0xF8.
constexpr UINT8  GENFFS_STATE = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

// Alignment must be a power of two, since the mask clears the low bits: 0x49 aligned to 8 gives
// 0x50, while 0x48 stays as it is.
size_t
AlignUp (
  size_t  Value,
  size_t  Alignment
  )
{
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

// Returns the two's complement of the byte sum, so that the covered bytes add up to 0 modulo 256
// once the result is stored among them. The checksum field must therefore be zero when this runs.
// A sum of 0 gives 0x100, which the cast turns into 0.
UINT8
Checksum8 (
  const uint8_t  *Bytes,
  size_t         Length
  )
{
  UINT8  Sum;

  Sum = 0;
  for (size_t Index = 0; Index < Length; Index++) {
    Sum = static_cast<UINT8>(Sum + Bytes[Index]);
  }

  return static_cast<UINT8>(0x100 - Sum);
}

// The same complement over 16-bit words, in host byte order. An odd last byte would not be
// counted; the volume header it is used on is 0x48 bytes long.
UINT16
Checksum16 (
  const uint8_t  *Bytes,
  size_t         Length
  )
{
  UINT16  Sum;
  UINT16  Word;

  Sum = 0;
  for (size_t Offset = 0; Offset + 1 < Length; Offset += 2) {
    // Copied out rather than read through a cast pointer, because Bytes carries no alignment
    // promise.
    std::memcpy (&Word, Bytes + Offset, sizeof (Word));
    Sum = static_cast<UINT16>(Sum + Word);
  }

  return static_cast<UINT16>(0x10000 - Sum);
}

// Least significant byte first: 0x012345 is stored as 45 23 01. Bits from 24 up are dropped, so
// WriteSection and WriteFfsFile check their sizes against FV_WRITER_MAX_SIZE before coming here.
void
PutSize24 (
  UINT8   *Size,
  size_t  Value
  )
{
  Size[0] = static_cast<UINT8>(Value);
  Size[1] = static_cast<UINT8>(Value >> 8);
  Size[2] = static_cast<UINT8>(Value >> 16);
}

//
// GenFfs's header: the header checksum is taken with the state and the file
// checksum still zero.
//
EFI_FFS_FILE_HEADER
FfsHeader (
  const EFI_GUID  &Name,
  UINT8           Type,
  size_t          FileSize
  )
{
  EFI_FFS_FILE_HEADER  Header;

  std::memset (&Header, 0, sizeof (Header));
  Header.Name       = Name;
  Header.Type       = Type;
  // With no attribute set the file claims neither a data checksum nor a large header, which is why
  // the file checksum below can be a fixed constant.
  Header.Attributes = 0;
  PutSize24 (Header.Size, FileSize);
  Header.IntegrityCheck.Checksum.Header = Checksum8 (reinterpret_cast<const uint8_t *>(&Header), sizeof (Header));
  Header.IntegrityCheck.Checksum.File   = FFS_FIXED_CHECKSUM;
  Header.State                          = GENFFS_STATE;
  return Header;
}

// The exponent of a power of two, 8 giving 3; both 0 and 1 give 0. The loop ends at 31 at the
// latest, so the shift stays within 32 bits.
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
}

std::vector<uint8_t>
WriteSection (
  const FV_SECTION  &Section
  )
{
  std::vector<uint8_t>       Bytes;
  EFI_COMMON_SECTION_HEADER  Header;
  size_t                     HeaderSize;

  HeaderSize = sizeof (Header);
  // The subtype GUID counts as part of the header: it comes before the data and is included in the
  // section's 24-bit size.
  if (Section.Type == EFI_SECTION_FREEFORM_SUBTYPE_GUID) {
    HeaderSize += sizeof (EFI_GUID);
  }

  // The header is subtracted from the limit instead of being added to the data size, so the
  // comparison cannot overflow.
  if (Section.Data.size () > FV_WRITER_MAX_SIZE - HeaderSize) {
    return { };
  }

  PutSize24 (Header.Size, HeaderSize + Section.Data.size ());
  Header.Type = Section.Type;
  Bytes.resize (HeaderSize);
  std::memcpy (Bytes.data (), &Header, sizeof (Header));
  if (Section.Type == EFI_SECTION_FREEFORM_SUBTYPE_GUID) {
    std::memcpy (Bytes.data () + sizeof (Header), &Section.SubtypeGuid, sizeof (EFI_GUID));
  }

  Bytes.insert (Bytes.end (), Section.Data.begin (), Section.Data.end ());
  return Bytes;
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
    // Padding goes in before a section and not after the last one, so the body ends with the last
    // data byte. After a 9-byte section the next one starts at 12, and the 9 in the header stays
    // unpadded.
    Body.resize (AlignUp (Body.size (), 4), 0);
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
  EFI_FFS_FILE_HEADER   Header;

  // The empty result is shorter than a file header, so WriteFirmwareVolumeOfFiles turns it into an
  // empty volume instead of dropping the file silently.
  if (Body.size () > FV_WRITER_MAX_SIZE - sizeof (Header)) {
    return { };
  }

  Header = FfsHeader (Name, Type, sizeof (Header) + Body.size ());
  File.resize (sizeof (Header));
  std::memcpy (File.data (), &Header, sizeof (Header));
  File.insert (File.end (), Body.begin (), Body.end ());
  return File;
}

// Works in two passes: the first adds up the space, the second copies at offsets found by the same
// steps. A change to the layout must be made in both, or the copies no longer fit the image sized
// by the first.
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

  // Zero needs its own test, because 0 & (0 - 1) is 0 and would pass as a power of two.
  if ((Options.Alignment == 0) || ((Options.Alignment & (Options.Alignment - 1)) != 0)) {
    return { };
  }

  //
  // GenFv's size: header and block map, the extended header's pad file,
  // then each file on an 8-byte boundary, rounded up to whole blocks.
  //
  HeaderLength = sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY);
  Used         = HeaderLength;
  if (Options.NameGuid) {
    // With a name, files start at 0x78: 0x48 of volume header, 24 bytes of pad file header and 20
    // of extended header make 116, rounded up to 120.
    Used = AlignUp (Used + sizeof (EFI_FFS_FILE_HEADER) + sizeof (EFI_FIRMWARE_VOLUME_EXT_HEADER), 8);
  }

  for (const std::vector<uint8_t> &File : FfsFiles) {
    if (File.size () < sizeof (EFI_FFS_FILE_HEADER)) {
      return { };
    }

    Used = AlignUp (Used + File.size (), 8);
  }

  Blocks = (Used + BLOCK_SIZE - 1) / BLOCK_SIZE;
  // 0xFF is the erased state under erase polarity 1, so gaps between files and the tail of the
  // last block read as free space. Even without files the header takes one block.
  Image.assign (Blocks * BLOCK_SIZE, 0xFF);

  // The alignment is stored as an exponent from bit 16 on: 8 becomes 3, hence 0x30000.
  Attributes = FV_ATTRIBUTES | (Log2 (Options.Alignment) << 16);
  if (Options.ReadStatus) {
    Attributes |= EFI_FVB2_READ_STATUS;
  }

  std::memset (&Header, 0, sizeof (Header));
  Header.FileSystemGuid     = mFileSystem2Guid;
  Header.FvLength           = Image.size ();
  Header.Signature          = EFI_FVH_SIGNATURE;
  Header.Attributes         = Attributes;
  Header.HeaderLength       = static_cast<UINT16>(HeaderLength);
  Header.Revision           = EFI_FVH_REVISION;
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
    Pad.Type                            = EFI_FV_FILETYPE_FFS_PAD;
    Pad.Attributes                      = 0;
    PutSize24 (Pad.Size, sizeof (Pad) + sizeof (Ext));
    Pad.IntegrityCheck.Checksum.Header  = 0;
    Pad.IntegrityCheck.Checksum.File    = 0;
    Pad.State                           = 0;
    // The two checksums and the state still held 0xFF from the fill, so they are zeroed before
    // this sum and get their final values after it.
    Pad.IntegrityCheck.Checksum.Header  = Checksum8 (reinterpret_cast<const uint8_t *>(&Pad), sizeof (Pad));
    Pad.IntegrityCheck.Checksum.File    = FFS_FIXED_CHECKSUM;
    // Inverted here, because the loop that inverts states covers only the caller's files.
    Pad.State                           = static_cast<UINT8>(~GENFFS_STATE);
    Ext.FvName                          = Options.Name;
    Ext.ExtHeaderSize                   = sizeof (Ext);
    std::memcpy (Image.data () + Offset, &Pad, sizeof (Pad));
    std::memcpy (Image.data () + Offset + sizeof (Pad), &Ext, sizeof (Ext));
    // Points past the pad file's own header, to 0x60. It must be set before the volume header is
    // copied and summed below.
    Header.ExtHeaderOffset = static_cast<UINT16>(Offset + sizeof (Pad));
    Offset                 = AlignUp (Offset + sizeof (Pad) + sizeof (Ext), 8);
  }

  std::memcpy (Image.data (), &Header, sizeof (Header));
  std::memcpy (Image.data () + sizeof (Header), &Terminator, sizeof (Terminator));
  // Summed over the image, since the terminator lies beyond the Header structure. The field is
  // still zero from the memset; only afterwards is the result patched in.
  Header.Checksum = Checksum16 (Image.data (), HeaderLength);
  std::memcpy (Image.data () + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum), &Header.Checksum, sizeof (Header.Checksum));

  for (const std::vector<uint8_t> &File : FfsFiles) {
    std::memcpy (Image.data () + Offset, File.data (), File.size ());
    //
    // GenFv applies the erase polarity to the state GenFfs wrote.
    //
    Image[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~File[OFFSET_OF (EFI_FFS_FILE_HEADER, State)]);
    Offset = AlignUp (Offset + File.size (), 8);
  }

  return Image;
}

std::vector<uint8_t>
WriteFirmwareVolume (
  const std::vector<FV_FILE>  &Files,
  const FV_OPTIONS            &Options
  )
{
  std::vector<std::vector<uint8_t> >  FfsFiles;

  for (const FV_FILE &File : Files) {
    // A RAW file's body is its Raw bytes and its Sections are ignored; for other types it is the
    // other way round.
    FfsFiles.push_back (WriteFfsFile (File.Name, File.Type, File.Type == EFI_FV_FILETYPE_RAW ? File.Raw : WriteSectionStream (File.Sections)));
  }

  return WriteFirmwareVolumeOfFiles (FfsFiles, Options);
}

std::vector<uint8_t>
WriteLogoVolume (
  const std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > >  &Logos,
  const FV_OPTIONS                                               &Options
  )
{
  std::vector<FV_FILE>  Files;

  for (const auto &Logo : Logos) {
    // A logo becomes a FREEFORM file, named by the pair's GUID, with a single section marked by
    // gLogoSubtypeGuid.
    Files.push_back (FV_FILE { Logo.first, EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, Logo.second } }, { } });
  }

  return WriteFirmwareVolume (Files, Options);
}

std::vector<uint8_t>
WriteOuterVolume (
  const std::vector<uint8_t>  &LogoVolume
  )
{
  // The inner volume is the RAW file's body directly, with no section around it.
  return WriteFirmwareVolume ({ FV_FILE { gLogoVolumeFileGuid, EFI_FV_FILETYPE_RAW, { }, LogoVolume } }, FV_OPTIONS ());
}
