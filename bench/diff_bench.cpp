// Text patches on a synthetic BAF script of LINES lines with HUNKS changed lines
// spread evenly over it (a patch with 6 context lines, one hunk per change: with fewer, a hunk
// matched loosely could take any line equal to its changed one). Prints
// one line per figure on the error stream: NAME|SECONDS|LIMIT, the median time of
// one call over REPEATS calls and of copying the text and the patch once, both
// multiplied by 1000 to read as the seconds of 1000 calls.
// Usage: diff_bench LINES HUNKS REPEATS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diff.h"
#include "util.h"
#include "xdiff.h"

namespace {

constexpr int context_lines = 6;

std::string script_line(int i) {
  switch (i % 6) {
    case 0:
      return "IF\n";
    case 1:
      return orvex::format("  See([PC],%d)\n", i);
    case 2:
      return "THEN\n";
    case 3:
      return "  RESPONSE #100\n";
    case 4:
      return orvex::format("    DisplayStringHead(Myself,%d)\n", i * 7);
    default:
      return "END\n";
  }
}

std::string script(int lines, int hunks, bool changed) {
  std::string s;
  int every = lines / hunks;
  for (int i = 0; i < lines; ++i) {
    bool change = changed && i % every == every / 2 && i / every < hunks;
    s += change ? orvex::format("    Wait(%d)\n", i) : script_line(i);
  }
  return s;
}

template <class F>
double median_seconds(int repeats, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: diff_bench LINES HUNKS REPEATS\n");
    return 2;
  }
  int lines = std::atoi(argv[1]), hunks = std::atoi(argv[2]), repeats = std::atoi(argv[3]);
  std::string old_text = script(lines, hunks, false);
  std::string new_text = script(lines, hunks, true);
  std::string patch = orvex::xdiff::make_patch(old_text, new_text, context_lines);
  int patch_hunks = 0;
  for (size_t at = patch.find("@@ -"); at != std::string::npos; at = patch.find("\n@@ -", at + 1))
    ++patch_hunks;

  double limit = median_seconds(repeats, [&] {
    std::string copy = old_text + patch;
    if (copy.empty()) std::abort();
  });
  double apply = median_seconds(repeats, [&] {
    if (orvex::do_patch(old_text, patch, orvex::PatchReport::Brief).text != new_text) std::abort();
  });
  double again = median_seconds(repeats, [&] {
    orvex::PatchOutcome o = orvex::do_patch(new_text, patch, orvex::PatchReport::Brief);
    if (o.text != new_text || o.already_applied != patch_hunks) std::abort();
  });
  double make =
      median_seconds(repeats, [&] { orvex::xdiff::make_patch(old_text, new_text, context_lines); });

  std::FILE* out = stderr;  // the console lines of do_patch go to stdout
  std::string size = orvex::format("%d lines, %d hunks", lines, patch_hunks);
  auto figure = [&](const char* name, double seconds) {
    std::fprintf(out, "diff: 1000 x %s (%s)|%.6f|%.6f\n", name, size.c_str(), seconds * 1000,
                 limit * 1000);
  };
  figure("do_patch", apply);
  figure("do_patch, all there", again);
  figure("make_patch", make);
  return 0;
}
