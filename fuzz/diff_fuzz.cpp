// Patch files come from mods: any text and any patch must give a patched text or a
// clear failure, never a crash, a hang or a read outside the inputs. And a patch made
// from two texts must turn the first into the second, and back in reverse.
// Input: a flag byte (bit 0: the hunks shown), then text, patch and a second text
// separated by zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diff.h"
#include "fuzz_input.h"
#include "util.h"
#include "xdiff.h"

namespace {

void check_round_trip(std::string_view from, std::string_view to) {
  std::string patch = orvex::xdiff::make_patch(from, to, 2);
  orvex::xdiff::Applied forward = orvex::xdiff::apply_patch(from, patch);
  if (forward.text != to || !forward.rejects.empty()) __builtin_trap();
  orvex::xdiff::Applied back = orvex::xdiff::apply_patch_reverse(to, patch);
  if (back.text != from || !back.rejects.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  orvex::PatchReport report =
      input[0] & 1 ? orvex::PatchReport::WithHunks : orvex::PatchReport::Brief;
  input.remove_prefix(1);
  orvex::fuzz::ZeroSeparatedParts parts(input);
  std::string_view text = parts.next();
  std::string_view patch = parts.next();
  std::string_view other = parts.next();
  try {
    orvex::do_patch(text, patch, report);
  } catch (const orvex::Failure&) {
  }
  check_round_trip(text, other);
  return 0;
}
