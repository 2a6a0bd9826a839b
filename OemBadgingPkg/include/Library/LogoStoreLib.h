/** @file
  The logo store: a logo's data read out of the platform's firmware volumes,
  after the logo volume (a firmware volume carried as a file in another one)
  has been checked and exposed through the DXE services.

  Everything read from a volume comes from flash and is checked before the
  DXE core's parsers see it: a volume or logo file that fails is refused,
  and the caller goes on without a logo.

  Include <Uefi.h> first.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_STORE_LIB_H_
#define LOGO_STORE_LIB_H_

/**
  Make sure the logo volume is exposed through the DXE services (the first
  call checks and exposes it, in place where the volume holding it is
  memory-mapped; later calls find it), then read a logo file's first
  subtype-GUID section from the first firmware volume holding the file,
  once its section stream has been checked.

  @param[in]      FileName    The logo's firmware file name.
  @param[in, out] Buffer      Holds null on entry; receives the section data
                              (the subtype GUID first, then the image).
  @param[out]     BufferSize  Size of the section data.
  @param[out]     Refusal     Null, or why the logo's file was refused
                              (EFI_VOLUME_CORRUPTED): the caller names the
                              logo when it reports it.

  @retval EFI_SUCCESS           The section was read; the caller frees *Buffer.
  @retval EFI_NOT_FOUND         No logo volume file, a logo volume that was
                                refused (now or earlier in this boot), no DXE
                                services, or no matching logo section.
  @retval EFI_VOLUME_CORRUPTED  The logo's file failed a check; *Refusal says why.
  @return                       The status of ProcessFirmwareVolume when it failed.
**/
EFI_STATUS
EFIAPI
LoadLogoFromFv (
  IN     CONST EFI_GUID  *FileName,
  IN OUT VOID            **Buffer,
  OUT    UINTN           *BufferSize,
  OUT    CONST CHAR8     **Refusal
  );

#endif
