/** @file
  The fake firmware's tables and services: pool, handle database, TPL,
  variables, graphics output and the DXE services' ProcessFirmwareVolume,
  which exposes a volume as the DXE core does: a block device and a device
  path on a new handle, the FV2 instance once the contents pass the FV2
  driver's check, and the bookkeeping the core keeps for either.

  The services are EFIAPI free functions, as the tables need; they reach the
  one live FakeFirmware through mLive.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmwareInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#if defined (__SANITIZE_ADDRESS__)
  #include <sanitizer/asan_interface.h>
#else
  #define ASAN_POISON_MEMORY_REGION(Address, Size)    ((void)(Address), (void)(Size))
  #define ASAN_UNPOISON_MEMORY_REGION(Address, Size)  ((void)(Address), (void)(Size))
#endif

namespace {
//
// The DXE core's pool hands out buffers that are 8-byte but not 16-byte
// aligned (its pool header is 24 bytes); malloc's are 16-byte aligned. Each
// buffer sits POOL_SKEW bytes into its malloc block, so a volume that
// declares 16-byte alignment is refused here as it is on the platform. The
// skew bytes are poisoned: an underrun is still caught.
//
constexpr size_t  POOL_SKEW = 8;

//
// Requests above this fail as the platform's would, instead of making the
// sanitizer abort on a size a hostile image made up.
//
constexpr UINTN  POOL_LIMIT = 1ULL << 30;

//
// What a text-only console's handle carries; only the fake names it.
//
EFI_GUID  mTextOutProtocolGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;

//
// A graphics output whose one mode is set by its owner; Blt and the other
// services are absent, as the driver calls none of them.
//
void
ResetGop (
  EFI_GRAPHICS_OUTPUT_PROTOCOL          &Gop,
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE     &Mode,
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION  &Info
  )
{
  Gop              = EFI_GRAPHICS_OUTPUT_PROTOCOL { };
  Mode             = EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE { };
  Info             = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION { };
  Info.PixelFormat = PixelBltOnly;
  Mode.MaxMode     = 1;
  Mode.Mode        = 0;
  Mode.Info        = &Info;
  Mode.SizeOfInfo  = sizeof (Info);
  Gop.Mode         = &Mode;
}

void
SetGopMode (
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION  &Info,
  UINT32                                Width,
  UINT32                                Height
  )
{
  Info.HorizontalResolution = Width;
  Info.VerticalResolution   = Height;
  Info.PixelsPerScanLine    = Width;
}

//
// Who holds a pool buffer: the caller (what it allocated, and what a service
// allocated for it), or the firmware (its own caches and bookkeeping, and
// buffers a caller handed over to back a volume).
//
enum POOL_OWNER {
  OWNED_BY_CALLER,
  OWNED_BY_FIRMWARE,
};

struct POOL_ENTRY {
  size_t        Size;
  POOL_OWNER    Owner;
};

struct HANDLE_RECORD {
  bool    Permanent;         ///< the image handle stays without protocols
};

//
// A service call that fails on purpose: the Nth call from when it was armed
// answers Status, once.
//
struct PLANNED_FAILURE {
  size_t        Countdown = 0;
  EFI_STATUS    Status    = EFI_SUCCESS;

  void
  Arm (
    size_t      N,
    EFI_STATUS  FailWith
    )
  {
    Countdown = N;
    Status    = FailWith;
  }

  // Whether this call is the one to fail.
  bool
  Fires (
    )
  {
    if (Countdown == 0) {
      return false;
    }

    Countdown--;
    return Countdown == 0;
  }
};

struct INTERFACE_ENTRY {
  HANDLE_RECORD    *Handle;
  EFI_GUID         Protocol;
  void             *Interface;
};

std::string
GuidKey (
  const EFI_GUID  &Guid
  )
{
  return std::string (reinterpret_cast<const char *>(&Guid), sizeof (Guid));
}

std::u16string
NameKey (
  const CHAR16  *Name
  )
{
  std::u16string  Key;

  while (*Name != 0) {
    Key.push_back (static_cast<char16_t>(*Name));
    Name++;
  }

  return Key;
}
}

struct FakeFirmware::STATE {
  EFI_SYSTEM_TABLE                        SystemTable;
  EFI_BOOT_SERVICES                       BootServices;
  EFI_RUNTIME_SERVICES                    RuntimeServices;
  DXE_SERVICES                            DxeServices;
  EFI_CONFIGURATION_TABLE                 ConfigurationTable[1];

  // Pool: live buffer -> size and holder.
  std::map<const UINT8 *, POOL_ENTRY>     Pool;
  size_t                                  AllocateCalls = 0;
  PLANNED_FAILURE                         FailAllocation;
  COPY_COUNTS                             Copies = { };

  // Handle database; Interfaces keeps installation order.
  std::vector<std::unique_ptr<HANDLE_RECORD> > Handles;
  std::vector<INTERFACE_ENTRY>            Interfaces;
  HANDLE_RECORD                           *ImageHandle = nullptr;
  PLANNED_FAILURE                         FailInstall;
  PLANNED_FAILURE                         FailLocate;

  EFI_TPL                                 Tpl = TPL_APPLICATION;
  std::vector<TPL_EVENT>                  TplHistory;

  std::map<std::pair<std::u16string, std::string>, std::vector<uint8_t> > Variables;

  EFI_GRAPHICS_OUTPUT_PROTOCOL            Gop;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE       GopMode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION    GopInfo;
  bool                                    GopInstalled = false;

  //
  // The console's handle (gST->ConsoleOutHandle), as ConSplitterDxe makes
  // it: its own graphics output, or only text output.
  //
  EFI_GRAPHICS_OUTPUT_PROTOCOL            ConsoleGop;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE       ConsoleGopMode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION    ConsoleGopInfo;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL         ConsoleTextOut;

  std::vector<std::unique_ptr<FAKE_VOLUME> > Volumes;
  std::vector<std::vector<uint8_t> >        FlashRegions;   ///< flash no volume exposes
  size_t                                  ProcessCalls  = 0;
  EFI_STATUS                              ProcessStatus = EFI_SUCCESS;

  HANDLE_RECORD *
  FindHandle (
    EFI_HANDLE  Handle
    ) const
  {
    for (const std::unique_ptr<HANDLE_RECORD> &Record : Handles) {
      if (Record.get () == Handle) {
        return Record.get ();
      }
    }

    return nullptr;
  }

  HANDLE_RECORD *
  NewHandle (
    bool  Permanent
    )
  {
    Handles.push_back (std::unique_ptr<HANDLE_RECORD>(new HANDLE_RECORD { Permanent }));
    return Handles.back ().get ();
  }

  INTERFACE_ENTRY *
  FindInterface (
    const HANDLE_RECORD  *Handle,
    const EFI_GUID       &Protocol
    )
  {
    for (INTERFACE_ENTRY &Entry : Interfaces) {
      if ((Entry.Handle == Handle) && SameGuid (Entry.Protocol, Protocol)) {
        return &Entry;
      }
    }

    return nullptr;
  }

  EFI_STATUS
  Install (
    EFI_HANDLE      *Handle,
    const EFI_GUID  &Protocol,
    void            *Interface
    )
  {
    HANDLE_RECORD  *Record;

    if (*Handle == nullptr) {
      Record = NewHandle (false);
    } else {
      Record = FindHandle (*Handle);
      if (Record == nullptr) {
        return EFI_INVALID_PARAMETER;
      }

      if (FindInterface (Record, Protocol) != nullptr) {
        return EFI_INVALID_PARAMETER;
      }
    }

    Interfaces.push_back (INTERFACE_ENTRY { Record, Protocol, Interface });
    *Handle = Record;
    return EFI_SUCCESS;
  }

  void
  Uninstall (
    HANDLE_RECORD   *Record,
    const EFI_GUID  &Protocol
    )
  {
    bool  Left;

    Left = false;
    for (size_t Index = 0; Index < Interfaces.size (); Index++) {
      if ((Interfaces[Index].Handle == Record) && SameGuid (Interfaces[Index].Protocol, Protocol)) {
        Interfaces.erase (Interfaces.begin () + Index);
        Index--;
      } else if (Interfaces[Index].Handle == Record) {
        Left = true;
      }
    }

    //
    // As in the DXE core, a handle without protocols ceases to exist.
    //
    if (!Left && !Record->Permanent) {
      for (size_t Index = 0; Index < Handles.size (); Index++) {
        if (Handles[Index].get () == Record) {
          Handles.erase (Handles.begin () + Index);
          break;
        }
      }
    }
  }

  POOL_USAGE
  HeldBy (
    POOL_OWNER  Owner
    ) const
  {
    POOL_USAGE  Usage;

    Usage = POOL_USAGE { 0, 0 };
    for (const auto &Allocation : Pool) {
      if (Allocation.second.Owner == Owner) {
        Usage.Allocations++;
        Usage.Bytes += Allocation.second.Size;
      }
    }

    return Usage;
  }

  // The live pool buffer that holds [Address, Address + Size), or Pool.end ().
  std::map<const UINT8 *, POOL_ENTRY>::iterator
  ContainingAllocation (
    const void  *Address,
    UINT64      Size
    )
  {
    const UINT8                                    *Byte;
    std::map<const UINT8 *, POOL_ENTRY>::iterator  It;

    Byte = static_cast<const UINT8 *>(Address);
    It   = Pool.upper_bound (Byte);
    if (It == Pool.begin ()) {
      return Pool.end ();
    }

    --It;
    if ((Byte >= It->first) && (Size <= It->second.Size) && (static_cast<UINT64>(Byte - It->first) <= It->second.Size - Size)) {
      return It;
    }

    return Pool.end ();
  }

  // Whether a flash region no volume exposes holds [Address, Address + Size).
  bool
  InFlashRegion (
    const void  *Address,
    UINT64      Size
    ) const
  {
    const UINT8  *Byte = static_cast<const UINT8 *>(Address);

    for (const std::vector<uint8_t> &Region : FlashRegions) {
      if ((Byte >= Region.data ()) && (Size <= Region.size ()) &&
          (static_cast<UINT64>(Byte - Region.data ()) <= Region.size () - Size))
      {
        return true;
      }
    }

    return false;
  }

  // The flash image of a volume that holds [Address, Address + Size), or null.
  const FAKE_VOLUME *
  ContainingFlash (
    const void  *Address,
    UINT64      Size
    ) const
  {
    const UINT8  *Byte;

    Byte = static_cast<const UINT8 *>(Address);
    for (const std::unique_ptr<FAKE_VOLUME> &Volume : Volumes) {
      const UINT8  *Flash = static_cast<const UINT8 *>(Volume->Copy);

      if ((Flash != nullptr) && (Byte >= Flash) && (Size <= Volume->CopySize) &&
          (static_cast<UINT64>(Byte - Flash) <= Volume->CopySize - Size))
      {
        return Volume.get ();
      }
    }

    return nullptr;
  }

  EFI_STATUS
  Allocate (
    UINTN       Size,
    VOID        **Buffer,
    POOL_OWNER  Owner
    )
  {
    UINT8  *Block;

    //
    // Failures are injected, and calls counted, for the caller's side only:
    // a core that failed its own bookkeeping half-way would leave a volume
    // that no later call could repair, which proves nothing about a driver.
    //
    if (Owner == OWNED_BY_CALLER) {
      AllocateCalls++;
      if (FailAllocation.Fires ()) {
        return FailAllocation.Status;
      }
    }

    if (Size > POOL_LIMIT) {
      return EFI_OUT_OF_RESOURCES;
    }

    Block = static_cast<UINT8 *>(std::malloc (Size + POOL_SKEW));
    if (Block == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }

    ASAN_POISON_MEMORY_REGION (Block, POOL_SKEW);
    Pool[Block + POOL_SKEW] = POOL_ENTRY { Size, Owner };
    *Buffer                 = Block + POOL_SKEW;
    return EFI_SUCCESS;
  }

  void
  Release (
    std::map<const UINT8 *, POOL_ENTRY>::iterator  It
    )
  {
    UINT8  *Block;

    Block = const_cast<UINT8 *>(It->first) - POOL_SKEW;
    Pool.erase (It);
    ASAN_UNPOISON_MEMORY_REGION (Block, POOL_SKEW);
    std::free (Block);
  }

  EFI_STATUS
  Free (
    VOID  *Buffer
    )
  {
    std::map<const UINT8 *, POOL_ENTRY>::iterator  It;

    It = Pool.find (static_cast<const UINT8 *>(Buffer));
    if (It == Pool.end ()) {
      FAKE_CONTRACT_BROKEN ("FreePool of " << Buffer << ", which is not a live pool buffer (double free or foreign pointer)");
      return EFI_INVALID_PARAMETER;
    }

    if (It->second.Owner != OWNED_BY_CALLER) {
      FAKE_CONTRACT_BROKEN ("FreePool of " << Buffer << ", which the firmware holds (its own, or backing an exposed volume)");
      return EFI_INVALID_PARAMETER;
    }

    Release (It);
    return EFI_SUCCESS;
  }

  // What the core keeps for itself: allocated, never freed on purpose.
  void *
  CoreAllocate (
    size_t  Size
    )
  {
    VOID  *Buffer;

    Buffer = nullptr;
    if (EFI_ERROR (Allocate (Size, &Buffer, OWNED_BY_FIRMWARE))) {
      return nullptr;
    }

    return Buffer;
  }

  // The device path the core gives a volume it exposes (ProduceFVBProtocolOnBuffer).
  void *
  VolumeDevicePath (
    const FAKE_VOLUME  &Volume
    )
  {
    UINT8                 *Path;
    size_t                NodeSize;
    UINT32                MemoryType;
    EFI_PHYSICAL_ADDRESS  Start;
    EFI_PHYSICAL_ADDRESS  End;

    NodeSize = Volume.Named ? sizeof (MEDIA_FW_VOL_DEVICE_PATH) : sizeof (MEMMAP_DEVICE_PATH);
    Path     = static_cast<UINT8 *>(CoreAllocate (NodeSize + sizeof (EFI_DEVICE_PATH_PROTOCOL)));
    if (Path == nullptr) {
      return nullptr;
    }

    if (Volume.Named) {
      Path[0] = MEDIA_DEVICE_PATH;
      Path[1] = MEDIA_PIWG_FW_VOL_DP;
      std::memcpy (Path + OFFSET_OF (MEDIA_FW_VOL_DEVICE_PATH, FvName), &Volume.Name, sizeof (EFI_GUID));
    } else {
      MemoryType = EfiMemoryMappedIO;
      Start      = reinterpret_cast<UINTN>(Volume.Base);
      End        = Start + Volume.Length - 1;
      Path[0]    = HARDWARE_DEVICE_PATH;
      Path[1]    = HW_MEMMAP_DP;
      std::memcpy (Path + OFFSET_OF (MEMMAP_DEVICE_PATH, MemoryType), &MemoryType, sizeof (MemoryType));
      std::memcpy (Path + OFFSET_OF (MEMMAP_DEVICE_PATH, StartingAddress), &Start, sizeof (Start));
      std::memcpy (Path + OFFSET_OF (MEMMAP_DEVICE_PATH, EndingAddress), &End, sizeof (End));
    }

    Path[2]            = static_cast<UINT8>(NodeSize);
    Path[3]            = 0;
    Path[NodeSize]     = END_DEVICE_PATH_TYPE;
    Path[NodeSize + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Path[NodeSize + 2] = sizeof (EFI_DEVICE_PATH_PROTOCOL);
    Path[NodeSize + 3] = 0;
    return Path;
  }

  // Bytes of a device path up to its end node, the end node excluded.
  static size_t
  PathSize (
    const UINT8  *Path
    )
  {
    size_t  Size;
    size_t  NodeLength;

    Size = 0;
    while (Path[Size] != END_DEVICE_PATH_TYPE) {
      NodeLength = Path[Size + 2] | (Path[Size + 3] << 8);
      if (NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
        FAKE_CONTRACT_BROKEN ("device path with a node of " << NodeLength << " bytes");
        break;
      }

      Size += NodeLength;
    }

    return Size;
  }

  // A handle whose device path is exactly Path, or null.
  HANDLE_RECORD *
  HandleWithPath (
    const UINT8  *Path
    )
  {
    for (const INTERFACE_ENTRY &Entry : Interfaces) {
      const UINT8  *Other = static_cast<const UINT8 *>(Entry.Interface);

      if (SameGuid (Entry.Protocol, gEfiDevicePathProtocolGuid) && (PathSize (Other) == PathSize (Path)) &&
          (std::memcmp (Other, Path, PathSize (Path)) == 0))
      {
        return Entry.Handle;
      }
    }

    return nullptr;
  }

  //
  // Install a checked volume's block device and device path on a new handle,
  // at the end of the handle order, with the core's bookkeeping for it. A
  // volume whose device path some handle already has is refused with
  // EFI_ALREADY_STARTED, and the bookkeeping stays behind all the same
  // (Handle.c refuses the duplicate after FwVolBlock.c allocated it).
  //
  EFI_STATUS
  InstallBlockDevice (
    std::unique_ptr<FAKE_VOLUME>  &Volume
    )
  {
    void        *Path;
    EFI_HANDLE  Handle;

    CoreAllocate (CORE_FVB_DEVICE_SIZE);
    CoreAllocate (Volume->Blocks * CORE_LBA_CACHE_ENTRY_SIZE);
    Path = VolumeDevicePath (*Volume);
    if (Path == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }

    if (HandleWithPath (static_cast<const UINT8 *>(Path)) != nullptr) {
      return EFI_ALREADY_STARTED;
    }

    Volume->Protocol             = EFI_FIRMWARE_VOLUME2_PROTOCOL { };
    Volume->Protocol.ReadFile    = FakeFvReadFile;
    Volume->Protocol.ReadSection = FakeFvReadSection;
    Volume->Protocol.KeySize     = sizeof (UINT64);
    Volume->Fvb                  = EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL { };
    Volume->Fvb.GetAttributes      = FakeFvbGetAttributes;
    Volume->Fvb.GetPhysicalAddress = FakeFvbGetPhysicalAddress;

    Handle = nullptr;
    Install (&Handle, gEfiFirmwareVolumeBlockProtocolGuid, &Volume->Fvb);
    Install (&Handle, gEfiDevicePathProtocolGuid, Path);
    Volume->Handle = Handle;
    return EFI_SUCCESS;
  }

  //
  // The FV2 driver's notification on a new block device: the FV2 instance
  // on the same handle when the contents pass its check.
  //
  void
  InstallFv2 (
    FAKE_VOLUME  *Volume
    )
  {
    EFI_HANDLE  Handle;

    Volume->Pending = false;
    if (EFI_ERROR (CheckVolumeContents (Volume))) {
      return;
    }

    Handle = Volume->Handle;
    Install (&Handle, gEfiFirmwareVolume2ProtocolGuid, &Volume->Protocol);
    Volume->Readable = true;
  }

  //
  // Notifications at TPL_CALLBACK run once the level drops below it.
  //
  void
  RunPendingNotifications (
    )
  {
    if (Tpl >= TPL_CALLBACK) {
      return;
    }

    for (const std::unique_ptr<FAKE_VOLUME> &Volume : Volumes) {
      if (Volume->Pending) {
        InstallFv2 (Volume.get ());
      }
    }
  }
};

namespace {
FakeFirmware::STATE    *mLive;
FAKE_CONTRACT_HANDLER  mContractHandler;

//
// Outside a test nothing would look at a report later: stop where it
// happened, with the driver's stack still there.
//
[[noreturn]] void
AbortOnBrokenContract (
  const char         *File,
  int                Line,
  const std::string  &Report
  )
{
  PrintBrokenContract (File, Line, Report);
  std::abort ();
}

FakeFirmware::STATE &
Live (
  )
{
  if (mLive == nullptr) {
    //
    // A service called after the fake firmware went away: crash at once.
    //
    std::abort ();
  }

  return *mLive;
}

EFI_STATUS
EFIAPI
FakeAllocatePool (
  IN  EFI_MEMORY_TYPE  PoolType,
  IN  UINTN            Size,
  OUT VOID             **Buffer
  )
{
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if (PoolType != EfiBootServicesData) {
    FAKE_CONTRACT_BROKEN ("AllocatePool of type " << PoolType << "; the driver's memory is EfiBootServicesData");
  }

  return Live ().Allocate (Size, Buffer, OWNED_BY_CALLER);
}

EFI_STATUS
EFIAPI
FakeFreePool (
  IN VOID  *Buffer
  )
{
  return Live ().Free (Buffer);
}

VOID
EFIAPI
FakeCopyMem (
  IN VOID   *Destination,
  IN VOID   *Source,
  IN UINTN  Length
  )
{
  std::memmove (Destination, Source, Length);
}

VOID
EFIAPI
FakeSetMem (
  IN VOID   *Buffer,
  IN UINTN  Size,
  IN UINT8  Value
  )
{
  std::memset (Buffer, Value, Size);
}

EFI_STATUS
EFIAPI
FakeInstallProtocolInterface (
  IN OUT EFI_HANDLE          *Handle,
  IN     EFI_GUID            *Protocol,
  IN     EFI_INTERFACE_TYPE  InterfaceType,
  IN     VOID                *Interface
  )
{
  FakeFirmware::STATE  &State = Live ();

  if ((Handle == nullptr) || (Protocol == nullptr) || (InterfaceType != EFI_NATIVE_INTERFACE)) {
    return EFI_INVALID_PARAMETER;
  }

  if (State.FailInstall.Fires ()) {
    return State.FailInstall.Status;
  }

  return State.Install (Handle, *Protocol, Interface);
}

EFI_STATUS
EFIAPI
FakeUninstallProtocolInterface (
  IN EFI_HANDLE  Handle,
  IN EFI_GUID    *Protocol,
  IN VOID        *Interface
  )
{
  FakeFirmware::STATE  &State = Live ();
  HANDLE_RECORD        *Record;
  INTERFACE_ENTRY      *Entry;

  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  Record = State.FindHandle (Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  Entry = State.FindInterface (Record, *Protocol);
  if ((Entry == nullptr) || (Entry->Interface != Interface)) {
    return EFI_NOT_FOUND;
  }

  State.Uninstall (Record, *Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
FakeHandleProtocol (
  IN  EFI_HANDLE  Handle,
  IN  EFI_GUID    *Protocol,
  OUT VOID        **Interface
  )
{
  HANDLE_RECORD    *Record;
  INTERFACE_ENTRY  *Entry;

  if ((Protocol == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Interface = nullptr;
  Record     = Live ().FindHandle (Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  Entry = Live ().FindInterface (Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_UNSUPPORTED;
  }

  *Interface = Entry->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
FakeLocateProtocol (
  IN  EFI_GUID  *Protocol,
  IN  VOID      *Registration OPTIONAL,
  OUT VOID      **Interface
  )
{
  if ((Protocol == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (Registration != nullptr) {
    FAKE_CONTRACT_BROKEN ("LocateProtocol with a registration key; the fake has no notifications");
    return EFI_INVALID_PARAMETER;
  }

  for (const INTERFACE_ENTRY &Entry : Live ().Interfaces) {
    if (SameGuid (Entry.Protocol, *Protocol)) {
      *Interface = Entry.Interface;
      return EFI_SUCCESS;
    }
  }

  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS
EFIAPI
FakeLocateHandleBuffer (
  IN     EFI_LOCATE_SEARCH_TYPE  SearchType,
  IN     EFI_GUID                *Protocol OPTIONAL,
  IN     VOID                    *SearchKey OPTIONAL,
  OUT    UINTN                   *NoHandles,
  OUT    EFI_HANDLE              **Buffer
  )
{
  FakeFirmware::STATE      &State = Live ();
  std::vector<EFI_HANDLE>  Found;
  EFI_STATUS               Status;
  VOID                     *Array;

  if ((NoHandles == nullptr) || (Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *NoHandles = 0;
  *Buffer    = nullptr;
  (void)SearchKey;   // ByProtocol takes no key
  if ((SearchType != ByProtocol) || (Protocol == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (State.FailLocate.Fires ()) {
    return State.FailLocate.Status;
  }

  for (const INTERFACE_ENTRY &Entry : State.Interfaces) {
    if (SameGuid (Entry.Protocol, *Protocol)) {
      Found.push_back (Entry.Handle);
    }
  }

  if (Found.empty ()) {
    return EFI_NOT_FOUND;
  }

  Status = State.Allocate (Found.size () * sizeof (EFI_HANDLE), &Array, OWNED_BY_CALLER);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  std::memcpy (Array, Found.data (), Found.size () * sizeof (EFI_HANDLE));
  *NoHandles = Found.size ();
  *Buffer    = static_cast<EFI_HANDLE *>(Array);
  return EFI_SUCCESS;
}

EFI_TPL
EFIAPI
FakeRaiseTpl (
  IN EFI_TPL  NewTpl
  )
{
  FakeFirmware::STATE  &State = Live ();
  EFI_TPL              OldTpl;

  State.TplHistory.push_back (TPL_EVENT { true, NewTpl });
  if (NewTpl < State.Tpl) {
    FAKE_CONTRACT_BROKEN ("RaiseTPL (" << NewTpl << ") below the current level " << State.Tpl);
  }

  OldTpl    = State.Tpl;
  State.Tpl = NewTpl;
  return OldTpl;
}

VOID
EFIAPI
FakeRestoreTpl (
  IN EFI_TPL  OldTpl
  )
{
  FakeFirmware::STATE  &State = Live ();

  State.TplHistory.push_back (TPL_EVENT { false, OldTpl });
  if (OldTpl > State.Tpl) {
    FAKE_CONTRACT_BROKEN ("RestoreTPL (" << OldTpl << ") above the current level " << State.Tpl);
  }

  State.Tpl = OldTpl;
  State.RunPendingNotifications ();
}

//
// The longest device path among the handles with the protocol that is a
// prefix of *DevicePath, as the DXE core matches them (CoreLocateDevicePath):
// *DevicePath is moved past the matched part.
//
EFI_STATUS
EFIAPI
FakeLocateDevicePath (
  IN     EFI_GUID                  *Protocol,
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath,
  OUT    EFI_HANDLE                *Device
  )
{
  FakeFirmware::STATE  &State = Live ();
  const UINT8          *Source;
  size_t               SourceSize;
  size_t               BestSize;
  HANDLE_RECORD        *Best;

  if ((Protocol == nullptr) || (DevicePath == nullptr) || (*DevicePath == nullptr) || (Device == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  Source     = reinterpret_cast<const UINT8 *>(*DevicePath);
  SourceSize = FakeFirmware::STATE::PathSize (Source);
  Best       = nullptr;
  BestSize   = 0;
  for (const INTERFACE_ENTRY &Entry : State.Interfaces) {
    const UINT8  *Path;
    size_t       Size;

    if (!SameGuid (Entry.Protocol, gEfiDevicePathProtocolGuid) || (State.FindInterface (Entry.Handle, *Protocol) == nullptr)) {
      continue;
    }

    Path = static_cast<const UINT8 *>(Entry.Interface);
    Size = FakeFirmware::STATE::PathSize (Path);
    if ((Size <= SourceSize) && (std::memcmp (Source, Path, Size) == 0) && ((Best == nullptr) || (Size > BestSize))) {
      Best     = Entry.Handle;
      BestSize = Size;
    }
  }

  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }

  *Device     = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Source + BestSize));
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
FakeGetVariable (
  IN     CHAR16    *VariableName,
  IN     EFI_GUID  *VendorGuid,
  OUT    UINT32    *Attributes OPTIONAL,
  IN OUT UINTN     *DataSize,
  OUT    VOID      *Data OPTIONAL
  )
{
  FakeFirmware::STATE  &State = Live ();

  if ((VariableName == nullptr) || (VendorGuid == nullptr) || (DataSize == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  auto  It = State.Variables.find (std::make_pair (NameKey (VariableName), GuidKey (*VendorGuid)));

  if (It == State.Variables.end ()) {
    return EFI_NOT_FOUND;
  }

  if (*DataSize < It->second.size ()) {
    *DataSize = It->second.size ();
    return EFI_BUFFER_TOO_SMALL;
  }

  if ((Data == nullptr) && !It->second.empty ()) {
    return EFI_INVALID_PARAMETER;
  }

  if (!It->second.empty ()) {
    std::memcpy (Data, It->second.data (), It->second.size ());
  }

  *DataSize = It->second.size ();
  if (Attributes != nullptr) {
    *Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }

  return EFI_SUCCESS;
}

//
// ProcessFirmwareVolume as the DXE core does it (FwVolBlock.c): it reads
// the volume where the caller's buffer lies, copying nothing, and keeps that
// memory, its block device, device path and bookkeeping for the rest of
// boot. The FV2 instance comes from a notification at TPL_CALLBACK: called
// above TPL_APPLICATION, the core cannot see it installed and answers
// "Volume Corrupt", and the instance appears once the level drops.
//
EFI_STATUS
EFIAPI
FakeProcessFirmwareVolume (
  IN CONST VOID   *FirmwareVolumeHeader,
  IN UINTN        Size,
  OUT EFI_HANDLE  *FirmwareVolumeHandle
  )
{
  FakeFirmware::STATE                            &State = Live ();
  std::unique_ptr<FAKE_VOLUME>                   Volume;
  FAKE_VOLUME                                    *Exposed;
  std::map<const UINT8 *, POOL_ENTRY>::iterator  Backing;
  EFI_STATUS                                     Status;

  State.ProcessCalls++;
  if (State.ProcessStatus != EFI_SUCCESS) {
    return State.ProcessStatus;
  }

  if ((FirmwareVolumeHeader == nullptr) || (FirmwareVolumeHandle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *FirmwareVolumeHandle = nullptr;
  Backing               = State.ContainingAllocation (FirmwareVolumeHeader, Size);
  if ((Backing == State.Pool.end ()) && (State.ContainingFlash (FirmwareVolumeHeader, Size) == nullptr) &&
      !State.InFlashRegion (FirmwareVolumeHeader, Size))
  {
    FAKE_CONTRACT_BROKEN (
      "ProcessFirmwareVolume of " << Size << " bytes at " << FirmwareVolumeHeader
                                  << ", which lie in no live pool buffer and no flash volume"
      );
    return EFI_INVALID_PARAMETER;
  }

  Volume.reset (new FAKE_VOLUME ());
  Status = CheckVolumeLayout (static_cast<const UINT8 *>(FirmwareVolumeHeader), Size, Volume.get ());
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The core's block device on a buffer reports the header's attributes.
  //
  Volume->MemoryMapped = (Volume->Attributes & EFI_FVB2_MEMORY_MAPPED) != 0;

  //
  // The block device's memory is the core's from here on: the buffer
  // backs the volume for the rest of boot.
  //
  Status = State.InstallBlockDevice (Volume);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (Backing != State.Pool.end ()) {
    Backing->second.Owner = OWNED_BY_FIRMWARE;
  }

  Exposed = Volume.get ();
  State.Volumes.push_back (std::move (Volume));
  Exposed->Pending = true;
  State.RunPendingNotifications ();
  if (!Exposed->Readable) {
    return EFI_VOLUME_CORRUPTED;
  }

  *FirmwareVolumeHandle = Exposed->Handle;
  return EFI_SUCCESS;
}
}

FAKE_CONTRACT_HANDLER
SetFakeContractHandler (
  FAKE_CONTRACT_HANDLER  Handler
  )
{
  FAKE_CONTRACT_HANDLER  Previous;

  Previous         = mContractHandler;
  mContractHandler = Handler;
  return Previous;
}

void
PrintBrokenContract (
  const char         *File,
  int                Line,
  const std::string  &Report
  )
{
  std::fprintf (stderr, "fake firmware: %s:%d: %s\n", File, Line, Report.c_str ());
}

void
ReportBrokenContract (
  const char         *File,
  int                Line,
  const std::string  &Report
  )
{
  if (mContractHandler == nullptr) {
    AbortOnBrokenContract (File, Line, Report);
  }

  mContractHandler (File, Line, Report);
}

EFI_STATUS
FakePoolAllocate (
  UINTN  Size,
  VOID   **Buffer
  )
{
  return Live ().Allocate (Size, Buffer, OWNED_BY_CALLER);
}

EFI_STATUS
FakeCoreAllocate (
  UINTN  Size,
  VOID   **Buffer
  )
{
  return Live ().Allocate (Size, Buffer, OWNED_BY_FIRMWARE);
}

void
FakeCoreFree (
  VOID  *Buffer
  )
{
  FakeFirmware::STATE                            &State = Live ();
  std::map<const UINT8 *, POOL_ENTRY>::iterator  It;

  It = State.Pool.find (static_cast<const UINT8 *>(Buffer));
  if ((It == State.Pool.end ()) || (It->second.Owner != OWNED_BY_FIRMWARE)) {
    FAKE_CONTRACT_BROKEN ("the fake core freed " << Buffer << ", which is not its own");
    return;
  }

  State.Release (It);
}

void
FakeCountDelivered (
  UINT64  Bytes
  )
{
  Live ().Copies.Delivered += Bytes;
}

void
FakeCountReadFromVolume (
  UINT64  Bytes
  )
{
  Live ().Copies.ReadFromVolumes += Bytes;
}

FAKE_VOLUME *
FakeFindVolume (
  const EFI_FIRMWARE_VOLUME2_PROTOCOL  *This
  )
{
  for (const std::unique_ptr<FAKE_VOLUME> &Volume : Live ().Volumes) {
    if (Volume->Readable && (&Volume->Protocol == This)) {
      return Volume.get ();
    }
  }

  FAKE_CONTRACT_BROKEN ("FV2 call through " << This << ", which is no live volume's instance");
  return nullptr;
}

FAKE_VOLUME *
FakeFindBlockDevice (
  const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This
  )
{
  for (const std::unique_ptr<FAKE_VOLUME> &Volume : Live ().Volumes) {
    if (&Volume->Fvb == This) {
      return Volume.get ();
    }
  }

  FAKE_CONTRACT_BROKEN ("FVB call through " << This << ", which is no live volume's instance");
  return nullptr;
}

FakeFirmware::FakeFirmware (
  )
  : mState (new STATE ())
{
  STATE  &State = *mState;

  if (mLive != nullptr) {
    FAKE_CONTRACT_BROKEN ("a second FakeFirmware while one is alive");
  }

  State.BootServices                          = EFI_BOOT_SERVICES { };
  State.BootServices.Hdr.Signature            = EFI_BOOT_SERVICES_SIGNATURE;
  State.BootServices.Hdr.Revision             = EFI_BOOT_SERVICES_REVISION;
  State.BootServices.Hdr.HeaderSize           = sizeof (EFI_BOOT_SERVICES);
  State.BootServices.RaiseTPL                 = FakeRaiseTpl;
  State.BootServices.RestoreTPL               = FakeRestoreTpl;
  State.BootServices.AllocatePool             = FakeAllocatePool;
  State.BootServices.FreePool                 = FakeFreePool;
  State.BootServices.InstallProtocolInterface = FakeInstallProtocolInterface;
  State.BootServices.UninstallProtocolInterface = FakeUninstallProtocolInterface;
  State.BootServices.HandleProtocol           = FakeHandleProtocol;
  State.BootServices.LocateHandleBuffer       = FakeLocateHandleBuffer;
  State.BootServices.LocateProtocol           = FakeLocateProtocol;
  State.BootServices.LocateDevicePath         = FakeLocateDevicePath;
  State.BootServices.CopyMem                  = FakeCopyMem;
  State.BootServices.SetMem                   = FakeSetMem;

  State.RuntimeServices                = EFI_RUNTIME_SERVICES { };
  State.RuntimeServices.Hdr.Signature  = EFI_RUNTIME_SERVICES_SIGNATURE;
  State.RuntimeServices.Hdr.Revision   = EFI_RUNTIME_SERVICES_REVISION;
  State.RuntimeServices.Hdr.HeaderSize = sizeof (EFI_RUNTIME_SERVICES);
  State.RuntimeServices.GetVariable    = FakeGetVariable;

  State.DxeServices                       = DXE_SERVICES { };
  State.DxeServices.Hdr.Signature         = DXE_SERVICES_SIGNATURE;
  State.DxeServices.Hdr.Revision          = DXE_SERVICES_REVISION;
  State.DxeServices.Hdr.HeaderSize        = sizeof (DXE_SERVICES);
  State.DxeServices.ProcessFirmwareVolume = FakeProcessFirmwareVolume;

  State.ConfigurationTable[0].VendorGuid  = gEfiDxeServicesTableGuid;
  State.ConfigurationTable[0].VendorTable = &State.DxeServices;

  State.SystemTable                      = EFI_SYSTEM_TABLE { };
  State.SystemTable.Hdr.Signature        = EFI_SYSTEM_TABLE_SIGNATURE;
  State.SystemTable.Hdr.Revision         = EFI_SYSTEM_TABLE_REVISION;
  State.SystemTable.Hdr.HeaderSize       = sizeof (EFI_SYSTEM_TABLE);
  State.SystemTable.BootServices         = &State.BootServices;
  State.SystemTable.RuntimeServices      = &State.RuntimeServices;
  State.SystemTable.NumberOfTableEntries = 1;
  State.SystemTable.ConfigurationTable   = State.ConfigurationTable;

  ResetGop (State.Gop, State.GopMode, State.GopInfo);
  ResetGop (State.ConsoleGop, State.ConsoleGopMode, State.ConsoleGopInfo);
  State.ConsoleTextOut = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL { };

  State.ImageHandle = State.NewHandle (true);

  gHostPcdOemBadgingPlatformLogo          = TRUE;
  gHostPcdOemBadgingPlatformLogoPlacement = PLATFORM_LOGO_PLACEMENT_CATALOGUE;

  mLive        = mState.get ();
  gST          = &State.SystemTable;
  gBS          = &State.BootServices;
  gRT          = &State.RuntimeServices;
  gDS          = &State.DxeServices;
  gImageHandle = State.ImageHandle;
}

FakeFirmware::~FakeFirmware (
  )
{
  gST          = nullptr;
  gBS          = nullptr;
  gRT          = nullptr;
  gDS          = nullptr;
  gImageHandle = nullptr;

  while (!mState->Pool.empty ()) {
    mState->Release (mState->Pool.begin ());
  }

  for (const std::unique_ptr<FAKE_VOLUME> &Volume : mState->Volumes) {
    std::free (Volume->Copy);
  }

  if (mLive == mState.get ()) {
    mLive = nullptr;
  }
}

size_t
FakeFirmware::LiveAllocationCount (
  ) const
{
  return mState->HeldBy (OWNED_BY_CALLER).Allocations;
}

size_t
FakeFirmware::LiveBytes (
  ) const
{
  return mState->HeldBy (OWNED_BY_CALLER).Bytes;
}

bool
FakeFirmware::IsLive (
  const void  *Buffer
  ) const
{
  auto  It = mState->Pool.find (static_cast<const UINT8 *>(Buffer));

  return (It != mState->Pool.end ()) && (It->second.Owner == OWNED_BY_CALLER);
}

size_t
FakeFirmware::AllocationSize (
  const void  *Buffer
  ) const
{
  return IsLive (Buffer) ? mState->Pool.find (static_cast<const UINT8 *>(Buffer))->second.Size : 0;
}

POOL_USAGE
FakeFirmware::KeptByFirmware (
  ) const
{
  return mState->HeldBy (OWNED_BY_FIRMWARE);
}

COPY_COUNTS
FakeFirmware::CopyCounts (
  ) const
{
  return mState->Copies;
}

size_t
FakeFirmware::AllocatePoolCalls (
  ) const
{
  return mState->AllocateCalls;
}

void
FakeFirmware::FailAllocationAt (
  size_t  N
  )
{
  mState->FailAllocation.Arm (N, EFI_OUT_OF_RESOURCES);
}

void
FakeFirmware::FreeCallerBuffer (
  void  *Buffer
  )
{
  mState->Free (Buffer);
}

EFI_HANDLE
FakeFirmware::InstallProtocol (
  EFI_HANDLE      Handle,
  const EFI_GUID  &Protocol,
  void            *Interface
  )
{
  EFI_STATUS  Status;

  Status = mState->Install (&Handle, Protocol, Interface);
  if (EFI_ERROR (Status)) {
    FAKE_CONTRACT_BROKEN ("InstallProtocol on handle " << Handle << ": status " << Status);
    return nullptr;
  }

  return Handle;
}

std::vector<EFI_HANDLE>
FakeFirmware::HandlesWith (
  const EFI_GUID  &Protocol
  ) const
{
  std::vector<EFI_HANDLE>  Found;

  for (const INTERFACE_ENTRY &Entry : mState->Interfaces) {
    if (SameGuid (Entry.Protocol, Protocol)) {
      Found.push_back (Entry.Handle);
    }
  }

  return Found;
}

void *
FakeFirmware::ProtocolOn (
  EFI_HANDLE      Handle,
  const EFI_GUID  &Protocol
  ) const
{
  HANDLE_RECORD    *Record;
  INTERFACE_ENTRY  *Entry;

  Record = mState->FindHandle (Handle);
  if (Record == nullptr) {
    return nullptr;
  }

  Entry = mState->FindInterface (Record, Protocol);
  return Entry == nullptr ? nullptr : Entry->Interface;
}

void
FakeFirmware::FailInstallProtocolAt (
  size_t      N,
  EFI_STATUS  Status
  )
{
  mState->FailInstall.Arm (N, Status);
}

void
FakeFirmware::SetPlatformLogoPcds (
  bool   Install,
  UINT8  Placement
  )
{
  gHostPcdOemBadgingPlatformLogo          = Install ? TRUE : FALSE;
  gHostPcdOemBadgingPlatformLogoPlacement = Placement;
}

void
FakeFirmware::FailLocateHandleBufferAt (
  size_t      N,
  EFI_STATUS  Status
  )
{
  mState->FailLocate.Arm (N, Status);
}

EFI_TPL
FakeFirmware::Tpl (
  ) const
{
  return mState->Tpl;
}

void
FakeFirmware::SetTpl (
  EFI_TPL  Level
  )
{
  mState->Tpl = Level;
  mState->TplHistory.clear ();
}

const std::vector<TPL_EVENT> &
FakeFirmware::TplHistory (
  ) const
{
  return mState->TplHistory;
}

void
FakeFirmware::SetVariable (
  const char16_t  *Name,
  const EFI_GUID  &Vendor,
  const void      *Data,
  size_t          Size
  )
{
  const uint8_t  *Bytes;

  Bytes                                                                 = static_cast<const uint8_t *>(Data);
  mState->Variables[std::make_pair (std::u16string (Name), GuidKey (Vendor))] = std::vector<uint8_t>(Bytes, Bytes + Size);
}

void
FakeFirmware::DeleteVariable (
  const char16_t  *Name,
  const EFI_GUID  &Vendor
  )
{
  mState->Variables.erase (std::make_pair (std::u16string (Name), GuidKey (Vendor)));
}

void
FakeFirmware::SetScreen (
  UINT32  Width,
  UINT32  Height
  )
{
  EFI_HANDLE  Handle;

  SetGopMode (mState->GopInfo, Width, Height);
  if (!mState->GopInstalled) {
    Handle = nullptr;
    mState->Install (&Handle, gEfiGraphicsOutputProtocolGuid, &mState->Gop);
    mState->GopInstalled = true;
  }
}

void
FakeFirmware::SetConsoleScreen (
  UINT32  Width,
  UINT32  Height
  )
{
  EFI_HANDLE  Handle;

  SetGopMode (mState->ConsoleGopInfo, Width, Height);
  Handle = nullptr;
  mState->Install (&Handle, gEfiGraphicsOutputProtocolGuid, &mState->ConsoleGop);
  mState->SystemTable.ConsoleOutHandle = Handle;
}

void
FakeFirmware::SetTextConsole (
  )
{
  EFI_HANDLE  Handle;

  Handle = nullptr;
  mState->Install (&Handle, mTextOutProtocolGuid, &mState->ConsoleTextOut);
  mState->SystemTable.ConsoleOutHandle = Handle;
}

void
FakeFirmware::RemoveScreen (
  )
{
  for (const INTERFACE_ENTRY &Entry : mState->Interfaces) {
    if (Entry.Interface == &mState->Gop) {
      mState->Uninstall (Entry.Handle, gEfiGraphicsOutputProtocolGuid);
      break;
    }
  }

  mState->GopInstalled = false;
}

EFI_HANDLE
FakeFirmware::AddFirmwareVolume (
  const std::vector<uint8_t>  &Image,
  bool                        MemoryMapped
  )
{
  std::unique_ptr<FAKE_VOLUME>  Volume;
  FAKE_VOLUME                   *Added;
  void                          *Copy;
  size_t                        CopySize;
  EFI_STATUS                    Status;

  //
  // Flash volumes sit at their declared alignment; 64 KiB covers every
  // volume a test builds, and a stranger one is refused below as misaligned.
  //
  CopySize = (Image.size () + 0x10000) & ~static_cast<size_t>(0xFFFF);
  Copy     = std::aligned_alloc (0x10000, CopySize);
  if (Copy == nullptr) {
    FAKE_CONTRACT_BROKEN ("no memory for a volume copy");
    return nullptr;
  }

  if (!Image.empty ()) {
    std::memcpy (Copy, Image.data (), Image.size ());
  }

  //
  // The DXE core exposes nothing for a flash volume it cannot map, nor for
  // a second volume of the same name; one whose contents are malformed keeps
  // its block device but gets no FV2 instance.
  //
  Volume.reset (new FAKE_VOLUME ());
  Volume->Flash = true;
  Status        = CheckVolumeLayout (static_cast<const UINT8 *>(Copy), Image.size (), Volume.get ());
  if (!EFI_ERROR (Status)) {
    Volume->MemoryMapped = MemoryMapped && ((Volume->Attributes & EFI_FVB2_MEMORY_MAPPED) != 0);
    Status               = mState->InstallBlockDevice (Volume);
  }

  if (EFI_ERROR (Status)) {
    std::free (Copy);
    return nullptr;
  }

  Volume->Copy     = Copy;
  Volume->CopySize = CopySize;
  Added            = Volume.get ();
  mState->Volumes.push_back (std::move (Volume));
  mState->InstallFv2 (Added);
  return Added->Readable ? Added->Handle : nullptr;
}

size_t
FakeFirmware::ProcessFirmwareVolumeCalls (
  ) const
{
  return mState->ProcessCalls;
}

void
FakeFirmware::FailProcessFirmwareVolume (
  EFI_STATUS  Status
  )
{
  mState->ProcessStatus = Status;
}

void
FakeFirmware::RemoveDxeServices (
  )
{
  mState->SystemTable.NumberOfTableEntries = 0;
  gDS                                      = nullptr;
}

const UINT8 *
FakeFirmware::AddFlashRegion (
  const std::vector<uint8_t>  &Image
  )
{
  mState->FlashRegions.push_back (Image);
  return mState->FlashRegions.back ().data ();
}

EFI_SYSTEM_TABLE *
FakeFirmware::SystemTable (
  )
{
  return &mState->SystemTable;
}

EFI_HANDLE
FakeFirmware::ImageHandle (
  ) const
{
  return mState->ImageHandle;
}
