// Dialogues decompiled to D (with and without a coupled TRA file) compile back to the
// very same DLG bytes, and D -> DLG -> D is stable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <random>

#include "dc.h"
#include "dc_compile.h"
#include "dlg_d.h"
#include "dparser.h"
#include "dparser_d.h"
#include "lexing.h"
#include "load.h"
#include "support.h"
#include "support_corpus.h"
#include "support_game.h"
#include "support_state.h"
#include "util.h"
#include "util_files.h"

namespace orvex {
namespace {

// String numbers 0 to 39 exist in the tables the tests here build; generated_dlg() treats anything
// from 40 up as outside, so tables and generator must share this constant.
constexpr int table_size = 40;

// Texts in the form DLG files store them: every ")" followed by CR LF.
const std::vector<std::string> trigger_texts = {
    "True()", "See(Player1)\r\n", "Global(\"Met\",\"GLOBAL\",0)\r\nNumTimesTalkedTo(2)\r\n",
    "!InParty(\"Imoen\")\r\nOR(2)\r\nClass(Player1,MAGE)\r\nRace(Player1,ELF)"};
// Both lists hold exactly four texts because generated_dlg() picks from them with pick(4). Some
// end in CR LF and some do not, and both endings have to survive the round trip.
const std::vector<std::string> action_texts = {
    "SetGlobal(\"Met\",\"GLOBAL\",1)\r\n", "EscapeArea()", "GiveGoldForce(50)\r\nAddexperienceParty(100)\r\n",
    "DisplayStringHead(Myself,12)"};

// Limits what generated_dlg() may produce: whether string numbers outside the table occur, and
// whether the weights simply follow the order of the triggered states or are shuffled.
struct Shape {
  bool valid_strings_only = false;
  bool trivial_weights = true;
};

// A random dialogue in its saved form: the bytes of a marshalled model, read back.
std::string generated_dlg(std::mt19937& rng, const Shape& shape, const std::string& name = "GEN") {
  // Gives 0 to n - 1 and needs n > 0. The call pick(states) below meets this because it runs only
  // inside the loop over the states, so a dialogue without states never reaches it.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto strref = [&]() -> StringRef {
    // About one reference in eight is outside the table, from 40 to 5039.
    if (!shape.valid_strings_only && pick(8) == 0) return TlkIndex{table_size + pick(5000)};
    return TlkIndex{pick(table_size)};
  };
  Dialogue d;
  d.name = name;
  d.flags = pick(3) == 0 ? pick(16) - 2 : 0;
  int states = pick(9);
  int triggered = 0;
  for (int i = 0; i < states; ++i) {
    DialogueState s = make_state(strref(), std::to_string(i), {});
    if (pick(2) == 0) {
      s.trigger = trigger_texts[static_cast<size_t>(pick(4))];
      // Numbers the triggered states in order: with triggers on states 0, 3 and 4 the weights are
      // 0, 1 and 2.
      s.weight = triggered++;
    }
    int transitions = pick(5);
    for (int j = 0; j < transitions; ++j) {
      Transition t = make_transition(Exit{});
      // Ends the dialogue, jumps to an existing state of this one, or jumps to another dialogue,
      // whose state number has no bound to respect here. LONGNAME fills the eight bytes of the
      // name field completely.
      switch (pick(3)) {
        case 0: break;
        case 1: t.target = ToState{name, pick(states)}; break;
        default: t.target = ToState{pick(2) ? "OTHER" : "LONGNAME", pick(30)}; break;
      }
      if (pick(2)) t.reply = strref();
      if (pick(3) == 0) t.journal = Journal{static_cast<JournalKind>(pick(3)), strref()};
      if (pick(2)) t.trigger = trigger_texts[static_cast<size_t>(pick(4))];
      if (pick(2)) t.action = action_texts[static_cast<size_t>(pick(4))];
      static const int extra_bits[] = {0, 32, 128, 256, 512, 0x4000, 0x10000, INT32_MIN};
      t.flags = extra_bits[pick(8)];
      // A transition with 16 and 256 set prints as SOLVED_JOURNAL, as foo_d in dlg_test.cpp shows,
      // so 256 is not a free extra bit. It is kept only beside an Unsolved entry and otherwise
      // replaced by 0.
      if (t.flags == 256 && (!t.journal || t.journal->kind != JournalKind::Unsolved)) t.flags = 0;
      s.transitions.push_back(t);
    }
    d.states.push_back(std::move(s));
  }
  // Hands out a permutation of 0 to triggered - 1, so the weights stay distinct and without gaps.
  // With fewer than two triggered states there is no other order.
  if (!shape.trivial_weights && triggered > 1) {
    std::vector<int32_t> order(static_cast<size_t>(triggered));
    for (int i = 0; i < triggered; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    size_t k = 0;
    for (auto& s : d.states)
      if (s.weight) s.weight = order[k++];
  }
  return marshal_dlg(d);
}

// A fresh "from" table and TRA numbering, the emission switches kept.
void forget_emitted() {
  // The copy has to be taken before reset() clears the state. Only the four switches below are
  // carried over; a further switch a test sets would be lost in check() unless it is added here.
  dlg::State switches = dlg::state();
  dlg::reset();
  dlg::state().emit_from = switches.emit_from;
  dlg::state().emit_comments = switches.emit_comments;
  dlg::state().emit_text = switches.emit_text;
  dlg::state().tra_strrefs = switches.tra_strrefs;
}

class DialogueRoundTrip : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    for (int i = 0; i < table_size; ++i) game_.dialog.push_back(TlkEntry{0, i % 3 ? "" : "SND" + std::to_string(i), 0, 0, "text " + std::to_string(i)});
    // Must come after the table is filled. Each text is unique ("text 0" to "text 39"), so a text
    // written to a TRA file can lead back to one number only.
    game_.string_index = tlk::build_string_index(game_.dialog);
    // New strings are numbered from 40, behind the table, so they cannot collide with an existing
    // entry.
    dc::state().next_strref = table_size;
  }

  // (D text, TRA text) of the dialogue.
  std::pair<std::string, std::string> decompile(const Dialogue& d, bool tra) {
    std::string d_path = dir_.file("GEN.D");
    std::string tra_path = dir_.file("GEN.TRA");
    OutFile d_out = open_for_writing(Backup::Skip, d_path, FileMode::Text);
    OutFile tra_out;
    if (tra) tra_out = open_for_writing(Backup::Skip, tra_path, FileMode::Text);
    // Action texts pass through unchanged, so 12 in DisplayStringHead(Myself,12) stays a plain
    // number and the bytes can match.
    ActionReprinter unchanged = [](const std::string& text, const StrrefFormatter&) { return text; };
    emit_d(d, d_path, EmitTables{game_.dialog, game_.dialogf}, d_out, tra ? &tra_out : nullptr,
           std::nullopt, unchanged);
    return {dir_.read("GEN.D"), tra ? dir_.read("GEN.TRA") : ""};
  }

  // The DLG bytes the D text (and TRA text) compiles to.
  std::string compile(const std::string& d_text, const std::string& tra_text) {
    // Clears what an earlier compile left, so that the GEN fetched at the end comes from this text
    // alone.
    reset_compiler();
    {
      // The translations are registered before the D text is processed, so that its @n references
      // find their texts. Without a TRA file the text is empty and adds nothing.
      ContextScope context("GEN.TRA");
      dc::add_translations(dparser::parse_tra_text(tra_text, dc::text_hooks()));
    }
    std::vector<DAction> actions;
    {
      ContextScope context("GEN.D");
      actions = parse_d_text(game_, d_text, dc::text_hooks());
    }
    process_d_actions(game_, std::move(actions));
    return marshal_dlg(get_dialogue(compiler_state().dialogue_table, "GEN"));
  }

  void check(const std::string& bytes, bool tra, const std::string& what) {
    testing::internal::CaptureStdout();
    forget_emitted();
    Dialogue loaded = load_dlg("GEN", bytes);
    auto [d_text, tra_text] = decompile(loaded, tra);
    std::string compiled;
    try {
      compiled = compile(d_text, tra_text);
    } catch (const std::exception& e) {
      std::string out = testing::internal::GetCapturedStdout();
      // Releases the captured output first so the failure can show it. FAIL() returns from check()
      // only, which is why the callers test HasFailure() themselves.
      FAIL() << what << ": " << e.what() << "\n" << out << "\n" << d_text;
    }
    forget_emitted();
    Dialogue again = load_dlg("GEN", compiled);
    auto [d_again, tra_again] = decompile(again, tra);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(compiled, bytes) << what << "\n" << d_text << tra_text;
    EXPECT_EQ(d_again, d_text) << what;
    EXPECT_EQ(tra_again, tra_text) << what;
    // Drops the translations this check added and leaves an empty scope for the next one.
    dc::pop_scope();
    dc::push_empty_scope();
  }

  Game game_;
  test::TempDir dir_;
};

TEST_F(DialogueRoundTrip, GeneratedDialogues) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 150; ++round) {
    // Over any six rounds in a row all four combinations occur: round 0 has valid strings and
    // ordered weights, round 1 neither, round 2 ordered weights only, round 3 valid strings only.
    Shape shape{round % 3 == 0, round % 2 == 0};
    std::string bytes = generated_dlg(rng, shape);
    std::string what = "round " + std::to_string(round);
    check(bytes, false, what + " without TRA");
    // A string outside the table has no text to put into a TRA entry, so for those shapes the
    // entries carry string numbers instead.
    dlg::state().tra_strrefs = !shape.valid_strings_only;
    if (!HasFailure()) check(bytes, true, what + " with TRA");
    // check() keeps the switches on purpose, so tra_strrefs would otherwise still be on in the
    // next round's run without TRA.
    dlg::reset();
    if (HasFailure()) break;
  }
}

TEST_F(DialogueRoundTrip, CommentsAndTextSwitchesDoNotChangeTheResult) {
  std::mt19937 rng(7);
  // Valid strings only, because emit_text writes texts in place of numbers; the weights are
  // shuffled.
  Shape shape{true, false};
  for (int round = 0; round < 20 && !HasFailure(); ++round) {
    std::string bytes = generated_dlg(rng, shape);
    // Bits 0, 1 and 2 stand for comments, "from" lists and texts: 5 means comments and texts
    // without "from" lists. Only combination 3 also goes through a TRA file.
    for (int switches = 0; switches < 8 && !HasFailure(); ++switches) {
      dlg::reset();
      dlg::state().emit_comments = switches & 1;
      dlg::state().emit_from = switches & 2;
      dlg::state().emit_text = switches & 4;
      check(bytes, switches == 3, "round " + std::to_string(round) + " switches " + std::to_string(switches));
    }
  }
}

TEST_F(DialogueRoundTrip, EmptyDialogue) {
  Dialogue d;
  d.name = "GEN";
  std::string bytes = marshal_dlg(d);
  ASSERT_EQ(bytes.size(), 52u);
  check(bytes, false, "no states");
}

// Real dialogues: each decompiles and compiles back to its saved form (a file whose
// texts are not in the saved form compiles to the file the program itself saves).
TEST_F(DialogueRoundTrip, CorpusDialogues) {
  namespace fs = std::filesystem;
  fs::path root = test::corpus_dir() / "bin";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  int count = 0;
  int not_saved_form = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || upcase(e.path().extension().string()) != ".DLG") continue;
    ++count;
    std::string bytes = load_file(e.path().string());
    testing::internal::CaptureStdout();
    forget_emitted();
    Dialogue d = load_dlg("GEN", bytes);
    std::string saved_form = marshal_dlg(d);
    testing::internal::GetCapturedStdout();
    if (saved_form != bytes) ++not_saved_form;
    check(saved_form, false, e.path().string());
    // Corpus dialogues are not written for the forty-entry table, so TRA entries carry numbers
    // here. The switch goes off again afterwards because check() would carry it into the next
    // file.
    dlg::state().tra_strrefs = true;
    check(saved_form, true, e.path().string() + " with TRA");
    dlg::state().tra_strrefs = false;
  }
  std::cout << count << " corpus dialogues round-tripped, " << not_saved_form
            << " of them not in the saved form as stored\n";
}

// Through the built program: DLG arguments decompiled to D (and TRA) files, which
// compile back to the same bytes.
TEST(DialogueRoundTripProgram, FixtureDialoguesThroughTheCommandLine) {
  std::mt19937 rng(99);
  for (bool tra : {false, true}) {
    test::TempDir dir;
    test::FixtureGame game;
    for (int i = 0; i < table_size; ++i) game.male.push_back({7, i % 3 ? "" : "SND" + std::to_string(i), 0, 0, "text " + std::to_string(i)});
    std::vector<std::pair<std::string, std::string>> dialogues;
    test::FixtureArchive archive{"data\\dlg.bif", "", {}};
    for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
      // With --trans the strings stay inside the table, so each can get a TRA entry; without it,
      // numbers outside the table occur as well.
      dialogues.emplace_back(name, generated_dlg(rng, Shape{tra, true}, name));
      archive.resources.push_back({name, "DLG", dialogues.back().second});
    }
    game.archives.push_back(archive);
    // This game has no script symbol files, so nothing rewrites the generated trigger and action
    // texts on the way.
    test::write_game(dir.file("game"), game);
    dir.make_dir("d");
    dir.make_dir("dlg");
    std::vector<std::string> decompile = {"--game", "game", "--out", "d"};
    if (tra) decompile.push_back("--trans");
    for (const auto& [name, bytes] : dialogues) decompile.push_back(name + ".DLG");
    test::RunResult r1 = test::run_orvex(dir, decompile);
    ASSERT_EQ(r1.status, 0) << r1.out;
    std::vector<std::string> compile = {"--game", "game", "--out", "dlg"};
    for (const auto& [name, bytes] : dialogues) {
      compile.push_back("d/" + name + ".D");
      if (tra) compile.push_back("d/" + name + ".TRA");
    }
    test::RunResult r2 = test::run_orvex(dir, compile);
    ASSERT_EQ(r2.status, 0) << r2.out;
    for (const auto& [name, bytes] : dialogues)
      EXPECT_EQ(dir.read("dlg/" + name + ".DLG"), bytes) << name << (tra ? " with TRA" : "") << "\n"
                                                        << dir.read("d/" + name + ".D") << r2.out;
  }
}

// Strings of an expansion the table lacks: with --trans they keep their numbers in the
// D file (no TRA entry, which could not be read back), the pair compiles to the same
// DLG, and the decompile says so once.
TEST(DialogueRoundTripProgram, StringsOutsideTheTableKeepTheirNumbersWithTra) {
  test::TempDir dir;
  test::FixtureGame game;
  for (int i = 0; i < table_size; ++i) game.male.push_back({1, "", 0, 0, "text " + std::to_string(i)});
  Dialogue d;
  d.name = "EXPAN";
  Transition reply = make_transition(ToState{"EXPAN", 1});
  reply.reply = TlkIndex{126044};
  reply.journal = Journal{JournalKind::Plain, TlkIndex{126045}};
  Transition known = make_transition(Exit{});
  known.reply = TlkIndex{3};
  d.states.push_back(make_state(TlkIndex{126044}, "0", {reply, known}));
  d.states.push_back(make_state(TlkIndex{2}, "1", {make_transition(Exit{})}));
  const std::string bytes = marshal_dlg(d);
  game.archives.push_back(test::FixtureArchive{"data\\dlg.bif", "", {{"EXPAN", "DLG", bytes}}});
  test::write_game(dir.file("game"), game);
  dir.make_dir("d");
  dir.make_dir("dlg");

  test::RunResult decompiled = test::run_orvex(dir, {"--game", "game", "--out", "d", "--trans", "EXPAN.DLG"});
  ASSERT_EQ(decompiled.status, 0) << decompiled.out;
  const std::string warning = "WARNING: [EXPAN.DLG] refers to strings the string table lacks (the first is "
                              "#126044): they stay numbers in [d/EXPAN.D], without TRA entries\n";
  EXPECT_THAT(decompiled.out, testing::HasSubstr(warning));
  // First and last occurrence coincide, so there is one warning although three references lie
  // outside the table.
  EXPECT_EQ(decompiled.out.find("WARNING"), decompiled.out.rfind("WARNING"));
  const std::string d_text = dir.read("d/EXPAN.D");
  EXPECT_THAT(d_text, testing::HasSubstr("  SAY #126044 /* <Invalid Strref 126044> */\n"));
  EXPECT_THAT(d_text, testing::HasSubstr(" REPLY #126044 /* <Invalid Strref 126044> */ JOURNAL #126045 "
                                         "/* <Invalid Strref 126045> */ GOTO 1\n"));
  EXPECT_THAT(d_text, testing::HasSubstr(" REPLY @1 /* ~text 3~ #3 */ EXIT\n"));
  // Only strings with an entry use up a number: the known reply, text 3, comes first and gets @1,
  // then the SAY of state 1 gets @2. The three references outside the table leave no gap.
  EXPECT_EQ(dir.read("d/EXPAN.TRA"), "// EXPAN translation file\n@1   = ~text 3~\n@2   = ~text 2~\n");

  test::RunResult compiled = test::run_orvex(dir, {"--game", "game", "--out", "dlg", "d/EXPAN.D", "d/EXPAN.TRA"});
  ASSERT_EQ(compiled.status, 0) << compiled.out;
  EXPECT_THAT(compiled.out, testing::Not(testing::HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("dlg/EXPAN.DLG"), bytes) << d_text;
}

}  // namespace
}  // namespace orvex
