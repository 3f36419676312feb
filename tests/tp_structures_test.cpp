// The statements of the game structures: how their forms parse (on small texts and on
// every statement of ../shared/mods-later that uses them, skipped when absent), and
// the store's places and removals (tp_store) on small stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "dc.h"
#include "dparser_tp2.h"
#include "lexing.h"
#include "support_corpus.h"
#include "support_game.h"
#include "support_state.h"
#include "tp_store.h"
#include "util.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Wraps statements in the smallest mod text the parser accepts, so that a test writes just the
// lines it is about. The helpers reach into the parsed file with at(0) and std::get, which throw
// when the parser built something else, so a wrong shape fails the test.
class StructureStatements : public test::RunStateTest {
 protected:
  // A syntax error leaves here as ParseFailure; tests that expect one call failure instead.
  static TpFile parse(const std::string& text) {
    ContextScope context("test.tp2");
    return dparser::parse_tp2_text(text, dc::text_hooks());
  }
  // Gives the ParseFailure's message, or "no failure" for a text that parses. The console is
  // flushed while stdout is still captured, so that the parser's own report doesn't end up in the
  // test output.
  static std::string failure(const std::string& text) {
    ContextScope context("test.tp2");
    testing::internal::CaptureStdout();
    std::string message = "no failure";
    try {
      dparser::parse_tp2_text(text, dc::text_hooks());
    } catch (const ParseFailure& e) {
      message = e.what();
    }
    console_flush();
    testing::internal::GetCapturedStdout();
    return message;
  }
  // The patches of one COPY_EXISTING.
  static std::vector<TpPatch> patches(const std::string& text) {
    // The header ends in an open COPY_EXISTING, so whatever follows it is read as that action's
    // patches.
    TpFile f = parse("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY_EXISTING ~x.cre~ ~override~\n" + text);
    return std::get<tp2::Copy>(f.components.at(0).actions.at(0).node).spec.patches;
  }
  static std::vector<TpAction> actions(const std::string& text) {
    // at(0) yields an lvalue, so the actions are copied out before the temporary file is
    // destroyed.
    return parse("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n" + text).components.at(0).actions;
  }
};

// The second field is the only difference between quoted and bare, so comparing with these also
// checks that the parser remembers whether a name stood between tildes.
tp2::Text quoted(const char* t) { return tp2::Text{t, 1, false}; }
tp2::Text bare(const char* t) { return tp2::Text{t, 0, false}; }
// A plain number keeps its digits as text; the # written before it is not part of the value.
TpExpr number(const char* n) { return TpExpr{expr::Value{n}}; }

TEST_F(StructureStatements, CreatureItemsAndSpellsInTheirWrittenForms) {
  auto p = patches(
      "ADD_CRE_ITEM ~FHSW1~ #0 #0 #0 ~IDENTIFIED~ ~WEAPON1~ EQUIP\n"
      "REPLACE_CRE_ITEM staf01 #1 #2 #3 none weapon1 EQUIP TWOHANDED\n"
      "ADD_CRE_ITEM ~misc01~ (2 + x) #0 #0 ~NONE~ ~LRING RRING~\n"
      "REMOVE_CRE_ITEM sw1h01 ~misc52~ REMOVE_CRE_ITEMS\n"
      "ADD_KNOWN_SPELL ~SPWI113~ #0 ~wizard~\n"
      "ADD_MEMORIZED_SPELL sppr204 #1 priest (3)\n"
      "ADD_MEMORIZED_SPELL SPWI211 #1 WIZARD #2\n"
      "ADD_MEMORIZED_SPELL ~sppr607~ #5 ~priest~\n"
      "REMOVE_MEMORIZED_SPELL sppr214 sppr211 REMOVE_KNOWN_SPELLS REMOVE_MEMORIZED_SPELLS\n"
      "SET_BG2_PROFICIENCY 97 (level < 12) ? 1 : 2\n"
      "SET_BG2_PROFICIENCY ~PROFICIENCYSPEAR~ 1\n");
  // Eleven lines give fourteen patches: the REMOVE_CRE_ITEM line holds two and the
  // REMOVE_MEMORIZED_SPELL line three. The count also shows that a list of bare names stops at the
  // next statement word instead of swallowing it.
  ASSERT_EQ(p.size(), 14u);
  // The leading flag is false for ADD and true for REPLACE; the two trailing ones stand for EQUIP
  // and TWOHANDED.
  tp2::CreItem first{false, quoted("FHSW1"), {number("0"), number("0"), number("0")},
                     quoted("IDENTIFIED"), quoted("WEAPON1"), true, false};
  EXPECT_EQ(p[0], TpPatch{first});
  tp2::CreItem second{true, bare("staf01"), {number("1"), number("2"), number("3")},
                      bare("none"), bare("weapon1"), true, true};
  EXPECT_EQ(p[1], TpPatch{second});
  // A charge in parentheses stays an expression that is not a plain value, and the two slots in
  // one pair of tildes stay one text that the parser does not split.
  const auto& random = std::get<tp2::CreItem>(p[2].node);
  EXPECT_FALSE(std::holds_alternative<expr::Value>(random.charges.at(0).node));
  EXPECT_EQ(random.slots, quoted("LRING RRING"));
  // The same node serves both forms: names with false for the listed items, and no names with true
  // for REMOVE_CRE_ITEMS.
  EXPECT_EQ(p[3], (TpPatch{tp2::RemoveCreItems{{bare("sw1h01"), quoted("misc52")}, false}}));
  EXPECT_EQ(p[4], (TpPatch{tp2::RemoveCreItems{{}, true}}));
  // No count is written for this spell, so it gets 1.
  EXPECT_EQ(p[5], (TpPatch{tp2::CreSpell{false, quoted("SPWI113"), number("0"), quoted("wizard"),
                                         number("1")}}));
  // The count can be written as (3) or as #2; both forms are accepted after the type.
  const auto& three = std::get<tp2::CreSpell>(p[6].node);
  EXPECT_TRUE(three.memorized);
  EXPECT_EQ(three.type, bare("priest"));
  EXPECT_EQ(std::get<tp2::CreSpell>(p[7].node).count, number("2"));
  // Without a count a memorized spell gets 1 as well, although another statement follows directly.
  EXPECT_EQ(std::get<tp2::CreSpell>(p[8].node).count, number("1"));
  EXPECT_EQ(p[9], (TpPatch{tp2::RemoveMemorizedSpells{{bare("sppr214"), bare("sppr211")}, false}}));
  EXPECT_EQ(p[10], (TpPatch{tp2::RemoveKnownSpells{{}, true}}));
  EXPECT_EQ(p[11], (TpPatch{tp2::RemoveMemorizedSpells{{}, true}}));
  // The proficiency is kept as text, even when it is a number. The conditional value after it has
  // to be taken whole, or the next statement would not begin where it does.
  EXPECT_EQ(std::get<tp2::SetProficiency>(p[12].node).proficiency, bare("97"));
  EXPECT_EQ(std::get<tp2::SetProficiency>(p[13].node).proficiency, quoted("PROFICIENCYSPEAR"));
}

TEST_F(StructureStatements, StoresAreasAndTheNumberingActions) {
  auto p = patches(
      "ADD_STORE_ITEM ~bolt60~ BEFORE ~%tutu_var%bolt03~ #2 #0 #0 ~IDENTIFIED~ #10\n"
      "ADD_STORE_ITEM ~JL#PA000~ #1 #0 #0 ~IDENTIFIED~ #1 ~UNLIMITED~\n"
      "ADD_STORE_ITEM + ~cdioun1~ LAST #0 #0 #0 ~IDENTIFIED~ #1\n"
      "REMOVE_STORE_ITEM ~%tutu_var%leat10~ ~%tutu_var%wand05~\n"
      "ADD_MAP_NOTE #231 #517 ~gray~ #46216\n"
      "ADD_MAP_NOTE (x) (y) ~blue~ ~%note%~\n");
  ASSERT_EQ(p.size(), 6u);
  // Variables such as %tutu_var% are still unexpanded in the parsed statement.
  const auto& before = std::get<tp2::AddStoreItem>(p[0].node);
  EXPECT_EQ(before.place, tp2::StorePlace::Before);
  EXPECT_EQ(before.place_items, "%tutu_var%bolt03");
  EXPECT_EQ(before.d, 10);
  // UNLIMITED is an optional text after the last number; the first statement does without it.
  EXPECT_TRUE(std::get<tp2::AddStoreItem>(p[1].node).unlimited);
  EXPECT_EQ(std::get<tp2::AddStoreItem>(p[2].node).place, tp2::StorePlace::Last);
  // The + between the statement word and the item sets overwrite.
  EXPECT_TRUE(std::get<tp2::AddStoreItem>(p[2].node).overwrite);
  EXPECT_EQ(std::get<tp2::RemoveStoreItem>(p[3].node).items.size(), 2u);
  // A map note's text may be a string index or, as in the next statement, a quoted text.
  EXPECT_EQ(std::get<tp2::AddMapNote>(p[4].node).text, StringRef{TlkIndex{46216}});
  EXPECT_EQ(std::get<tp2::AddMapNote>(p[5].node).colour, quoted("blue"));

  // The SAY line must become a patch of ADD_SPELL and not a fourth action, and the // comment must
  // end with its line so that ADD_SECTYPE is still read.
  auto a = actions(
      "ADD_SPELL ~fotd\\spl\\spin161.spl~ 3 1 OGRE_MAGE_CONE_OF_COLD\n"
      "  SAY NAME1 ~Cone~\n"
      "ADD_PROJECTILE ~override/cdnpcsym.pro~ // add to projectl.ids\n"
      "ADD_SECTYPE C#RepLeaveEffect ~~\n");
  ASSERT_EQ(a.size(), 3u);
  const auto& spell = std::get<tp2::AddSpell>(a[0].node);
  EXPECT_EQ(spell.name, bare("OGRE_MAGE_CONE_OF_COLD"));
  EXPECT_EQ(spell.patches.size(), 1u);
  EXPECT_EQ(a[1], TpAction{tp2::AddProjectile{quoted("override/cdnpcsym.pro")}});
  // A bare name may contain #, which elsewhere introduces a number.
  EXPECT_EQ(std::get<tp2::AddSectype>(a[2].node).name, bare("C#RepLeaveEffect"));
}

// The place may be left out entirely, and the file is then not marked as later. AFTER has no such
// freedom: numbers directly behind it, with no item list between, are a syntax error.
TEST_F(StructureStatements, AnEarlyStoreItemReadsAsBefore) {
  TpFile f = parse(
      "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY_EXISTING ~x.sto~ ~override~\n"
      "ADD_STORE_ITEM ~sw1h01~ #1 #0 #0 ~IDENTIFIED~ #5\n");
  EXPECT_FALSE(f.later);
  EXPECT_EQ(failure("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY_EXISTING ~x.sto~ ~override~\n"
                    "ADD_STORE_ITEM ~sw1h01~ AFTER #1 #0 #0 ~IDENTIFIED~ #5\n"),
            "syntax error");
}

// Every statement of the real mods that starts with one of these words parses: the
// patches inside a COPY_EXISTING, the actions as a component's. The Fields of the Dead
// gives three items RANDOM charges, a value word Orvex does not have yet.
TEST_F(StructureStatements, EveryRealStatementParses) {
  // The folder lies beside the corpus directory, not in it.
  const fs::path dir = test::corpus_dir().parent_path() / "mods-later";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no " << dir;
  // Anchored to the start of the line, so a word in the middle of a line or behind a // is not
  // taken for a statement. The closing \b keeps longer words that merely begin alike from
  // matching. Case counts, so statements in lower case are passed over.
  static const std::regex patch_word(
      "^\\s*(ADD_CRE_ITEM|REPLACE_CRE_ITEM|REMOVE_CRE_ITEMS?|ADD_MEMORIZED_SPELL|ADD_KNOWN_SPELL|"
      "REMOVE_KNOWN_SPELLS?|REMOVE_MEMORIZED_SPELLS?|SET_BG2_PROFICIENCY|ADD_STORE_ITEM|"
      "REMOVE_STORE_ITEM|ADD_MAP_NOTE)\\b");
  static const std::regex action_word("^\\s*(ADD_SPELL|ADD_PROJECTILE|ADD_SECTYPE)\\b");
  int parsed = 0;
  for (const auto& path : test::files_with_extensions(dir, {".TP2", ".TPA", ".TPH", ".TPP"})) {
    std::ifstream in(path);
    int number = 0;
    // Each line is parsed alone, so it has to hold a complete statement.
    for (std::string line; std::getline(in, line);) {
      ++number;
      // getline cuts at the line feed and can leave the carriage return of a Windows line end in
      // the text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const bool patch = std::regex_search(line, patch_word);
      if (!patch && !std::regex_search(line, action_word)) continue;
      if (line.find("(RANDOM(") != std::string::npos) continue;
      std::string text = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n";
      // A patch needs an action around it, while an action stands directly under BEGIN.
      if (patch) text += "COPY_EXISTING ~x~ ~override~\n";
      text += line + "\n";
      EXPECT_EQ(failure(text), "no failure") << path << ":" << number << "\n" << line;
      ++parsed;
    }
  }
  // Keeps the test from passing on nothing, for instance when a pattern no longer matches the
  // files.
  EXPECT_GT(parsed, 5000);
}

// ---- Stores ---------------------------------------------------------------------------

std::string sale(std::string_view name) {
  // One entry is 8 + 4 * 2 + 3 * 4 = 28 bytes, the step by which sold walks the list.
  return test::padded(name, 8) + test::le16(0) + test::le16(1) + test::le16(0) + test::le16(0) +
         test::le32(1) + test::le32(2) + test::le32(0);
}

// A store selling the items, then 8 bytes of bought types.
std::string store(const std::vector<std::string>& items) {
  // The header is 0x9C bytes long, signature included, and the items for sale follow it directly.
  std::string s = "STORV1.0" + std::string(0x9C - 8, '\0');
  std::string for_sale;
  for (const std::string& i : items) for_sale += sale(i);
  write_int(s, 0x34, 0x9C);
  write_int(s, 0x38, static_cast<int32_t>(items.size()));
  // The offsets follow the number of items: with three, the sale list takes 84 bytes, the bought
  // types start at 156 + 84 = 240, and the fields at 0x4C and 0x70 both point to 248, the end of
  // the file.
  write_int(s, 0x2C, static_cast<int32_t>(0x9C + for_sale.size()));
  write_int(s, 0x4C, static_cast<int32_t>(0x9C + for_sale.size() + 8));
  write_int(s, 0x70, static_cast<int32_t>(0x9C + for_sale.size() + 8));
  return s + for_sale + std::string(8, 'B');
}

// Finds the entries through the header's offset and count, so it reads a store correctly after its
// sections have moved.
std::vector<std::string> sold(const std::string& s) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < read_uint(s, 0x38); ++i)
    out.push_back(read_cstring(s, read_uint(s, 0x34) + 28 * i, 8));
  return out;
}

// Runs f and drops what it prints; only its result matters to the store tests.
std::string quiet(const std::function<std::string()>& f) {
  testing::internal::CaptureStdout();
  std::string out = f();
  console_flush();
  testing::internal::GetCapturedStdout();
  return out;
}

TEST(StorePlaces, FirstLastAfterAndBeforeTheFirstListedItemTheStoreSells) {
  struct Case {
    tp2::StorePlace place;
    std::string listed;
    std::vector<std::string> expected;
  };
  // Names match whatever their case. The order of the list decides, not the order in the store:
  // for "c a" the new item follows C although A is sold earlier.
  const std::vector<Case> cases = {
      {tp2::StorePlace::Last, "", {"A", "B", "C", "NEW"}},
      {tp2::StorePlace::First, "", {"NEW", "A", "B", "C"}},
      {tp2::StorePlace::After, "x b", {"A", "B", "NEW", "C"}},
      {tp2::StorePlace::After, "c a", {"A", "B", "C", "NEW"}},  // the first listed that is sold
      {tp2::StorePlace::Before, "nothere c", {"A", "B", "NEW", "C"}},
      {tp2::StorePlace::Before, "nothere", {"A", "B", "C", "NEW"}},  // none: last
  };
  for (const Case& c : cases) {
    tp2::AddStoreItem item;
    item.item = "NEW";
    item.flags = "IDENTIFIED";
    item.place = c.place;
    item.place_items = c.listed;
    std::string out = quiet([&] { return tables::store_with_item(store({"A", "B", "C"}), item); });
    EXPECT_EQ(sold(out), c.expected) << c.listed;
    // The new entry pushes the bought types from 240 to 268, and the header must point to them
    // there.
    EXPECT_EQ(out.substr(read_uint(out, 0x2C)), std::string(8, 'B'));
    EXPECT_EQ(read_uint(out, 0x4C), out.size());
  }
}

TEST(StorePlaces, RemovingTakesEveryEntryOfTheItemAndTheLaterSectionsMoveBack) {
  // Both b and B go. Comparing with a freshly built store checks the offsets too: the bought types
  // move back by 56 bytes, from 268 to 212.
  std::string out = quiet([] { return tables::store_without_items(store({"A", "b", "C", "B"}), {"B", "x"}); });
  EXPECT_EQ(out, store({"A", "C"}));
  // An item the store does not sell leaves the bytes as they were.
  EXPECT_EQ(quiet([] { return tables::store_without_items(store({"A"}), {"Z"}); }), store({"A"}));
}


// Every real store of the folder takes an item after its first one and gives it up
// again: the bytes come back exactly, so every section moved both ways.
TEST(StorePlaces, EveryRealStoreTakesAnItemAndGivesItBackToTheSameBytes) {
  const fs::path dir = test::corpus_dir().parent_path() / "mods-later";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no " << dir;
  int stores = 0;
  for (const auto& path : test::files_with_extensions(dir, {".STO"})) {
    // Binary mode, because the store is compared byte for byte at the end.
    std::ifstream in(path, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> items = sold(original);
    tp2::AddStoreItem item;
    item.item = "ZZNEW01";
    item.flags = "IDENTIFIED";
    item.place = tp2::StorePlace::After;
    // A store with nothing for sale gets an empty list; no listed item is found, so the new one
    // goes last, which is also first.
    item.place_items = items.empty() ? "" : items.front();
    const std::string added = quiet([&] { return tables::store_with_item(original, item); });
    std::vector<std::string> expected = items;
    // The listed item is the first entry, so the new one is expected at index 1, or at 0 in an
    // empty store.
    expected.insert(expected.begin() + (items.empty() ? 0 : 1), "ZZNEW01");
    EXPECT_EQ(sold(added), expected) << path;
    // Removed under its lower-case name, so this relies on case being ignored here as well.
    EXPECT_EQ(quiet([&] { return tables::store_without_items(added, {"zznew01"}); }), original) << path;
    ++stores;
  }
  // Guards against a folder where no stores are found and the loop checks nothing.
  EXPECT_GT(stores, 40);
}

}  // namespace
}  // namespace orvex
