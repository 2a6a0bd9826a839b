/** @file
  Fuzz target: arbitrary bytes as the logo store, through GetImage in the
  fake firmware: as the whole logo volume image that the logo volume file
  carries (the inner FV the driver checks and hands to ProcessFirmwareVolume),
  as the section data of the logo's file inside a well-formed inner volume,
  or as the memory-mapped flash volume that carries the logo volume file
  (the outer FV the driver walks in place). An outer volume the DXE core
  could not boot with (the fake firmware refuses it) tests nothing.

  Input: a 2-byte header, then the payload.

    0  bit 0 payload is the logo file's sections (else the inner volume
       image), bit 1 caller at TPL_CALLBACK, bit 2 named inner volume (for
       sections), bit 3 repair the volume's checksums (for a volume image),
       bit 4 enumerate twice, bit 5 payload is the outer volume (bit 0 clear),
       bit 6 the outer volume is not memory-mapped (the writer's outer
       volume only: the store reads it with ReadFile, as the core reads
       from its own copy)
    1  from 0x80 on: fail allocation (byte & 0x1F) + 1 of the first call

  The platform is fixed: a 160x90 screen and no BrandNum, so the logo read
  is catalogue entry 1's and it is fitted to 64x36.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzHarness.h"
#include "FvWriter.h"

extern "C" int
LLVMFuzzerTestOneInput (
  const uint8_t  *Data,
  size_t         Size
  )
{
  INPUT_READER          Input (Data, Size);
  FUZZ_PLATFORM         Platform;
  uint8_t               Flags;
  uint8_t               Failure;
  FUZZ_FAULTS           Faults;
  std::vector<uint8_t>  Inner;
  std::vector<uint8_t>  Outer;
  FV_OPTIONS            Options;

  Flags   = Input.Byte ();
  Failure = Input.Byte ();
  Faults.FailAllocationAt = Failure >= 0x80 ? (Failure & 0x1F) + 1u : 0;
  Faults.FailLocateAt     = 0;
  Faults.LocateStatus     = EFI_SUCCESS;

  if ((Flags & 0x01) != 0) {
    Options.NameGuid = (Flags & 0x04) != 0;
    Inner            = WriteFirmwareVolumeOfFiles ({ WriteFfsFile (mLogoTable[1].FileName, EFI_FV_FILETYPE_FREEFORM, Input.Rest ()) }, Options);
  } else {
    Inner = Input.Rest ();
    if ((Flags & 0x08) != 0) {
      RepairVolumeChecksums (Inner);
    }
  }

  if ((Flags & 0x21) == 0x20) {
    Outer.swap (Inner);
  } else {
    Outer = BuildOuterVolume (Inner);
  }

  Platform.Screen       = true;
  Platform.ScreenWidth  = 160;
  Platform.ScreenHeight = 90;
  Platform.BrandStore   = BRAND_ABSENT;
  Platform.Brand        = 0;
  Platform.CallerTpl    = (Flags & 0x02) != 0 ? TPL_CALLBACK : TPL_APPLICATION;
  Platform.Instance     = 0;
  Platform.Twice        = (Flags & 0x10) != 0;
  Platform.Logo         = nullptr;
  Platform.NoDxeServices = false;
  Platform.ProcessStatus = EFI_SUCCESS;
  Platform.AddVolumes   = [&Outer, Flags](FakeFirmware &Firmware) {
                            if ((Flags & 0x21) == 0x20) {
                              Firmware.AddFirmwareVolume (Outer);
                            } else {
                              FUZZ_CHECK (Firmware.AddFirmwareVolume (Outer, (Flags & 0x40) == 0) != nullptr);
                            }
                          };

  FuzzGetImageWithFaults (Platform, Faults);
  return 0;
}
