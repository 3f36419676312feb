// The steps that search and extract archived resources (declared in main_convert.h).
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "key.h"
#include "load.h"
#include "main_convert.h"
#include "main_settings.h"
#include "regex.h"
#include "stats.h"
#include "tlk.h"
#include "util.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// Where a resource's bytes lie: its archive, then tilesets after files, then its
// place in the archive's table, which is the order archives store their data in.
// Reading resources in this order, whatever the order of the index, opens each
// archive once and inflates each compressed block once.
using StoragePlace = std::tuple<int, bool, int>;

StoragePlace storage_place(const KeyResourceEntry& e) {
  bool tileset = e.type == key::tileset_type;
  return {e.archive_index, tileset, tileset ? e.tileset_index : e.file_index};
}

// The positions 0 .. places.size() - 1 in the order of their places (equal places
// keep their order).
std::vector<size_t> storage_order(const std::vector<StoragePlace>& places) {
  std::vector<size_t> order(places.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return places[a] < places[b]; });
  return order;
}

// ---- --biff-type / --biff-str -------------------------------------------------------

struct SearchedResource {
  const KeyResourceEntry* entry = nullptr;
  std::string ext;
};

// The upper-cased names of the files in the search directories, read once: a
// resource none of them holds is read from the archives without a look into each.
class SearchDirNames {
 public:
  explicit SearchDirNames(const Game& game) {
    for (const std::string& dir : game.search_dirs)
      for (const std::string& entry : list_directory(dir)) names_.insert(upcase(entry));
  }
  bool may_hold(const std::string& file) const { return names_.count(upcase(file)) > 0; }

 private:
  std::unordered_set<std::string> names_;
};

// The line for a resource whose contents match, or nothing.
std::optional<std::string> search_line(Game& game, const SearchDirNames& loose,
                                       const SearchedResource& r,
                                       const std::vector<regex::Regex>& patterns) {
  SearchDirs search = loose.may_hold(r.entry->name + "." + r.ext) ? SearchDirs::Include
                                                                  : SearchDirs::Skip;
  LoadedResource loaded = load_resource(game, search, r.entry->name, r.ext);
  bool found = std::any_of(patterns.begin(), patterns.end(),
                           [&](const regex::Regex& p) { return p.found_in(loaded.contents); });
  if (!found) return std::nullopt;
  const KeyIndex& index = game.key;
  auto archive = static_cast<size_t>(r.entry->archive_index);
  std::string archive_name = archive < index.archives.size() ? index.archives[archive].name : "";
  std::optional<int32_t> offset = settings().biff_name_offset;
  if (offset && *offset >= 0 && loaded.contents.size() >= static_cast<size_t>(*offset) + 4) {
    Strref name = read_int(loaded.contents, static_cast<size_t>(*offset));
    return format("%8s.%3s in [%s] matches [%s]\n", r.entry->name.c_str(), r.ext.c_str(),
                  archive_name.c_str(), tlk::display_entry(game.dialog, name).c_str());
  }
  return format("%8s.%3s in [%s] matches\n", r.entry->name.c_str(), r.ext.c_str(),
                archive_name.c_str());
}

// ---- --biff-get -----------------------------------------------------------------------

// NAME.EXT of a name to extract: the name as written, so that one the index keeps
// in lower case is found under its own spelling (and upper-cased else), and the
// extension upper-cased.
std::pair<std::string, std::string> name_and_type(const std::string& x) {
  auto [name, ext] = split_resource_name(x);
  return {name, upcase(ext)};
}

// Writes the resource X to --out/X; returns the message that tells so.
std::string extract(Game& game, const std::string& x) {
  TimingScope extracting("extracting resources");
  check_resource_name(x);
  auto [name, ext] = name_and_type(x);
  std::string path = settings().output_dir + "/" + x;
  std::string source;
  if (ext == "IDS" || ext == "2DA") {
    LoadedResource loaded = load_resource(game, SearchDirs::Skip, name, ext);
    OutFile out = open_for_writing(Backup::Skip, path);
    out.write(loaded.contents);
    out.close();
    source = loaded.path;
  } else {
    // Looked up first, so that a name the index lacks leaves no empty file behind.
    key::resource_location(game.key, name, ext);
    // Written beside the target: a resource that cannot be read whole (a damaged
    // archive) leaves no file cut short.
    OutFile out = open_for_replacing(path);
    source = copy_resource(game, name, ext, out);
    out.close();
  }
  return format("[%s] created from [%s]\n", path.c_str(), source.c_str());
}

// What extracting one name printed: to the console and the log, or (a failure) to
// the console only.
struct ExtractionReport {
  std::string text;
  bool console_only = false;
};

// The names a pattern extracts: every indexed name it matches at its start, in any
// case, in index order; or, when it matches none, the pattern itself.
std::vector<std::string> names_to_extract(const KeyIndex& index, const std::string& pattern) {
  regex::Regex re(pattern, regex::Case::Insensitive);
  std::vector<std::string> names;
  for (std::string& name : key::all_resource_names(index))
    if (re.matches_start(name)) names.push_back(std::move(name));
  if (names.empty()) names.push_back(pattern);
  return names;
}

StoragePlace place_of_name(const KeyIndex& index, const std::string& x) {
  auto [name, ext] = name_and_type(x);
  if (std::optional<KeyResourceEntry> e = key::find_resource(index, name, ext))
    return storage_place(*e);
  return {INT32_MAX, true, INT32_MAX};
}

// Extracts in storage order and reports in the order of the names.
void extract_matching(Game& game, const std::string& pattern) {
  std::vector<std::string> names = names_to_extract(game.key, pattern);
  std::vector<StoragePlace> places;
  places.reserve(names.size());
  for (const std::string& x : names) places.push_back(place_of_name(game.key, x));
  std::vector<ExtractionReport> reports(names.size());
  for (size_t i : storage_order(places)) {
    try {
      reports[i] = {extract(game, names[i]), false};
    } catch (const std::exception& e) {
      reports[i] = {format("[%s] --biff-get error: %s\n", names[i].c_str(), e.what()), true};
      mark_run_failed();
    }
  }
  std::string logged;
  for (const ExtractionReport& r : reports) {
    if (!r.console_only) {
      logged += r.text;
      continue;
    }
    log_and_print_text(std::exchange(logged, {}));
    console_write(r.text);
  }
  log_and_print_text(logged);
}

}  // namespace

void search_archives_step() {
  const RunSettings& s = settings();
  if (s.biff_types.empty() != s.biff_strings.empty()) {
    log_and_print("WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
    return;
  }
  std::vector<int> types;
  for (const std::string& ext : s.biff_types) types.push_back(key::type_of_ext(ext));
  std::vector<regex::Regex> patterns;
  for (const std::string& p : s.biff_strings) patterns.emplace_back(p);
  Game& game = the_game();
  std::vector<SearchedResource> searched;
  std::vector<StoragePlace> places;
  for (const KeyResourceEntry& e : game.key.resources) {
    if (std::find(types.begin(), types.end(), e.type) == types.end()) continue;
    searched.push_back({&e, key::ext_of_type(e.type)});
    places.push_back(storage_place(e));
  }
  std::vector<std::optional<std::string>> lines(searched.size());
  SearchDirNames loose(game);
  for (size_t i : storage_order(places)) {
    try {
      lines[i] = search_line(game, loose, searched[i], patterns);
    } catch (const std::exception&) {
      // A resource that cannot be read is passed over.
    }
  }
  std::string out;
  for (const auto& line : lines)
    if (line) out += *line;
  text_output().write(out);
}

void extract_resources_step() {
  Game& game = the_game();
  for (const std::string& pattern : settings().biff_get_patterns) {
    try {
      extract_matching(game, pattern);
    } catch (const std::exception& e) {
      log_and_print("\nERROR: %s\n", e.what());
    }
  }
}

}  // namespace orvex
