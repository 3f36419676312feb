// Fuzz target for the later language's field patches: signed reads and writes, reads
// with ELSE, WRITE_ASCIIT, and the offset arrays of GET_OFFSET_ARRAY and
// GET_OFFSET_ARRAY2 with the named tables or raw numbers. The first bytes of the
// input choose the patches (at offsets near the buffer's edges among others), the rest
// is the buffer they run on: a real item, spell, creature or area file in the seeds.
// Every patch works or fails with a message; none reads or writes outside the buffer,
// the writes keep the buffer's length, and an offset array's entries lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dc.h"
#include "fuzz_input.h"
#include "offsets.h"
#include "tp_patch.h"
#include "var.h"

namespace orvex {
namespace {

using Decoder = fuzz::ByteDecoder;

TpExpr number(int64_t v) { return value_expr(std::to_string(static_cast<int32_t>(v))); }

// An offset near the edges of a buffer of `length` bytes for a field of `width` bytes,
// a small or any number, or an entry of the offset array read last.
TpExpr offset(Decoder& in, size_t length, size_t width) {
  const auto len = static_cast<int64_t>(length);
  const auto w = static_cast<int64_t>(width);
  switch (in.byte() % 7) {
    case 0: return number(-1);
    case 1: return number(len - w + 1);
    case 2: return number(len - w);
    case 3: return number(in.byte());
    case 4: return number(in.int32());
    case 5: return value_expr("%arr_" + std::to_string(in.byte() % 3) + "%");
    default: return number(0);
  }
}

constexpr const char* tables[] = {
    "ITM_V10_HEADERS", "ITM_V10_GEN_EFFECTS", "ITM_V10_HEAD_EFFECTS", "SPL_V10_HEADERS",
    "SPL_V10_HEAD_EFFECTS", "CRE_V10_ITEMS", "CRE_V10_EFFECTS", "STO_V10_ITEMS_SOLD",
    "ARE_V10_ACTORS", "ARE_V10_REGIONS", "ARE_V10_DOORS", "ARE_V10_ANIMATIONS"};

tp2::GetOffsetArray offset_array(Decoder& in, size_t length) {
  tp2::GetOffsetArray g;
  g.name = tp2::Text{"arr", 0, false};
  if (in.byte() % 2) g.parent = offset(in, length, 0);
  if (in.byte() % 4) {
    const auto table = offsets::find_offset_table(tables[in.byte() % std::size(tables)]);
    for (int32_t n : table->fields()) g.fields.push_back(number(n));
  } else {
    for (int k = 0; k < 7; ++k) g.fields.push_back(k % 2 ? number(in.byte() % 6) : number(in.int32()));
  }
  return g;
}

template <class Read>
Read read(Decoder& in, size_t length, size_t width) {
  Read r{offset(in, length, width), "v"};
  r.is_signed = in.byte() % 2;
  if (in.byte() % 2) r.otherwise = number(in.int32());
  return r;
}

template <class Write>
Write write(Decoder& in, size_t length, size_t width) {
  Write w{offset(in, length, width), number(in.int32() % 70000)};
  w.is_signed = in.byte() % 2;
  return w;
}

TpPatch patch(Decoder& in, size_t length) {
  switch (in.byte() % 9) {
    case 0: return {read<tp2::ReadByte>(in, length, 1)};
    case 1: return {read<tp2::ReadShort>(in, length, 2)};
    case 2: return {read<tp2::ReadLong>(in, length, 4)};
    case 3: {
      tp2::ReadAscii r{offset(in, length, 8), "v", number(in.byte() % 40 - 2), in.byte() % 2 == 1};
      if (in.byte() % 2) r.otherwise = value_expr("fail");
      return {std::move(r)};
    }
    case 4: return {write<tp2::WriteByte>(in, length, 1)};
    case 5: return {write<tp2::WriteShort>(in, length, 2)};
    case 6: return {write<tp2::WriteLong>(in, length, 4)};
    case 7: {
      tp2::WriteAscii w{offset(in, length, 8), in.text(), true};
      w.terminate = true;
      return {std::move(w)};
    }
    default: return {offset_array(in, length)};
  }
}

Game& fuzz_game() {
  static Game game;
  return game;
}

// The offset array just made: every entry lies inside the buffer.
void check_entries(const std::string& buffer) {
  const var::ArrayKeys* keys = find_array("arr");
  if (!keys) return;
  for (const auto& key : keys->keys) {
    const std::optional<std::string> entry = find_var(element_name("arr", key));
    const long long at = entry ? std::stoll(*entry) : -1;
    if (at < 0 || static_cast<size_t>(at) > buffer.size()) std::abort();
  }
}

void run_input(std::string_view data) {
  Decoder in(data, 12);
  const size_t guessed_length = static_cast<size_t>(in.byte()) * 4;
  std::vector<TpPatch> list;
  for (size_t n = in.byte() % 10; n > 0 && !in.empty(); --n) list.push_back(patch(in, guessed_length));
  std::string buffer(in.rest());
  PatchRun run{fuzz_game(), PatchOrder::AsWritten, nullptr};
  for (const TpPatch& p : list) {
    const size_t before = buffer.size();
    try {
      buffer = apply_patch(run, std::move(buffer), p);
    } catch (const Failure&) {
      continue;
    }
    if (buffer.size() != before) std::abort();
    if (std::holds_alternative<tp2::GetOffsetArray>(p.node)) check_entries(buffer);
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
