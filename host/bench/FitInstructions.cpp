/** @file
  One fit of one scenario, for counting instructions under callgrind:
  `fit-instructions <ours|oracle> <S1..S5>` prints the scenario's number of
  destination pixels, and callgrind, told to collect inside MeasuredFit only,
  counts what the fit itself costs, without making the logo.
  `fit-instructions <ours|oracle> --logo FILE <W>x<H>` fits a BMP file to
  W x H instead: the fit alone of a firmware test scenario.

  Built with the firmware's code-generation flags (-Os, LTO and the rest of
  EDK II's GCC5 X64 RELEASE set), ours and the reference alike.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadging.h"
#include "BenchScenarios.h"
#include "ReferenceFit.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" __attribute__ ((noinline, noclone)) int
MeasuredFit (
  bool                  Ours,
  const bench::SCENARIO &Scenario,
  std::vector<uint8_t>  &Logo,
  std::vector<uint8_t>  &Fitted
  )
{
  UINT8  *Image = Fitted.data ();
  UINTN  Size   = 0;

  if (!Ours) {
    Fitted = reference::Fit (Logo, Scenario.TargetW, Scenario.TargetH);
    return 0;
  }

  return FitBmp (Logo.data (), &Image, Scenario.TargetW, Scenario.TargetH, &Size) == EFI_SUCCESS ? 0 : 1;
}

namespace {
int
RunFit (
  const char             *Program,
  bool                   Ours,
  const bench::SCENARIO  &Scenario,
  std::vector<uint8_t>   &Logo
  )
{
  std::vector<uint8_t>  Fitted (54 + bench::PixelArraySize (Scenario.TargetW, Scenario.TargetH));

  bench::InstallBenchFirmware ();
  if (MeasuredFit (Ours, Scenario, Logo, Fitted) != 0) {
    std::fprintf (stderr, "%s: the fit failed\n", Program);
    return 1;
  }

  std::printf ("%llu\n", static_cast<unsigned long long>(Scenario.TargetW) * Scenario.TargetH);
  return 0;
}
}

int
main (
  int   argc,
  char  **argv
  )
{
  bool             Ours;
  bench::SCENARIO  FromFile = { "file", 0, 0, 0, 0, 0 };

  if (((argc != 3) && (argc != 5)) || ((std::strcmp (argv[1], "ours") != 0) && (std::strcmp (argv[1], "oracle") != 0))) {
    std::fprintf (stderr, "usage: %s <ours|oracle> <S1..S5>\n       %s <ours|oracle> --logo FILE <W>x<H>\n", argv[0], argv[0]);
    return 2;
  }

  Ours = std::strcmp (argv[1], "ours") == 0;
  if (argc == 5) {
    std::ifstream         File (argv[3], std::ios::binary);
    std::vector<uint8_t>  Logo ((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());

    if ((std::strcmp (argv[2], "--logo") != 0) || Logo.empty () ||
        (std::sscanf (argv[4], "%ux%u", &FromFile.TargetW, &FromFile.TargetH) != 2))
    {
      std::fprintf (stderr, "%s: need --logo FILE <W>x<H> with a readable FILE\n", argv[0]);
      return 2;
    }

    return RunFit (argv[0], Ours, FromFile, Logo);
  }

  for (const bench::SCENARIO &Scenario : bench::mScenarios) {
    if (std::strcmp (Scenario.Name, argv[2]) == 0) {
      std::vector<uint8_t>  Logo = bench::ScenarioLogo (Scenario);

      return RunFit (argv[0], Ours, Scenario, Logo);
    }
  }

  std::fprintf (stderr, "%s: no scenario %s\n", argv[0], argv[2]);
  return 2;
}
