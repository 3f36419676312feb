// Which game a folder holds: each game of the table recognised from its markers, and
// the answers of GAME_IS, GAME_INCLUDES and ENGINE_IS for it.
#include "tp_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key.h"
#include "support.h"
#include "support_state.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

using test::TempDir;

// A game folder with these resources in its index (NAME.EXT), these in override and
// these files (path, contents).
struct FolderSpec {
  // These names exist only in the index; no archive that holds them is written.
  std::vector<std::string> indexed;
  std::vector<std::string> overridden;
  std::vector<std::pair<std::string, std::string>> files;
};

// The folder on disk and its game.
class GameFolder {
 public:
  // The index is built in memory and put straight into the game, so no chitin.key is on disk. Its
  // one archive is only a name as well, which means that recognition has to work from resource
  // names and loose files.
  explicit GameFolder(const FolderSpec& spec) {
    std::vector<KeyResourceEntry> resources;
    for (const std::string& r : spec.indexed) {
      auto [name, ext] = split_resource_name(r);
      // The entry is built before it is added, so the size is its own position: 0 for the first
      // resource, 1 for the second.
      resources.push_back({name, key::type_of_ext(ext), static_cast<int>(resources.size()), 0, 0});
    }
    for (const std::string& r : spec.overridden) dir_.write("override/" + r, "x");
    for (const auto& [path, text] : spec.files) dir_.write(path, text);
    game_.key = key::make_key_index({{1, "data\\a.bif", 1}}, std::move(resources));
    game_.game_dir = dir_.path();
  }
  // The reference is good only as long as this object lives, as the game and the folder it points
  // to go with it.
  Game& game() { return game_; }

 private:
  TempDir dir_;
  Game game_;
};

// The folder is removed on return; the answer is a string of its own and outlives it.
std::optional<std::string> recognised(const FolderSpec& spec) {
  GameFolder folder(spec);
  return recognise_game(folder.game());
}

class GameRecognition : public test::RunStateTest {
 protected:
  // Holds no resources and no files, for questions that should be answered from the game's name
  // alone.
  GameFolder empty_{{}};
};

std::pair<std::string, std::string> engine_lua(int mode) {
  // The setting stands below a comment line, so it has to be looked for beyond the first line. For
  // mode 2 it reads engine_mode = 2.
  return {"engine.lua", "-- settings\nengine_mode = " + std::to_string(mode) + "\n"};
}

// The string tables of an Enhanced Edition: in a language folder, none beside the index.
const std::pair<std::string, std::string> ee_tables = {"lang/en_US/dialog.tlk", "TLK V1  "};

TEST_F(GameRecognition, EveryGameByItsMarkers) {
  struct Case {
    const char* game;
    FolderSpec folder;
  };
  // The two names that all the Baldur's Gate II cases share; the richer games of the table add
  // their own markers to them.
  const std::vector<std::string> soa = {"KITLIST.2DA", "AR0602.ARE"};
  // The base is taken by value, so soa itself stays as it is: adding MEL01.CRE gives a new list of
  // three names.
  auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // Many folders hold all the markers of a smaller game and one more, as bgt does with tob and
  // AR7200.ARE, so the richer game has to win. The ELF signature is written as two literals
  // because the E would otherwise be read as another hex digit of the escape.
  for (const Case& c : std::vector<Case>{
           {"bg1", {{"AR2600.ARE"}, {}, {{"baldur.ini", "[Program Options]\n"}}}},
           {"totsc", {{"AR2600.ARE", "AR0500.ARE"}, {}, {{"baldur.ini", "[Program Options]\n"}}}},
           {"soa", {soa, {}, {{"baldur.ini", "[Program Options]\n"}}}},
           {"tob", {with(soa, {"MEL01.CRE"}), {}, {}}},
           {"bgt", {with(soa, {"MEL01.CRE", "AR7200.ARE"}), {}, {}}},
           // Tutu's areas are installed into override.
           {"tutu", {with(soa, {"MEL01.CRE"}), {"FW0100.ARE"}, {}}},
           {"tutu_totsc", {with(soa, {"MEL01.CRE"}), {"FW0100.ARE", "fw0500.are"}, {}}},
           {"bgee", {{"AR2600.ARE", "OH1000.ARE"}, {}, {engine_lua(0)}}},
           {"bg2ee", {with(soa, {"MEL01.CRE"}), {}, {engine_lua(1)}}},
           {"eet", {with(soa, {"MEL01.CRE", "BG2600.ARE", "BD0112.ARE"}), {}, {engine_lua(1)}}},
           {"iwdee", {{"AR9100.ARE", "AR9700.ARE"}, {}, {engine_lua(2)}}},
           {"pstee", {{}, {}, {engine_lua(3)}}},
           // engine.lua decides over the content.
           {"bgee", {with(soa, {"MEL01.CRE", "AR2600.ARE"}), {}, {engine_lua(0)}}},
           // Without engine.lua, a folder laid out as an Enhanced Edition's: the game
           // of its Linux program, else of its content.
           {"bg2ee", {with(soa, {"MEL01.CRE"}), {}, {ee_tables, {"BaldursGateII64", "\x7f" "ELF"}}}},
           {"pstee", {{"AR2600.ARE"}, {}, {ee_tables, {"Torment", "\x7f" "ELF"}}}},
           {"bgee", {{"AR2600.ARE"}, {}, {ee_tables}}},
           {"iwdee", {{"AR9100.ARE"}, {}, {ee_tables}}},
           {"eet", {with(soa, {"MEL01.CRE", "BG2600.ARE"}), {}, {ee_tables}}},
           {"iwd", {{"AR1000.ARE"}, {}, {{"icewind.ini", "[Program Options]\n"}}}},
           {"how", {{"AR9100.ARE"}, {}, {{"Icewind.ini", "[Program Options]"}}}},
           {"totlm", {{"AR9100.ARE", "AR9700.ARE"}, {}, {{"icewind.ini", "[Program Options]\n"}}}},
           {"iwd2", {{"AR1000.ARE", "KITLIST.2DA"}, {}, {{"icewind2.ini", "[Program Options]\n"}}}},
           {"pst", {{}, {}, {{"Torment.ini", "[Program Options]\n"}}}},
       }) {
    EXPECT_EQ(recognised(c.folder), std::optional<std::string>(c.game)) << c.game;
  }
}

TEST_F(GameRecognition, AFolderWithoutMarkersIsNoGame) {
  // An engine.lua whose engine_mode has no value decides nothing, and the one area is no marker
  // either. With no game every question is answered with false.
  EXPECT_EQ(recognised({{"AR0001.ARE"}, {}, {{"engine.lua", "engine_mode =\n"}}}), std::nullopt);
  EXPECT_FALSE(game_is(std::nullopt, "tob bgee"));
  EXPECT_FALSE(engine_is(std::nullopt, "tob"));
  EXPECT_FALSE(game_includes(empty_.game(), std::nullopt, "bg1"));
}

TEST_F(GameRecognition, GameIsNamesTheGameItself) {
  // The words are separated by blanks and match in any case, and one that fits is enough.
  EXPECT_TRUE(game_is("tob", "soa TOB"));
  EXPECT_FALSE(game_is("tob", "bg2"));  // bg2 is BG2 without Throne of Bhaal
  EXPECT_TRUE(game_is("soa", "bg2"));
  // A conversion is a game of its own here, although GAME_INCLUDES and ENGINE_IS do link it with
  // tob.
  EXPECT_FALSE(game_is("bgt", "tob bg2ee"));
  EXPECT_FALSE(game_is("eet", "bg2ee"));
}

TEST_F(GameRecognition, GameIncludesNamesCampaigns) {
  struct Case {
    const char* game;
    std::vector<std::string> included;
    std::vector<std::string> not_included;
  };
  // A list holds when one of its words does.
  EXPECT_TRUE(game_includes(empty_.game(), "tob", "bg1\ttob"));
  // A list of nothing but blanks has no word that could hold.
  EXPECT_FALSE(game_includes(empty_.game(), "tob", "  "));
  // Unlike GAME_IS, a game answers for each campaign it contains: eet holds both series, while
  // tutu has the content of the first only and does not include bg2, even though it runs on that
  // engine.
  for (const Case& c : std::vector<Case>{
           {"tob", {"bg2", "soa", "tob"}, {"bg1", "sod"}},
           {"soa", {"bg2"}, {"tob"}},
           {"bg2ee", {"bg2", "tob"}, {"bg1", "sod"}},
           {"eet", {"bg1", "totsc", "sod", "bg2", "tob"}, {"iwd"}},
           {"bgt", {"bg1", "totsc", "bg2", "tob"}, {"sod"}},
           {"tutu", {"bg1"}, {"totsc", "bg2"}},
           {"tutu_totsc", {"bg1", "totsc"}, {"bg2"}},
           {"totlm", {"iwd", "how", "totlm"}, {"iwd2"}},
           {"iwdee", {"iwd", "how", "totlm"}, {"bg1"}},
           {"pstee", {"pst"}, {"bg2"}},
       }) {
    for (const std::string& campaign : c.included)
      EXPECT_TRUE(game_includes(empty_.game(), c.game, campaign)) << c.game << " " << campaign;
    for (const std::string& campaign : c.not_included)
      EXPECT_FALSE(game_includes(empty_.game(), c.game, campaign)) << c.game << " " << campaign;
  }
}

// Siege of Dragonspear is part of a BGEE installation only when its content is there:
// merged into the game, its program, or the download not yet merged.
TEST_F(GameRecognition, SiegeOfDragonspearInBgeeByItsContent) {
  GameFolder without({{"AR2600.ARE"}, {}, {engine_lua(0)}});
  EXPECT_FALSE(game_includes(without.game(), "bgee", "sod"));
  EXPECT_TRUE(game_includes(without.game(), "bgee", "bg1"));
  // Each folder has just one of the three signs, so each has to be enough alone. None needs an
  // engine.lua, because the game's name is passed in and not recognised from the folder.
  for (const FolderSpec& spec : std::vector<FolderSpec>{
           {{"BD0112.ARE"}, {}, {}},
           {{}, {}, {{"SiegeOfDragonspear.exe", "MZ"}}},
           {{}, {}, {{"dlc/sod-dlc.zip", "PK"}}},
       }) {
    GameFolder with(spec);
    EXPECT_TRUE(game_includes(with.game(), "bgee", "sod"));
    // The same content counts for nothing when the game is bg2ee.
    EXPECT_FALSE(game_includes(with.game(), "bg2ee", "sod"));
  }
}

TEST_F(GameRecognition, EngineIsNamesTheEngineAGameRunsOn) {
  // The relation goes both ways: tob, bgt and tutu stand for one engine, eet and bg2ee for
  // another. A game and its expansion, such as soa and tob or bg1 and totsc, do not share one. An
  // unknown word is simply false and no error.
  EXPECT_TRUE(engine_is("bgt", "tob"));
  EXPECT_TRUE(engine_is("tutu", "tob"));
  EXPECT_TRUE(engine_is("tob", "bgt"));
  EXPECT_FALSE(engine_is("soa", "tob"));
  EXPECT_TRUE(engine_is("soa", "bg2 tob"));
  EXPECT_TRUE(engine_is("eet", "bg2ee"));
  EXPECT_TRUE(engine_is("bg2ee", "eet"));
  EXPECT_FALSE(engine_is("bgee", "bg2ee eet"));
  EXPECT_TRUE(engine_is("totsc", "totsc"));
  EXPECT_FALSE(engine_is("totsc", "bg1"));
  EXPECT_FALSE(engine_is("how", "iwd totlm"));
  EXPECT_FALSE(engine_is("tob", "nonsense"));
}

TEST_F(GameRecognition, Identifiers) {
  for (const char* id : {"bg1", "totsc", "soa", "BG2", "tob", "bgee", "bg2ee", "eet", "bgt", "tutu",
                         "tutu_totsc", "ca", "iwd_in_bg2", "iwd", "how", "totlm", "iwdee", "iwd2",
                         "pst", "pstee"})
    EXPECT_TRUE(is_game_identifier(id)) << id;
  // The expansion is a campaign that GAME_INCLUDES knows, but no game that a folder can be.
  EXPECT_FALSE(is_game_identifier("sod"));
  // The canonical form is in lower case and also settles aliases: bg2 is another name for soa,
  // while tutu only changes its case.
  EXPECT_EQ(canonical_game_identifier("BG2"), "soa");
  EXPECT_EQ(canonical_game_identifier("TuTu"), "tutu");
}

}  // namespace
}  // namespace orvex
