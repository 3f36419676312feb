/*
 * Finds the corpus folder and collects files from it by extension, in an order that does not
 * depend on the file system.
 */
#include "support_corpus.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "util.h"

namespace orvex::test {

namespace fs = std::filesystem;

const fs::path& corpus_dir() {
  // Worked out on the first call and then kept, so later changes to the environment variable have
  // no effect.
  static const fs::path dir = [] {
    const char* from_env = std::getenv("ORVEX_CORPUS_DIR");
    return fs::path(from_env ? from_env : ORVEX_CORPUS);
  }();
  return dir;
}

std::vector<fs::path> files_with_extensions(const fs::path& dir,
                                            std::initializer_list<std::string_view> exts) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    // Only the file's extension is raised to upper case, so exts must be given that way and with
    // the dot: ".D" matches both a.d and A.D.
    const std::string ext = upcase(e.path().extension().string());
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orvex::test
