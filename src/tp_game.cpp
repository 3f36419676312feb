#include "tp_game.h"

#include <algorithm>

#include "key.h"
#include "latin1.h"
#include "util.h"

namespace orvex {

namespace {

// One thing a game folder may hold.
struct Evidence {
  enum class Kind {
    Resource,    // NAME.EXT in the index or in override
    File,        // a file of the game folder
    EngineMode,  // engine.lua of the folder sets engine_mode to the number
  };
  Kind kind;
  std::string_view name;  // the resource or file; unused for EngineMode
  int mode = 0;
};

Evidence resource(std::string_view name) { return {Evidence::Kind::Resource, name, 0}; }
Evidence file(std::string_view name) { return {Evidence::Kind::File, name, 0}; }
Evidence engine_mode(int mode) { return {Evidence::Kind::EngineMode, {}, mode}; }

// A campaign that the game includes when its marker is there.
struct OptionalCampaign {
  std::string_view campaign;
  std::vector<Evidence> any_of;
};

struct GameKind {
  std::string_view id;
  std::string_view engine;  // the identifier of the game whose engine it runs on
  std::vector<std::string_view> campaigns;
  std::vector<Evidence> markers;  // all of them are there
  std::vector<OptionalCampaign> optional_campaigns;
};

// In recognition order: a game whose markers include another's comes before it (the
// conversions before the games they are installed into). ca and iwd_in_bg2 have no
// marker: no resource or file is known that only they hold, so only --game-is names
// them.
const std::vector<GameKind>& games() {
  static const std::vector<GameKind> table = {
      {"eet", "bg2ee", {"bg1", "totsc", "sod", "soa", "tob"}, {engine_mode(1), resource("BG2600.ARE")}, {}},
      {"bg2ee", "bg2ee", {"soa", "tob"}, {engine_mode(1)}, {}},
      {"bgee",
       "bgee",
       {"bg1", "totsc"},
       {engine_mode(0)},
       {{"sod",
         {resource("BD0112.ARE"), file("SiegeOfDragonspear.exe"), file("dlc/sod-dlc.zip"),
          file("sod-dlc.zip")}}}},
      {"iwdee", "iwdee", {"iwd", "how", "totlm"}, {engine_mode(2)}, {}},
      {"pstee", "pstee", {"pst"}, {engine_mode(3)}, {}},
      {"pst", "pst", {"pst"}, {file("torment.ini")}, {}},
      {"iwd2", "iwd2", {"iwd2"}, {file("icewind2.ini")}, {}},
      {"totlm", "totlm", {"iwd", "how", "totlm"}, {file("icewind.ini"), resource("AR9700.ARE")}, {}},
      {"how", "how", {"iwd", "how"}, {file("icewind.ini"), resource("AR9100.ARE")}, {}},
      {"iwd", "iwd", {"iwd"}, {file("icewind.ini")}, {}},
      {"bgt", "tob", {"bg1", "totsc", "soa", "tob"}, {resource("KITLIST.2DA"), resource("AR7200.ARE")}, {}},
      {"tutu_totsc",
       "tob",
       {"bg1", "totsc"},
       {resource("KITLIST.2DA"), resource("FW0100.ARE"), resource("FW0500.ARE")},
       {}},
      {"tutu", "tob", {"bg1"}, {resource("KITLIST.2DA"), resource("FW0100.ARE")}, {}},
      {"ca", "tob", {"ca"}, {}, {}},
      {"iwd_in_bg2", "tob", {"iwd", "how", "totlm"}, {}, {}},
      {"tob", "tob", {"soa", "tob"}, {resource("KITLIST.2DA"), resource("MEL01.CRE")}, {}},
      {"soa", "soa", {"soa"}, {resource("KITLIST.2DA")}, {}},
      {"totsc", "totsc", {"bg1", "totsc"}, {resource("AR2600.ARE"), resource("AR0500.ARE")}, {}},
      {"bg1", "bg1", {"bg1"}, {resource("AR2600.ARE")}, {}},
  };
  return table;
}

// A written identifier in the table's spelling: lower case, "bg2" for "soa".
std::string canonical(std::string_view id) {
  std::string out = lowercase(id);
  return out == "bg2" ? "soa" : out;
}

const GameKind* find_game(std::string_view id) {
  std::string name = canonical(id);
  for (const GameKind& g : games())
    if (g.id == name) return &g;
  return nullptr;
}

// What the folder holds, read as far as the table asks.
class Folder {
 public:
  explicit Folder(Game& game) : game_(game) {}

  bool holds(const Evidence& e) {
    switch (e.kind) {
      case Evidence::Kind::Resource: return has_resource(e.name);
      case Evidence::Kind::File: return file_size(path(e.name)) > 0;
      case Evidence::Kind::EngineMode: return mode() == e.mode;
    }
    return false;
  }

 private:
  std::string path(std::string_view name) const {
    return (game_.game_dir.empty() ? std::string(".") : game_.game_dir) + "/" + std::string(name);
  }

  bool has_resource(std::string_view full_name) const {
    auto [name, ext] = split_resource_name(std::string(full_name));
    return key::find_resource(game_.key, name, ext).has_value() ||
           file_size(path("override/" + std::string(full_name))) > 0;
  }

  // The number after "engine_mode =" in engine.lua; none without the file or the line.
  std::optional<int> mode() {
    if (!mode_read_) {
      mode_read_ = true;
      mode_ = engine_mode_of(path("engine.lua"));
    }
    return mode_;
  }

  static std::optional<int> engine_mode_of(const std::string& lua) {
    if (file_size(lua) <= 0) return std::nullopt;
    std::string text = load_file(lua);
    constexpr std::string_view word = "engine_mode";
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      size_t k = at + word.size();
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      if (k >= text.size() || text[k] != '=') continue;
      ++k;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      if (k < text.size() && text[k] >= '0' && text[k] <= '9') return text[k] - '0';
    }
    return std::nullopt;
  }

  Game& game_;
  bool mode_read_ = false;
  std::optional<int> mode_;
};

bool any_named(const std::vector<std::string>& names, auto&& test) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return test(n); });
}

}  // namespace

std::optional<std::string> recognise_game(Game& game) {
  Folder folder(game);
  for (const GameKind& g : games()) {
    if (g.markers.empty()) continue;
    if (std::all_of(g.markers.begin(), g.markers.end(),
                    [&](const Evidence& e) { return folder.holds(e); }))
      return std::string(g.id);
  }
  return std::nullopt;
}

bool is_game_identifier(std::string_view id) { return find_game(id) != nullptr; }

std::string canonical_game_identifier(std::string_view id) { return canonical(id); }

std::string game_identifiers() {
  std::string out;
  for (const GameKind& g : games()) out += (out.empty() ? "" : " ") + std::string(g.id);
  return out;
}

bool game_is(const std::optional<std::string>& current, const std::vector<std::string>& names) {
  return current && any_named(names, [&](const std::string& n) { return canonical(n) == *current; });
}

bool game_includes(Game& game, const std::optional<std::string>& current,
                   const std::vector<std::string>& names) {
  const GameKind* g = current ? find_game(*current) : nullptr;
  if (!g) return false;
  Folder folder(game);
  return any_named(names, [&](const std::string& n) {
    std::string campaign = canonical(n);
    if (std::find(g->campaigns.begin(), g->campaigns.end(), campaign) != g->campaigns.end())
      return true;
    for (const OptionalCampaign& c : g->optional_campaigns)
      if (c.campaign == campaign &&
          std::any_of(c.any_of.begin(), c.any_of.end(),
                      [&](const Evidence& e) { return folder.holds(e); }))
        return true;
    return false;
  });
}

bool engine_is(const std::optional<std::string>& current, const std::vector<std::string>& names) {
  const GameKind* g = current ? find_game(*current) : nullptr;
  if (!g) return false;
  return any_named(names, [&](const std::string& n) {
    const GameKind* named = find_game(n);
    return named && named->engine == g->engine;
  });
}

}  // namespace orvex
