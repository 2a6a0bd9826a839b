/** @file
  logo-sheet: a contact sheet of a logo folder as the firmware shows it.

    logo-sheet DIR -o SHEET.png [--screens LIST]

  One row per brand, one column per screen. For each cell the real driver
  runs in the fake firmware on DIR's sixteen logos (the logo volume as the
  platform fragment packs it), with "BrandNum" set to the row's brand and the
  graphics mode set to the column's screen; the screen is then drawn black,
  the delivered BMP centred on it as the boot manager places it, and the
  whole scaled down to the cell. Each cell is labelled with the screen, the
  entry the driver chose and the fitted size; a refused logo shows why.
  LIST is screens such as "1920x1080,1280x800"; by default one mode of each
  class plus 1024x768 and 1280x1024, which the driver measures as 850x750.

  Exits with 0 when the sheet is written and every cell got a logo, 1 when it
  is written but a logo was refused (or the driver broke a firmware
  contract), 2 on bad options or an unwritable sheet.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "DriverBench.h"
#include "SheetDrawing.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace logotools;
using namespace sheet;

namespace {
constexpr const char  *FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char  *FONT_BOLD    = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

//
// Sheet geometry, in sheet pixels. A screen is scaled to fit SCREEN_BOX_W x
// SCREEN_BOX_H, keeping its shape; the labels sit below it.
//
constexpr int  MARGIN         = 16;
constexpr int  TITLE_H        = 40;
constexpr int  HEADER_H       = 44;
constexpr int  ROW_HEADER_W   = 110;
constexpr int  CELL_W         = 300;
constexpr int  CELL_GAP       = 12;
constexpr int  SCREEN_BOX_W   = 280;
constexpr int  SCREEN_BOX_H   = 160;
constexpr int  LABEL_LINE_H   = 18;
constexpr int  LABEL_LINES    = 3;
constexpr int  CELL_H         = 8 + SCREEN_BOX_H + 8 + LABEL_LINES * LABEL_LINE_H + 8;
constexpr int  TEXT_SIZE      = 14;
constexpr int  HEADER_SIZE    = 16;
constexpr int  TITLE_SIZE     = 20;
constexpr UINT8 BRANDS        = 4;

constexpr COLOUR  PAPER     = { 244, 244, 240 };
constexpr COLOUR  CELL      = { 255, 255, 255 };
constexpr COLOUR  INK       = { 30, 30, 30 };
constexpr COLOUR  FAINT_INK = { 100, 100, 100 };
constexpr COLOUR  BEZEL     = { 150, 150, 150 };
constexpr COLOUR  REFUSAL   = { 200, 30, 30 };

//
// The delivered BMP as RGB rows from the top. The driver delivers 24-bit,
// bottom-up images; anything else is reported rather than drawn.
//
bool
DecodeDelivered (
  const std::vector<uint8_t>  &Image,
  std::vector<uint8_t>        *Rgb,
  int                         *Width,
  int                         *Height
  )
{
  UINT64  W;
  UINT64  H;
  UINT64  Offset;
  UINT64  Stride;

  if ((Image.size () < bmp::HEADERS_SIZE) || (bmp::Get16 (Image.data (), bmp::BIT_COUNT) != 24)) {
    return false;
  }

  W      = bmp::Get32 (Image.data (), bmp::WIDTH);
  H      = bmp::Get32 (Image.data (), bmp::HEIGHT);
  Offset = bmp::Get32 (Image.data (), bmp::OFF_BITS);
  Stride = bmp::Stride (static_cast<uint32_t>(W), 24);
  if ((W == 0) || (H == 0) || (W > 65535) || (H > 65535) || (Offset + Stride * H > Image.size ())) {
    return false;
  }

  Rgb->assign (W * H * 3, 0);
  for (UINT64 Y = 0; Y < H; Y++) {
    const uint8_t  *Row = &Image[Offset + (H - 1 - Y) * Stride];
    for (UINT64 X = 0; X < W; X++) {
      (*Rgb)[(Y * W + X) * 3]     = Row[3 * X + 2];
      (*Rgb)[(Y * W + X) * 3 + 1] = Row[3 * X + 1];
      (*Rgb)[(Y * W + X) * 3 + 2] = Row[3 * X];
    }
  }

  *Width  = static_cast<int>(W);
  *Height = static_cast<int>(H);
  return true;
}

struct SHEET {
  CANVAS    Canvas;
  FONT      Regular;
  FONT      Bold;
};

int
CellX (
  size_t  Column
  )
{
  return MARGIN + ROW_HEADER_W + static_cast<int>(Column) * (CELL_W + CELL_GAP);
}

int
CellY (
  size_t  Row
  )
{
  return MARGIN + TITLE_H + HEADER_H + static_cast<int>(Row) * (CELL_H + CELL_GAP);
}

//
// One cell: the screen scaled into its box, what the driver delivered
// centred on it, and three lines of labels.
//
bool
DrawCell (
  SHEET                         &Sheet,
  int                           X,
  int                           Y,
  const SCREEN                  &Screen,
  const DRIVER_RUN              &Run,
  const std::vector<LOGO_FILE>  &Files
  )
{
  double                Scale;
  int                   ShownWidth;
  int                   ShownHeight;
  int                   BoxX;
  int                   BoxY;
  std::vector<uint8_t>  Logo;
  int                   LogoWidth;
  int                   LogoHeight;
  bool                  Delivered;
  const LOGO_FILE       &File = Files[Run.EntryIndex];
  std::string           Lines[LABEL_LINES];
  COLOUR                Colours[LABEL_LINES] = { INK, INK, INK };

  Sheet.Canvas.FillRect (X, Y, CELL_W, CELL_H, CELL);

  Scale       = std::min (static_cast<double>(SCREEN_BOX_W) / Screen.Width, static_cast<double>(SCREEN_BOX_H) / Screen.Height);
  ShownWidth  = std::max (1, static_cast<int>(Screen.Width * Scale + 0.5));
  ShownHeight = std::max (1, static_cast<int>(Screen.Height * Scale + 0.5));
  BoxX        = X + (CELL_W - ShownWidth) / 2;
  BoxY        = Y + 8 + (SCREEN_BOX_H - ShownHeight) / 2;

  Delivered = (Run.Status == EFI_SUCCESS) && DecodeDelivered (Run.Image, &Logo, &LogoWidth, &LogoHeight);
  if (Delivered) {
    //
    // The whole screen at its own size, the logo where the boot manager
    // centres it, then scaled: the cell shows the logo's true share of the
    // screen whatever the rounding.
    //
    std::vector<uint8_t>  Full (static_cast<size_t>(Screen.Width) * Screen.Height * 3, 0);
    std::vector<uint8_t>  Shown (static_cast<size_t>(ShownWidth) * ShownHeight * 3, 0);
    int                   LeftX = (static_cast<int>(Screen.Width) - LogoWidth) / 2;
    int                   TopY  = (static_cast<int>(Screen.Height) - LogoHeight) / 2;

    for (int Row = 0; Row < LogoHeight; Row++) {
      if ((TopY + Row < 0) || (TopY + Row >= static_cast<int>(Screen.Height))) {
        continue;
      }

      for (int Column = 0; Column < LogoWidth; Column++) {
        if ((LeftX + Column >= 0) && (LeftX + Column < static_cast<int>(Screen.Width))) {
          std::memcpy (
            &Full[(static_cast<size_t>(TopY + Row) * Screen.Width + LeftX + Column) * 3],
            &Logo[(static_cast<size_t>(Row) * LogoWidth + Column) * 3],
            3
            );
        }
      }
    }

    stbir_resize_uint8 (Full.data (), Screen.Width, Screen.Height, 0, Shown.data (), ShownWidth, ShownHeight, 0, 3);
    Sheet.Canvas.Paste (Shown, ShownWidth, ShownHeight, BoxX, BoxY);
  } else {
    Sheet.Canvas.FillRect (BoxX, BoxY, ShownWidth, ShownHeight, { 0, 0, 0 });
  }

  //
  // A bezel, so that a black screen shows its shape on white.
  //
  Sheet.Canvas.FillRect (BoxX - 1, BoxY - 1, ShownWidth + 2, 1, BEZEL);
  Sheet.Canvas.FillRect (BoxX - 1, BoxY + ShownHeight, ShownWidth + 2, 1, BEZEL);
  Sheet.Canvas.FillRect (BoxX - 1, BoxY, 1, ShownHeight, BEZEL);
  Sheet.Canvas.FillRect (BoxX + ShownWidth, BoxY, 1, ShownHeight, BEZEL);

  Lines[0] = ScreenText (Screen) + " \u00b7 entry " + std::to_string (Run.EntryIndex) + " \u00b7 " + File.Name;
  if (Delivered) {
    char    Text[128];
    double  ScaleX;
    double  ScaleY;

    std::snprintf (
      Text,
      sizeof (Text),
      "fitted %llu\u00d7%llu from %llu\u00d7%llu",
      static_cast<unsigned long long>(Run.FittedWidth),
      static_cast<unsigned long long>(Run.FittedHeight),
      static_cast<unsigned long long>(File.Data.size () >= bmp::HEADERS_SIZE ? bmp::Get32 (File.Data.data (), bmp::WIDTH) : 0),
      static_cast<unsigned long long>(File.Data.size () >= bmp::HEADERS_SIZE ? bmp::Get32 (File.Data.data (), bmp::HEIGHT) : 0)
      );
    Lines[1] = Text;
    //
    // The fit follows the measured screen's shape, not the logo's: on the
    // screens measured as 850x750 a 4:3 logo is drawn narrower than drawn.
    //
    ScaleX = static_cast<double>(Run.FittedWidth) / static_cast<double>(bmp::Get32 (File.Data.data (), bmp::WIDTH));
    ScaleY = static_cast<double>(Run.FittedHeight) / static_cast<double>(bmp::Get32 (File.Data.data (), bmp::HEIGHT));
    if (std::fabs (ScaleX / ScaleY - 1.0) < 0.03) {
      std::snprintf (Text, sizeof (Text), "%s screen, drawn %.2f\u00d7 its size", ClassName (Run.Fit.AspectClass), ScaleX);
    } else {
      std::snprintf (
        Text,
        sizeof (Text),
        "%s screen, drawn %.2f\u00d7 wide, %.2f\u00d7 high",
        ClassName (Run.Fit.AspectClass),
        ScaleX,
        ScaleY
        );
    }

    Lines[2]   = Text;
    Colours[2] = FAINT_INK;
  } else {
    std::string               Reason = File.Present ? RefusalReason (File.Data, &Screen) : "the file is missing";
    std::vector<std::string>  Wrapped;

    Lines[1]   = "REFUSED (" + StatusName (Run.Status) + ")";
    Colours[1] = REFUSAL;
    Wrapped    = WrapText (Sheet.Regular, Reason.substr (0, Reason.find (" (ImageMagick")), TEXT_SIZE - 2, ShownWidth - 12);
    for (size_t Index = 0; Index < Wrapped.size () && 16 + static_cast<int>(Index) * 16 < ShownHeight; Index++) {
      DrawText (Sheet.Canvas, Sheet.Regular, Wrapped[Index], BoxX + 6, BoxY + 16 + static_cast<int>(Index) * 16, TEXT_SIZE - 2, { 255, 120, 120 });
    }

    Lines[2]   = Reason.substr (0, Reason.find (':'));
    Colours[2] = REFUSAL;
  }

  for (int Index = 0; Index < LABEL_LINES; Index++) {
    DrawText (
      Sheet.Canvas,
      Index == 0 ? Sheet.Bold : Sheet.Regular,
      FitText (Index == 0 ? Sheet.Bold : Sheet.Regular, Lines[Index], TEXT_SIZE, CELL_W - 16),
      X + 8,
      Y + 8 + SCREEN_BOX_H + 8 + Index * LABEL_LINE_H + TEXT_SIZE,
      TEXT_SIZE,
      Colours[Index]
      );
  }

  return Delivered;
}

constexpr const char  *SYNOPSIS = "DIR -o SHEET.png [--screens WIDTHxHEIGHT[,WIDTHxHEIGHT...]]";
constexpr const char  *DESCRIPTION =
  "Writes a contact sheet of the sixteen Logo<brand>_<shape>.bmp in DIR as the driver delivers\n"
  "them: one row per brand, one column per screen, each cell the screen to scale with the\n"
  "logo centred on it, labelled with the entry chosen and the fitted size.\n"
  "\n"
  "  -o, --output SHEET.png  the sheet to write\n"
  "  --screens LIST          the columns (default: 800x600, 1024x768, 1280x1024, 1920x1080,\n"
  "                          1920x1200, 2560x1080)\n"
  "  --help                  this text\n"
  "\n"
  "Exits with 0 when every cell got a logo, 1 when a logo was refused, 2 on bad options.\n";

int
Usage (
  const char  *Problem
  )
{
  return logotools::Usage ("logo-sheet", SYNOPSIS, Problem);
}
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  std::string             Folder;
  std::string             Output;
  std::vector<SCREEN>     Screens;
  std::vector<LOGO_FILE>  Files;
  SHEET                   Sheet;
  size_t                  Refused;
  int                     Width;
  int                     Height;
  int                     Parsed;

  Screens = DefaultSheetScreens ();
  Parsed  = ParseFolderCommandLine (
              Argc,
              Argv,
              "logo-sheet",
              SYNOPSIS,
              DESCRIPTION,
              { },
              { { "-o", "--output", "-o takes the sheet's file name", &Output } },
              &Folder,
              &Screens
              );
  if (Parsed != EXIT_SUCCESS) {
    return Parsed == EXIT_HELP ? EXIT_SUCCESS : Parsed;
  }

  if (Folder.empty () || Output.empty ()) {
    return Usage ("a logo folder and -o SHEET.png are required");
  }

  for (const SCREEN &Screen : Screens) {
    if ((Screen.Width > 16384) || (Screen.Height > 16384)) {
      return Usage ("screens up to 16384x16384 only");
    }
  }

  if (!LoadFont (FONT_REGULAR, &Sheet.Regular) || !LoadFont (FONT_BOLD, &Sheet.Bold)) {
    std::fprintf (stderr, "logo-sheet: cannot load the DejaVu fonts (%s); install fonts-dejavu-core\n", FONT_REGULAR);
    return EXIT_USAGE;
  }

  Files = ReadLogoFolder (Folder);
  for (const LOGO_FILE &File : Files) {
    if (!File.Present) {
      std::fprintf (stderr, "logo-sheet: %s is missing; its cells show it refused\n", File.Path.c_str ());
    }
  }

  DriverBench  Bench (FolderVolumeContents (Files));
  if (!Bench.Loaded ()) {
    std::fprintf (stderr, "logo-sheet: %s\n", Bench.LoadError ().c_str ());
    return EXIT_REFUSED;
  }

  Width  = CellX (Screens.size ()) - CELL_GAP + MARGIN;
  Height = CellY (BRANDS) - CELL_GAP + MARGIN;
  Sheet.Canvas.Resize (Width, Height, PAPER);
  DrawText (
    Sheet.Canvas,
    Sheet.Bold,
    "Logos in " + Folder + ", as GetImage delivers them: four tenths of each screen, centred",
    MARGIN,
    MARGIN + TITLE_SIZE + 4,
    TITLE_SIZE,
    INK
    );

  for (size_t Column = 0; Column < Screens.size (); Column++) {
    SCREEN_FIT  Fit = FitForScreen (Screens[Column]);
    std::string Detail = std::string (ClassName (Fit.AspectClass)) + " class";

    if ((Fit.EffectiveWidth != Screens[Column].Width) || (Fit.EffectiveHeight != Screens[Column].Height)) {
      Detail += ", measured as " + std::to_string (Fit.EffectiveWidth) + "\u00d7" + std::to_string (Fit.EffectiveHeight);
    }

    DrawText (Sheet.Canvas, Sheet.Bold, ScreenText (Screens[Column]), CellX (Column) + 8, MARGIN + TITLE_H + HEADER_SIZE, HEADER_SIZE, INK);
    DrawText (Sheet.Canvas, Sheet.Regular, Detail, CellX (Column) + 8, MARGIN + TITLE_H + HEADER_SIZE + 20, TEXT_SIZE, FAINT_INK);
  }

  Refused = 0;
  for (UINT8 Brand = 1; Brand <= BRANDS; Brand++) {
    size_t  Row = Brand - 1u;

    DrawText (Sheet.Canvas, Sheet.Bold, "Brand " + std::to_string (Brand), MARGIN, CellY (Row) + 8 + SCREEN_BOX_H / 2, HEADER_SIZE, INK);
    DrawText (Sheet.Canvas, Sheet.Regular, "BrandNum = " + std::to_string (Brand), MARGIN, CellY (Row) + 8 + SCREEN_BOX_H / 2 + 20, TEXT_SIZE, FAINT_INK);
    for (size_t Column = 0; Column < Screens.size (); Column++) {
      DRIVER_RUN  Run = Bench.Run (&Screens[Column], &Brand);
      if (!DrawCell (Sheet, CellX (Column), CellY (Row), Screens[Column], Run, Files)) {
        Refused++;
      }
    }
  }

  if (!WritePng (Sheet.Canvas, Output, "logo-sheet")) {
    return EXIT_USAGE;
  }

  std::printf (
    "logo-sheet: %s, %dx%d: %u brands on %zu screens, %zu refused\n",
    Output.c_str (),
    Width,
    Height,
    static_cast<unsigned>(BRANDS),
    Screens.size (),
    Refused
    );

  if (Bench.FirmwareComplained ()) {
    std::fprintf (stderr, "logo-sheet: the driver broke a firmware contract (see above)\n");
    return EXIT_REFUSED;
  }

  return Refused == 0 ? EXIT_SUCCESS : EXIT_REFUSED;
}
