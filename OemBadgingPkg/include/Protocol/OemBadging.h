/** @file
  EFI_OEM_BADGING_PROTOCOL: a platform's boot logo, queried by the boot manager.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef OEM_BADGING_PROTOCOL_H_
#define OEM_BADGING_PROTOCOL_H_

#define EFI_OEM_BADGING_PROTOCOL_GUID \
  { 0x170E13C0, 0xBF1B, 0x4218, { 0x87, 0x1D, 0x2A, 0xBD, 0xC6, 0xF8, 0x87, 0xBC } }

typedef struct _EFI_OEM_BADGING_PROTOCOL EFI_OEM_BADGING_PROTOCOL;

typedef enum {
  EfiBadgingFormatBMP,
  EfiBadgingFormatJPEG,
  EfiBadgingFormatTIFF,
  EfiBadgingFormatGIF,
  EfiBadgingFormatUnknown
} EFI_BADGING_FORMAT;

typedef enum {
  EfiBadgingDisplayAttributeLeftTop,
  EfiBadgingDisplayAttributeCenterTop,
  EfiBadgingDisplayAttributeRightTop,
  EfiBadgingDisplayAttributeCenterRight,
  EfiBadgingDisplayAttributeRightBottom,
  EfiBadgingDisplayAttributeCenterBottom,
  EfiBadgingDisplayAttributeLeftBottom,
  EfiBadgingDisplayAttributeCenterLeft,
  EfiBadgingDisplayAttributeCenter,
  EfiBadgingDisplayAttributeCustomized
} EFI_BADGING_DISPLAY_ATTRIBUTE;

/**
  Return the next badging image of the enumeration.

  @param[in]      This         The protocol instance.
  @param[in, out] Instance     Enumeration position; start at 0.
  @param[out]     Format       Format of the image.
  @param[out]     ImageData    A new boot-services pool buffer with the image; the caller frees it.
  @param[out]     ImageSize    Size of that buffer in bytes.
  @param[out]     Attribute    Where to place the image on the screen.
  @param[out]     CoordinateX  Horizontal offset for the placement.
  @param[out]     CoordinateY  Vertical offset for the placement.

  @retval EFI_SUCCESS    An image was returned and Instance moved past it.
  @retval EFI_NOT_FOUND  No image at this position.
**/
typedef
EFI_STATUS
(EFIAPI *EFI_BADGING_GET_IMAGE)(
  IN     EFI_OEM_BADGING_PROTOCOL       *This,
  IN OUT UINT32                         *Instance,
  OUT    EFI_BADGING_FORMAT             *Format,
  OUT    UINT8                          **ImageData,
  OUT    UINTN                          *ImageSize,
  OUT    EFI_BADGING_DISPLAY_ATTRIBUTE  *Attribute,
  OUT    UINTN                          *CoordinateX,
  OUT    UINTN                          *CoordinateY
  );

struct _EFI_OEM_BADGING_PROTOCOL {
  EFI_BADGING_GET_IMAGE    GetImage;
};

extern EFI_GUID  gEfiOemBadgingProtocolGuid;

#endif
