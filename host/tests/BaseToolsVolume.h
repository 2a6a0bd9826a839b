/** @file
  Firmware volumes built by EDK II's BaseTools (GenSec, GenFfs, GenFv) in a
  temporary folder: the reference FvWriterTest compares the in-process
  writer with. A tool that fails fails the running test with its output.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BASE_TOOLS_VOLUME_H_
#define BASE_TOOLS_VOLUME_H_

#include "FvWriter.h"

/**
  The volume GenFv writes for the files, from the inf GenFds writes for an
  FDF [FV] section with these options; empty on a failure.
**/
std::vector<uint8_t>
BaseToolsFirmwareVolume (
  const std::vector<FV_FILE>  &Files,
  const FV_OPTIONS            &Options
  );

#endif
