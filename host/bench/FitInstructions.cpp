/** @file
  One fit of one scenario, for counting instructions under callgrind:
  `fit-instructions <ours|oracle> <S1..S5>` prints the scenario's number of
  destination pixels, and callgrind, told to collect inside MeasuredFit only,
  counts what the fit itself costs, without making the logo.

  Built with the firmware's code-generation flags (-Os, LTO and the rest of
  EDK II's GCC5 X64 RELEASE set), ours and the reference alike.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadging.h"
#include "BenchScenarios.h"
#include "ReferenceFit.h"

#include <cstdio>
#include <cstring>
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

int
main (
  int   argc,
  char  **argv
  )
{
  if ((argc != 3) || ((std::strcmp (argv[1], "ours") != 0) && (std::strcmp (argv[1], "oracle") != 0))) {
    std::fprintf (stderr, "usage: %s <ours|oracle> <S1..S5>\n", argv[0]);
    return 2;
  }

  for (const bench::SCENARIO &Scenario : bench::mScenarios) {
    if (std::strcmp (Scenario.Name, argv[2]) != 0) {
      continue;
    }

    std::vector<uint8_t>  Logo = bench::ScenarioLogo (Scenario);
    std::vector<uint8_t>  Fitted (54 + bench::PixelArraySize (Scenario.TargetW, Scenario.TargetH));

    bench::InstallBenchFirmware ();
    if (MeasuredFit (std::strcmp (argv[1], "ours") == 0, Scenario, Logo, Fitted) != 0) {
      std::fprintf (stderr, "%s: the fit failed\n", argv[0]);
      return 1;
    }

    std::printf ("%llu\n", static_cast<unsigned long long>(Scenario.TargetW) * Scenario.TargetH);
    return 0;
  }

  std::fprintf (stderr, "%s: no scenario %s\n", argv[0], argv[2]);
  return 2;
}
