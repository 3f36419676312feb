#pragma once
// The later language's names of places in game files: offset names that stand for
// the offset of one field (SCRIPT_OVERRIDE, DIALOG, AREA_SCRIPT, ...), and the
// offset tables that GET_OFFSET_ARRAY and GET_OFFSET_ARRAY2 walk (ITM_V10_HEADERS,
// CRE_V10_ITEMS, ...). A name is a number, or seven numbers, whatever file is being
// patched: the offsets of the layouts its name gives (CRE V1.0 for the creature
// names, ARE V1.0 for AREA_SCRIPT).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::offsets {

// The number of a later offset name (case-sensitive), if it is one.
std::optional<int32_t> find_offset_name(std::string_view name);

// Where a table of equal-sized entries lies: the offset and width of the field that
// holds the table's file offset, of the field that holds the number of entries, of
// the field that holds the index of the first entry (width 0: none, the index is
// 0), and the size of one entry. For a table of GET_OFFSET_ARRAY2 the count and
// index fields are relative to the entry of the parent table.
struct OffsetTable {
  int32_t offset = 0;
  int32_t offset_width = 0;
  int32_t count = 0;
  int32_t count_width = 0;
  int32_t index = 0;
  int32_t index_width = 0;
  int32_t entry_size = 0;
  std::array<int32_t, 7> fields() const {
    return {offset, offset_width, count, count_width, index, index_width, entry_size};
  }
};

// The table of that name (case-sensitive), if it is one.
std::optional<OffsetTable> find_offset_table(std::string_view name);

}  // namespace orvex::offsets
