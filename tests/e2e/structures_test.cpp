// Whole-program tests of the game-structure patches and actions: a mod that edits a
// creature, a store and an area and adds a spell, a projectile and a secondary type
// is installed into a fixture game and uninstalled again, and the files and the game
// folder are compared byte for byte; then the real creature edit of Kelsey's TP2
// (../shared/mods-later, skipped when absent) on its real creature.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"
#include "support_corpus.h"
#include "support_game.h"
#include "support_install.h"
#include "util.h"
#include "util_bytes.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A creature V1.0: header, one wizard memorisation level (empty), the items RING01
// (left ring) and SW1H01 (first weapon), the slots, one proficiency effect (long
// sword, one star).
std::string guard_cre() {
  std::string cre = "CRE V1.0" + std::string(0x2D4 - 8, '\0');
  // Each call gives the file's current length, so an offset field must be written just before its
  // section is appended. An empty section shares the offset of the one after it: known spells and
  // the memorisation level both get 0x2D4, memorised spells and items both get 0x2D4 + 16.
  auto at = [&] { return static_cast<int32_t>(cre.size()); };
  write_int(cre, 0x2A0, at());  // no known spells
  write_int(cre, 0x2A8, at());
  write_int(cre, 0x2AC, 1);
  cre += le16(0) + le16(1) + le16(1) + le16(1) + le32(0) + le32(0);
  write_int(cre, 0x2B0, at());  // no memorised spells
  write_int(cre, 0x2BC, at());
  write_int(cre, 0x2C0, 2);
  for (const char* item : {"RING01", "SW1H01"})
    cre += padded(item, 8) + le16(0) + le16(0) + le16(0) + le16(0) + le32(1);
  write_int(cre, 0x2C4, at());
  write_int(cre, 0x2C8, 1);
  std::string effect(48, '\0');
  // The 90 at +8 is the number of PROFICIENCYLONGSWORD in the fixture's STATS.IDS, and +4 holds
  // the stars, which the first test expects to become 2 in this same effect.
  write_short(effect, 0, 233);
  write_int(effect, 4, 1);
  write_int(effect, 8, 90);
  cre += effect;
  write_int(cre, 0x2B8, at());
  // A slot holds an index into the item list, and -1 becomes the bytes FF FF for an empty slot.
  // Slot 4 points at item 0 (RING01) and slot 9 at item 1 (SW1H01), so an edit that removes an
  // item must also renumber the slots.
  std::vector<int> slots(40, -1);
  slots[4] = 0;
  slots[9] = 1;
  slots[38] = 0;
  for (int s : slots) cre += le16(s);
  return cre;
}

// One store entry of 28 bytes: 8 of name, four shorts, then three ints. The last int, at +24, is 0
// here and 1 for an item that never sells out. shop_sto() counts on this length for its offsets.
std::string sale(const char* name) {
  return padded(name, 8) + le16(0) + le16(1) + le16(0) + le16(0) + le32(1) + le32(2) + le32(0);
}

// A store selling RING01 and SW1H01, then a bought item type.
std::string shop_sto() {
  std::string s = "STORV1.0" + std::string(0x9C - 8, '\0');
  write_int(s, 0x34, 0x9C);
  write_int(s, 0x38, 2);
  // The two entries take 2 * 28 = 56 bytes, so the bought type starts at 0x9C + 56 and the file
  // ends at 0x9C + 60, where the two remaining offsets point. Another sale would move all three.
  write_int(s, 0x2C, 0x9C + 56);
  write_int(s, 0x30, 1);
  write_int(s, 0x4C, 0x9C + 60);
  write_int(s, 0x70, 0x9C + 60);
  return s + sale("RING01") + sale("SW1H01") + le32(5);
}

// An area that is nothing but its header: the listed fields all hold 0x11C, the end of the file,
// and the counts stay zero. The map note that the test adds is then the first entry of the list at
// 0xC4.
std::string area() {
  std::string a = "AREAV1.0" + std::string(0x11C - 8, '\0');
  for (int field : {0x54, 0x5C, 0x60, 0x68, 0x70, 0x78, 0x7C, 0x84, 0x88, 0xA0, 0xA8, 0xB0, 0xB8,
                    0xBC, 0xC0, 0xC4, 0xCC})
    write_int(a, field, 0x11C);
  return a;
}

// The numbers the tests expect come from here. SPWI103 exists as a file but has no line in
// SPELL.IDS, so the next free first-level wizard spell is 2104 and not 2103. The highest
// projectile is 0x10e = 270, and MSECTYPE has two rows, 0 and 1.
FixtureGame structures_game() {
  FixtureArchive data;
  data.key_name = "data\\data.bif";
  data.resources = {
      {"GUARD", "CRE", guard_cre()},
      {"SHOP", "STO", shop_sto()},
      {"AR0100", "ARE", area()},
      {"SPWI103", "SPL", std::string(0x72, 's')},
      {"SPELL", "IDS", "IDS V1.0\r\n2101 WIZARD_ONE\r\n2102 WIZARD_TWO\r\n"},
      {"PROJECTL", "IDS", "IDS V1.0\r\n0x1 ARROW\r\n0x10e SPENBLD\r\n"},
      {"MISSILE", "IDS", "IDS\r\n1 None\r\n2 Arrow\r\n"},
      {"STATS", "IDS", "IDS V1.0\r\n90 PROFICIENCYLONGSWORD\r\n"},
      {"MSECTYPE", "2DA", "2DA V1.0\r\n4294967296\r\n\t\tRES_REF\r\nNone\t4294967296\r\n"
                          "SpellProtections\t27980\r\n"},
  };
  FixtureGame g;
  g.archives = {data};
  g.male = {{7, "", 0, 0, "zero"}, {7, "", 0, 0, "Map note"}};
  return g;
}

class StructuresRun : public testing::Test {
 protected:
  void SetUp() override {
    write_game(dir_.path(), structures_game());
    for (const char* folder : {"override", "mymod/backup"}) dir_.make_dir(folder);
  }
  RunResult run(const std::string& answers) {
    RunOptions options;
    options.args = {"mymod.tp2"};
    options.stdin_text = answers + "\n";
    return run_orvex(dir_, options);
  }
  // Left out are the log and the mod's folder, which a run changes, and the string table, which
  // keeps added strings. Tests take this snapshot after writing their mod and before the first
  // run, so that their own files are on both sides of the comparison.
  std::map<std::string, std::string> game_folder() const {
    return folder_files(dir_.path(), {"Orvex.log", "mymod", "dialog.tlk"});
  }
  TempDir dir_;
};

// Finds a list through the header's offset and count fields, so it still works after earlier
// sections have grown. size is the length of one entry (20 for items, 12 for spells, 28 for store
// entries), which starts with its 8-byte name.
std::vector<std::string> names(const std::string& b, size_t offset_field, size_t count_field,
                               size_t size) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < read_uint(b, count_field); ++i)
    out.push_back(read_cstring(b, read_uint(b, offset_field) + i * size, 8));
  return out;
}

TEST_F(StructuresRun, EveryStructureEditInstallsAndUninstallingGivesTheFolderBack) {
  dir_.write("mymod/mine.spl", std::string(0x72, 'm'));
  dir_.write("mymod/myarrow.pro", std::string(0x100, 'p'));
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~\nAUTHOR ~me~\nBEGIN ~Structures~\n"
             "COPY_EXISTING ~guard.cre~ ~override~\n"
             "  ADD_CRE_ITEM ~FHSW1~ #0 #0 #0 ~IDENTIFIED~ ~WEAPON1~ EQUIP\n"
             "  ADD_CRE_ITEM ~potn08~ #5 #0 #0 ~NONE~ ~INV~\n"
             "  REMOVE_CRE_ITEM ~ring01~\n"
             "  ADD_KNOWN_SPELL ~SPWI113~ #0 ~wizard~\n"
             "  ADD_MEMORIZED_SPELL ~SPWI113~ #0 ~wizard~ (2)\n"
             "  SET_BG2_PROFICIENCY ~PROFICIENCYLONGSWORD~ 2\n"
             "COPY_EXISTING ~shop.sto~ ~override~\n"
             "  ADD_STORE_ITEM ~misc01~ AFTER ~nothere sw1h01~ #1 #0 #0 ~IDENTIFIED~ #1 ~UNLIMITED~\n"
             "  ADD_STORE_ITEM ~misc02~ FIRST #1 #0 #0 ~IDENTIFIED~ #1\n"
             "  REMOVE_STORE_ITEM ~ring01~\n"
             "COPY_EXISTING ~ar0100.are~ ~override~\n"
             "  ADD_MAP_NOTE #231 #517 ~gray~ #1\n"
             "ADD_SPELL ~mymod/mine.spl~ 2 1 ~WIZARD_MINE~\n"
             "  WRITE_ASCII 0 ~SPL V1  ~\n"
             "ADD_PROJECTILE ~mymod/myarrow.pro~\n"
             "ADD_SECTYPE ~Poison~ ~Poison dispelled~\n"
             "PRINT ~numbers %WIZARD_MINE% %myarrow% %Poison%~\n");
  const auto before = game_folder();
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // 2104 is the spell's number in SPELL.IDS, 272 the projectile's in MISSILE.IDS, one above its
  // 271 in PROJECTL.IDS, and 2 the row of the new secondary type.
  EXPECT_THAT(r.out, HasSubstr("numbers 2104 272 2\n"));
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Structures]"));

  const std::string cre = dir_.read("override/guard.cre");
  // The additions make the list RING01, SW1H01, FHSW1, potn08 with indices 0 to 3. Removing RING01
  // lowers the others by one, so the slots below hold 1 for FHSW1, 0 for SW1H01 and 2 for potn08,
  // and the ring's slot 4 is empty.
  EXPECT_EQ(names(cre, 0x2BC, 0x2C0, 20), (std::vector<std::string>{"SW1H01", "FHSW1", "potn08"}));
  const uint32_t slots = read_uint(cre, 0x2B8);
  EXPECT_EQ(read_short(cre, slots + 2 * 9), 1);   // FHSW1 in the first weapon slot
  EXPECT_EQ(read_short(cre, slots + 2 * 21), 0);  // SW1H01 moved to the inventory
  EXPECT_EQ(read_short(cre, slots + 2 * 22), 2);
  EXPECT_EQ(read_short(cre, slots + 2 * 4), 0xFFFF);
  EXPECT_EQ(names(cre, 0x2A0, 0x2A4, 12), (std::vector<std::string>{"SPWI113"}));
  EXPECT_EQ(names(cre, 0x2B0, 0x2B4, 12), (std::vector<std::string>{"SPWI113", "SPWI113"}));
  EXPECT_EQ(read_uint(cre, 0x2C8), 1u);
  EXPECT_EQ(read_int(cre, read_uint(cre, 0x2C4) + 4), 2);  // two stars
  // One known spell adds 12 bytes, two memorised ones 24, and the items grow by one entry of 20 on
  // balance. The proficiency adds nothing, because the existing effect is changed instead of a
  // second one being added.
  EXPECT_EQ(cre.size(), guard_cre().size() + 12 + 24 + 20);

  const std::string sto = dir_.read("override/shop.sto");
  // nothere is not in the store, so AFTER goes on to sw1h01 and misc01 lands behind it. misc02
  // then goes to the front and RING01 is taken out.
  EXPECT_EQ(names(sto, 0x34, 0x38, 28), (std::vector<std::string>{"misc02", "SW1H01", "misc01"}));
  EXPECT_EQ(read_int(sto, read_uint(sto, 0x34) + 2 * 28 + 24), 1);  // never sold out
  EXPECT_EQ(read_int(sto, read_uint(sto, 0x2C)), 5);                // the bought type moved

  const std::string are = dir_.read("override/ar0100.are");
  EXPECT_EQ(read_uint(are, 0xC8), 1u);
  EXPECT_EQ(are.substr(read_uint(are, 0xC4), 8), le16(231) + le16(517) + le32(1));

  EXPECT_EQ(dir_.read("override/SPWI104.SPL").substr(0, 8), "SPL V1  ");
  EXPECT_EQ(dir_.read("override/SPELL.IDS"),
            "IDS V1.0\r\n2101 WIZARD_ONE\r\n2102 WIZARD_TWO\r\n2104 WIZARD_MINE\r\n");
  EXPECT_EQ(dir_.read("override/PROJECTL.IDS"),
            "IDS V1.0\r\n0x1 ARROW\r\n0x10e SPENBLD\r\n271 MYARROW\r\n");
  EXPECT_EQ(dir_.read("override/MISSILE.IDS"), "IDS\r\n1 None\r\n2 Arrow\r\n272 MYARROW\r\n");
  EXPECT_EQ(dir_.read("override/MYARROW.PRO"), std::string(0x100, 'p'));
  // This 2 stands in the RES_REF column: the fixture has strings 0 and 1, so the new text is
  // number 2. That it equals the row number printed above is a coincidence of the fixture.
  EXPECT_THAT(dir_.read("override/MSECTYPE.2DA"), testing::EndsWith("\r\nPoison 2\r\n"));

  r = run("U");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY REMOVED [Structures]"));
  EXPECT_EQ(game_folder(), before);
}

TEST_F(StructuresRun, NamesTheListsHoldAlreadyKeepTheirNumbers) {
  dir_.write("mymod/two.spl", std::string(0x72, 't'));
  dir_.write("override/spenbld.pro", std::string(0x100, 'q'));
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~\nAUTHOR ~me~\nBEGIN ~Again~\n"
             "ADD_SPELL ~mymod/two.spl~ 2 1 ~WIZARD_TWO~\n"
             "ADD_PROJECTILE ~override/spenbld.pro~\n"
             "ADD_SECTYPE ~SpellProtections~ ~Gone~\n"
             "PRINT ~numbers %WIZARD_TWO% %spenbld% %SpellProtections%~\n");
  const auto before = game_folder();
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // WIZARD_TWO keeps 2102, which also names its file SPWI102.SPL. spenbld is 0x10e = 270 in
  // PROJECTL.IDS and the variable is again one higher, 271. SpellProtections is row 1.
  EXPECT_THAT(r.out, HasSubstr("numbers 2102 271 1\n"));
  EXPECT_EQ(dir_.read("override/SPWI102.SPL"), std::string(0x72, 't'));
  // The lists live in the archive, so a list that had been written would show up as a copy in
  // override.
  for (const char* untouched : {"override/SPELL.IDS", "override/PROJECTL.IDS",
                                "override/MISSILE.IDS", "override/MSECTYPE.2DA"})
    EXPECT_FALSE(fs::exists(dir_.path() + "/" + untouched)) << untouched;
  r = run("U");
  EXPECT_EQ(game_folder(), before);
}

TEST_F(StructuresRun, ADamagedCreatureFailsTheComponentWhichIsRolledBack) {
  dir_.write("override/guard.cre", "CRE V1.0 too short");
  // ADD_SECTYPE comes before the failing patch so that the rollback has a finished action to undo.
  dir_.write("mymod.tp2",
             "BACKUP ~mymod/backup~\nAUTHOR ~me~\nBEGIN ~Broken~\n"
             "ADD_SECTYPE ~Poison~ ~~\n"
             "COPY_EXISTING ~guard.cre~ ~override~\n"
             "  ADD_CRE_ITEM ~FHSW1~ #0 #0 #0 ~NONE~ ~INV~\n");
  const auto before = game_folder();
  RunResult r = run("Y");
  EXPECT_THAT(r.out, HasSubstr("creature file of 18 bytes is shorter than its header")) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [Broken], rolling back to previous state"));
  EXPECT_EQ(game_folder(), before);
}

// Kelsey's TP2 copies its cleric j#clinn.cre with these patches; the component of the
// test is that COPY as the TP2 writes it, on the real creature.
TEST_F(StructuresRun, KelseysClericInstallsAsItsTp2SaysAndUninstallsToTheSameFolder) {
  const fs::path mod = corpus_dir().parent_path() / "mods-later/Kelsey/kelsey";
  if (!fs::exists(mod / "kelsey.tp2")) GTEST_SKIP() << "no " << mod;
  std::ifstream in(mod / "kelsey.tp2", std::ios::binary);
  const std::string tp2((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t from = tp2.find("COPY ~kelsey/cre/j#clinn.cre~");
  const size_t to = tp2.find("\n\n", from);
  // A search that starts at npos gives npos, so this one check covers both a missing COPY line and
  // a missing blank line after the statement.
  ASSERT_NE(to, std::string::npos);
  std::string copy = tp2.substr(from, to - from);
  // The name comes from Kelsey's translations; a literal one serves here. The script
  // name's offset, SCRIPT_DEFAULT, is a later predefined name that Orvex lacks yet.
  for (size_t at; (at = copy.find("@51")) != std::string::npos;) copy.replace(at, 3, "~Cleric~");
  const size_t script = copy.find("  WRITE_ASCII SCRIPT_DEFAULT");
  ASSERT_NE(script, std::string::npos);
  // The line goes together with its newline. On a last line without one, npos + 1 wraps to 0 and
  // the count becomes huge, which makes erase stop at the end of the text.
  copy.erase(script, copy.find('\n', script) + 1 - script);
  std::ifstream cre_in(mod / "cre/j#clinn.cre", std::ios::binary);
  dir_.write("kelsey/cre/j#clinn.cre",
             std::string((std::istreambuf_iterator<char>(cre_in)), std::istreambuf_iterator<char>()));
  dir_.write("mymod.tp2", "BACKUP ~mymod/backup~\nAUTHOR ~me~\nBEGIN ~Kelsey's cleric~\n" + copy + "\n");
  const auto before = game_folder();
  RunResult r = run("Y");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Kelsey's cleric]"));
  const std::string cre = dir_.read("override/j#clinn.cre");
  std::vector<std::string> memorized = names(cre, 0x2B0, 0x2B4, 12);
  for (const char* gone : {"sppr214", "sppr211", "sppr411", "sppr412", "sppr511", "sppr604",
                           "sppr711", "sppr718"})
    for (const std::string& m : memorized) EXPECT_FALSE(iequals(m, gone)) << gone;
  auto copies = [](const std::vector<std::string>& list, const char* spell) {
    return std::count_if(list.begin(), list.end(), [&](const std::string& s) { return iequals(s, spell); });
  };
  // The creature may hold some of these spells already, so the counts are compared with the
  // unpatched file: the patches add three sppr204 and one sppr416 to whatever is there.
  const std::vector<std::string> original = names(dir_.read("kelsey/cre/j#clinn.cre"), 0x2B0, 0x2B4, 12);
  EXPECT_EQ(copies(memorized, "sppr204"), copies(original, "sppr204") + 3);
  EXPECT_EQ(copies(memorized, "sppr416"), copies(original, "sppr416") + 1);
  r = run("U");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(game_folder(), before);
}

}  // namespace
}  // namespace orvex::test
