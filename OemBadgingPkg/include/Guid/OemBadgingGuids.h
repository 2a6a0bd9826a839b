/** @file
  GUIDs of the logo store and of the brand variable.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef OEM_BADGING_GUIDS_H_
#define OEM_BADGING_GUIDS_H_

///
/// Vendor GUID of the one-byte "BrandNum" variable.
///
#define OEM_BADGING_BRAND_VARIABLE_GUID \
  { 0xEC87D643, 0xEBA4, 0x4BB5, { 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9 } }

///
/// Name of the firmware file whose data are the logo volume's image.
///
#define OEM_BADGING_LOGO_VOLUME_FILE_GUID \
  { 0x05CA020B, 0x0FC1, 0x11DC, { 0x90, 0x11, 0x00, 0x17, 0x31, 0x53, 0xEB, 0xA8 } }

///
/// Name (FvNameGuid) of the logo volume itself: the DXE core builds the
/// exposed volume's device path from it, so the driver finds the volume it
/// exposed on an earlier call.
///
#define OEM_BADGING_LOGO_VOLUME_NAME_GUID \
  { 0x7D167B98, 0xB49B, 0x485A, { 0x97, 0xFE, 0xF3, 0x2E, 0xC4, 0x5E, 0x17, 0x2A } }

///
/// Subtype GUID of the freeform section that carries a logo's BMP.
///
#define OEM_BADGING_LOGO_SUBTYPE_GUID \
  { 0x7BB28B99, 0x61BB, 0x11D5, { 0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }

extern EFI_GUID  gBrandVariableGuid;
extern EFI_GUID  gLogoVolumeFileGuid;
extern EFI_GUID  gLogoVolumeNameGuid;
extern EFI_GUID  gLogoSubtypeGuid;

#endif
