#pragma once
// Test support for the installer language: a fixture that runs the actions of a TP2
// text's first component in a temporary game folder without a game index, as the
// engine runs them for a mod in mod/.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dparser_tp2.h"
#include "load.h"
#include "support.h"
#include "tp_run.h"

namespace orvex::test {

class Tp2RunTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static TpFile parse(const std::string& text);
  // The component's actions as BEGIN ~c~ <actions>; returns what was printed.
  std::string run(const std::string& actions);
  // The first component of a whole TP2 text, which may be of the early language.
  std::string run_file(const std::string& text);
  // The failure's message of actions that fail.
  std::string failure(const std::string& actions);
  static std::string var(const std::string& name);

  // The game's settings, which a test may change before SetUp.
  GameSettings settings_;
  TempDir dir_;
  char* old_dir_ = nullptr;
  std::unique_ptr<Game> game_;
  EngineCallbacks callbacks_;
  TpFile tp_;
  std::string printed_;
};

}  // namespace orvex::test
