// Kit extraction over any game tables: the input is the game's kit tables separated
// by zero bytes (KITLIST, CLASWEAP, ABCLASRQ, ABCLSMOD, ABDCDSRQ, ABDCSCRQ, ALIGNMNT,
// DUALCLAS, KITTABLE, WEAPPROF, 25STWEAP, LUABBR, then the ability table CLABFI01,
// the kit table K_F_H and the spell SPWI101). Extraction writes its text or fails
// with a Failure, and writes files only into its output folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "kit.h"
#include "load.h"
#include "tlk.h"
#include "util.h"
#include "util_files.h"

namespace {

namespace fs = std::filesystem;

// Reports and the extracted text go to the console.
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;

constexpr const char* input_files[] = {
    "KITLIST.2DA",  "CLASWEAP.2DA", "ABCLASRQ.2DA", "ABCLSMOD.2DA", "ABDCDSRQ.2DA",
    "ABDCSCRQ.2DA", "ALIGNMNT.2DA", "DUALCLAS.2DA", "KITTABLE.2DA", "WEAPPROF.2DA",
    "25STWEAP.2DA", "LUABBR.2DA",   "CLABFI01.2DA", "K_F_H.2DA",    "SPWI101.SPL"};

// The game's tables lie in "tables", the output folder is "out/kits".
const fs::path& sandbox() {
  static const orvex::fuzz::TempFolder folder("orvex-kit-fuzz");
  return folder.path();
}

orvex::Game& fuzz_game() {
  static orvex::Game game = [] {
    orvex::Game g;
    g.game_dir = (sandbox() / "tables").string();
    g.search_dirs = {g.game_dir};
    for (int i = 0; i < 8; ++i) g.dialog.push_back({0, "", 0, 0, orvex::format("text %d", i)});
    g.dialogf = g.dialog;
    g.dialogf->set(3, {0, "", 0, 0, "female 3"});
    return g;
  }();
  return game;
}

// Everything in the sandbox is a table, the output folder or a file inside it.
bool writes_stayed_inside() {
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(sandbox())) {
    std::string relative = e.path().lexically_relative(sandbox()).string();
    if (!relative.starts_with("tables") && relative != "out" && !relative.starts_with("out/kits"))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  const fs::path tables = sandbox() / "tables";
  const fs::path out = sandbox() / "out" / "kits";
  fs::remove_all(tables);
  fs::remove_all(sandbox() / "out");
  fs::create_directory(tables);
  fs::create_directories(out);
  orvex::fuzz::ZeroSeparatedParts parts(
      std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* name : input_files) {
    std::string_view contents = parts.next();
    if (!contents.empty()) orvex::write_file((tables / name).string(), contents);
  }
  orvex::Game& game = fuzz_game();
  game.archive_cache.clear();
  orvex::TextChannel channel;
  try {
    orvex::kit::extract(game, channel, out.string(), 0);
  } catch (const orvex::Failure&) {
  }
  orvex::reset_load_state();
  if (!writes_stayed_inside()) std::abort();
  return 0;
}
