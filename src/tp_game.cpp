#include "tp_game.h"

#include <algorithm>
#include <exception>

#include "enhanced.h"
#include "key.h"
#include "latin1.h"
#include "tp_log.h"
#include "util.h"
#include "util_files.h"

namespace orvex {

namespace {

// One thing a game folder may hold.
struct Evidence {
  enum class Kind {
    Resource,    // NAME.EXT in the index or in override
    File,        // a file of the game folder
    Enhanced,    // an Enhanced Edition folder of the game named
  };
  Kind kind;
  std::string_view name;  // the resource, the file or the Enhanced Edition
};

Evidence resource(std::string_view name) { return {Evidence::Kind::Resource, name}; }
Evidence file(std::string_view name) { return {Evidence::Kind::File, name}; }
Evidence enhanced_edition(std::string_view id) { return {Evidence::Kind::Enhanced, id}; }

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
      {"eet", "bg2ee", {"bg1", "totsc", "sod", "soa", "tob"}, {enhanced_edition("bg2ee"), resource("BG2600.ARE")}, {}},
      {"bg2ee", "bg2ee", {"soa", "tob"}, {enhanced_edition("bg2ee")}, {}},
      {"bgee",
       "bgee",
       {"bg1", "totsc"},
       {enhanced_edition("bgee")},
       {{"sod",
         {resource("BD0112.ARE"), file("SiegeOfDragonspear.exe"), file("dlc/sod-dlc.zip"),
          file("sod-dlc.zip")}}}},
      {"iwdee", "iwdee", {"iwd", "how", "totlm"}, {enhanced_edition("iwdee")}, {}},
      {"pstee", "pstee", {"pst"}, {enhanced_edition("pstee")}, {}},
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
      case Evidence::Kind::File: return has_file(e.name);
      case Evidence::Kind::Enhanced: return enhanced_edition() == e.name;
    }
    return false;
  }

 private:
  std::string dir() const { return game_.game_dir.empty() ? std::string(".") : game_.game_dir; }
  std::string path(std::string_view name) const { return dir() + "/" + std::string(name); }

  bool has_resource(std::string_view full_name) const {
    auto [name, ext] = split_resource_name(std::string(full_name));
    return key::find_resource(game_.key, name, ext).has_value() ||
           file_size(path("override/" + std::string(full_name))) > 0;
  }

  bool has_file(std::string_view name) const { return file_size(path(name)) > 0; }

  // Which Enhanced Edition the folder holds, if it is one: the engine_mode of its
  // engine.lua; else, in a folder laid out as an Enhanced Edition's, the game of its
  // Linux program, else of its content.
  std::string_view enhanced_edition() {
    if (!edition_) edition_ = find_enhanced_edition();
    return *edition_;
  }

  std::string_view find_enhanced_edition() {
    static constexpr std::string_view by_mode[] = {"bgee", "bg2ee", "iwdee", "pstee"};
    std::optional<int> mode;
    if (has_file("engine.lua")) mode = enhanced::engine_mode(load_file(path("engine.lua")));
    if (mode && *mode >= 0 && *mode < 4) return by_mode[*mode];
    if (!has_file("engine.lua") && !enhanced::is_enhanced_edition(dir()))
      return {};
    if (std::optional<int> by_program = enhanced::program_engine_mode(dir()))
      return by_mode[*by_program];
    struct Sign {
      std::string_view resource;
      std::string_view edition;
    };
    static constexpr Sign signs[] = {
        {"MEL01.CRE", "bg2ee"}, {"AR2600.ARE", "bgee"}, {"AR9100.ARE", "iwdee"}};
    for (const Sign& sign : signs)
      if (has_resource(sign.resource)) return sign.edition;
    return {};
  }

  Game& game_;
  std::optional<std::string_view> edition_;
};

// Whether one of the blank-separated words of the text passes the test.
bool any_named(std::string_view names, auto&& test) {
  size_t i = 0;
  auto blank = [&](size_t k) { return std::string_view(" \t\r\n").find(names[k]) != std::string_view::npos; };
  while (i < names.size()) {
    if (blank(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < names.size() && !blank(end)) ++end;
    if (test(std::string(names.substr(i, end - i)))) return true;
    i = end;
  }
  return false;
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

bool game_is(const std::optional<std::string>& current, std::string_view names) {
  return current && any_named(names, [&](const std::string& n) { return canonical(n) == *current; });
}

bool game_includes(Game& game, const std::optional<std::string>& current, std::string_view names) {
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

bool engine_is(const std::optional<std::string>& current, std::string_view names) {
  const GameKind* g = current ? find_game(*current) : nullptr;
  if (!g) return false;
  return any_named(names, [&](const std::string& n) {
    const GameKind* named = find_game(n);
    return named && named->engine == g->engine;
  });
}

const std::optional<std::string>& current_game(TpRun& run) {
  std::optional<std::optional<std::string>>& known = run.recognised_game;
  if (known) return *known;
  const std::string& forced = tp::state().game_override;
  known = forced.empty() ? recognise_game(run.game) : std::optional<std::string>(forced);
  if (!run.game_reported) {
    run.game_reported = true;
    if (*known)
      log_and_print("The game is [%s]\n", known->value().c_str());
    else
      log_and_print("The game is not recognised (--game-is X names it)\n");
  }
  return *known;
}

namespace {

const TpFile& label_source(TpRun& run, const std::string& tp2_file) {
  if (mod_key(tp2_file) == mod_key(run.tp2_file)) return run.tp;
  auto known = run.label_sources.find(tp2_file);
  if (known != run.label_sources.end()) return known->second;
  std::string path = logged_tp2_file(tp2_file).value_or(tp2_file);
  if (file_size(path) <= 0 && file_size(base_name(path)) > 0) path = base_name(path);
  return run.label_sources.emplace(tp2_file, run.callbacks.parse_tp2(path)).first->second;
}

}  // namespace

int32_t label_number(TpRun& run, const std::string& tp2_file, const std::string& label) {
  std::optional<int32_t> number;
  try {
    number = find_label(label_source(run, tp2_file), label);
  } catch (const std::exception& e) {
    log_only("WARNING: ID_OF_LABEL cannot read [%s]: %s\n", tp2_file.c_str(), e.what());
  }
  if (!number)
    log_only("WARNING: [%s] has no component labelled [%s]\n", tp2_file.c_str(), label.c_str());
  return number.value_or(-1);
}

}  // namespace orvex
