// Fuzz target for the later installer language: the input up to its first zero byte
// is read as a file of actions, the rest as a file of patches. What parses runs: the
// actions that only compute (variables, arrays, loops, matches, functions, macros and
// messages; those that touch files or other mods are left out, so that the target
// writes nothing), then the patches on a small buffer. The strings the values queue
// are dropped after each input. Deep nesting, endless loops and
// recursion end with a parse error or a failure, never a crash or a hang.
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
#include "fuzz_input.h"
#include "lexing.h"
#include "tp.h"
#include "tp_lang.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

void keep_computing(std::vector<TpAction>& actions);

// Whether an action only computes; the bodies it holds are pruned alike.
template <class Node>
bool computes(Node& node) {
  if constexpr (std::is_same_v<Node, tp2::ActionIf>) {
    keep_computing(node.then_actions);
    keep_computing(node.else_actions);
    return true;
  } else if constexpr (requires { node.body; } && !std::is_same_v<Node, tp2::BashFor> &&
                       !std::is_same_v<Node, tp2::WithTra<TpAction>>) {
    if constexpr (std::is_same_v<std::decay_t<decltype(node.body)>, std::vector<TpAction>>)
      keep_computing(node.body);
    if constexpr (requires { node.cases; }) {
      for (auto& c : node.cases)
        if constexpr (std::is_same_v<std::decay_t<decltype(c.body)>, std::vector<TpAction>>)
          keep_computing(c.body);
      if constexpr (std::is_same_v<std::decay_t<decltype(node.otherwise)>, std::vector<TpAction>>)
        keep_computing(node.otherwise);
    }
    if constexpr (requires { node.init; }) {
      if constexpr (std::is_same_v<std::decay_t<decltype(node.init)>, std::vector<TpAction>>) {
        keep_computing(node.init);
        keep_computing(node.step);
      }
    }
    return true;
  } else if constexpr (std::is_same_v<Node, tp2::DefineFunction>) {
    tp2::FunctionBody body = *node.function;
    keep_computing(body.actions);
    body.patches.clear();
    node.function = std::make_shared<const tp2::FunctionBody>(std::move(body));
    return true;
  } else {
    return std::is_same_v<Node, tp2::Assign> || std::is_same_v<Node, tp2::Sprint> ||
           std::is_same_v<Node, tp2::ChangeCase> || std::is_same_v<Node, tp2::DefineArray> ||
           std::is_same_v<Node, tp2::DefineAssocArray> || std::is_same_v<Node, tp2::ClearArray> ||
           std::is_same_v<Node, tp2::SortArrayIndices> || std::is_same_v<Node, tp2::Notice> ||
           std::is_same_v<Node, tp2::Quiet> || std::is_same_v<Node, tp2::Launch> ||
           std::is_same_v<Node, tp2::Print> || std::is_same_v<Node, tp2::Fail> ||
           std::is_same_v<Node, tp2::GetStrref>;
  }
}

void keep_computing(std::vector<TpAction>& actions) {
  std::erase_if(actions, [](TpAction& a) {
    return !std::visit([](auto& node) { return computes(node); }, a.node);
  });
}

// Only the patches that compute or change the buffer: no INCLUDE, nothing that reads
// another file.
bool patch_computes(TpPatch& p) {
  return std::visit(
      [](auto& node) {
        using Node = std::decay_t<decltype(node)>;
        return !std::is_same_v<Node, tp2::Include> && !std::is_same_v<Node, tp2::ReplaceBcsBlock> &&
               !std::is_same_v<Node, tp2::ReplaceBcsBlockRegexp> &&
               !std::is_same_v<Node, tp2::ApplyBcsPatch> && !std::is_same_v<Node, tp2::PatchGam> &&
               !std::is_same_v<Node, tp2::Say> && !std::is_same_v<Node, tp2::Replace> &&
               !std::is_same_v<Node, tp2::AppendFile> &&
               !std::is_same_v<Node, tp2::ReplaceScriptBlock> &&
               !std::is_same_v<Node, tp2::InnerPatchFile> &&
               !std::is_same_v<Node, tp2::SayLater> && !std::is_same_v<Node, tp2::WithTra<TpPatch>>;
      },
      p.node);
}

void run_actions(std::string_view text) {
  ContextScope context("fuzz.tpa");
  std::vector<tp2::Inlined> inlined;
  std::vector<TpAction> actions = dparser::parse_action_file_text(text, dc::text_hooks(), inlined);
  keep_computing(actions);
  static Game game = load_null_game({});
  EngineCallbacks callbacks;
  TpFile tp;
  tp.later = true;
  TpRun run{game, callbacks, "fuzz.tp2", tp, std::nullopt, 0, true};
  for (const TpAction& a : actions) run_action(run, a);
}

void run_patches(std::string_view text) {
  ContextScope context("fuzz.tpp");
  std::vector<tp2::Inlined> inlined;
  std::vector<TpPatch> patches = dparser::parse_patch_file_text(text, dc::text_hooks(), inlined);
  std::erase_if(patches, [](TpPatch& p) { return !patch_computes(p); });
  static Game game = load_null_game({});
  PatchRun run{game, PatchOrder::AsWritten, nullptr};
  std::string buffer(64, '\x01');
  for (const TpPatch& p : patches) buffer = apply_patch(run, std::move(buffer), p);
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
  orvex::fuzz::ZeroSeparatedParts parts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view actions = parts.next();
  const std::string_view patches = parts.next();
  orvex::mute_console(true);
  orvex::quietly([&] { orvex::run_actions(actions); });
  orvex::quietly([&] { orvex::run_patches(patches); });
  orvex::mute_console(false);
  orvex::var::reset();
  orvex::lang::reset();
  orvex::clear_inlined_files();
  orvex::dc::reset();  // the strings RESOLVE_STR_REF queued
  return 0;
}
