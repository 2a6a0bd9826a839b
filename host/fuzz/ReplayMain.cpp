/** @file
  The fuzz targets without libFuzzer: run each input file named, or every
  file of each folder named, once. A plain sanitizer build thus replays the
  seed corpus and the regression inputs under CTest.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int
LLVMFuzzerInitialize (
  int   *Argc,
  char  ***Argv
  );

extern "C" int
LLVMFuzzerTestOneInput (
  const uint8_t  *Data,
  size_t         Size
  );

namespace {
void
RunFile (
  const std::filesystem::path  &Path
  )
{
  std::ifstream         In (Path, std::ios::binary);
  std::vector<uint8_t>  Bytes ((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());

  LLVMFuzzerTestOneInput (Bytes.data (), Bytes.size ());
}
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  size_t  Count;

  Count = 0;
  LLVMFuzzerInitialize (&Argc, &Argv);
  for (int Index = 1; Index < Argc; Index++) {
    std::filesystem::path  Path (Argv[Index]);

    if (std::filesystem::is_directory (Path)) {
      for (const auto &Entry : std::filesystem::directory_iterator (Path)) {
        //
        // Dot files (.gitkeep) are not inputs.
        //
        if (Entry.is_regular_file () && (Entry.path ().filename ().string ()[0] != '.')) {
          std::fprintf (stderr, "%s\n", Entry.path ().c_str ());
          RunFile (Entry.path ());
          Count++;
        }
      }
    } else if (std::filesystem::is_regular_file (Path)) {
      RunFile (Path);
      Count++;
    } else {
      std::fprintf (stderr, "%s: no such file or folder\n", Argv[Index]);
      return 2;
    }
  }

  std::printf ("%zu inputs replayed\n", Count);
  return 0;
}
