/** @file
  What the firmware build's libraries and AutoGen.c define for the driver:
  the service-table globals, filled by FakeFirmware while it lives, the
  GUIDs the driver names, and its PCDs (see HostAutoGen.h).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

extern "C" {
#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolumeBlock.h>
#include <Protocol/Decompress.h>
#include <Guid/DxeServices.h>
#include <Protocol/Variable.h>

// Gives each global the driver's sources refer to its single definition, with C linkage. The table
// pointers start null, so code that goes through gBS, gRT or gDS can run only after they have been
// set.
EFI_HANDLE            gImageHandle = nullptr;
EFI_SYSTEM_TABLE      *gST         = nullptr;
EFI_BOOT_SERVICES     *gBS         = nullptr;
EFI_RUNTIME_SERVICES  *gRT         = nullptr;
EFI_DXE_SERVICES      *gDS         = nullptr;

// Protocol lookups take a GUID by address, which the initialiser macros alone cannot give.
EFI_GUID  gEfiGraphicsOutputProtocolGuid      = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
EFI_GUID  gEfiFirmwareVolume2ProtocolGuid     = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
EFI_GUID  gEfiFirmwareVolumeBlockProtocolGuid = EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL_GUID;
EFI_GUID  gEfiDevicePathProtocolGuid          = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID  gEfiDecompressProtocolGuid          = EFI_DECOMPRESS_PROTOCOL_GUID;
EFI_GUID  gEfiDxeServicesTableGuid            = DXE_SERVICES_TABLE_GUID;
EFI_GUID  gEfiVariableArchProtocolGuid        = EFI_VARIABLE_ARCH_PROTOCOL_GUID;

EFI_GUID  gEfiOemBadgingProtocolGuid     = EFI_OEM_BADGING_PROTOCOL_GUID;
EFI_GUID  gEdkiiPlatformLogoProtocolGuid = EDKII_PLATFORM_LOGO_PROTOCOL_GUID;
EFI_GUID  gBrandVariableGuid             = OEM_BADGING_BRAND_VARIABLE_GUID;
EFI_GUID  gLogoVolumeFileGuid            = OEM_BADGING_LOGO_VOLUME_FILE_GUID;
EFI_GUID  gLogoVolumeNameGuid            = OEM_BADGING_LOGO_VOLUME_NAME_GUID;
EFI_GUID  gLogoSubtypeGuid               = OEM_BADGING_LOGO_SUBTYPE_GUID;

// HostAutoGen.h maps the PCD getters to these names. They are ordinary variables, so a new value
// counts from the next read and stays until it is set again.
unsigned char  gHostPcdOemBadgingPlatformLogo          = TRUE;
unsigned char  gHostPcdOemBadgingPlatformLogoPlacement = PLATFORM_LOGO_PLACEMENT_CATALOGUE;
// The widths match the getters: 64 bits for the base, 32 for the size.
unsigned long long  gHostPcdOemBadgingLogoVolumeBase    = 0;
unsigned int        gHostPcdOemBadgingLogoVolumeSize    = 0;
}
