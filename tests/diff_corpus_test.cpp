// Real script sources of public mods, edited in many places: the patch between the
// two versions turns the first into the second, and finds every change already made
// in the second. Skipped without the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "diff.h"
#include "support_corpus.h"
#include "util.h"
#include "util_files.h"
#include "xdiff.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Every 60th line dropped, a new line after every 97th, every 131st changed: mostly
// changes far enough apart for hunks of their own.
std::string edited(std::string_view text) {
  std::string out;
  int number = 0;
  for (size_t at = 0; at < text.size(); ++number) {
    size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    std::string_view line = text.substr(at, end - at);
    at = end;
    if (number % 60 == 59) continue;
    out += number % 131 == 130 ? format("  // changed %d\n", number) : std::string(line);
    if (number % 97 == 96) out += format("  Wait(%d)\n", number);
  }
  return out;
}

int hunk_count(std::string_view patch) {
  int count = patch.starts_with("@@ -") ? 1 : 0;
  for (size_t at = patch.find("\n@@ -"); at != std::string_view::npos;
       at = patch.find("\n@@ -", at + 1))
    ++count;
  return count;
}

TEST(DiffCorpus, PatchesBetweenEditedScriptsApplyAndAreFoundApplied) {
  std::vector<fs::path> files =
      test::files_with_extensions(test::corpus_dir() / "baf", {".BAF"});
  if (files.empty()) GTEST_SKIP() << "no corpus";
  testing::internal::CaptureStdout();
  for (const fs::path& file : files) {
    std::string text = load_file(file.string());
    std::string changed = edited(text);
    std::string patch = xdiff::make_patch(text, changed, 20);
    EXPECT_EQ(do_patch(text, patch, PatchReport::Brief), (PatchOutcome{changed, 0, 0})) << file;
    EXPECT_EQ(do_patch(changed, patch, PatchReport::Brief),
              (PatchOutcome{changed, 0, hunk_count(patch)}))
        << file;
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace orvex
