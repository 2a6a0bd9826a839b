/** @file
  A fake UEFI/PI firmware for the host tests, the fuzzers and the tools: one
  object owns a system table with boot services, runtime services and a DXE
  services table, and points the driver's gST, gBS, gRT, gDS and
  gImageHandle at it while it lives.

  It keeps the contracts the driver relies on: pool accounting, a handle
  database in installation order, TPL tracking, size-honouring variables, a
  graphics output protocol, and firmware volumes parsed from FV images as
  EDK II's GenFv, GenFfs and GenSec write them (FvWriter.h), exposed and
  read with the copies, handles and bookkeeping the DXE core of EDK II
  2022.11 makes and keeps. Services it does not fake stay null, so a stray
  call crashes at once. A caller that breaks a contract is reported to the
  contract handler below.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FAKE_FIRMWARE_H_
#define FAKE_FIRMWARE_H_

#include "OemBadgingDxe.h"

extern "C" {
#include <Guid/DxeServices.h>
}
#include "HostAutoGen.h"

extern "C" {
#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolumeBlock.h>
}

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

//
// A broken firmware contract (a FreePool of a buffer the caller does not
// hold, a RestoreTPL above the current level, a pool type the driver must
// not use) goes to one handler, with the fake's file and line. The default
// prints the report and aborts; GoogleTest binaries install one that fails
// the running test (FakeContractGTest.cpp), the fuzz harness one that
// traps, the tools one that prints and remembers.
//
typedef void (*FAKE_CONTRACT_HANDLER)(
  const char         *File,
  int                Line,
  const std::string  &Report
  );

// Install Handler (null: the default); returns the one it replaces.
FAKE_CONTRACT_HANDLER
SetFakeContractHandler (
  FAKE_CONTRACT_HANDLER  Handler
  );

void
ReportBrokenContract (
  const char         *File,
  int                Line,
  const std::string  &Report
  );

// The report on stderr, as the default handler prints it before it aborts.
void
PrintBrokenContract (
  const char         *File,
  int                Line,
  const std::string  &Report
  );

#define FAKE_CONTRACT_BROKEN(Report)                                     \
  do {                                                                   \
    std::ostringstream  ContractReport_;                                 \
    ContractReport_ << Report;                                           \
    ReportBrokenContract (__FILE__, __LINE__, ContractReport_.str ());   \
  } while (0)

struct POOL_USAGE {
  size_t    Allocations;
  size_t    Bytes;
};

struct COPY_COUNTS {
  UINT64    Delivered;          ///< copied for the caller by ReadFile and ReadSection
  UINT64    ReadFromVolumes;    ///< read out of volume images into the core's caches
};

struct TPL_EVENT {
  bool       Raise;       ///< true for RaiseTPL, false for RestoreTPL
  EFI_TPL    Level;       ///< the level asked for
};

class FakeFirmware {
public:
  FakeFirmware ();
  ~FakeFirmware ();
  FakeFirmware (const FakeFirmware &)            = delete;
  FakeFirmware &operator= (const FakeFirmware &) = delete;

  //
  // Pool memory, split by who holds a buffer. The caller holds what it
  // allocated and what a service allocated for it (handle buffers, ReadFile
  // and ReadSection data): the Live* queries count those, and a FreePool of
  // a pointer that is not one of them is a broken contract.
  // The firmware holds what the DXE core keeps for itself (its copy of a
  // file read from a memory-mapped volume, section streams, each processed
  // volume's block device, device path and block cache) and the buffers a
  // caller handed to ProcessFirmwareVolume, which back the volume for the
  // rest of boot: KeptByFirmware counts those. What a GetImage call leaves
  // behind is what it adds to either.
  //
  size_t      LiveAllocationCount () const;
  size_t      LiveBytes () const;
  bool        IsLive (const void *Buffer) const;
  size_t      AllocationSize (const void *Buffer) const;     ///< 0 when not live
  POOL_USAGE  KeptByFirmware () const;
  // AllocatePool calls since construction, counting the pool the fake
  // allocates for the caller (handle buffers, ReadFile and ReadSection data)
  // as the DXE core does, and not the core's own.
  size_t      AllocatePoolCalls () const;
  // The Nth such call from now (1-based) fails with EFI_OUT_OF_RESOURCES;
  // 0 disarms.
  void        FailAllocationAt (size_t N);
  // Free a buffer the driver handed out (as its caller would).
  void        FreeCallerBuffer (void *Buffer);
  // Bytes copied since construction; every byte the core reads out of a
  // volume goes into one of its caches first.
  COPY_COUNTS CopyCounts () const;

  //
  // Handle database, in installation order.
  //
  EFI_HANDLE InstallProtocol (EFI_HANDLE Handle, const EFI_GUID &Protocol, void *Interface);
  std::vector<EFI_HANDLE> HandlesWith (const EFI_GUID &Protocol) const;
  void *ProtocolOn (EFI_HANDLE Handle, const EFI_GUID &Protocol) const;   ///< null when absent
  // The Nth LocateHandleBuffer call from now (1-based) fails with the status.
  void FailLocateHandleBufferAt (size_t N, EFI_STATUS Status);
  // The Nth InstallProtocolInterface call from now (1-based) fails with the status.
  void FailInstallProtocolAt (size_t N, EFI_STATUS Status);

  //
  // The driver's PCDs, as a platform's DSC would set them; each fake
  // firmware starts with the package's defaults (installed, placed as the
  // catalogue says).
  //
  void SetPlatformLogoPcds (bool Install, UINT8 Placement);

  //
  // Task priority level.
  //
  EFI_TPL                       Tpl () const;
  void                          SetTpl (EFI_TPL Level);  ///< the caller's level, history cleared
  const std::vector<TPL_EVENT> &TplHistory () const;

  //
  // Variables, keyed by name and vendor GUID.
  //
  void SetVariable (const char16_t *Name, const EFI_GUID &Vendor, const void *Data, size_t Size);
  void DeleteVariable (const char16_t *Name, const EFI_GUID &Vendor);

  //
  // Graphics output: one instance on a handle of its own, whose current mode
  // can be set; RemoveScreen uninstalls it.
  //
  void SetScreen (UINT32 Width, UINT32 Height);
  void RemoveScreen ();

  //
  // The console: until one of these, gST->ConsoleOutHandle is null. Either
  // makes it a new handle, installed after the display's, as ConSplitterDxe
  // does: SetConsoleScreen with a graphics output of its own in the given
  // mode (with several displays, the mode they share), SetTextConsole with
  // text output alone.
  //
  void SetConsoleScreen (UINT32 Width, UINT32 Height);
  void SetTextConsole ();

  //
  // Firmware volumes. AddFirmwareVolume copies an FV image into flash and
  // exposes it as the DXE core exposes the platform's volumes: a block
  // device (FVB) and a device path (a firmware-volume node with the volume's
  // name, or a memory-mapped node with its addresses) on a new handle, and
  // an FV2 instance on it when the contents are sound. A memory-mapped
  // volume is read in place, the core caching each file on its first read;
  // one that is not is read whole into the core's pool once. For an image
  // the core would not expose it returns null.
  //
  EFI_HANDLE AddFirmwareVolume (const std::vector<uint8_t> &Image, bool MemoryMapped = true);
  // Memory-mapped flash that no volume exposes, as a region of the
  // platform's flash device: the copy's address. Added before any call, so
  // that the copy stays where it is.
  const UINT8 *AddFlashRegion (const std::vector<uint8_t> &Image);
  size_t     ProcessFirmwareVolumeCalls () const;
  // Make every later ProcessFirmwareVolume answer Status (EFI_SUCCESS restores).
  void       FailProcessFirmwareVolume (EFI_STATUS Status);
  // Drop the DXE services table from the configuration table.
  void       RemoveDxeServices ();

  EFI_SYSTEM_TABLE *SystemTable ();
  EFI_HANDLE        ImageHandle () const;

  struct STATE;

private:
  std::unique_ptr<STATE>  mState;
};

#endif
