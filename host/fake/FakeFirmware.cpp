/** @file
  The fake firmware's tables and services: pool, handle database, TPL,
  variables, graphics output and the DXE services' ProcessFirmwareVolume.

  The services are EFIAPI free functions, as the tables need; they reach the
  one live FakeFirmware through mLive.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmwareInternal.h"

#include <gtest/gtest.h>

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

struct HANDLE_RECORD {
  bool    Permanent;         ///< the image handle stays without protocols
};

struct INTERFACE_ENTRY {
  HANDLE_RECORD    *Handle;
  EFI_GUID         Protocol;
  void             *Interface;
};

bool
SameGuid (
  const EFI_GUID  &A,
  const EFI_GUID  &B
  )
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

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

  // Pool: live buffer -> size.
  std::map<const UINT8 *, size_t>         Pool;
  size_t                                  AllocateCalls = 0;
  size_t                                  FailAllocationCountdown = 0;

  // Handle database; Interfaces keeps installation order.
  std::vector<std::unique_ptr<HANDLE_RECORD> > Handles;
  std::vector<INTERFACE_ENTRY>            Interfaces;
  HANDLE_RECORD                           *ImageHandle = nullptr;
  size_t                                  FailInstallCountdown = 0;
  EFI_STATUS                              FailInstallStatus    = EFI_SUCCESS;
  size_t                                  FailLocateCountdown = 0;
  EFI_STATUS                              FailLocateStatus    = EFI_SUCCESS;

  EFI_TPL                                 Tpl = TPL_APPLICATION;
  std::vector<TPL_EVENT>                  TplHistory;

  std::map<std::pair<std::u16string, std::string>, std::vector<uint8_t> > Variables;

  EFI_GRAPHICS_OUTPUT_PROTOCOL            Gop;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE       GopMode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION    GopInfo;
  bool                                    GopInstalled = false;

  std::vector<std::unique_ptr<FAKE_VOLUME> > Volumes;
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

  // The live pool buffer that holds Address, or Pool.end ().
  std::map<const UINT8 *, size_t>::const_iterator
  ContainingAllocation (
    const void  *Address
    ) const
  {
    const UINT8                                      *Byte;
    std::map<const UINT8 *, size_t>::const_iterator  It;

    Byte = static_cast<const UINT8 *>(Address);
    It   = Pool.upper_bound (Byte);
    if (It == Pool.begin ()) {
      return Pool.end ();
    }

    --It;
    if ((Byte == It->first) || (Byte < It->first + It->second)) {
      return It;
    }

    return Pool.end ();
  }

  bool
  BacksExposedVolume (
    const UINT8  *Buffer,
    size_t       Size
    ) const
  {
    for (const std::unique_ptr<FAKE_VOLUME> &Volume : Volumes) {
      if ((Volume->Copy == nullptr) && (Volume->Base >= Buffer) &&
          ((Volume->Base == Buffer) || (Volume->Base < Buffer + Size)))
      {
        return true;
      }
    }

    return false;
  }

  EFI_STATUS
  Allocate (
    UINTN  Size,
    VOID   **Buffer
    )
  {
    UINT8  *Block;

    AllocateCalls++;
    if (FailAllocationCountdown != 0) {
      FailAllocationCountdown--;
      if (FailAllocationCountdown == 0) {
        return EFI_OUT_OF_RESOURCES;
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
    Pool[Block + POOL_SKEW] = Size;
    *Buffer                 = Block + POOL_SKEW;
    return EFI_SUCCESS;
  }

  EFI_STATUS
  Free (
    VOID  *Buffer
    )
  {
    std::map<const UINT8 *, size_t>::iterator  It;
    UINT8                                      *Block;

    It = Pool.find (static_cast<const UINT8 *>(Buffer));
    if (It == Pool.end ()) {
      ADD_FAILURE () << "FreePool of " << Buffer << ", which is not a live pool buffer (double free or foreign pointer)";
      return EFI_INVALID_PARAMETER;
    }

    Pool.erase (It);
    Block = static_cast<UINT8 *>(Buffer) - POOL_SKEW;
    ASAN_UNPOISON_MEMORY_REGION (Block, POOL_SKEW);
    std::free (Block);
    return EFI_SUCCESS;
  }

  // Expose a checked volume on a new handle, at the end of the handle order.
  EFI_HANDLE
  AddVolume (
    std::unique_ptr<FAKE_VOLUME>  Volume
    )
  {
    EFI_HANDLE  Handle;

    Volume->Protocol             = EFI_FIRMWARE_VOLUME2_PROTOCOL { };
    Volume->Protocol.ReadFile    = FakeFvReadFile;
    Volume->Protocol.ReadSection = FakeFvReadSection;
    Volume->Protocol.KeySize     = sizeof (UINT64);

    Handle = nullptr;
    Install (&Handle, gEfiFirmwareVolume2ProtocolGuid, &Volume->Protocol);
    Volume->Handle = Handle;
    Volumes.push_back (std::move (Volume));
    return Handle;
  }
};

namespace {
FakeFirmware::STATE  *mLive;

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
    ADD_FAILURE () << "AllocatePool of type " << PoolType << "; the driver's memory is EfiBootServicesData";
  }

  return Live ().Allocate (Size, Buffer);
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

  if (State.FailInstallCountdown != 0) {
    State.FailInstallCountdown--;
    if (State.FailInstallCountdown == 0) {
      return State.FailInstallStatus;
    }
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
    ADD_FAILURE () << "LocateProtocol with a registration key; the fake has no notifications";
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

  if (State.FailLocateCountdown != 0) {
    State.FailLocateCountdown--;
    if (State.FailLocateCountdown == 0) {
      return State.FailLocateStatus;
    }
  }

  for (const INTERFACE_ENTRY &Entry : State.Interfaces) {
    if (SameGuid (Entry.Protocol, *Protocol)) {
      Found.push_back (Entry.Handle);
    }
  }

  if (Found.empty ()) {
    return EFI_NOT_FOUND;
  }

  Status = State.Allocate (Found.size () * sizeof (EFI_HANDLE), &Array);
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
    ADD_FAILURE () << "RaiseTPL (" << NewTpl << ") below the current level " << State.Tpl;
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
    ADD_FAILURE () << "RestoreTPL (" << OldTpl << ") above the current level " << State.Tpl;
  }

  State.Tpl = OldTpl;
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
// The real core answers "Volume Corrupt" above TPL_APPLICATION: the FV2
// instance is installed by a notification that cannot run yet.
//
EFI_STATUS
EFIAPI
FakeProcessFirmwareVolume (
  IN CONST VOID   *FirmwareVolumeHeader,
  IN UINTN        Size,
  OUT EFI_HANDLE  *FirmwareVolumeHandle
  )
{
  FakeFirmware::STATE           &State = Live ();
  std::unique_ptr<FAKE_VOLUME>  Volume;
  EFI_STATUS                    Status;

  State.ProcessCalls++;
  if (State.ProcessStatus != EFI_SUCCESS) {
    return State.ProcessStatus;
  }

  if ((FirmwareVolumeHeader == nullptr) || (FirmwareVolumeHandle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (State.Tpl != TPL_APPLICATION) {
    return EFI_VOLUME_CORRUPTED;
  }

  Volume.reset (new FAKE_VOLUME ());
  Status = ParseFirmwareVolume (static_cast<const UINT8 *>(FirmwareVolumeHeader), Size, Volume.get ());
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The core names a volume's device path after its FvName; a second volume
  // with the same path is refused.
  //
  if (Volume->Named) {
    for (const std::unique_ptr<FAKE_VOLUME> &Other : State.Volumes) {
      if (Other->Named && SameGuid (Other->Name, Volume->Name)) {
        return EFI_ALREADY_STARTED;
      }
    }
  }

  *FirmwareVolumeHandle = State.AddVolume (std::move (Volume));
  return EFI_SUCCESS;
}
}

EFI_STATUS
FakePoolAllocate (
  UINTN  Size,
  VOID   **Buffer
  )
{
  return Live ().Allocate (Size, Buffer);
}

const FAKE_VOLUME *
FakeFindVolume (
  const EFI_FIRMWARE_VOLUME2_PROTOCOL  *This
  )
{
  for (const std::unique_ptr<FAKE_VOLUME> &Volume : Live ().Volumes) {
    if (&Volume->Protocol == This) {
      return Volume.get ();
    }
  }

  ADD_FAILURE () << "FV2 call through " << This << ", which is no live volume's instance";
  return nullptr;
}

FakeFirmware::FakeFirmware (
  )
  : mState (new STATE ())
{
  STATE  &State = *mState;

  if (mLive != nullptr) {
    ADD_FAILURE () << "a second FakeFirmware while one is alive";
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

  State.Gop                      = EFI_GRAPHICS_OUTPUT_PROTOCOL { };
  State.GopMode                  = EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE { };
  State.GopInfo                  = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION { };
  State.GopInfo.PixelFormat      = PixelBltOnly;
  State.GopMode.MaxMode          = 1;
  State.GopMode.Mode             = 0;
  State.GopMode.Info             = &State.GopInfo;
  State.GopMode.SizeOfInfo       = sizeof (State.GopInfo);
  State.Gop.Mode                 = &State.GopMode;

  State.ImageHandle = State.NewHandle (true);

  gHostPcdOemBadgingPlatformLogo          = TRUE;
  gHostPcdOemBadgingPlatformLogoPlacement = PLATFORM_LOGO_PLACEMENT_CATALOGUE;

  mLive        = mState.get ();
  gST          = &State.SystemTable;
  gBS          = &State.BootServices;
  gRT          = &State.RuntimeServices;
  gImageHandle = State.ImageHandle;
}

FakeFirmware::~FakeFirmware (
  )
{
  gST          = nullptr;
  gBS          = nullptr;
  gRT          = nullptr;
  gImageHandle = nullptr;

  while (!mState->Pool.empty ()) {
    mState->Free (const_cast<UINT8 *>(mState->Pool.begin ()->first));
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
  return mState->Pool.size ();
}

size_t
FakeFirmware::LiveBytes (
  ) const
{
  size_t  Bytes;

  Bytes = 0;
  for (const auto &Allocation : mState->Pool) {
    Bytes += Allocation.second;
  }

  return Bytes;
}

bool
FakeFirmware::IsLive (
  const void  *Buffer
  ) const
{
  return mState->Pool.count (static_cast<const UINT8 *>(Buffer)) != 0;
}

size_t
FakeFirmware::AllocationSize (
  const void  *Buffer
  ) const
{
  auto  It = mState->Pool.find (static_cast<const UINT8 *>(Buffer));

  return It == mState->Pool.end () ? 0 : It->second;
}

size_t
FakeFirmware::LeakedAllocationCount (
  ) const
{
  size_t  Count;

  Count = 0;
  for (const auto &Allocation : mState->Pool) {
    if (!mState->BacksExposedVolume (Allocation.first, Allocation.second)) {
      Count++;
    }
  }

  return Count;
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
  mState->FailAllocationCountdown = N;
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
    ADD_FAILURE () << "InstallProtocol on handle " << Handle << ": status " << Status;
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
  mState->FailInstallCountdown = N;
  mState->FailInstallStatus    = Status;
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
  mState->FailLocateCountdown = N;
  mState->FailLocateStatus    = Status;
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

  mState->GopInfo.HorizontalResolution = Width;
  mState->GopInfo.VerticalResolution   = Height;
  mState->GopInfo.PixelsPerScanLine    = Width;
  if (!mState->GopInstalled) {
    Handle = nullptr;
    mState->Install (&Handle, gEfiGraphicsOutputProtocolGuid, &mState->Gop);
    mState->GopInstalled = true;
  }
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
  const std::vector<uint8_t>  &Image
  )
{
  std::unique_ptr<FAKE_VOLUME>  Volume;
  void                          *Copy;
  EFI_STATUS                    Status;

  //
  // Flash volumes sit at their declared alignment; 64 KiB covers every
  // volume a test builds, and a stranger one is refused below as misaligned.
  //
  Copy = std::aligned_alloc (0x10000, (Image.size () + 0x10000) & ~static_cast<size_t>(0xFFFF));
  if (Copy == nullptr) {
    ADD_FAILURE () << "no memory for a volume copy";
    return nullptr;
  }

  if (!Image.empty ()) {
    std::memcpy (Copy, Image.data (), Image.size ());
  }

  Volume.reset (new FAKE_VOLUME ());
  Status = ParseFirmwareVolume (static_cast<const UINT8 *>(Copy), Image.size (), Volume.get ());
  if (EFI_ERROR (Status)) {
    //
    // The DXE core exposes no FV2 instance for a malformed flash volume.
    //
    std::free (Copy);
    return nullptr;
  }

  Volume->Copy = Copy;
  return mState->AddVolume (std::move (Volume));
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
