/** @file
  The arithmetic of the PI firmware volume and FFS formats that the fake's
  volume parser, the volume writer and its checksum repair share: so that a
  writer and a reader of the same field cannot drift apart unseen.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FV_FORMAT_H_
#define FV_FORMAT_H_

#include "OemBadgingDxe.h"

#include <cstring>

//
// FFS files start on 8-byte boundaries, sections on 4-byte ones.
//
constexpr UINT64  FFS_FILE_ALIGNMENT    = 8;
constexpr UINT64  FFS_SECTION_ALIGNMENT = 4;

inline UINT64
AlignUp (
  UINT64  Value,
  UINT64  Alignment
  )
{
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

inline UINT8
Sum8 (
  const UINT8  *Bytes,
  UINT64       Length
  )
{
  UINT8  Sum;

  Sum = 0;
  for (UINT64 Index = 0; Index < Length; Index++) {
    Sum = static_cast<UINT8>(Sum + Bytes[Index]);
  }

  return Sum;
}

//
// The sum of little-endian 16-bit words, as the volume header checksum
// counts them; an odd last byte is left out.
//
inline UINT16
Sum16 (
  const UINT8  *Bytes,
  UINT64       Length
  )
{
  UINT16  Sum;
  UINT16  Word;

  Sum = 0;
  for (UINT64 Offset = 0; Offset + 1 < Length; Offset += sizeof (Word)) {
    std::memcpy (&Word, Bytes + Offset, sizeof (Word));
    Sum = static_cast<UINT16>(Sum + Word);
  }

  return Sum;
}

//
// The 24-bit size of a small section or file header.
//
inline UINT32
Size24 (
  const UINT8  *Size
  )
{
  return Size[0] | (static_cast<UINT32>(Size[1]) << 8) | (static_cast<UINT32>(Size[2]) << 16);
}

inline void
PutSize24 (
  UINT8   *Size,
  UINT64  Value
  )
{
  Size[0] = static_cast<UINT8>(Value);
  Size[1] = static_cast<UINT8>(Value >> 8);
  Size[2] = static_cast<UINT8>(Value >> 16);
}

//
// An FFS header of HeaderSize bytes at Header sums to zero, its State and
// file checksum left out, when its header checksum is right: this is that
// sum, 0 for a sound header.
//
inline UINT8
FfsHeaderSum (
  const UINT8  *Header,
  UINT64       HeaderSize
  )
{
  return static_cast<UINT8>(
           Sum8 (Header, HeaderSize)
           - Header[OFFSET_OF (EFI_FFS_FILE_HEADER, State)]
           - Header[OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.File)]
           );
}

//
// The file checksum an FFS file whose attributes ask for one must carry:
// its data, after the header, then sum to zero.
//
inline UINT8
FfsDataChecksum (
  const UINT8  *Header,
  UINT64       HeaderSize,
  UINT64       FileSize
  )
{
  return static_cast<UINT8>(0x100 - Sum8 (Header + HeaderSize, FileSize - HeaderSize));
}

//
// Make the header checksum of the FFS header at Header right for the rest
// of its bytes.
//
inline void
SetFfsHeaderChecksum (
  UINT8   *Header,
  UINT64  HeaderSize
  )
{
  Header[OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.Header)] = 0;
  Header[OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.Header)] = static_cast<UINT8>(0x100 - FfsHeaderSum (Header, HeaderSize));
}

#endif
