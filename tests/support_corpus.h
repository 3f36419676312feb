#pragma once
// The corpus of real mod files beside the source tree, for the tests that run Orvex
// over it. Those tests skip when the folder is absent.

#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace orvex::test {

// The corpus folder: ORVEX_CORPUS_DIR when set (for worktrees kept elsewhere), else
// the folder the build names.
const std::filesystem::path& corpus_dir();

// The regular files below dir whose extension, in upper case, is one of exts (".D"),
// in ascending path order; none when dir does not exist.
std::vector<std::filesystem::path> files_with_extensions(const std::filesystem::path& dir,
                                                         std::initializer_list<std::string_view> exts);

}  // namespace orvex::test
