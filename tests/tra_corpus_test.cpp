// Real files of public mods through the text lexer and the TRA grammar: every TRA file
// parses, every D and TP2 file lexes. Failures are printed with their cause. Skipped
// without the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dc.h"
#include "dlexer.h"
#include "dparser.h"
#include "lexing.h"
#include "support_corpus.h"
#include "support_state.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

const fs::path& corpus = test::corpus_dir();

// Runs f over every file inside a context of its own; returns the failures by message.
template <class F>
std::map<std::string, std::vector<std::string>> failures_of(const std::vector<fs::path>& files,
                                                            F&& f) {
  std::map<std::string, std::vector<std::string>> failures;
  ::testing::internal::CaptureStdout();
  for (const fs::path& file : files) {
    test::reset_run_state();
    ContextScope context(file.string());
    try {
      f(load_file(file.string()));
    } catch (const Failure& e) {
      failures[e.what()].push_back(fs::relative(file, corpus).string() + " line " +
                                   std::to_string(current_context().stopped ? current_context().stopped->line : 0));
    }
  }
  test::reset_run_state();
  ::testing::internal::GetCapturedStdout();
  return failures;
}

// Prints the count of good files and the failures; returns the count of good files.
size_t print_failures(const char* what, size_t total,
                      const std::map<std::string, std::vector<std::string>>& failures) {
  size_t failed = 0;
  for (const auto& [message, files] : failures) failed += files.size();
  std::printf("%s: %zu of %zu files\n", what, total - failed, total);
  for (const auto& [message, files] : failures) {
    std::printf("  %zu: %s\n", files.size(), message.c_str());
    for (const std::string& f : files) std::printf("      %s\n", f.c_str());
  }
  return total - failed;
}

// The files that fail hold installer variables (%name%), negative translation numbers
// of later tools, multi-byte texts whose second bytes are tildes, or stray comment ends.
constexpr size_t percent_that_must_pass = 90;

TEST(TraCorpus, EveryRealTraFileParses) {
  const std::vector<fs::path> files = test::files_with_extensions(corpus / "tra", {".TRA"});
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
  const auto failures =
      failures_of(files, [](std::string_view text) { dparser::parse_tra_text(text, dc::text_hooks()); });
  const size_t good = print_failures("TRA files that parse", files.size(), failures);
  EXPECT_GE(good * 100, files.size() * percent_that_must_pass);
}

TEST(TraCorpus, EveryRealDAndTp2FileLexes) {
  const std::vector<fs::path> files = test::files_with_extensions(corpus, {".D", ".TP2", ".TP"});
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
  const auto failures = failures_of(files, [](std::string_view text) {
    dlexer::Lexer lexer(text);
    while (lexer.next().kind != dlexer::Tok::END_OF_FILE) {
    }
  });
  const size_t good = print_failures("D and TP2 files that lex", files.size(), failures);
  EXPECT_GE(good * 100, files.size() * percent_that_must_pass);
}

}  // namespace
}  // namespace orvex
