#pragma once
// The fixture of the dialogue compiler's tests: a game of two strings, the compiler's
// table filled by the test, D text parsed and compiled as the driver does.

#include <gtest/gtest.h>

#include <string>

#include "dc_compile.h"
#include "load.h"
#include "support_state.h"

namespace orvex::test {

class DialogueCompilerTest : public RunStateTest {
 protected:
  void SetUp() override;

  // Enters the dialogue in the compiler's table under its name.
  void enter(Dialogue d);
  // Parses and compiles the text; returns the console output.
  std::string compile(const std::string& text);
  // Compiles the text, expecting the failure message; returns the console output.
  std::string failing(const std::string& text, const std::string& message);
  Dialogue& dialogue(const std::string& name);

  Game game_;
  std::string output_;
};

}  // namespace orvex::test
