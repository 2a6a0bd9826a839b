/** @file
  In every GoogleTest binary, a contract the code under test breaks in the
  fake firmware fails the running test at the fake's line, and the test goes
  on: EXPECT_NONFATAL_FAILURE can then hold the fake to its reports.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmware.h"

#include <gtest/gtest.h>

namespace {
void
FailTheRunningTest (
  const char         *File,
  int                Line,
  const std::string  &Report
  )
{
  ADD_FAILURE_AT (File, Line) << Report;
}

//
// Installed before main, so that a fixture's own fake is covered too.
//
const FAKE_CONTRACT_HANDLER  mDefault = SetFakeContractHandler (FailTheRunningTest);
}
