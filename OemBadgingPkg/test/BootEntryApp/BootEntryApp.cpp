/** @file
  Reports the TSC at the entry of the first boot option, then powers off:

    BOOT-ENTRY tsc=<ticks> logo=<w>x<h> logo_tsc=<ticks>

  on QEMU's debug console (port 0x402). The TSC is read before anything
  else, so the first figure holds only the firmware's work. Then one more
  GetImage of the first platform-logo protocol, the one the boot manager
  drew, is timed as BootLogoLib makes it (the image freed): the size shows
  that the firmware compared delivered the same picture, and the ticks what
  a call costs once the boot has made its own (logo=none when there is no
  such protocol or it delivers nothing).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
#include <Uefi.h>
#include <Protocol/PlatformLogo.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

extern "C"
EFI_STATUS
EFIAPI
BootEntryAppMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  UINT64                                 Tsc;
  UINT64                                 Start;
  UINT64                                 LogoTsc;
  EDKII_PLATFORM_LOGO_PROTOCOL           *PlatformLogo;
  UINT32                                 Instance;
  EFI_IMAGE_INPUT                        Image;
  EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  Attribute;
  INTN                                   OffsetX;
  INTN                                   OffsetY;
  CHAR8                                  Line[96];
  UINTN                                  Length;
  UINTN                                  Index;

  Tsc = AsmReadTsc ();

  Image.Width  = 0;
  Image.Height = 0;
  LogoTsc      = 0;
  if (!EFI_ERROR (gBS->LocateProtocol (&gEdkiiPlatformLogoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&PlatformLogo)))) {
    Instance = 0;
    Start    = AsmReadTsc ();
    if (!EFI_ERROR (PlatformLogo->GetImage (PlatformLogo, &Instance, &Image, &Attribute, &OffsetX, &OffsetY))) {
      FreePool (Image.Bitmap);
    } else {
      Image.Width  = 0;
      Image.Height = 0;
    }

    LogoTsc = AsmReadTsc () - Start;
  }

  if (Image.Width == 0) {
    Length = AsciiSPrint (Line, sizeof (Line), "BOOT-ENTRY tsc=%lu logo=none logo_tsc=0\n", Tsc);
  } else {
    Length = AsciiSPrint (Line, sizeof (Line), "BOOT-ENTRY tsc=%lu logo=%ux%u logo_tsc=%lu\n", Tsc, Image.Width, Image.Height, LogoTsc);
  }

  for (Index = 0; Index < Length; Index++) {
    IoWrite8 (0x402, static_cast<UINT8>(Line[Index]));
  }

  gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
