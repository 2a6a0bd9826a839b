/** @file
  The host's DebugLib for the driver: its DEBUG messages, formatted by
  MdePkg's PrintLib, are kept for the tests to read, as a platform's DEBUG
  build would print them.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef HOST_DEBUG_LIB_H_
#define HOST_DEBUG_LIB_H_

#include <string>
#include <vector>

//
// The messages printed since the last HostDebugClear, in order, each with
// its error level.
//
struct HOST_DEBUG_MESSAGE {
  unsigned long long    Level;
  std::string           Text;
};

const std::vector<HOST_DEBUG_MESSAGE> &
HostDebugMessages (
  );

void
HostDebugClear (
  );

#endif
