/** @file
  What one GetImage call costs the rest of the boot, seen from outside the
  driver.

  - Memory: the EfiConventionalMemory pages of the system memory map. The
    DXE core takes pool from whole 4 KiB pages and returns a page once every
    entry in it is free, so a call that keeps anything of a page or more
    shows here. It cannot see an entry kept inside a pool page that was
    already in use (a few hundred bytes vanish until the page fills), nor
    pool that was freed onto the DXE core's free lists and stays there. The
    map buffer is allocated once at start, so taking a snapshot allocates
    nothing.
  - Handles: the number of handles with EFI_FIRMWARE_VOLUME2_PROTOCOL, found
    into a fixed buffer.
  - Reads: every FV2 instance's ReadFile and ReadSection are replaced by
    counting wrappers (a new instance as soon as it is installed, from a
    protocol notification), which add up the bytes the DXE core copies out
    to its callers and the performance-counter ticks spent inside the DXE
    core's reads; copies the DXE core makes for itself (its cache of a file,
    decompression) are not counted as bytes read. ProcessFirmwareVolume in
    the DXE services table is wrapped the same way, counting the volumes
    handed to the DXE core and the ticks spent exposing them.
  - Services: the boot services' AllocatePool, FreePool, AllocatePages and
    FreePages and the runtime services' GetVariable are wrapped to count the
    ticks spent inside them: what the driver's own calls cost (the DXE
    core's reads allocate inside the core, without these tables; a wrapped
    service called from inside another counts in the outer one). On OVMF
    they include filling each buffer handed out or taken back, a byte at a
    time (the clear-memory bit of its PcdDebugPropertyMask).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BadgingTestApp.h"

namespace {
//
// A DXE memory map holds a few hundred descriptors; the buffer leaves room
// for the map to grow while the test runs.
//
constexpr UINTN  MEMORY_MAP_PAGES = 32;
constexpr UINTN  MAX_FV2_HANDLES  = 512;

typedef struct {
  CONST EFI_FIRMWARE_VOLUME2_PROTOCOL    *Fv;
  EFI_FV_READ_FILE                       ReadFile;
  EFI_FV_READ_SECTION                    ReadSection;
} WRAPPED_VOLUME;

EFI_MEMORY_DESCRIPTOR        *mMemoryMap;
EFI_HANDLE                   mFv2Handles[MAX_FV2_HANDLES];
WRAPPED_VOLUME               mWrapped[MAX_FV2_HANDLES];
UINTN                        mWrappedCount;
EFI_PROCESS_FIRMWARE_VOLUME  mProcessFirmwareVolume;
EFI_ALLOCATE_POOL            mAllocatePool;
EFI_FREE_POOL                mFreePool;
EFI_ALLOCATE_PAGES           mAllocatePages;
EFI_FREE_PAGES               mFreePages;
EFI_GET_VARIABLE             mGetVariable;
COST_COUNTERS                mCounters;

UINTN                        mServiceDepth;

/**
  Start timing a wrapped service; a service called from inside another one
  counts only in the outer one.
**/
UINT64
EnterService (
  VOID
  )
{
  return (mServiceDepth++ == 0) ? GetPerformanceCounter () : 0;
}

VOID
LeaveService (
  IN     UINT64  Start,
  IN OUT UINT64  *Ticks
  )
{
  if (--mServiceDepth == 0) {
    *Ticks += CounterTicksSince (Start);
  }
}

CONST WRAPPED_VOLUME *
FindWrapped (
  IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv
  )
{
  UINTN  Index;

  for (Index = 0; Index < mWrappedCount; Index++) {
    if (mWrapped[Index].Fv == Fv) {
      return &mWrapped[Index];
    }
  }

  return nullptr;
}

/**
  Find the wrapped instance's own functions and start timing its read.
**/
CONST WRAPPED_VOLUME *
BeginRead (
  IN  CONST EFI_FIRMWARE_VOLUME2_PROTOCOL  *This,
  IN  VOID                                 **Buffer,
  IN  CONST UINTN                          *BufferSize,
  OUT UINTN                                *SizeGiven,
  OUT UINT64                               *Start
  )
{
  *SizeGiven = ((Buffer != nullptr) && (*Buffer != nullptr)) ? *BufferSize : 0;
  *Start     = EnterService ();
  return FindWrapped (This);
}

/**
  Stop timing a read and add what it copied out: the whole result, or on
  EFI_WARN_BUFFER_TOO_SMALL the caller's buffer, which the DXE core filled.
  Without a buffer ReadFile only reports the file's size.
**/
VOID
EndRead (
  IN EFI_STATUS   Status,
  IN VOID         **Buffer,
  IN UINTN        SizeGiven,
  IN CONST UINTN  *BufferSize,
  IN UINT64       Start
  )
{
  LeaveService (Start, &mCounters.ReadTicks);
  if (Buffer == nullptr) {
    return;
  }

  mCounters.Reads++;
  if (Status == EFI_SUCCESS) {
    mCounters.BytesRead += *BufferSize;
  } else if (Status == EFI_WARN_BUFFER_TOO_SMALL) {
    mCounters.BytesRead += SizeGiven;
  }
}

EFI_STATUS
EFIAPI
CountingReadFile (
  IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL  *This,
  IN CONST EFI_GUID                       *NameGuid,
  IN OUT VOID                             **Buffer,
  IN OUT UINTN                            *BufferSize,
  OUT EFI_FV_FILETYPE                     *FoundType,
  OUT EFI_FV_FILE_ATTRIBUTES              *FileAttributes,
  OUT UINT32                              *AuthenticationStatus
  )
{
  CONST WRAPPED_VOLUME  *Wrapped;
  EFI_STATUS            Status;
  UINTN                 SizeGiven;
  UINT64                Start;

  Wrapped = BeginRead (This, Buffer, BufferSize, &SizeGiven, &Start);
  Status  = (Wrapped == nullptr) ? EFI_DEVICE_ERROR :
            Wrapped->ReadFile (This, NameGuid, Buffer, BufferSize, FoundType, FileAttributes, AuthenticationStatus);
  EndRead (Status, Buffer, SizeGiven, BufferSize, Start);
  return Status;
}

EFI_STATUS
EFIAPI
CountingReadSection (
  IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL  *This,
  IN CONST EFI_GUID                       *NameGuid,
  IN EFI_SECTION_TYPE                     SectionType,
  IN UINTN                                SectionInstance,
  IN OUT VOID                             **Buffer,
  IN OUT UINTN                            *BufferSize,
  OUT UINT32                              *AuthenticationStatus
  )
{
  CONST WRAPPED_VOLUME  *Wrapped;
  EFI_STATUS            Status;
  UINTN                 SizeGiven;
  UINT64                Start;

  Wrapped = BeginRead (This, Buffer, BufferSize, &SizeGiven, &Start);
  Status  = (Wrapped == nullptr) ? EFI_DEVICE_ERROR :
            Wrapped->ReadSection (This, NameGuid, SectionType, SectionInstance, Buffer, BufferSize, AuthenticationStatus);
  EndRead (Status, Buffer, SizeGiven, BufferSize, Start);
  return Status;
}

EFI_STATUS
EFIAPI
CountingProcessFirmwareVolume (
  IN CONST VOID   *FirmwareVolumeHeader,
  IN UINTN        Size,
  OUT EFI_HANDLE  *FirmwareVolumeHandle
  )
{
  EFI_STATUS  Status;
  UINT64      Start;

  mCounters.VolumesProcessed++;
  mCounters.BytesProcessed += Size;
  Start                     = EnterService ();
  Status                    = mProcessFirmwareVolume (FirmwareVolumeHeader, Size, FirmwareVolumeHandle);
  LeaveService (Start, &mCounters.ProcessTicks);
  return Status;
}

EFI_STATUS
EFIAPI
CountingAllocatePool (
  IN  EFI_MEMORY_TYPE  PoolType,
  IN  UINTN            Size,
  OUT VOID             **Buffer
  )
{
  EFI_STATUS  Status;
  UINT64      Start;

  Start  = EnterService ();
  Status = mAllocatePool (PoolType, Size, Buffer);
  LeaveService (Start, &mCounters.MemoryTicks);
  return Status;
}

EFI_STATUS
EFIAPI
CountingFreePool (
  IN VOID  *Buffer
  )
{
  EFI_STATUS  Status;
  UINT64      Start;

  Start  = EnterService ();
  Status = mFreePool (Buffer);
  LeaveService (Start, &mCounters.MemoryTicks);
  return Status;
}

EFI_STATUS
EFIAPI
CountingAllocatePages (
  IN     EFI_ALLOCATE_TYPE     Type,
  IN     EFI_MEMORY_TYPE       MemoryType,
  IN     UINTN                 Pages,
  IN OUT EFI_PHYSICAL_ADDRESS  *Memory
  )
{
  EFI_STATUS  Status;
  UINT64      Start;

  Start  = EnterService ();
  Status = mAllocatePages (Type, MemoryType, Pages, Memory);
  LeaveService (Start, &mCounters.MemoryTicks);
  return Status;
}

EFI_STATUS
EFIAPI
CountingFreePages (
  IN EFI_PHYSICAL_ADDRESS  Memory,
  IN UINTN                 Pages
  )
{
  EFI_STATUS  Status;
  UINT64      Start;

  Start  = EnterService ();
  Status = mFreePages (Memory, Pages);
  LeaveService (Start, &mCounters.MemoryTicks);
  return Status;
}

EFI_STATUS
EFIAPI
CountingGetVariable (
  IN     CHAR16    *VariableName,
  IN     EFI_GUID  *VendorGuid,
  OUT    UINT32    *Attributes OPTIONAL,
  IN OUT UINTN     *DataSize,
  OUT    VOID      *Data OPTIONAL
  )
{
  EFI_STATUS  Status;
  UINT64      Start;

  Start  = EnterService ();
  Status = mGetVariable (VariableName, VendorGuid, Attributes, DataSize, Data);
  LeaveService (Start, &mCounters.VariableTicks);
  return Status;
}

/**
  Find the FV2 handles into the fixed buffer, wrap the instances not yet
  wrapped, and return how many handles there are.
**/
UINTN
WrapVolumes (
  VOID
  )
{
  EFI_STATUS                     Status;
  UINTN                          Size;
  UINTN                          Count;
  UINTN                          Index;
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;

  Size   = sizeof (mFv2Handles);
  Status = gBS->LocateHandle (ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Size, mFv2Handles);
  if (EFI_ERROR (Status) && (Status != EFI_BUFFER_TOO_SMALL)) {
    return 0;
  }

  Count = Size / sizeof (EFI_HANDLE);
  for (Index = 0; (Index < Count) && (Index < MAX_FV2_HANDLES); Index++) {
    Status = gBS->HandleProtocol (mFv2Handles[Index], &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv));
    if (EFI_ERROR (Status) || (FindWrapped (Fv) != nullptr) || (mWrappedCount == MAX_FV2_HANDLES)) {
      continue;
    }

    mWrapped[mWrappedCount].Fv          = Fv;
    mWrapped[mWrappedCount].ReadFile    = Fv->ReadFile;
    mWrapped[mWrappedCount].ReadSection = Fv->ReadSection;
    mWrappedCount++;
    Fv->ReadFile    = CountingReadFile;
    Fv->ReadSection = CountingReadSection;
  }

  return Count;
}

VOID
UpdateTableCrc (
  IN OUT EFI_TABLE_HEADER  *Header
  )
{
  Header->CRC32 = 0;
  gBS->CalculateCrc32 (Header, Header->HeaderSize, &Header->CRC32);
}

VOID
EFIAPI
WrapNewVolumes (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  WrapVolumes ();
}
}

EFI_STATUS
StartCostProbe (
  VOID
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   Event;
  VOID        *Registration;

  Status = gBS->AllocatePages (
                  AllocateAnyPages,
                  EfiBootServicesData,
                  MEMORY_MAP_PAGES,
                  reinterpret_cast<EFI_PHYSICAL_ADDRESS *>(&mMemoryMap)
                  );
  if (EFI_ERROR (Status)) {
    mMemoryMap = nullptr;
    return Status;
  }

  mProcessFirmwareVolume     = gDS->ProcessFirmwareVolume;
  gDS->ProcessFirmwareVolume = CountingProcessFirmwareVolume;
  mAllocatePool              = gBS->AllocatePool;
  gBS->AllocatePool          = CountingAllocatePool;
  mFreePool                  = gBS->FreePool;
  gBS->FreePool              = CountingFreePool;
  mAllocatePages             = gBS->AllocatePages;
  gBS->AllocatePages         = CountingAllocatePages;
  mFreePages                 = gBS->FreePages;
  gBS->FreePages             = CountingFreePages;
  mGetVariable               = gRT->GetVariable;
  gRT->GetVariable           = CountingGetVariable;
  UpdateTableCrc (&gDS->Hdr);
  UpdateTableCrc (&gBS->Hdr);
  UpdateTableCrc (&gRT->Hdr);

  //
  // The driver may expose a volume and read from it within one call.
  //
  Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, WrapNewVolumes, nullptr, &Event);
  if (!EFI_ERROR (Status)) {
    Status = gBS->RegisterProtocolNotify (&gEfiFirmwareVolume2ProtocolGuid, Event, &Registration);
  }

  WrapVolumes ();
  return Status;
}

VOID
TakeCostSnapshot (
  OUT COST_SNAPSHOT  *Snapshot
  )
{
  EFI_STATUS             Status;
  UINTN                  MapSize;
  UINTN                  MapKey;
  UINTN                  DescriptorSize;
  UINT32                 DescriptorVersion;
  EFI_MEMORY_DESCRIPTOR  *Descriptor;
  UINTN                  Offset;

  Snapshot->Fv2Handles = WrapVolumes ();

  Snapshot->FreePages = 0;
  MapSize             = EFI_PAGES_TO_SIZE (MEMORY_MAP_PAGES);
  Status              = gBS->GetMemoryMap (&MapSize, mMemoryMap, &MapKey, &DescriptorSize, &DescriptorVersion);
  Snapshot->MapValid  = !EFI_ERROR (Status);
  if (Snapshot->MapValid) {
    for (Offset = 0; Offset + DescriptorSize <= MapSize; Offset += DescriptorSize) {
      Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(reinterpret_cast<UINT8 *>(mMemoryMap) + Offset);
      if (Descriptor->Type == EfiConventionalMemory) {
        Snapshot->FreePages += Descriptor->NumberOfPages;
      }
    }
  }

  Snapshot->Counters = mCounters;
}

VOID
ReadCostCounters (
  OUT COST_COUNTERS  *Counters
  )
{
  *Counters = mCounters;
}
