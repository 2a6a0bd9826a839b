/** @file
  What both fuzz targets share: one GetImage run in a fresh fake firmware,
  the checks every run must pass, and the input reader.

  A check that fails, and any contract the fake firmware reports broken (a
  double free, a RestoreTPL above the current level, a pool type other than
  boot-services data), traps at once, so that libFuzzer, or the replay
  runner of a plain build, reports the input.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FUZZ_HARNESS_H_
#define FUZZ_HARNESS_H_

#include "FakeFirmware.h"
#include "FvWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

[[noreturn]] void
FuzzCheckFailed (
  const char  *What,
  const char  *File,
  int         Line
  );

#define FUZZ_CHECK(Condition)                          \
  do {                                                 \
    if (!(Condition)) {                                \
      FuzzCheckFailed (#Condition, __FILE__, __LINE__); \
    }                                                  \
  } while (0)

/**
  libFuzzer's (and the replay runner's) hook before the first input, shared
  by the targets: the fake firmware's broken-contract reports trap.
**/
extern "C" int
LLVMFuzzerInitialize (
  int   *Argc,
  char  ***Argv
  );

//
// Bytes taken from the front of an input; past its end every read is 0.
//
class INPUT_READER {
public:
  INPUT_READER (
    const uint8_t  *Data,
    size_t         Size
    ) : mData (Data), mSize (Size), mOffset (0)
  {
  }

  uint8_t
  Byte (
    )
  {
    return mOffset < mSize ? mData[mOffset++] : 0;
  }

  uint16_t
  Word (
    )
  {
    uint16_t  Low;

    Low = Byte ();
    return static_cast<uint16_t>(Low | (Byte () << 8));
  }

  std::vector<uint8_t>
  Rest (
    )
  {
    std::vector<uint8_t>  Bytes;

    if (mOffset < mSize) {
      Bytes.assign (mData + mOffset, mData + mSize);
    }

    mOffset = mSize;
    return Bytes;
  }

private:
  const uint8_t  *mData;
  size_t         mSize;
  size_t         mOffset;
};

//
// How the "BrandNum" variable is stored.
//
enum BRAND_STORE {
  BRAND_ABSENT,
  BRAND_ONE_BYTE,
  BRAND_TWO_BYTES,     ///< too long: read as absent
  BRAND_EMPTY,
};

struct FUZZ_PLATFORM {
  bool           Screen;         ///< a graphics output protocol at all
  UINT32         ScreenWidth;
  UINT32         ScreenHeight;
  BRAND_STORE    BrandStore;
  uint8_t        Brand;
  EFI_TPL        CallerTpl;      ///< the level GetImage is called at
  UINT32         Instance;       ///< *Instance on the first call
  bool           Twice;          ///< a second enumeration from 0 in the same firmware
  bool           NoDxeServices;  ///< no DXE services table in the configuration table
  bool           PlatformLogo = false;   ///< call EDKII_PLATFORM_LOGO_PROTOCOL's GetImage instead
  bool           Windows      = false;   ///< the platform-logo protocol places the logo as Windows does
  //
  // The BMP the store holds for the chosen entry, when the target knows it:
  // a delivered image must then be its fit by the library's per-pixel stages.
  //
  const std::vector<uint8_t>    *Logo;
  EFI_STATUS     ProcessStatus;  ///< what every ProcessFirmwareVolume answers; EFI_SUCCESS: it works
  //
  // Installs the platform's flash volumes once the screen and the brand are
  // set (the catalogue entry they choose may name the logo file).
  //
  std::function<void (FakeFirmware &)>    AddVolumes;
};

//
// Faults the first GetImage call meets, and no later one.
//
struct FUZZ_FAULTS {
  size_t        FailAllocationAt;   ///< this AllocatePool call of the call fails (0: none)
  size_t        FailLocateAt;       ///< this LocateHandleBuffer call of the call fails (0: none)
  EFI_STATUS    LocateStatus;       ///< with this status
};

struct FUZZ_OUTCOME {
  EFI_STATUS              Status;
  std::vector<uint8_t>    Delivered;     ///< the delivered buffer (BMP or blt), on success
};

/**
  Run GetImage on a fresh fake firmware for the platform, the first call
  meeting Faults (none when null), and check the run:

  - the status is EFI_SUCCESS or EFI_NOT_FOUND; a refusal leaves *Instance and
    every output as they were, and an *Instance of 16 or more allocates
    nothing;
  - a delivered image is a live pool buffer of the reported size, at least a
    page, with format BMP, centred, at 0, 0 and *Instance 16, and holds a
    24-bit uncompressed BMP of four tenths of the measured screen whose
    pixel array lies inside the buffer; when the platform names its logo,
    the buffer holds exactly the per-pixel stages' fit of it, zeros after;
  - through the platform-logo protocol, instance 0 is the only one: its blt
    is a live pool buffer of the fitted size, placed centred (or as Windows
    places it), and, when the platform names its logo, holds the staged
    fit's pixels; a refusal leaves every output alone;
  - once the delivered image is freed, the caller holds no pool (what the
    firmware keeps, the exposed volume and its caches, is the firmware's),
    and the TPL is the caller's again.

  With Twice, a second enumeration in the same firmware, which meets no
  fault, must deliver what Clean did (the first call's own outcome when
  Clean is null); after an unfaulted first call it must leave the firmware
  keeping no more than before and add no FV2 handle.

  @return The first call's outcome.
**/
FUZZ_OUTCOME
FuzzGetImage (
  const FUZZ_PLATFORM  &Platform,
  const FUZZ_FAULTS    *Faults,
  const FUZZ_OUTCOME   *Clean
  );

/**
  Run the platform without faults and, when Faults names one, again with
  them: a faulted run must deliver what the clean one did, or be refused.
**/
void
FuzzGetImageWithFaults (
  const FUZZ_PLATFORM  &Platform,
  const FUZZ_FAULTS    &Faults
  );

#endif
