#include "offsets.h"

namespace orvex::offsets {

namespace {

struct OffsetName {
  std::string_view name;
  int32_t offset;
};

// Fields of a creature file of BG, BG2 and the Enhanced Editions (CRE V1.0) and of
// an area file (ARE V1.0).
constexpr OffsetName offset_names[] = {
    {"PORTRAIT_SMALL", 0x34},           // resource name of the small portrait
    {"PORTRAIT_LARGE", 0x3c},           // resource name of the large portrait
    {"UNHAPPY_BREAKING_POINT", 0xb8},   // string index of the sound of that name
    {"SCRIPT_OVERRIDE", 0x248},         // the five script resource names
    {"SCRIPT_CLASS", 0x250},
    {"SCRIPT_RACE", 0x258},
    {"SCRIPT_GENERAL", 0x260},
    {"SCRIPT_DEFAULT", 0x268},
    {"DEATHVAR", 0x280},                // the 32-byte script name (death variable)
    {"DIALOG", 0x2cc},                  // resource name of the dialogue
    {"AREA_SCRIPT", 0x94},              // ARE V1.0: resource name of the area script
};

struct NamedTable {
  std::string_view name;
  OffsetTable table;
};

constexpr NamedTable offset_tables[] = {
    // ITM V1.0: extended headers (56 bytes) and effects (48 bytes). The global
    // effects start at the index at 0x6e of the effect table; a header's effects at
    // the index at its offset 0x20, their count at 0x1e.
    {"ITM_V10_HEADERS", {0x64, 4, 0x68, 2, 0, 0, 0x38}},
    {"ITM_V10_GEN_EFFECTS", {0x6a, 4, 0x70, 2, 0x6e, 2, 0x30}},
    {"ITM_V10_HEAD_EFFECTS", {0x6a, 4, 0x1e, 2, 0x20, 2, 0x30}},
    // SPL V1.0: the same layout with 40-byte extended headers.
    {"SPL_V10_HEADERS", {0x64, 4, 0x68, 2, 0, 0, 0x28}},
    {"SPL_V10_GEN_EFFECTS", {0x6a, 4, 0x70, 2, 0x6e, 2, 0x30}},
    {"SPL_V10_HEAD_EFFECTS", {0x6a, 4, 0x1e, 2, 0x20, 2, 0x30}},
    // CRE V1.0: items (20 bytes) and effects, of version 2 (264 bytes): a creature
    // whose byte 0x33 is 0 holds 48-byte effects, which mods walk by numbers.
    {"CRE_V10_ITEMS", {0x2bc, 4, 0x2c0, 4, 0, 0, 0x14}},
    {"CRE_V10_EFFECTS", {0x2c4, 4, 0x2c8, 4, 0, 0, 0x108}},
    // STO V1.0: the items for sale (28 bytes).
    {"STO_V10_ITEMS_SOLD", {0x34, 4, 0x38, 4, 0, 0, 0x1c}},
    // ARE V1.0.
    {"ARE_V10_ACTORS", {0x54, 4, 0x58, 2, 0, 0, 0x110}},
    {"ARE_V10_REGIONS", {0x5c, 4, 0x5a, 2, 0, 0, 0xc4}},
    {"ARE_V10_SPAWN_POINTS", {0x60, 4, 0x64, 4, 0, 0, 0xc8}},
    {"ARE_V10_ENTRANCES", {0x68, 4, 0x6c, 4, 0, 0, 0x68}},
    {"ARE_V10_CONTAINERS", {0x70, 4, 0x74, 2, 0, 0, 0xc0}},
    {"ARE_V10_AMBIENTS", {0x84, 4, 0x82, 2, 0, 0, 0xd4}},
    {"ARE_V10_DOORS", {0xa8, 4, 0xa4, 4, 0, 0, 0xc8}},
    {"ARE_V10_ANIMATIONS", {0xb0, 4, 0xac, 4, 0, 0, 0x4c}},
};

}  // namespace

std::optional<int32_t> find_offset_name(std::string_view name) {
  for (const OffsetName& n : offset_names)
    if (n.name == name) return n.offset;
  return std::nullopt;
}

std::optional<OffsetTable> find_offset_table(std::string_view name) {
  for (const NamedTable& t : offset_tables)
    if (t.name == name) return t.table;
  return std::nullopt;
}

}  // namespace orvex::offsets
