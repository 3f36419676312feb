// Fuzz target for the patches that work on buffers of their own and on text by
// patterns: the input up to its first zero byte is read as a file of patches, the rest
// is a buffer. The patches run twice: inside an INNER_PATCH_SAVE over a text that holds
// the buffer (as mods patch a variable's value), and on the buffer itself (as a copied
// file, where DECOMPILE_AND_PATCH and the conversions read it as a script or a
// dialogue). Patches that read other files, or need an installation, are left out.
// Every buffer stays below the 256 MiB cap; a failure ends a run, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dc.h"
#include "dparser_tp2.h"
#include "lexing.h"
#include "tp_lang.h"
#include "tp_patch.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

bool reads_only_its_buffer(const TpPatch& p) {
  return std::visit(
      [](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        return !std::is_same_v<Node, tp2::Include> && !std::is_same_v<Node, tp2::ReplaceBcsBlock> &&
               !std::is_same_v<Node, tp2::ReplaceBcsBlockRegexp> &&
               !std::is_same_v<Node, tp2::ApplyBcsPatch> && !std::is_same_v<Node, tp2::PatchGam> &&
               !std::is_same_v<Node, tp2::Say> && !std::is_same_v<Node, tp2::Replace> &&
               !std::is_same_v<Node, tp2::InnerPatchFile> && !std::is_same_v<Node, tp2::InnerAction> &&
               !std::is_same_v<Node, tp2::ReplaceScriptBlock>;
      },
      p.node);
}

Game& fuzz_game() {
  static Game game = load_null_game({});
  return game;
}

std::vector<TpPatch> patches_of(std::string_view text) {
  ContextScope context("fuzz.tpp");
  std::vector<tp2::Inlined> inlined;
  std::vector<TpPatch> patches = dparser::parse_patch_file_text(text, dc::text_hooks(), inlined);
  std::erase_if(patches, [](const TpPatch& p) { return !reads_only_its_buffer(p); });
  return patches;
}

void run_inner(const std::vector<TpPatch>& patches, std::string_view buffer) {
  set_var("inner", std::string(buffer));
  tp2::InnerPatch inner;
  inner.text = tp2::Text{"inner", 0, true};
  inner.save = tp2::VarRef{tp2::Text{"out", 0, false}, {}, false};
  inner.patches = patches;
  PatchRun run{fuzz_game(), PatchOrder::AsWritten, nullptr};
  apply_patch(run, std::string(), TpPatch{std::move(inner)});
}

void run_on_buffer(const std::vector<TpPatch>& patches, std::string_view buffer) {
  PatchRun run{fuzz_game(), PatchOrder::AsWritten, nullptr};
  patch_pass(run, std::string(buffer), patches);
}

template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace
}  // namespace orvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string_view patch_text = input.substr(0, zero);
  const std::string_view buffer = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
  orvex::mute_console(true);
  orvex::quietly([&] {
    const std::vector<orvex::TpPatch> patches = orvex::patches_of(patch_text);
    orvex::quietly([&] { orvex::run_inner(patches, buffer); });
    orvex::quietly([&] { orvex::run_on_buffer(patches, buffer); });
  });
  orvex::mute_console(false);
  orvex::var::reset();
  orvex::lang::reset();
  orvex::clear_inlined_files();
  return 0;
}
