/** @file
  Reads a logo out of the firmware volumes, after making sure the platform's
  logo volume (carried as a raw file in another volume) is exposed through the
  DXE services.

  The logo volume is exposed once per boot and stays exposed: its handle, the
  DXE core's bookkeeping for it and the memory it lies in are kept for the
  rest of boot on purpose. Every later call finds that handle by the device
  path the DXE core gave it and exposes nothing again; handing the same
  volume to ProcessFirmwareVolume a second time would cost a new handle (an
  unnamed volume in a new buffer) or the core's bookkeeping of a refused
  duplicate, on every call.

  Where the volume holding the raw file is memory-mapped, the logo volume is
  exposed where it lies inside it: nothing is read or copied, and the DXE core
  builds the new volume on that memory without copying it. Otherwise the file
  is read with ReadFile, and that copy backs the exposed volume.

  Volume headers, file headers and sections come from flash: the logo volume
  is checked whole before ProcessFirmwareVolume sees it, and the chosen
  logo's file and its section stream before ReadSection opens it
  (VolumeCheck.cpp). A refusal is reported on the debug output, and the
  caller goes on without a logo.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoStoreInternal.h"

extern "C" {
#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolumeBlock.h>
}

namespace {
//
// The device path the DXE core gives a volume it exposes: one node, then the
// end. A volume with a name gets a firmware-volume node holding the name, one
// without a memory-mapped node holding where the volume lies.
//
#pragma pack(1)
typedef struct {
  MEDIA_FW_VOL_DEVICE_PATH    Volume;
  EFI_DEVICE_PATH_PROTOCOL    End;
} NAMED_VOLUME_PATH;

typedef struct {
  MEMMAP_DEVICE_PATH          Volume;
  EFI_DEVICE_PATH_PROTOCOL    End;
} MAPPED_VOLUME_PATH;
#pragma pack()

STATIC_ASSERT (sizeof (NAMED_VOLUME_PATH) == 24, "a firmware-volume node of 20 bytes, then the end node");
STATIC_ASSERT (sizeof (MAPPED_VOLUME_PATH) == 28, "a memory-mapped node of 24 bytes, then the end node");

typedef union {
  EFI_DEVICE_PATH_PROTOCOL    Header;
  NAMED_VOLUME_PATH           Named;
  MAPPED_VOLUME_PATH          Mapped;
} VOLUME_PATH;

typedef enum {
  VolumeStateNotExposed,
  VolumeStateExposed,        ///< a handle has the path and an FV2 instance
  VolumeStateRefused         ///< a handle has the path but no FV2 instance: the core refused the volume
} VOLUME_STATE;

//
// The logo volume's image: in place inside a memory-mapped volume, or in the
// pool copy that ReadFile made.
//
typedef struct {
  UINT8      *Image;
  UINTN      Size;        ///< bytes of the raw file's data
  BOOLEAN    InPlace;     ///< else Image is a pool copy, ours to free or to hand over
} LOGO_VOLUME_IMAGE;

VOID
BuildNamedVolumePath (
  IN  CONST EFI_GUID  *Name,
  OUT VOLUME_PATH     *Path
  )
{
  //
  // UefiLib's EfiInitializeFwVolDevicepathNode builds a firmware-file node
  // (MEDIA_PIWG_FW_FILE_DP); the core names a volume with a firmware-volume one.
  //
  Path->Named.Volume.Header.Type    = MEDIA_DEVICE_PATH;
  Path->Named.Volume.Header.SubType = MEDIA_PIWG_FW_VOL_DP;
  SetDevicePathNodeLength (&Path->Named.Volume.Header, sizeof (MEDIA_FW_VOL_DEVICE_PATH));
  CopyMem (reinterpret_cast<UINT8 *>(&Path->Named.Volume) + OFFSET_OF (MEDIA_FW_VOL_DEVICE_PATH, FvName), Name, sizeof (EFI_GUID));
  SetDevicePathEndNode (&Path->Named.End);
}

VOID
BuildMappedVolumePath (
  IN  CONST UINT8  *Volume,
  IN  UINT64       Length,
  OUT VOLUME_PATH  *Path
  )
{
  EFI_PHYSICAL_ADDRESS  Start;
  EFI_PHYSICAL_ADDRESS  End;
  UINT32                MemoryType;

  Start      = reinterpret_cast<UINTN>(Volume);
  End        = Start + Length - 1;
  MemoryType = EfiMemoryMappedIO;
  Path->Mapped.Volume.Header.Type    = HARDWARE_DEVICE_PATH;
  Path->Mapped.Volume.Header.SubType = HW_MEMMAP_DP;
  SetDevicePathNodeLength (&Path->Mapped.Volume.Header, sizeof (MEMMAP_DEVICE_PATH));
  CopyMem (reinterpret_cast<UINT8 *>(&Path->Mapped.Volume) + OFFSET_OF (MEMMAP_DEVICE_PATH, MemoryType), &MemoryType, sizeof (MemoryType));
  CopyMem (reinterpret_cast<UINT8 *>(&Path->Mapped.Volume) + OFFSET_OF (MEMMAP_DEVICE_PATH, StartingAddress), &Start, sizeof (Start));
  CopyMem (reinterpret_cast<UINT8 *>(&Path->Mapped.Volume) + OFFSET_OF (MEMMAP_DEVICE_PATH, EndingAddress), &End, sizeof (End));
  SetDevicePathEndNode (&Path->Mapped.End);
}

/**
  Look for the handle of a volume the DXE core exposed with this device path,
  by the rule the core itself uses to refuse a duplicate.

  @param[in] Path  The device path the core builds for the volume.

  @retval VolumeStateExposed     The volume is exposed and readable.
  @retval VolumeStateRefused     The core processed the volume and refused its contents.
  @retval VolumeStateNotExposed  No handle has the path.
**/
VOLUME_STATE
FindExposedVolume (
  IN VOLUME_PATH  *Path
  )
{
  EFI_STATUS                Status;
  EFI_DEVICE_PATH_PROTOCOL  *Remaining;
  EFI_HANDLE                Handle;
  VOID                      *Fv;

  Remaining = &Path->Header;
  Handle    = nullptr;
  Status    = gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Handle);
  if (EFI_ERROR (Status) || (Remaining == nullptr) || !IsDevicePathEnd (Remaining)) {
    return VolumeStateNotExposed;
  }

  Status = gBS->HandleProtocol (Handle, &gEfiFirmwareVolume2ProtocolGuid, &Fv);
  return EFI_ERROR (Status) ? VolumeStateRefused : VolumeStateExposed;
}

/**
  Called on each handle with a protocol, in handle order, with that
  protocol's interface on it.

  @retval EFI_NOT_FOUND  Go on with the next handle.
  @return                The walk's answer: it stops here.
**/
typedef
EFI_STATUS
(*HANDLE_VISITOR)(
  IN     EFI_HANDLE  Handle,
  IN     VOID        *Interface,
  IN OUT VOID        *Context
  );

/**
  Walk the handles that carry a protocol, in handle order, until a visitor
  answers something other than EFI_NOT_FOUND. The handle list is the
  walk's own, freed before it returns.

  @retval EFI_NOT_FOUND  No handle has the protocol, or every visitor said so.
  @return                The first other answer of a visitor.
**/
EFI_STATUS
VisitHandles (
  IN     EFI_GUID        *Protocol,
  IN     HANDLE_VISITOR  Visitor,
  IN OUT VOID            *Context
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  *Handles;
  UINTN       HandleCount;
  UINTN       Index;
  VOID        *Interface;

  Handles = nullptr;
  Status  = gBS->LocateHandleBuffer (ByProtocol, Protocol, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  Status = EFI_NOT_FOUND;
  for (Index = 0; (Index < HandleCount) && (Status == EFI_NOT_FOUND); Index++) {
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], Protocol, &Interface))) {
      continue;
    }

    Status = Visitor (Handles[Index], Interface, Context);
  }

  FreePool (Handles);
  return Status;
}

/**
  The logo volume file in this firmware volume: in place where the volume is
  memory-mapped and the image would be accepted where it lies, else read
  with ReadFile.

  @param[in]  Handle     A firmware volume.
  @param[in]  Interface  Its FV2 instance.
  @param[out] Context    The LOGO_VOLUME_IMAGE to set.

  @retval EFI_SUCCESS           The image is set.
  @retval EFI_NOT_FOUND         This volume does not hold the file.
  @retval EFI_VOLUME_CORRUPTED  This volume cannot be walked safely: the search ends.
**/
EFI_STATUS
FindLogoVolumeImage (
  IN     EFI_HANDLE  Handle,
  IN     VOID        *Interface,
  IN OUT VOID        *Context
  )
{
  EFI_STATUS                     Status;
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
  LOGO_VOLUME_IMAGE              *Image;
  CONST UINT8                    *Volume;
  UINT64                         VolumeLength;
  FILE_SEARCH                    Search;
  UINT8                          *Data;
  UINTN                          DataSize;
  CONST CHAR8                    *Cause;
  VOID                           *Copy;
  EFI_FV_FILETYPE                FoundType;
  EFI_FV_FILE_ATTRIBUTES         FileAttributes;
  UINT32                         AuthenticationStatus;

  Fv     = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
  Image  = static_cast<LOGO_VOLUME_IMAGE *>(Context);
  Volume = MappedVolume (Handle);
  if (Volume != nullptr) {
    //
    // The core accepted this volume, but its walk takes a file that runs
    // past the volume's end, and its ReadFile would return what lies
    // beyond: such a volume is refused, not read.
    //
    CopyMem (&VolumeLength, Volume + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength), sizeof (VolumeLength));
    Search = FindFileInPlace (Volume, VolumeLength, &gLogoVolumeFileGuid, FALSE, &Data, &DataSize, &FoundType, &Cause);
    if (Search == FileSearchAbsent) {
      return EFI_NOT_FOUND;
    }

    if (Search == FileSearchUnknown) {
      DEBUG ((DEBUG_WARN, "OemBadging: logo volume refused: the volume holding it: %a\n", Cause));
      return EFI_VOLUME_CORRUPTED;
    }

    if (IsAlignedForVolume (Data, DataSize)) {
      Image->Image   = Data;
      Image->Size    = DataSize;
      Image->InPlace = TRUE;
      return EFI_SUCCESS;
    }
  }

  //
  // Where the core would refuse the image in place, a pool copy may still
  // be aligned enough: the path older flash images always took. A volume
  // that is not memory-mapped is read from the core's own copy of it.
  //
  Copy   = nullptr;
  Status = Fv->ReadFile (
                 Fv,
                 &gLogoVolumeFileGuid,
                 &Copy,
                 &DataSize,
                 &FoundType,
                 &FileAttributes,
                 &AuthenticationStatus
                 );
  if (EFI_ERROR (Status) || (Copy == nullptr)) {
    return EFI_NOT_FOUND;
  }

  Image->Image   = static_cast<UINT8 *>(Copy);
  Image->Size    = DataSize;
  Image->InPlace = FALSE;
  return EFI_SUCCESS;
}

//
// An unnamed image that ReadFile copied, looked for among the volumes the
// DXE core processed.
//
typedef struct {
  CONST UINT8     *Image;
  UINT64          Length;       ///< the volume's length
  VOLUME_STATE    State;        ///< what was found
} COPY_SEARCH;

/**
  Whether this block device holds exactly the unnamed image of a copy that
  ReadFile made: the copy lies somewhere new on every call, so the device
  path the core built for an earlier copy does not name it. Every volume the
  core processed has a block device.

  @param[in]      Handle     A block device.
  @param[in]      Interface  Its FVB instance.
  @param[in, out] Context    The COPY_SEARCH; its State is set on a match.

  @retval EFI_SUCCESS    An earlier copy is exposed, or was processed and refused.
  @retval EFI_NOT_FOUND  This block device holds another image.
**/
EFI_STATUS
FindExposedCopy (
  IN     EFI_HANDLE  Handle,
  IN     VOID        *Interface,
  IN OUT VOID        *Context
  )
{
  COPY_SEARCH  *Search;
  CONST UINT8  *Volume;
  UINT64       VolumeLength;
  VOID         *Fv;

  Search = static_cast<COPY_SEARCH *>(Context);
  Volume = MappedVolume (Handle);
  if ((Volume == nullptr) || (Volume == Search->Image)) {
    return EFI_NOT_FOUND;
  }

  CopyMem (&VolumeLength, Volume + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength), sizeof (VolumeLength));
  if ((VolumeLength != Search->Length) || (CompareMem (Volume, Search->Image, static_cast<UINTN>(Search->Length)) != 0)) {
    return EFI_NOT_FOUND;
  }

  Search->State = EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiFirmwareVolume2ProtocolGuid, &Fv)) ? VolumeStateRefused : VolumeStateExposed;
  return EFI_SUCCESS;
}

/**
  Make sure the logo volume is exposed: find it if an earlier call exposed
  it, else hand its image to the DXE services, at TPL_APPLICATION as the DXE
  core needs to install the new volume's protocol before it returns.

  @retval EFI_SUCCESS    The logo volume is exposed (now or by an earlier call).
  @retval EFI_NOT_FOUND  No volume file, a malformed one, one the core refused
                         before, or no DXE services.
  @return                The status of ProcessFirmwareVolume when it failed.
**/
EFI_STATUS
ExposeLogoVolume (
  VOID
  )
{
  EFI_STATUS                  Status;
  VOLUME_PATH                 Path;
  VOLUME_STATE                State;
  LOGO_VOLUME_IMAGE           Image;
  EFI_FIRMWARE_VOLUME_HEADER  Header;
  EFI_GUID                    Name;
  BOOLEAN                     Named;
  CONST CHAR8                 *Cause;
  COPY_SEARCH                 Copy;
  EFI_TPL                     OldTpl;
  EFI_HANDLE                  VolumeHandle;

  //
  // Exposed by an earlier call: nothing to read.
  //
  BuildNamedVolumePath (&gLogoVolumeNameGuid, &Path);
  State = FindExposedVolume (&Path);
  if (State != VolumeStateNotExposed) {
    if (State == VolumeStateRefused) {
      DEBUG ((DEBUG_WARN, "OemBadging: the logo volume was refused by the DXE core earlier in this boot\n"));
    }

    return State == VolumeStateExposed ? EFI_SUCCESS : EFI_NOT_FOUND;
  }

  //
  // A volume in a flash region of its own lies where the platform's FDF
  // says; otherwise it is a raw file in another volume.
  //
  Image.Image   = nullptr;
  Image.InPlace = FALSE;
  if (PcdGet64 (PcdOemBadgingLogoVolumeBase) != 0) {
    Image.Image   = reinterpret_cast<UINT8 *>(static_cast<UINTN>(PcdGet64 (PcdOemBadgingLogoVolumeBase)));
    Image.Size    = PcdGet32 (PcdOemBadgingLogoVolumeSize);
    Image.InPlace = TRUE;
    Status        = EFI_SUCCESS;
  } else {
    Status = VisitHandles (&gEfiFirmwareVolume2ProtocolGuid, FindLogoVolumeImage, &Image);
  }

  if (Status == EFI_VOLUME_CORRUPTED) {
    return EFI_NOT_FOUND;
  }

  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "OemBadging: no firmware volume holds the logo volume file %g\n", &gLogoVolumeFileGuid));
    return EFI_NOT_FOUND;
  }

  //
  // Nothing of the image reaches the core unchecked: the core reads its
  // header, block map and extended header, and walks its files, trusting
  // every length it finds.
  //
  Status = EFI_NOT_FOUND;
  if (!CheckVolumeImage (Image.Image, Image.Size, &Cause)) {
    DEBUG ((DEBUG_WARN, "OemBadging: logo volume refused: %a\n", Cause));
    goto Done;
  }

  CopyMem (&Header, Image.Image, sizeof (Header));
  Named = Header.ExtHeaderOffset != 0;
  if (Named) {
    CopyMem (&Name, Image.Image + Header.ExtHeaderOffset, sizeof (Name));
    BuildNamedVolumePath (&Name, &Path);
  } else {
    BuildMappedVolumePath (Image.Image, Header.FvLength, &Path);
  }

  //
  // A volume whose name is not ours, or an unnamed one (an older flash
  // image), may still have been exposed by an earlier call.
  //
  if (Named || Image.InPlace) {
    State = FindExposedVolume (&Path);
  } else {
    Copy.Image  = Image.Image;
    Copy.Length = Header.FvLength;
    Copy.State  = VolumeStateNotExposed;
    VisitHandles (&gEfiFirmwareVolumeBlockProtocolGuid, FindExposedCopy, &Copy);
    State = Copy.State;
  }

  if (State != VolumeStateNotExposed) {
    Status = State == VolumeStateExposed ? EFI_SUCCESS : EFI_NOT_FOUND;
    goto Done;
  }

  if (gDS == nullptr) {
    DEBUG ((DEBUG_WARN, "OemBadging: no DXE services to expose the logo volume\n"));
    goto Done;
  }

  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (TPL_APPLICATION);

  VolumeHandle = nullptr;
  Status       = gDS->ProcessFirmwareVolume (Image.Image, static_cast<UINTN>(Header.FvLength), &VolumeHandle);

  gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (OldTpl);

  if (!EFI_ERROR (Status)) {
    //
    // Kept for the rest of boot on purpose: the exposed volume, its handle
    // and the memory it lies in (the copy, where there is one). Later calls
    // find it by its device path.
    //
    if (!Image.InPlace) {
      Image.Image = nullptr;
    }
  } else if (Status == EFI_ALREADY_STARTED) {
    //
    // Exposed, though not found above: this image backs nothing.
    //
    Status = EFI_SUCCESS;
  } else {
    DEBUG ((DEBUG_WARN, "OemBadging: the DXE core refused the logo volume: %r\n", Status));
    if (!Image.InPlace && (FindExposedVolume (&Path) != VolumeStateNotExposed)) {
      //
      // Refused for its contents, with the core's block device installed
      // over the copy all the same: the copy is the core's now.
      //
      Image.Image = nullptr;
    }
  }

Done:
  if ((Image.Image != nullptr) && !Image.InPlace) {
    FreePool (Image.Image);
  }

  return Status;
}

//
// A logo's section, looked for in the firmware volumes.
//
typedef struct {
  CONST EFI_GUID    *FileName;
  VOID              *Buffer;
  UINTN             BufferSize;
  CONST CHAR8       *Refusal;       ///< why the logo's file was refused
  CONST UINT8       *InPlace;       ///< the checked file's data where they lie, or null
  UINTN             InPlaceSize;
} SECTION_SEARCH;

/**
  Check the logo's file in this volume as the core will read it, before
  ReadSection opens its section stream: where the volume is memory-mapped,
  in place (the core reads the file there, or a copy it makes of it);
  otherwise in a copy from ReadFile, which the core makes from its own copy
  of the volume, the bytes its ReadSection reads.

  @param[in]      Fv      The volume's FV2 instance.
  @param[in]      Volume  Where the volume lies, or null.
  @param[in, out] Search  The SECTION_SEARCH; Refusal is set on a refusal.

  @retval EFI_SUCCESS           The file is here, its stream sound.
  @retval EFI_NOT_FOUND         No file of that name with sections is here.
  @retval EFI_VOLUME_CORRUPTED  The file, or the volume holding it, is refused.
**/
EFI_STATUS
CheckLogoFile (
  IN     EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv,
  IN     CONST UINT8                    *Volume,
  IN OUT SECTION_SEARCH                 *Search
  )
{
  EFI_STATUS              Status;
  UINT64                  VolumeLength;
  FILE_SEARCH             Found;
  UINT8                   *Data;
  UINTN                   DataSize;
  VOID                    *Copy;
  EFI_FV_FILETYPE         Type;
  EFI_FV_FILE_ATTRIBUTES  Attributes;
  UINT32                  AuthenticationStatus;

  if (Volume != nullptr) {
    CopyMem (&VolumeLength, Volume + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength), sizeof (VolumeLength));
    Found = FindFileInPlace (Volume, VolumeLength, Search->FileName, TRUE, &Data, &DataSize, &Type, &Search->Refusal);
    if (Found == FileSearchAbsent) {
      return EFI_NOT_FOUND;
    }

    if (Found == FileSearchUnknown) {
      return EFI_VOLUME_CORRUPTED;
    }

    //
    // The core answers EFI_NOT_FOUND for a raw file without parsing it.
    //
    if (Type == EFI_FV_FILETYPE_RAW) {
      return EFI_NOT_FOUND;
    }

    if (!CheckSectionStream (Data, DataSize, &Search->Refusal)) {
      return EFI_VOLUME_CORRUPTED;
    }

    Search->InPlace     = Data;
    Search->InPlaceSize = DataSize;
    return EFI_SUCCESS;
  }

  Copy   = nullptr;
  Status = Fv->ReadFile (Fv, Search->FileName, &Copy, &DataSize, &Type, &Attributes, &AuthenticationStatus);
  if (EFI_ERROR (Status) || (Copy == nullptr)) {
    return EFI_NOT_FOUND;
  }

  if (Type == EFI_FV_FILETYPE_RAW) {
    Status = EFI_NOT_FOUND;
  } else {
    Status = CheckSectionStream (static_cast<UINT8 *>(Copy), DataSize, &Search->Refusal) ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
  }

  FreePool (Copy);
  return Status;
}

/**
  The logo's subtype-GUID section in this firmware volume, if it carries the
  logo subtype GUID. A rejected candidate's buffer is freed: refilling it
  could cut the next section short with a warning that EFI_ERROR lets
  through.

  @param[in]      Handle     A firmware volume.
  @param[in]      Interface  Its FV2 instance.
  @param[in, out] Context    The SECTION_SEARCH; Buffer holds null on entry.

  @retval EFI_SUCCESS           Buffer and BufferSize hold the section.
  @retval EFI_NOT_FOUND         This volume has no such section; Buffer holds null.
  @retval EFI_VOLUME_CORRUPTED  The logo's file here is refused: the search ends.
**/
EFI_STATUS
FindLogoSection (
  IN     EFI_HANDLE  Handle,
  IN     VOID        *Interface,
  IN OUT VOID        *Context
  )
{
  EFI_STATUS                     Status;
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
  SECTION_SEARCH                 *Search;
  UINT32                         AuthenticationStatus;

  Fv     = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
  Search = static_cast<SECTION_SEARCH *>(Context);
  Search->InPlace = nullptr;
  Status          = CheckLogoFile (Fv, MappedVolume (Handle), Search);
  if (Status != EFI_SUCCESS) {
    return Status;
  }

  //
  // Where the file lies in memory, its section is read there: the core's
  // ReadSection would keep a copy of the file, and of every stream it
  // decompressed, for the rest of boot.
  //
  if (Search->InPlace != nullptr) {
    Status = ReadLogoSectionInPlace (Search->InPlace, Search->InPlaceSize, &Search->Buffer, &Search->BufferSize, &Search->Refusal);
    if (Status == EFI_VOLUME_CORRUPTED) {
      return Status;
    }
  } else {
    Status = Fv->ReadSection (
                   Fv,
                   Search->FileName,
                   EFI_SECTION_FREEFORM_SUBTYPE_GUID,
                   0,
                   &Search->Buffer,
                   &Search->BufferSize,
                   &AuthenticationStatus
                   );
  }

  if ((Status == EFI_SUCCESS) && (Search->Buffer != nullptr) && (Search->BufferSize >= sizeof (EFI_GUID)) &&
      CompareGuid (static_cast<EFI_GUID *>(Search->Buffer), &gLogoSubtypeGuid))
  {
    return EFI_SUCCESS;
  }

  if (!EFI_ERROR (Status) && (Search->Buffer != nullptr)) {
    FreePool (Search->Buffer);
  }

  Search->Buffer = nullptr;
  return EFI_NOT_FOUND;
}
}

EFI_STATUS
EFIAPI
LoadLogoFromFv (
  IN     CONST EFI_GUID  *FileName,
  IN OUT VOID            **Buffer,
  OUT    UINTN           *BufferSize,
  OUT    CONST CHAR8     **Refusal
  )
{
  EFI_STATUS      Status;
  SECTION_SEARCH  Search;

  *Refusal = nullptr;
  Status   = ExposeLogoVolume ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Search.FileName   = FileName;
  Search.Buffer     = nullptr;
  Search.BufferSize = 0;
  Search.Refusal    = nullptr;
  Status            = VisitHandles (&gEfiFirmwareVolume2ProtocolGuid, FindLogoSection, &Search);
  if (Status == EFI_VOLUME_CORRUPTED) {
    *Refusal = Search.Refusal;
    return EFI_VOLUME_CORRUPTED;
  }

  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "OemBadging: no firmware volume holds logo %g with a logo section\n", FileName));
    return EFI_NOT_FOUND;
  }

  *Buffer     = Search.Buffer;
  *BufferSize = Search.BufferSize;
  return EFI_SUCCESS;
}
