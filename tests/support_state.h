#pragma once
// Test support: the program's run-wide state back to the start of a run.

#include <gtest/gtest.h>

namespace orvex::test {

// Empties every unit's run-wide state: the parsing contexts, the loaded game, the IDS
// cache, the script compiler's string hooks, the translation scopes and pending
// strings, the D parser's and the dialogue compiler's state, the dialogue emitter's
// switches and tables, the variables, the installer's switches and the timings.
void reset_run_state();

// A test that starts and ends with the run-wide state of a fresh run. A fixture that
// sets up more calls RunStateTest::SetUp first and RunStateTest::TearDown last.
class RunStateTest : public testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

}  // namespace orvex::test
