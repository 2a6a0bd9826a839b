/** @file
  The fit composed from the per-pixel stages; see StagedFit.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "StagedFit.h"

extern "C" {
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/LogoBitmapLib.h>
}

#include <cstdlib>
#include <cstring>

namespace staged {
namespace {
EFI_STATUS
EFIAPI
HeapAllocatePool (
  IN  EFI_MEMORY_TYPE  PoolType,
  IN  UINTN            Size,
  OUT VOID             **Buffer
  )
{
  *Buffer = std::malloc (Size == 0 ? 1 : Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
HeapFreePool (
  IN VOID  *Buffer
  )
{
  std::free (Buffer);
  return EFI_SUCCESS;
}

//
// gBS, for the span of one fit, is a table whose pool is the heap: the
// stages call nothing else.
//
class HEAP_POOL {
public:
  HEAP_POOL (
    )
    : Saved (gBS)
  {
    std::memset (&Services, 0, sizeof (Services));
    Services.AllocatePool = HeapAllocatePool;
    Services.FreePool     = HeapFreePool;
    gBS                   = &Services;
  }

  ~HEAP_POOL (
    )
  {
    gBS = Saved;
  }

private:
  EFI_BOOT_SERVICES    Services;
  EFI_BOOT_SERVICES    *Saved;
};

BMP_IMAGE_HEADER
HeaderOf (
  const UINT8  *Image
  )
{
  BMP_IMAGE_HEADER  Header;

  std::memcpy (&Header, Image, sizeof (Header));
  return Header;
}
}

std::vector<uint8_t>
Fit (
  std::vector<uint8_t>  &Original,
  uint64_t              DestinationWidth,
  uint64_t              DestinationHeight
  )
{
  HEAP_POOL             Pool;
  UINT8                 *Expanded = nullptr;
  UINT8                 *Source   = Original.data ();
  BMP_IMAGE_HEADER      Header    = HeaderOf (Source);
  std::vector<uint8_t>  Destination;

  //
  // An 8-bit source is replaced by its 24-bit expansion for the rest of the
  // fit.
  //
  if (Header.BitPerPixel == 8) {
    Expanded = ConvertBmp8To24 (Source);
    if (Expanded == nullptr) {
      return Destination;
    }

    Source = Expanded;
    Header = HeaderOf (Source);
  }

  if (Header.ImageSize == 0) {
    Header.ImageSize = Header.Size - Header.ImageOffset;
    std::memcpy (Source, &Header, sizeof (Header));
  }

  const uint64_t    BitCount     = Header.BitPerPixel;
  const uint64_t    SourceWidth  = Header.PixelWidth;
  const uint64_t    SourceHeight = Header.PixelHeight;
  const uint64_t    PixelOffset  = Header.ImageOffset;
  const uint64_t    HeaderLength = Header.Size - Header.ImageSize;
  const uint64_t    NewPixelSize = BmpRowStride (DestinationWidth, BitCount) * DestinationHeight;
  const uint64_t    NewFileSize  = NewPixelSize + HeaderLength;
  const UINTN       Kernel       = FitKernelIndex (SourceWidth, DestinationWidth);
  BMP_IMAGE_HEADER  Fitted       = Header;

  Destination.assign (NewFileSize, 0);
  std::memcpy (Destination.data (), Source, HeaderLength);
  Fitted.HeaderSize  = BMP_INFO_HEADER_SIZE;     // a plain header goes out, whatever came in
  Fitted.PixelWidth  = static_cast<UINT32>(DestinationWidth);
  Fitted.PixelHeight = static_cast<UINT32>(DestinationHeight);
  Fitted.ImageSize   = static_cast<UINT32>(NewPixelSize);
  Fitted.Size        = static_cast<UINT32>(NewFileSize);
  std::memcpy (Destination.data (), &Fitted, sizeof (Fitted));

  if ((SourceWidth == DestinationWidth) && (SourceHeight == DestinationHeight)) {
    //
    // A copy of the source's first bytes, its header too, with the sizes
    // mended so that they claim only what is delivered.
    //
    std::memcpy (Destination.data (), Source, NewFileSize);
    Fitted = HeaderOf (Destination.data ());
    Fitted.HeaderSize = BMP_INFO_HEADER_SIZE;
    Fitted.Size       = static_cast<UINT32>(NewFileSize);
    Fitted.ImageSize  = static_cast<UINT32>(NewPixelSize);
    std::memcpy (Destination.data (), &Fitted, sizeof (Fitted));
  } else if (SmoothBmp (Source, Kernel) == EFI_SUCCESS) {
    ResizeBmpBilinear (
      Source + PixelOffset,
      Destination.data () + PixelOffset,
      SourceWidth,
      SourceHeight,
      DestinationWidth,
      DestinationHeight,
      BitCount
      );
  } else {
    Destination.clear ();
  }

  if (Expanded != nullptr) {
    FreePool (Expanded);
  }

  return Destination;
}
}
