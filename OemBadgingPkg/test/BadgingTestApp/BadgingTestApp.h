/** @file
  Firmware test of the badging driver: declarations shared by the application
  and its scenario table.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BADGING_TEST_APP_H_
#define BADGING_TEST_APP_H_

extern "C" {
#include <PiDxe.h>
#include <IndustryStandard/Bmp.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/OemBadging.h>
#include <Guid/OemBadgingGuids.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/BmpSupportLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>
#include <Library/TimerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

///
/// How a scenario leaves the "BrandNum" variable before GetImage.
///
typedef enum {
  BrandAbsent,          ///< deleted
  BrandNonVolatile,     ///< one byte, BS | NV
  BrandVolatile         ///< one byte, BS | RT
} BRAND_STORAGE;

typedef struct {
  UINT32           Width;     ///< graphics mode to set
  UINT32           Height;
  BRAND_STORAGE    Storage;
  UINT8            Brand;     ///< the byte stored, unless Storage is BrandAbsent
} SCENARIO;

extern CONST SCENARIO  mScenarios[];
extern CONST UINTN     mScenarioCount;

/**
  Write one line of the report, its newline included, where the host reads
  it: QEMU's debug console on x86, the serial port on ARM.

  @param[in] Line    The characters.
  @param[in] Length  Their number.
**/
VOID
WriteReportLine (
  IN CONST CHAR8  *Line,
  IN UINTN        Length
  );

/**
  Learn the performance counter's range, before any reading of it.
**/
VOID
StartCounter (
  VOID
  );

/**
  The performance-counter ticks since an earlier GetPerformanceCounter (),
  across one wrap of the counter (OVMF's ACPI timer has 24 bits).

  @param[in] Start  The earlier reading.

  @return  The ticks elapsed.
**/
UINT64
CounterTicksSince (
  IN UINT64  Start
  );

///
/// The cost probe's counters since it started; what a stretch of code cost
/// is the difference of two readings.
///
typedef struct {
  UINT64    BytesRead;           ///< copied out by FV2 ReadFile and ReadSection
  UINT64    Reads;               ///< FV2 ReadFile and ReadSection calls
  UINT64    ReadTicks;           ///< performance-counter ticks spent inside them
  UINT64    VolumesProcessed;    ///< ProcessFirmwareVolume calls
  UINT64    BytesProcessed;      ///< the sizes they were given
  UINT64    ProcessTicks;        ///< performance-counter ticks spent inside them
  UINT64    MemoryTicks;         ///< inside AllocatePool, FreePool, AllocatePages, FreePages
  UINT64    VariableTicks;       ///< inside GetVariable
} COST_COUNTERS;

///
/// The state of the machine the probe sees at one moment.
///
typedef struct {
  BOOLEAN          MapValid;      ///< FALSE when the memory map did not fit its buffer
  UINT64           FreePages;     ///< EfiConventionalMemory pages
  UINTN            Fv2Handles;    ///< handles with EFI_FIRMWARE_VOLUME2_PROTOCOL
  COST_COUNTERS    Counters;
} COST_SNAPSHOT;

/**
  Allocate the probe's memory-map buffer and wrap the FV2 instances,
  ProcessFirmwareVolume, the memory services and GetVariable with counters;
  before any snapshot.

  @retval EFI_SUCCESS  The probe is ready.
  @return              The status of AllocatePages, CreateEvent or
                       RegisterProtocolNotify.
**/
EFI_STATUS
StartCostProbe (
  VOID
  );

/**
  Take the memory map, the FV2 handle count and the counters without
  allocating anything; wraps FV2 instances that appeared since the last
  snapshot.

  @param[out] Snapshot  Receives them.
**/
VOID
TakeCostSnapshot (
  OUT COST_SNAPSHOT  *Snapshot
  );

/**
  Read the counters alone, at the cost of a copy.

  @param[out] Counters  Receives them.
**/
VOID
ReadCostCounters (
  OUT COST_COUNTERS  *Counters
  );

#endif
