/** @file
  The benchmarks' scenarios, logos and pool; see BenchScenarios.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"
#include "BenchScenarios.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace bench {
namespace {
EFI_BOOT_SERVICES  mBootServices;
size_t             mLive;
size_t             mPeak;

//
// Each block carries its size in front, so that FreePool can count it.
//
EFI_STATUS
EFIAPI
BenchAllocatePool (
  IN  EFI_MEMORY_TYPE  PoolType,
  IN  UINTN            Size,
  OUT VOID             **Buffer
  )
{
  size_t  *Block = static_cast<size_t *>(std::malloc (Size + 16));

  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  Block[0] = Size;
  mLive   += Size;
  mPeak    = mLive > mPeak ? mLive : mPeak;
  *Buffer  = reinterpret_cast<uint8_t *>(Block) + 16;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
BenchFreePool (
  IN VOID  *Buffer
  )
{
  size_t  *Block = reinterpret_cast<size_t *>(static_cast<uint8_t *>(Buffer) - 16);

  mLive -= Block[0];
  std::free (Block);
  return EFI_SUCCESS;
}

void
Put (
  std::vector<uint8_t>  &Image,
  size_t                Offset,
  uint32_t              Value,
  size_t                Size
  )
{
  std::memcpy (Image.data () + Offset, &Value, Size);
}
}

size_t
PixelArraySize (
  uint32_t  Width,
  uint32_t  Height
  )
{
  return (static_cast<size_t>(Width) * 3 + 3) / 4 * 4 * Height;
}

std::vector<uint8_t>
ScenarioLogo (
  const SCENARIO  &Scenario
  )
{
  const size_t          Stride   = (static_cast<size_t>(Scenario.Width) * Scenario.BitCount / 8 + 3) / 4 * 4;
  const size_t          Palette  = Scenario.BitCount == 8 ? Scenario.PaletteEntries * 4 : 0;
  const size_t          Offset   = 54 + Palette;
  const size_t          FileSize = Offset + Stride * Scenario.Height;
  std::vector<uint8_t>  Image (FileSize, 0);
  std::mt19937          Random (Scenario.Width * 7919u + Scenario.Height);

  Image[0] = 'B';
  Image[1] = 'M';
  Put (Image, 2, static_cast<uint32_t>(FileSize), 4);
  Put (Image, 10, static_cast<uint32_t>(Offset), 4);
  Put (Image, 14, 40, 4);
  Put (Image, 18, Scenario.Width, 4);
  Put (Image, 22, Scenario.Height, 4);
  Put (Image, 26, 1, 2);
  Put (Image, 28, Scenario.BitCount, 2);
  Put (Image, 34, static_cast<uint32_t>(Stride * Scenario.Height), 4);
  for (size_t Byte = 54; Byte < FileSize; Byte++) {
    Image[Byte] = static_cast<uint8_t>(Random ());
    if ((Byte >= Offset) && (Scenario.BitCount == 8)) {
      Image[Byte] = static_cast<uint8_t>(Image[Byte] % Scenario.PaletteEntries);
    }
  }

  return Image;
}

void
InstallBenchFirmware (
  )
{
  mBootServices.AllocatePool = BenchAllocatePool;
  mBootServices.FreePool     = BenchFreePool;
  gBS                        = &mBootServices;
}

size_t
PeakPoolBytes (
  )
{
  return mPeak;
}

void
ResetPoolPeak (
  )
{
  mPeak = mLive;
}
}
