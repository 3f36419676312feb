// The regular expressions and replacement templates of real mods (TP2 and D files of
// the corpus, read with the text lexer) compile and expand. Skipped without the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dlexer.h"
#include "lexing.h"
#include "regex.h"
#include "support_corpus.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using dlexer::Tok;

struct PatternUse {
  std::string pattern;
  std::optional<std::string> replacement;
  regex::Case letter_case = regex::Case::Sensitive;
  std::string where;
};

// The tokens of a file, or none when it does not lex.
std::vector<dlexer::Token> tokens_of(const fs::path& file) {
  std::vector<dlexer::Token> tokens;
  ContextScope context(file.string());
  try {
    std::string text = load_file(file.string());
    dlexer::Lexer lexer(text);
    for (auto t = lexer.next(); t.kind != Tok::END_OF_FILE; t = lexer.next()) tokens.push_back(t);
  } catch (const Failure&) {
    tokens.clear();
  }
  return tokens;
}

// The STRING tokens from position i on (as many as there are, up to n).
std::vector<std::string> strings_at(const std::vector<dlexer::Token>& tokens, size_t i, size_t n) {
  std::vector<std::string> out;
  for (; i < tokens.size() && out.size() < n && tokens[i].kind == Tok::STRING; ++i)
    out.push_back(tokens[i].text);
  return out;
}

// Every place where a mod gives a pattern: REPLACE_TEXTUALLY (pattern, template),
// COPY_EXISTING_REGEXP (pattern of resource names, case-insensitive), FILE_CONTAINS
// (file, pattern, case-insensitive), and the D actions REPLACE_ACTION_TEXT and
// REPLACE_TRIGGER_TEXT (dialogue, pattern, template).
std::vector<PatternUse> pattern_uses(const fs::path& file) {
  std::vector<PatternUse> uses;
  auto tokens = tokens_of(file);
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string where = file.filename().string();
    Tok kind = tokens[i].kind;
    if (kind == Tok::REPLACE_TEXTUALLY) {
      auto s = strings_at(tokens, i + 1, 2);
      if (s.size() == 2) uses.push_back({s[0], s[1], regex::Case::Sensitive, where});
    } else if (kind == Tok::COPY_EXISTING_REGEXP) {
      size_t j = i + 1 < tokens.size() && tokens[i + 1].kind == Tok::PLUS ? i + 2 : i + 1;
      auto s = strings_at(tokens, j, 1);
      if (!s.empty()) uses.push_back({s[0], std::nullopt, regex::Case::Insensitive, where});
    } else if (kind == Tok::FILE_CONTAINS) {
      auto s = strings_at(tokens, i + 1, 2);
      if (s.size() == 2) uses.push_back({s[1], std::nullopt, regex::Case::Insensitive, where});
    } else if (kind == Tok::REPLACE_ACTION_TEXT || kind == Tok::REPLACE_TRIGGER_TEXT) {
      auto s = strings_at(tokens, i + 1, 3);
      if (s.size() == 3) uses.push_back({s[1], s[2], regex::Case::Sensitive, where});
    }
  }
  return uses;
}

TEST(RegexCorpus, EveryPatternOfRealModsCompiles) {
  const fs::path& corpus = test::corpus_dir();
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> files = test::files_with_extensions(corpus, {".TP2", ".D"});
  ::testing::internal::CaptureStdout();
  std::vector<PatternUse> uses;
  for (const auto& f : files)
    for (auto& u : pattern_uses(f)) uses.push_back(std::move(u));
  ::testing::internal::GetCapturedStdout();
  size_t failed = 0;
  for (const auto& u : uses) {
    try {
      regex::Regex r(u.pattern, u.letter_case);
      if (u.replacement) r.replace_all(u.pattern, *u.replacement);
    } catch (const Failure& e) {
      ++failed;
      std::printf("  %s: %s\n", u.where.c_str(), e.what());
    }
  }
  std::printf("regex corpus: %zu of %zu patterns from %zu files\n", uses.size() - failed,
              uses.size(), files.size());
  EXPECT_EQ(failed, 0u);
  EXPECT_GT(uses.size(), 0u);
}

}  // namespace
}  // namespace orvex
