/** @file
  The benchmarks' scenarios, logos and pool; see BenchScenarios.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"
#include "BenchScenarios.h"
#include "BmpBuilder.h"

#include <cstdlib>
#include <random>

namespace bench {
namespace {
EFI_BOOT_SERVICES  mBootServices;
size_t             mLive;
// Counts the sizes asked for, without the 16 bytes in front of each block.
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
  // 16 bytes, more than the size needs, keep the alignment malloc gave.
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
  // Buffer must come from BenchAllocatePool: the size is read from the bytes before it, even for
  // null.
  size_t  *Block = reinterpret_cast<size_t *>(static_cast<uint8_t *>(Buffer) - 16);

  mLive -= Block[0];
  std::free (Block);
  return EFI_SUCCESS;
}
}

size_t
PixelArraySize (
  uint32_t  Width,
  uint32_t  Height
  )
{
  return bmp::Stride (Width, 24) * Height;
}

std::vector<uint8_t>
ScenarioLogo (
  const SCENARIO  &Scenario
  )
{
  // The seed depends on the dimensions alone, so S6 and S7, which differ only in target, get the
  // same logo.
  std::mt19937           Random (Scenario.Width * 7919u + Scenario.Height);
  std::vector<uint32_t>  Palette (Scenario.BitCount == 8 ? Scenario.PaletteEntries : 0);
  std::vector<uint32_t>  Pixels (static_cast<size_t>(Scenario.Width) * Scenario.Height);

  for (uint32_t &Entry : Palette) {
    Entry = static_cast<uint32_t>(Random ());
  }

  for (uint32_t &Pixel : Pixels) {
    Pixel = static_cast<uint32_t>(Random ());
    // With 240 entries a draw of 1000 becomes index 40; 24-bit pixels drop the top byte.
    Pixel = Scenario.BitCount == 8 ? Pixel % Scenario.PaletteEntries : Pixel & 0xFFFFFF;
  }

  return bmp::Make (Scenario.Width, Scenario.Height, Scenario.BitCount, Pixels, Palette);
}

void
InstallBenchFirmware (
  )
{
  mBootServices.AllocatePool = BenchAllocatePool;
  mBootServices.FreePool     = BenchFreePool;
  // The table's other services stay null, so code run on it may call only these two.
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
  // Starts from what is still held, not zero, so that outstanding blocks stay counted.
  mPeak = mLive;
}
}
