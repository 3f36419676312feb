// Fuzz target for the patch pipeline: the input is decoded into a list of patches (at
// offsets before, across and after the end of the buffer among others, WHILE loops
// with a bounded counter) and conditions, and the rest of it is the buffer they run
// on. Every patch either works or fails with a message; none reads or writes outside
// the buffer, and the writes that keep the length keep it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dc.h"
#include "fuzz_input.h"
#include "tp_patch.h"
#include "var.h"

namespace orvex {
namespace {

using Decoder = fuzz::ByteDecoder;

constexpr const char* variables[] = {"a", "b"};

// A number expression near the edges of a buffer of `length` bytes for a field of
// `width` bytes, or any number, or a variable.
TpExpr number(Decoder& in, size_t length, size_t width) {
  const auto len = static_cast<int64_t>(length);
  const auto w = static_cast<int64_t>(width);
  int64_t v = 0;
  switch (in.byte() % 8) {
    case 0: v = -1; break;
    case 1: v = len - w + 1; break;
    case 2: v = len; break;
    case 3: v = len - w; break;
    case 4: v = in.byte(); break;
    case 5: v = in.int32(); break;
    case 6: return value_expr(std::string("%") + variables[in.byte() % 2] + "%");
    default: v = 0; break;
  }
  return value_expr(std::to_string(static_cast<int32_t>(v)));
}

// A count for INSERT_BYTES and DELETE_BYTES: small, negative, or past the cap.
TpExpr count(Decoder& in) {
  switch (in.byte() % 4) {
    case 0: return value_expr("-1");
    case 1: return value_expr("2147483647");
    default: return value_expr(std::to_string(in.byte()));
  }
}

// The width of an ASCII field: none, small, negative, or far past the buffer.
std::optional<TpExpr> width(Decoder& in) {
  switch (in.byte() % 4) {
    case 0: return std::nullopt;
    case 1: return value_expr("-1");
    case 2: return value_expr("2147483647");
    default: return value_expr(std::to_string(in.byte() % 40));
  }
}

std::vector<TpPatch> patches(Decoder& in, size_t length, int depth, int& loops);

TpPatch patch(Decoder& in, size_t length, int depth, int& loops) {
  const char* variable = variables[in.byte() % 2];
  uint8_t kind = in.byte() % 17;
  // A replacement can multiply the buffer's length; repeated by a WHILE body it would
  // grow the buffer to the cap and spend the run scanning hundreds of megabytes.
  if (depth > 0 && (kind == 1 || kind == 2)) kind = 12;
  switch (kind) {
    case 0: return {tp2::Say{number(in, length, 4), LiteralString{{in.text(), "", in.text(), ""}}}};
    case 1: return {tp2::Replace{in.text(), TlkIndex{in.int32()}}};
    case 2: return {tp2::ReplaceTextually{in.text(), in.text()}};
    case 3: return {tp2::WriteByte{number(in, length, 1), number(in, length, 1)}};
    case 4: return {tp2::WriteShort{number(in, length, 2), number(in, length, 2)}};
    case 5: return {tp2::WriteLong{number(in, length, 4), number(in, length, 4)}};
    case 6: {
      TpExpr offset = number(in, length, 8);
      return {tp2::ReadAscii{std::move(offset), variable, width(in), in.byte() % 2 == 1}};
    }
    case 7: return {tp2::ReadByte{number(in, length, 1), variable}};
    case 8: return {tp2::ReadShort{number(in, length, 2), variable}};
    case 9: return {tp2::ReadLong{number(in, length, 4), variable}};
    case 10: {
      const bool evaluate = in.byte() % 2;
      std::string text = in.text();
      TpExpr offset = number(in, length, text.size());
      return {tp2::WriteAscii{std::move(offset), text, evaluate, width(in)}};
    }
    case 11: return {tp2::InsertBytes{number(in, length, 0), count(in)}};
    case 12: return {tp2::DeleteBytes{number(in, length, 1), count(in)}};
    case 13: return {tp2::SetVar{variable, number(in, length, 0)}};
    case 14: return {tp2::EvaluateBuffer{}};
    default: {
      if (depth >= 3) return {tp2::SetVar{variable, value_expr("0")}};
      // SET loopN = k WHILE %loopN% BEGIN body SET loopN = %loopN% - 1 END: at most k passes.
      const std::string counter = "loop" + std::to_string(loops++);
      std::vector<TpPatch> body = patches(in, length, depth + 1, loops);
      body.push_back({tp2::SetVar{counter, binary_expr<expr::BinaryOp::Sub>(
                                               value_expr("%" + counter + "%"), value_expr("1"))}});
      set_var(counter, std::to_string(in.byte() % 5));
      return {tp2::While{value_expr("%" + counter + "%"), std::move(body)}};
    }
  }
}

std::vector<TpPatch> patches(Decoder& in, size_t length, int depth, int& loops) {
  std::vector<TpPatch> out;
  for (size_t n = in.byte() % 8; n > 0 && !in.empty(); --n) out.push_back(patch(in, length, depth, loops));
  return out;
}

TpCondition condition(Decoder& in) {
  const uint8_t kind = in.byte() % 3;
  if (kind == 0) return tp2::If{in.text()};
  if (kind == 1) return tp2::Unless{in.text()};
  return tp2::IfSizeIs{in.int32()};
}

std::vector<TpCondition> conditions(Decoder& in) {
  std::vector<TpCondition> out;
  for (size_t n = in.byte() % 3; n > 0; --n) out.push_back(condition(in));
  return out;
}

Game& fuzz_game() {
  static Game game = [] {
    Game g;
    g.dialog = {TlkEntry{0, "", 0, 0, "zero"}, TlkEntry{0, "", 0, 0, "one"}};
    g.string_index = tlk::build_string_index(g.dialog);
    return g;
  }();
  return game;
}

// Writes of a fixed width leave the length as it was.
bool keeps_length(const TpPatch& p) {
  return std::holds_alternative<tp2::Say>(p.node) || std::holds_alternative<tp2::WriteByte>(p.node) ||
         std::holds_alternative<tp2::WriteShort>(p.node) ||
         std::holds_alternative<tp2::WriteLong>(p.node) ||
         std::holds_alternative<tp2::WriteAscii>(p.node);
}

void run_input(std::string_view data) {
  Decoder in(data, 16);
  const size_t guessed_length = in.byte();
  int loops = 0;
  const std::vector<TpPatch> list = patches(in, guessed_length, 0, loops);
  const std::vector<TpCondition> conds = conditions(in);
  std::string buffer(in.rest());
  try {
    read_pass(buffer, list);
    conditions_hold(buffer, conds, "src", "dst");
    for (const TpPatch& p : list) {
      const size_t before = buffer.size();
      buffer = apply_patch(fuzz_game(), std::move(buffer), p);
      if (keeps_length(p) && buffer.size() != before) std::abort();
      if (buffer.size() > max_patched_size) std::abort();
    }
  } catch (const Failure&) {
  }
  try {
    bcs_block_text(in.rest());
  } catch (const Failure&) {
  }
  var::reset();
  dc::reset();
}

}  // namespace
}  // namespace orvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::run_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
