/** @file
  One fit of one scenario, for counting instructions under callgrind:
  `fit-instructions <ours|validated|oracle> <scenario>` prints the scenario's
  number of destination pixels, and callgrind, told to collect inside
  MeasuredFit only, counts what the fit itself costs, without making the
  logo. "ours" is FitValidatedBmp on a layout worked out beforehand;
  "validated" is what GetImage runs on the logo it read: ValidateBmp, which
  reads every index of an 8-bit logo whose palette is short, then
  FitValidatedBmp.
  `fit-instructions --scenarios` lists the scenarios' names.
  `fit-instructions <ours|validated|oracle> --logo FILE <W>x<H>` fits a BMP
  file to W x H instead: what a firmware test scenario fits.

  Built with the firmware's code-generation flags (-Os, LTO and the rest of
  EDK II's GCC5 X64 RELEASE set), ours and the staged oracle alike.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"
#include "BenchScenarios.h"
#include "StagedFit.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
enum IMPLEMENTATION {
  IMPLEMENTATION_OURS,
  IMPLEMENTATION_VALIDATED,
  IMPLEMENTATION_ORACLE
};

constexpr const char  *mImplementationNames[] = { "ours", "validated", "oracle" };
}

extern "C" __attribute__ ((noinline, noclone)) int
MeasuredFit (
  IMPLEMENTATION        Implementation,
  const bench::SCENARIO &Scenario,
  BMP_FIT_LAYOUT        &Layout,
  std::vector<uint8_t>  &Logo,
  std::vector<uint8_t>  &Fitted
  )
{
  if (Implementation == IMPLEMENTATION_ORACLE) {
    Fitted = staged::Fit (Logo, Scenario.TargetW, Scenario.TargetH);
    return 0;
  }

  if ((Implementation == IMPLEMENTATION_VALIDATED) &&
      (ValidateBmp (Logo.data (), Logo.size (), Scenario.TargetW, Scenario.TargetH, &Layout) != BMP_VALID))
  {
    return 1;
  }

  return FitValidatedBmp (Logo.data (), &Layout, Fitted.data ()) == EFI_SUCCESS ? 0 : 1;
}

namespace {
int
RunFit (
  const char             *Program,
  IMPLEMENTATION         Implementation,
  const bench::SCENARIO  &Scenario,
  std::vector<uint8_t>   &Logo
  )
{
  std::vector<uint8_t>  Fitted;
  BMP_FIT_LAYOUT        Layout;

  bench::InstallBenchFirmware ();
  if (ValidateBmp (Logo.data (), Logo.size (), Scenario.TargetW, Scenario.TargetH, &Layout) != BMP_VALID) {
    std::fprintf (stderr, "%s: the logo is refused\n", Program);
    return 1;
  }

  Fitted.resize (Layout.FileSize);
  if (MeasuredFit (Implementation, Scenario, Layout, Logo, Fitted) != 0) {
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
  size_t           Implementation;
  bench::SCENARIO  FromFile = { "file", 0, 0, 0, 0, 0 };

  if ((argc == 2) && (std::strcmp (argv[1], "--scenarios") == 0)) {
    for (const bench::SCENARIO &Scenario : bench::mScenarios) {
      std::printf ("%s\n", Scenario.Name);
    }

    return 0;
  }

  for (Implementation = 0; Implementation < ARRAY_SIZE (mImplementationNames); Implementation++) {
    if (((argc == 3) || (argc == 5)) && (std::strcmp (argv[1], mImplementationNames[Implementation]) == 0)) {
      break;
    }
  }

  if (Implementation == ARRAY_SIZE (mImplementationNames)) {
    std::fprintf (
      stderr,
      "usage: %s <ours|validated|oracle> <scenario>\n       %s <ours|validated|oracle> --logo FILE <W>x<H>\n"
      "       %s --scenarios\n",
      argv[0],
      argv[0],
      argv[0]
      );
    return 2;
  }

  if (argc == 5) {
    std::ifstream         File (argv[3], std::ios::binary);
    std::vector<uint8_t>  Logo ((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());

    if ((std::strcmp (argv[2], "--logo") != 0) || Logo.empty () ||
        (std::sscanf (argv[4], "%ux%u", &FromFile.TargetW, &FromFile.TargetH) != 2))
    {
      std::fprintf (stderr, "%s: need --logo FILE <W>x<H> with a readable FILE\n", argv[0]);
      return 2;
    }

    return RunFit (argv[0], static_cast<IMPLEMENTATION>(Implementation), FromFile, Logo);
  }

  for (const bench::SCENARIO &Scenario : bench::mScenarios) {
    if (std::strcmp (Scenario.Name, argv[2]) == 0) {
      std::vector<uint8_t>  Logo = bench::ScenarioLogo (Scenario);

      return RunFit (argv[0], static_cast<IMPLEMENTATION>(Implementation), Scenario, Logo);
    }
  }

  std::fprintf (stderr, "%s: no scenario %s\n", argv[0], argv[2]);
  return 2;
}
