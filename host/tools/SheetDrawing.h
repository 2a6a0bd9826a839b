/** @file
  What logo-sheet draws with: an RGB canvas, antialiased TrueType text
  (stb_truetype) and the PNG it is written to (libpng). Nothing here knows
  about logos or the driver.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SHEET_DRAWING_H_
#define SHEET_DRAWING_H_

#include <stb_truetype.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sheet {
struct COLOUR {
  uint8_t    R, G, B;
};

//
// Pixels row by row from the top, three bytes each; whatever falls outside
// is clipped.
//
struct CANVAS {
  int                     Width  = 0;
  int                     Height = 0;
  std::vector<uint8_t>    Rgb;

  void
  Resize (
    int     NewWidth,
    int     NewHeight,
    COLOUR  Fill
    );

  void
  FillRect (
    int     X,
    int     Y,
    int     W,
    int     H,
    COLOUR  Colour
    );

  //
  // Mix Colour into a pixel by Coverage (0 to 255).
  //
  void
  Blend (
    int      X,
    int      Y,
    COLOUR   Colour,
    uint8_t  Coverage
    );

  //
  // Copy an RGB image of that size with its top-left corner at X, Y.
  //
  void
  Paste (
    const std::vector<uint8_t>  &Source,
    int                         SourceWidth,
    int                         SourceHeight,
    int                         X,
    int                         Y
    );
};

//
// A TrueType font rendered with stb_truetype, antialiased.
//
struct FONT {
  std::vector<uint8_t>    Data;
  stbtt_fontinfo          Info;
};

bool
LoadFont (
  const char  *Path,
  FONT        *Font
  );

//
// Width in pixels of UTF-8 Text at Size pixels high.
//
int
TextWidth (
  FONT               &Font,
  const std::string  &Text,
  int                Size
  );

//
// Draw Text with its baseline at Y, starting at X.
//
void
DrawText (
  CANVAS             &Canvas,
  FONT               &Font,
  const std::string  &Text,
  int                X,
  int                Y,
  int                Size,
  COLOUR             Colour
  );

//
// Break Text into lines no wider than Width.
//
std::vector<std::string>
WrapText (
  FONT               &Font,
  const std::string  &Text,
  int                Size,
  int                Width
  );

//
// Text cut to Width, with an ellipsis when it had to be cut.
//
std::string
FitText (
  FONT               &Font,
  const std::string  &Text,
  int                Size,
  int                Width
  );

//
// Write the canvas as an 8-bit RGB PNG; false, with libpng's reason on
// stderr, when it cannot.
//
bool
WritePng (
  const CANVAS       &Canvas,
  const std::string  &Path,
  const char         *Tool
  );
}

#endif
