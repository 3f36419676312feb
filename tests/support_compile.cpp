/*
 * Runs D text through the parser and the compiler against a small game and returns what they
 * print. compile captures standard output around both steps, and failing builds on it to check the
 * exception's message; enter and dialogue work on the same compiler table.
 */
#include "support_compile.h"

#include <utility>
#include <vector>

#include "dc.h"
#include "dparser_d.h"
#include "lexing.h"
#include "support_lang.h"
#include "util.h"

namespace orvex::test {

void DialogueCompilerTest::SetUp() {
  RunStateTest::SetUp();
  use_strings(game_, {"zero", "one"});
}

void DialogueCompilerTest::enter(Dialogue d) {
  // Copied first, since d is moved from in the call below and the order in which arguments are
  // evaluated is not fixed.
  std::string name = d.name;
  enter_dialogue(compiler_state().dialogue_table, name, std::move(d));
}

std::string DialogueCompilerTest::compile(const std::string& text) {
  testing::internal::CaptureStdout();
  try {
    std::vector<DAction> actions;
    {
      // The context covers parsing alone; it has ended when the actions are processed.
      ContextScope context("test.d");
      actions = parse_d_text(game_, text, dc::text_hooks());
    }
    process_d_actions(game_, std::move(actions));
  } catch (...) {
    // The capture must end on failure too, or the next CaptureStdout would abort. The text is kept
    // in output_ because the rethrow leaves no return value.
    output_ = testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

std::string DialogueCompilerTest::failing(const std::string& text, const std::string& message) {
  try {
    compile(text);
    ADD_FAILURE() << "no failure for " << text;
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), message) << text;
  }
  return output_;
}

Dialogue& DialogueCompilerTest::dialogue(const std::string& name) {
  return get_dialogue(compiler_state().dialogue_table, name);
}

}  // namespace orvex::test
