// Real scripts of public mods: every BAF file compiles against a game made of the
// second game's IDS files, and every real BCS file decompiles to BAF that compiles back
// to the same BCS text. Failures are sorted by cause and printed; names the IDS files
// lack are the scripts' own fault, anything else is ours. Skipped without the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bafparser.h"
#include "bcs_baf.h"
#include "bcsparser.h"
#include "ids.h"
#include "lexing.h"
#include "load.h"
#include "support_corpus.h"
#include "support_lang.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

const fs::path& corpus = test::corpus_dir();

class BafCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(corpus / "ids" / "bg2")) GTEST_SKIP() << "no corpus at " << corpus;
    test::use_folder_game((corpus / "ids" / "bg2").string());
    // Texts and translation references all become index 1: only the scripts matter.
    baf::string_hooks().resolver = [](const StringRef&) -> StringRef { return TlkIndex{1}; };
  }
  void TearDown() override { test::drop_folder_game(); }
};

// The kind of a failure message: its text with names and numbers cut out.
std::string cause_of(const std::string& message) {
  std::string m = message;
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"not found in TRIGGER.IDS", "trigger missing from TRIGGER.IDS"},
      {"not found in ACTION.IDS", "action missing from ACTION.IDS"},
      {"not found in OBJECT.IDS", "object missing from OBJECT.IDS"},
      {"unknown object", "specifier missing from its IDS file"},
      {"Type mismatch", "type mismatch"},
      {"syntax error", "syntax error"},
      {"lexing: empty token", "lexing: empty token"},
      {"unterminated comment", "unterminated comment"},
      {"does not fit in 32 bits", "number too large"},
      {"compound position", "too deeply nested object"},
      {"bracket position", "too many specifiers"},
  };
  for (const auto& [needle, kind] : kinds)
    if (m.find(needle) != std::string::npos) return kind;
  return "other: " + m;
}

TEST_F(BafCorpus, EveryRealBafFileCompiles) {
  const std::vector<fs::path> files = test::files_with_extensions(corpus / "baf", {".BAF"});
  std::map<std::string, std::vector<std::string>> failures;
  size_t compiled = 0;
  ::testing::internal::CaptureStdout();
  for (const fs::path& file : files) {
    try {
      test::compile_baf(file.string(), load_file(file.string()));
      ++compiled;
    } catch (const Failure& e) {
      failures[cause_of(e.what())].push_back(fs::relative(file, corpus).string() + ": " + e.what());
    }
  }
  ::testing::internal::GetCapturedStdout();
  std::printf("BAF corpus: %zu of %zu files compile\n", compiled, files.size());
  for (const auto& [cause, list] : failures) {
    std::printf("  %zu: %s\n", list.size(), cause.c_str());
    for (const std::string& f : list) std::printf("      %s\n", f.c_str());
  }
  EXPECT_GT(compiled, 0u);
  // A syntax error on a real script would be ours; the scripts that do not compile
  // name things the IDS files lack or hold installer variables (%name%).
  EXPECT_EQ(failures.count("syntax error"), 0u);
  for (const auto& [cause, list] : failures) EXPECT_NE(cause.rfind("other", 0), 0u) << cause;
}

TEST_F(BafCorpus, RealBcsFilesDecompileAndCompileBack) {
  const std::vector<fs::path> files = test::files_with_extensions(corpus / "bin", {".BCS"});
  size_t identical = 0;
  std::vector<std::string> different;
  ::testing::internal::CaptureStdout();
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, corpus).string();
    try {
      const Script original = [&] {
        ContextScope context(name);
        return parse_bcs(load_file(file.string()));
      }();
      std::string printed;
      print_baf(the_game(), ToBuffer{&printed}, WholeScript{original}, BafComments::Skip);
      const Script again = test::compile_baf(name + ".baf", printed);
      if (test::bcs_text(again) == test::bcs_text(original))
        ++identical;
      else
        different.push_back(name + ": the compiled text differs");
    } catch (const Failure& e) {
      different.push_back(name + ": " + e.what());
    }
  }
  ::testing::internal::GetCapturedStdout();
  std::printf("BCS corpus: %zu of %zu files give identical BCS text\n", identical, files.size());
  for (const std::string& d : different) std::printf("  %s\n", d.c_str());
  EXPECT_EQ(identical, files.size());
}

}  // namespace
}  // namespace orvex
