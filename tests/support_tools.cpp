/*
 * Lays out game files as byte strings by filling a blank record of fixed size and overwriting
 * 32-bit fields at given offsets, with effect or region blocks appended after it. It also makes
 * the small game that holds such files and the exact text a run is expected to print or write.
 */
#include "support_tools.h"

#include <algorithm>

#include "support.h"

namespace orvex::test {


namespace {

// The four bytes must lie inside the string: near the end the replacement would lengthen it, and
// an offset past the end throws.
void set_field(std::string& bytes, size_t offset, int32_t value) {
  bytes.replace(offset, 4, le32(value));
}

constexpr size_t item_header_size = 0x72;

}  // namespace

// The sizes are 2 + 1 + 1 + 4 + 4 + 36 = 48 bytes; the opcode is 16 bits wide here but 32 bits in
// eff_bytes.
std::string effect_block(const EffectLayout& e) {
  return le16(e.opcode) + std::string(1, '\1') + std::string(1, '\0') + le32(e.param1) +
         le32(e.param2) + std::string(36, '\0');
}

std::string item_bytes(const std::string& signature, const std::vector<EffectLayout>& effects,
                       const std::vector<std::pair<size_t, int32_t>>& fields) {
  // The header's own offset of the first effect block comes first: fields may change it.
  std::vector<std::pair<size_t, int32_t>> header = {{0x6A, static_cast<int32_t>(item_header_size)}};
  // Fields are written in order, so a caller's value for 0x6A replaces the default of 114. The
  // blocks still follow the header directly, whatever offset it then names.
  header.insert(header.end(), fields.begin(), fields.end());
  std::string bytes = record_bytes(signature, item_header_size, header);
  for (const EffectLayout& e : effects) bytes += effect_block(e);
  return bytes;
}

std::string eff_bytes(const EffectLayout& e, const std::string& signature) {
  return record_bytes(signature, 0x110, {{16, e.opcode}, {20, 1}, {28, e.param1}, {32, e.param2}});
}

std::string record_bytes(const std::string& signature, size_t size,
                         const std::vector<std::pair<size_t, int32_t>>& fields) {
  std::string bytes = test::padded(signature, size);
  for (const auto& [offset, value] : fields) set_field(bytes, offset, value);
  return bytes;
}

// The longer header moves the count and the offset by the same 16 bytes as its end: 300 against
// 284, and 106 against 90. Each region takes 100 + 4 + 92 = 196 bytes, so in an AREAV1.0 file the
// second region's text index is at 284 + 196 + 100 = 580.
std::string area_bytes(const std::string& signature, const std::vector<int32_t>& region_texts) {
  bool long_header = signature == "AREAV9.1";
  size_t header = long_header ? 0x12C : 0x11C;
  std::string bytes = test::padded(signature, header);
  size_t count_at = long_header ? 106 : 90;
  bytes.replace(count_at, 2, le16(static_cast<int>(region_texts.size())));
  set_field(bytes, count_at + 2, static_cast<int32_t>(header));
  for (int32_t text : region_texts)
    bytes += std::string(100, 'r') + le32(text) + std::string(92, '\0');
  return bytes;
}

test::FixtureGame tools_game(const std::vector<std::string>& texts,
                                const std::vector<std::pair<std::string, std::string>>& files,
                                const std::vector<std::string>* female_texts) {
  test::FixtureGame g;
  for (const std::string& t : texts) g.male.push_back({7, "", 0, 0, t});
  if (female_texts) {
    // An empty list still gives the game a female table, one without entries; only a null pointer
    // leaves it out.
    g.female.emplace();
    for (const std::string& t : *female_texts) g.female->push_back({7, "", 0, 0, t});
  }
  g.files = files;
  return g;
}

std::string copy_line(const std::string& source, const std::string& entry) {
  std::string from = "~" + source + "~";
  std::string to = "~override/" + entry + "~";
  // The padding counts the tildes, and a longer name is kept whole: max prevents resize from
  // cutting it.
  from.resize(std::max<size_t>(30, from.size()), ' ');
  to.resize(std::max<size_t>(30, to.size()), ' ');
  return "\nCOPY " + from + " " + to + "\n";
}

// Both table lines show male_entries, so this fits games whose female table has as many entries as
// the male one.
std::string game_loaded(size_t male_entries, bool with_female) {
  std::string out = "[" + test::orvex_binary() + "] Orvex version 139\n" +
                    "[./chitin.key] 0 BIFFs, 0 resources\n[./dialog.tlk] " +
                    std::to_string(male_entries) + " string entries\n";
  if (with_female) out += "[./dialogf.tlk] " + std::to_string(male_entries) + " string entries\n";
  return out;
}

}  // namespace orvex::test
