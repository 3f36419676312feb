#include "automate.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arch.h"
#include "eff_table.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// Offsets of the string-index fields that the installer's SAY patch knows by name.
constexpr int64_t name1_offset = 8;
constexpr int64_t name2_offset = 12;
constexpr int64_t unidentified_desc_offset = 80;
constexpr int64_t desc_offset = 84;

// A creature's sound set: 100 string indices from 0xA4 on.
constexpr int64_t creature_sounds_offset = 164;
constexpr int creature_sound_count = 100;

// The opcode whose first parameter is the string index of a text to show.
constexpr int display_string_opcode = 139;

// Areas list their regions (trigger points, info points, travel regions) in records
// of 196 bytes; the text an info point shows is the string index at record offset
// 100. The header keeps the region count (unsigned 16-bit) and the offset of the
// first record at 90 and 92, or 16 bytes further on in the longer header of V9.1.
constexpr int64_t region_record_size = 196;
constexpr int64_t region_text_offset = 100;
struct RegionTable {
  size_t count_field;
  size_t offset_field;
};

class SayWriter {
 public:
  SayWriter(std::string_view contents, const SayTables& tables,
            const std::function<void(std::string_view)>& write)
      : contents_(contents), tables_(tables), write_(write) {}

  void visit(int64_t position, const std::string& label) const {
    if (position < 0)
      throw Failure(
          format("string index at negative offset %lld", static_cast<long long>(position)));
    int32_t index = read_int(contents_, static_cast<size_t>(position));
    if (index <= tables_.minimum || index <= 0 || static_cast<size_t>(index) >= tables_.male.size())
      return;
    write_("  SAY " + label + " " + tlk::display_entry(tables_.male, index) + " " +
           tlk::display_female(tables_.female, index) + "\n");
  }

  void visit_at_offset(int64_t position) const {
    visit(position, format("0x%llx", static_cast<long long>(position)));
  }

  // The first parameter of every display-string effect of an item or a spell.
  void visit_displayed_strings() const {
    for (const EffectRecord& e : read_item_effects(contents_))
      if (e.opcode == display_string_opcode) visit_at_offset(e.offset + 4);
  }

  void visit_creature() const {
    visit(name1_offset, "NAME1");
    visit(name2_offset, "NAME2");
    for (int i = 0; i < creature_sound_count; ++i) visit_at_offset(creature_sounds_offset + 4 * i);
  }

  void visit_item() const {
    visit(name1_offset, "NAME1");
    visit(name2_offset, "NAME2");
    visit(unidentified_desc_offset, "UNIDENTIFIED_DESC");
    visit(desc_offset, "DESC");
    visit_displayed_strings();
  }

  void visit_spell() const {
    visit(name1_offset, "NAME1");
    visit(name2_offset, "NAME2");
    visit(unidentified_desc_offset, "UNIDENTIFIED_DESC");
    visit_displayed_strings();
  }

  void visit_store() const { visit(name2_offset, "NAME2"); }

  void visit_area() const {
    check_range(contents_.size(), 0, 8);
    std::string_view signature = contents_.substr(0, 8);
    if (signature == "AREAV1.0") {
      visit_regions({90, 92});
    } else if (signature == "AREAV9.1") {
      visit_regions({106, 108});
    } else {
      write_("  // " + std::string(signature) + " files not supported\n");
    }
  }

 private:
  void visit_regions(RegionTable table) const {
    int count = read_short(contents_, table.count_field);
    int64_t first = read_int(contents_, table.offset_field);
    for (int i = 0; i < count; ++i)
      visit_at_offset(first + region_record_size * i + region_text_offset);
  }

  std::string_view contents_;
  const SayTables& tables_;
  const std::function<void(std::string_view)>& write_;
};

std::optional<struct stat> status_of(const std::string& path) {
  struct stat st {};
  if (::stat(arch::resolve_path(path).c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool is_regular_file(const std::optional<struct stat>& st) { return st && S_ISREG(st->st_mode); }

void automate_file(const std::string& path, const std::string& entry, const SayTables& tables,
                   TextChannel& out) {
  try {
    std::string type = upcase(split_resource_name(path).second);
    if (!automated_type(type)) {
      log_and_print("Not automating [%s]\n", path.c_str());
      return;
    }
    out.print("\nCOPY %-30s %-30s\n", ("~" + path + "~").c_str(),
              ("~override/" + entry + "~").c_str());
    std::string contents = load_file(path);
    write_say_lines(type, contents, tables, [&out](std::string_view line) { out.write(line); });
  } catch (const Failure& e) {
    log_and_print("Error automating [%s] : %s \n", path.c_str(), e.what());
  }
}

void automate_folder(const std::string& folder, const SayTables& tables, TextChannel& out) {
  if (is_regular_file(status_of(folder))) return;
  std::vector<std::string> entries = list_directory(folder);
  // A folder that can be opened lists at least "." and "..".
  if (entries.empty()) throw Failure(format("cannot list the folder [%s]", folder.c_str()));
  for (const std::string& entry : entries) {
    std::string path = folder + "/" + entry;
    // Directories (among them "." and "..") and empty files are passed over.
    std::optional<struct stat> st = status_of(path);
    if (!st || S_ISDIR(st->st_mode) || st->st_size == 0) continue;
    automate_file(path, entry, tables, out);
  }
}

}  // namespace

bool automated_type(std::string_view type) {
  return type == "ARE" || type == "CRE" || type == "ITM" || type == "SPL" || type == "STO";
}

void write_say_lines(std::string_view type, std::string_view contents, const SayTables& tables,
                     const std::function<void(std::string_view)>& write) {
  SayWriter writer(contents, tables, write);
  if (type == "ARE")
    writer.visit_area();
  else if (type == "CRE")
    writer.visit_creature();
  else if (type == "ITM")
    writer.visit_item();
  else if (type == "SPL")
    writer.visit_spell();
  else if (type == "STO")
    writer.visit_store();
}

void automate(Game& game, const std::vector<std::string>& folders, int32_t minimum,
              TextChannel& out) {
  SayTables tables{game.dialog, game.dialogf, minimum};
  for (const std::string& folder : folders) automate_folder(folder, tables, out);
}

}  // namespace orvex
