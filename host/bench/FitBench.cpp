/** @file
  The logo fitting against what a firmware engineer could use instead, on
  the scenarios of the boot: our FitValidatedBmp (alone, and after ValidateBmp
  as GetImage runs them), the fit composed from the per-pixel stages, pixman's
  bilinear scaling (in its fast 32-bit format, with the conversions from and
  back to 24 bits, and bare), stb_image_resize with a triangle filter, and a
  memcpy of the source and destination bytes. Each
  reports nanoseconds per destination pixel; ours also the peak of working
  memory it allocates beyond the image it writes.

  Standard Google Benchmark flags apply (--benchmark_filter,
  --benchmark_format=json, --benchmark_repetitions, ...); repetitions also
  report the best one as "min".

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"
#include "BenchScenarios.h"
#include "StagedFit.h"

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {
using bench::SCENARIO;

constexpr size_t  HEADERS = 54;

//
// Times Body once per iteration and reports nanoseconds per destination
// pixel from that time alone; Prepare, when given, runs before it with the
// benchmark's own timer paused.
//
template <typename PREPARE, typename BODY>
void
TimePerPixel (
  benchmark::State  &State,
  const SCENARIO    &Scenario,
  PREPARE           Prepare,
  BODY              Body
  )
{
  double  Seconds = 0;

  for (auto _ : State) {
    if constexpr (!std::is_same<PREPARE, std::nullptr_t>::value) {
      State.PauseTiming ();
      Prepare ();
      State.ResumeTiming ();
    }

    const auto  Start = std::chrono::steady_clock::now ();
    Body ();
    benchmark::ClobberMemory ();
    Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now () - Start).count ();
  }

  State.counters["ns_per_px"] = Seconds * 1e9 / (static_cast<double>(State.iterations ()) * Scenario.TargetW * Scenario.TargetH);
}

//
// Ours: FitValidatedBmp on a layout worked out beforehand; with Validate what
// GetImage runs on the logo it read: ValidateBmp, which reads every index of
// an 8-bit logo whose palette is short, then FitValidatedBmp.
//
void
FitOursValidatedOrNot (
  benchmark::State  &State,
  const SCENARIO    &Scenario,
  bool              Validate
  )
{
  std::vector<uint8_t>  Logo   = bench::ScenarioLogo (Scenario);
  std::vector<uint8_t>  Fitted (HEADERS + bench::PixelArraySize (Scenario.TargetW, Scenario.TargetH));
  BMP_FIT_LAYOUT        Layout;

  bench::InstallBenchFirmware ();
  bench::ResetPoolPeak ();
  if (ValidateBmp (Logo.data (), Logo.size (), Scenario.TargetW, Scenario.TargetH, &Layout) != BMP_VALID) {
    State.SkipWithError ("ValidateBmp refused the logo");
    return;
  }

  TimePerPixel (State, Scenario, nullptr, [&]() {
    if (Validate && (ValidateBmp (Logo.data (), Logo.size (), Scenario.TargetW, Scenario.TargetH, &Layout) != BMP_VALID)) {
      State.SkipWithError ("ValidateBmp refused the logo");
    }

    if (FitValidatedBmp (Logo.data (), &Layout, Fitted.data ()) != EFI_SUCCESS) {
      State.SkipWithError ("FitValidatedBmp failed");
    }

    benchmark::DoNotOptimize (Fitted.data ());
  });
  //
  // The destination is the caller's buffer here: what the pool held at its
  // peak is the working memory alone.
  //
  State.counters["extra_bytes"] = static_cast<double>(bench::PeakPoolBytes ());
}

void
FitOracle (
  benchmark::State  &State,
  const SCENARIO    &Scenario
  )
{
  const std::vector<uint8_t>  Logo = bench::ScenarioLogo (Scenario);
  std::vector<uint8_t>        Source;

  //
  // The stages smooth their source in place: a fresh copy each time,
  // outside the time taken.
  //
  TimePerPixel (
    State,
    Scenario,
    [&]() { Source = Logo; },
    [&]() {
    std::vector<uint8_t>  Fitted = staged::Fit (Source, Scenario.TargetW, Scenario.TargetH);
    benchmark::DoNotOptimize (Fitted.data ());
  }
    );
}

//
// pixman works on 32-bit pixels. BMP rows of 24-bit pixels (blue first) are
// its r8g8b8, an 8-bit logo its c8 with the palette as an indexed table;
// either is converted to x8r8g8b8, scaled, and converted back to r8g8b8 by
// composites of their own.
//
struct PIXMAN_SET {
  std::vector<uint8_t>     Logo;
  std::vector<uint8_t>     Fitted;
  std::vector<uint32_t>    Wide;
  std::vector<uint32_t>    WideFitted;
  pixman_indexed_t         Palette;
  pixman_image_t           *Stored;
  pixman_image_t           *Source32;
  pixman_image_t           *Fitted32;
  pixman_image_t           *Fitted24;

  explicit PIXMAN_SET (
    const SCENARIO  &Scenario
    )
    : Logo (bench::ScenarioLogo (Scenario)),
      Fitted (bench::PixelArraySize (Scenario.TargetW, Scenario.TargetH)),
      Wide (static_cast<size_t>(Scenario.Width) * Scenario.Height),
      WideFitted (static_cast<size_t>(Scenario.TargetW) * Scenario.TargetH)
  {
    pixman_transform_t  Scale;
    const int           Stride = static_cast<int>((Scenario.Width * Scenario.BitCount / 8 + 3) / 4 * 4);
    const size_t        Pixels = Scenario.BitCount == 8 ? HEADERS + Scenario.PaletteEntries * 4 : HEADERS;

    std::memset (&Palette, 0, sizeof (Palette));
    Palette.color = 1;
    for (size_t Index = 0; Index < Scenario.PaletteEntries && Scenario.BitCount == 8; Index++) {
      std::memcpy (&Palette.rgba[Index], Logo.data () + HEADERS + 4 * Index, 4);
      Palette.rgba[Index] |= 0xFF000000;
    }

    Stored = pixman_image_create_bits (
               Scenario.BitCount == 8 ? PIXMAN_c8 : PIXMAN_r8g8b8, Scenario.Width, Scenario.Height,
               reinterpret_cast<uint32_t *>(Logo.data () + Pixels), Stride
               );
    if (Scenario.BitCount == 8) {
      pixman_image_set_indexed (Stored, &Palette);
    }

    Source32 = pixman_image_create_bits (PIXMAN_x8r8g8b8, Scenario.Width, Scenario.Height, Wide.data (), Scenario.Width * 4);
    Fitted32 = pixman_image_create_bits (PIXMAN_x8r8g8b8, Scenario.TargetW, Scenario.TargetH, WideFitted.data (), Scenario.TargetW * 4);
    Fitted24 = pixman_image_create_bits (
                 PIXMAN_r8g8b8, Scenario.TargetW, Scenario.TargetH,
                 reinterpret_cast<uint32_t *>(Fitted.data ()),
                 static_cast<int>(bench::PixelArraySize (Scenario.TargetW, 1))
                 );
    pixman_transform_init_scale (
      &Scale,
      pixman_double_to_fixed (static_cast<double>(Scenario.Width) / Scenario.TargetW),
      pixman_double_to_fixed (static_cast<double>(Scenario.Height) / Scenario.TargetH)
      );
    pixman_image_set_transform (Source32, &Scale);
    pixman_image_set_filter (Source32, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat (Source32, PIXMAN_REPEAT_PAD);
    pixman_image_composite32 (PIXMAN_OP_SRC, Stored, nullptr, Source32, 0, 0, 0, 0, 0, 0, Scenario.Width, Scenario.Height);
  }

  ~PIXMAN_SET (
    )
  {
    pixman_image_unref (Stored);
    pixman_image_unref (Source32);
    pixman_image_unref (Fitted32);
    pixman_image_unref (Fitted24);
  }

  //
  // Stored to Source32 (Wide), Source32 scaled into Fitted32 (always), and
  // Fitted32 to Fitted24 (Narrow). A transform applies to a composite's
  // source only: Source32 is scaled when read, not when written.
  //
  void
  Composite (
    const SCENARIO  &Scenario,
    bool            Wide,
    bool            Narrow
    )
  {
    if (Wide) {
      pixman_image_composite32 (PIXMAN_OP_SRC, Stored, nullptr, Source32, 0, 0, 0, 0, 0, 0, Scenario.Width, Scenario.Height);
    }

    pixman_image_composite32 (PIXMAN_OP_SRC, Source32, nullptr, Fitted32, 0, 0, 0, 0, 0, 0, Scenario.TargetW, Scenario.TargetH);
    if (Narrow) {
      pixman_image_composite32 (PIXMAN_OP_SRC, Fitted32, nullptr, Fitted24, 0, 0, 0, 0, 0, 0, Scenario.TargetW, Scenario.TargetH);
    }
  }
};

//
// pixman with its conversions from and back to 24 bits, or bare: the scaling
// of 32-bit pixels alone.
//
void
FitPixmanWithConversionsOrNot (
  benchmark::State  &State,
  const SCENARIO    &Scenario,
  bool              Conversions
  )
{
  PIXMAN_SET  Set (Scenario);

  TimePerPixel (State, Scenario, nullptr, [&]() {
    Set.Composite (Scenario, Conversions, Conversions);
    benchmark::DoNotOptimize (Conversions ? Set.Fitted.data () : reinterpret_cast<uint8_t *>(Set.WideFitted.data ()));
  });
}

//
// stb_image_resize takes interleaved channels; an 8-bit logo is expanded
// through its palette first, as its caller would have to.
//
void
FitStb (
  benchmark::State  &State,
  const SCENARIO    &Scenario
  )
{
  std::vector<uint8_t>  Logo     = bench::ScenarioLogo (Scenario);
  std::vector<uint8_t>  Fitted (bench::PixelArraySize (Scenario.TargetW, Scenario.TargetH));
  std::vector<uint8_t>  Expanded (bench::PixelArraySize (Scenario.Width, Scenario.Height));
  const size_t          Stride   = bench::PixelArraySize (Scenario.Width, 1);
  const uint8_t         *Palette = Logo.data () + HEADERS;
  const uint8_t         *Pixels  = Logo.data () + HEADERS;

  TimePerPixel (State, Scenario, nullptr, [&]() {
    if (Scenario.BitCount == 8) {
      const size_t  IndexStride = (Scenario.Width + 3) / 4 * 4;

      Pixels = Expanded.data ();
      for (uint32_t Y = 0; Y < Scenario.Height; Y++) {
        const uint8_t  *Indices = Logo.data () + HEADERS + Scenario.PaletteEntries * 4 + Y * IndexStride;
        uint8_t        *Row     = Expanded.data () + Y * Stride;

        for (uint32_t X = 0; X < Scenario.Width; X++) {
          std::memcpy (Row + 3 * X, Palette + 4 * Indices[X], 3);
        }
      }
    }

    stbir_resize_uint8_generic (
      Pixels, Scenario.Width, Scenario.Height, static_cast<int>(Stride),
      Fitted.data (), Scenario.TargetW, Scenario.TargetH, static_cast<int>(bench::PixelArraySize (Scenario.TargetW, 1)),
      3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr
      );
    benchmark::DoNotOptimize (Fitted.data ());
  });
}

//
// The floor: every source byte read and every destination byte written once.
//
void
FitMemcpy (
  benchmark::State  &State,
  const SCENARIO    &Scenario
  )
{
  const size_t          Bytes = bench::ScenarioLogo (Scenario).size () + HEADERS + bench::PixelArraySize (Scenario.TargetW, Scenario.TargetH);
  std::vector<uint8_t>  From (Bytes, 0x5A);
  std::vector<uint8_t>  To (Bytes);

  TimePerPixel (State, Scenario, nullptr, [&]() {
    std::memcpy (To.data (), From.data (), Bytes);
    benchmark::DoNotOptimize (To.data ());
  });
}

struct IMPLEMENTATION {
  const char    *Name;
  void (*Run)(benchmark::State &, const SCENARIO &);
};

const IMPLEMENTATION  mImplementations[] = {
  { "ours",        [](benchmark::State &State, const SCENARIO &Scenario) { FitOursValidatedOrNot (State, Scenario, false); } },
  { "validated",   [](benchmark::State &State, const SCENARIO &Scenario) { FitOursValidatedOrNot (State, Scenario, true); }  },
  { "oracle",      FitOracle        },
  { "pixman",      [](benchmark::State &State, const SCENARIO &Scenario) { FitPixmanWithConversionsOrNot (State, Scenario, true); } },
  { "pixman-bare", [](benchmark::State &State, const SCENARIO &Scenario) { FitPixmanWithConversionsOrNot (State, Scenario, false); } },
  { "stb",         FitStb           },
  { "memcpy",      FitMemcpy        },
};
}

int
main (
  int   argc,
  char  **argv
  )
{
  for (const IMPLEMENTATION &Implementation : mImplementations) {
    for (const SCENARIO &Scenario : bench::mScenarios) {
      std::string  Name = std::string ("BM_Fit/") + Implementation.Name + "/" + Scenario.Name;
      //
      // With --benchmark_repetitions, "min" is the best repetition: on a
      // shared machine the one least disturbed by its neighbours.
      //
      benchmark::RegisterBenchmark (Name.c_str (), Implementation.Run, Scenario)
        ->Unit (benchmark::kMicrosecond)
        ->ComputeStatistics ("min", [](const std::vector<double> &Values) { return *std::min_element (Values.begin (), Values.end ()); });
    }
  }

  benchmark::Initialize (&argc, argv);
  if (benchmark::ReportUnrecognizedArguments (argc, argv)) {
    return 1;
  }

  benchmark::RunSpecifiedBenchmarks ();
  benchmark::Shutdown ();
  return 0;
}
