/** @file
  What the firmware build's AutoGen.h gives the driver's sources, for the host
  build: the driver's PCDs, as variables the fake firmware sets to their
  defaults and a test may change.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef HOST_AUTOGEN_H_
#define HOST_AUTOGEN_H_

#ifdef __cplusplus
extern "C" {
#endif
extern unsigned char  gHostPcdOemBadgingPlatformLogo;
extern unsigned char  gHostPcdOemBadgingPlatformLogoPlacement;
extern unsigned long long  gHostPcdOemBadgingLogoVolumeBase;
extern unsigned int        gHostPcdOemBadgingLogoVolumeSize;
#ifdef __cplusplus
}
#endif

#define _PCD_GET_MODE_BOOL_PcdOemBadgingPlatformLogo        gHostPcdOemBadgingPlatformLogo
#define _PCD_GET_MODE_8_PcdOemBadgingPlatformLogoPlacement  gHostPcdOemBadgingPlatformLogoPlacement
#define _PCD_GET_MODE_64_PcdOemBadgingLogoVolumeBase        gHostPcdOemBadgingLogoVolumeBase
#define _PCD_GET_MODE_32_PcdOemBadgingLogoVolumeSize        gHostPcdOemBadgingLogoVolumeSize

//
// MdePkg's PrintLib, which formats the driver's DEBUG messages on the host,
// bounds strings by these; MdePkg's own defaults.
//
#define _PCD_GET_MODE_32_PcdMaximumAsciiStringLength    1000000U
#define _PCD_GET_MODE_32_PcdMaximumUnicodeStringLength  1000000U

#endif
