/*
 * Checks how DLG files are loaded from bytes, saved back and printed as D source with an optional
 * TRA file. Most inputs are built from a DlgLayout turned into bytes, or directly as a Dialogue,
 * and the fixture writes results into a directory of its own and reads them back. Loading also
 * records, in state shared by the whole run, which transitions lead to which state; printing reads
 * that table for its "from" comments, so the order of loads matters in several tests. The switches
 * in dlg::state() choose the printed form. The derived fixture adds a small string table and a
 * two-state dialogue for the printing tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dlg_d.h"
#include "support_dlg.h"
#include "support_game.h"
#include "support_state.h"
#include "util_bytes.h"
#include "util_files.h"
#include "var.h"

namespace orvex {
namespace {

using testing::HasSubstr;
using testing::Not;

using test::dlg_bytes;
using test::DlgLayout;
using test::le32;

// ---- Files -------------------------------------------------------------------

class DlgTest : public test::RunStateTest {
 protected:
  void SetUp() override {
    RunStateTest::SetUp();
    // The process id and the test name keep tests that run at the same time apart. Leftovers of an
    // earlier process with the same id are removed first.
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("dlg_test_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    RunStateTest::TearDown();
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  OutFile open(const std::string& name) const { return open_for_writing(Backup::Skip, path(name)); }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The file is read while the stream is still in scope, so save_dlg must have brought all bytes
  // to disk by the time it returns. The dialogue is not const because saving renames its states.
  std::string save(Dialogue& d) {
    OutFile out = open("out.dlg");
    save_dlg(d, out);
    return read("out.dlg");
  }

  struct Emitted {
    std::string d, tra;
  };
  // Without a TRA stream the strings stay as # numbers; with one they become @ numbers defined in
  // out.tra. Both files are overwritten by the next call, so the contents are returned as copies.
  Emitted emit(const Dialogue& d, bool with_tra = false,
               const ActionReprinter& reprint = unchanged) {
    OutFile d_out = open("out.d");
    OutFile tra_out = with_tra ? open("out.tra") : OutFile();
    emit_d(d, "out.d", EmitTables{male_, female_}, d_out, with_tra ? &tra_out : nullptr,
           std::nullopt, reprint);
    return {read("out.d"), with_tra ? read("out.tra") : ""};
  }

  static std::string unchanged(const std::string& action, const StrrefFormatter&) { return action; }

  std::filesystem::path dir_;
  TlkTable male_;
  // Empty unless a test fills it. When it is filled, the female text is printed after the male one
  // where the two differ.
  std::optional<TlkTable> female_;
};

// The capture ends only after f returns, so f has to deal with its own exceptions. Tests that
// expect one put the EXPECT_THAT inside the function they pass.
std::string captured_stdout(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The reply is held in its own field, so flag bit 1 is not set here. Loading removes that bit from
// the flags and saving puts it back.
Transition exit_with_reply(Strref reply) {
  Transition t = make_transition(Exit{});
  t.reply = TlkIndex{reply};
  return t;
}

// ---- Loading -----------------------------------------------------------------

TEST_F(DlgTest, LoadsEveryFieldOfStatesAndTransitions) {
  DlgLayout l;
  l.flags = 3;
  // A state lists its text, first transition, transition count and trigger index. A transition
  // lists flags, reply, journal, trigger index, action index, next dialogue and next state. Flag
  // bits: 1 reply, 2 trigger, 4 action, 8 exit, 16 journal, 64 unsolved, 256 solved.
  l.states = {{100, 0, 2, 0}, {103, 2, 1, -1}};
  l.transitions = {{1 | 4 | 16 | 256 | 512, 101, 200, 0, 0, "foo", 1},
                   {1 | 2 | 8, 102, 0, 0, 0, "", 0},
                   {8, 0, 0, 0, 0, "", 0}};
  l.state_triggers = {"NumTimesTalkedTo(0)\r\n"};
  l.transition_triggers = {"True()"};
  l.actions = {"Wait(1)\r\nWait(2)"};
  Dialogue d = load_dlg("foo", dlg_bytes(l));

  Dialogue expected{"FOO", {}, 3};
  Transition first = make_transition(ToState{"FOO", 1});
  // Bits 1, 4, 16 and 256 have turned into the reply, action and journal fields, so only 512 is
  // left of the flags.
  first.flags = 512;
  first.reply = TlkIndex{101};
  first.journal = Journal{JournalKind::Solved, TlkIndex{200}};
  first.action = "Wait(1)\r\nWait(2)";
  Transition second = exit_with_reply(102);
  second.trigger = "True()";
  DialogueState s0 = make_state(TlkIndex{100}, "0", {first, second});
  s0.trigger = "NumTimesTalkedTo(0)\r\n";
  // The weight is the index of the state's trigger in the file. State 1 has index -1 and so
  // neither trigger nor weight.
  s0.weight = 0;
  expected.states = {s0, make_state(TlkIndex{103}, "1", {make_transition(Exit{})})};
  EXPECT_EQ(d, expected);
  // Only the first transition leads to a state; the two exits record nothing.
  EXPECT_EQ(from_sources("FOO", 1), (std::vector<FromSource>{{"FOO", 0, 0}}));
}

TEST_F(DlgTest, DecodesTheJournalKindBits) {
  struct Case {
    int32_t flags;
    std::optional<Journal> journal;
    int32_t kept_flags;
    int32_t saved_flags;
  };
  const std::vector<Case> cases = {
      {16, Journal{JournalKind::Plain, TlkIndex{7}}, 0, 16 | 8},
      {16 | 64, Journal{JournalKind::Unsolved, TlkIndex{7}}, 0, 16 | 64 | 8},
      {16 | 256, Journal{JournalKind::Solved, TlkIndex{7}}, 0, 16 | 256 | 8},
      // Both kind bits: "unsolved" wins and the other bit is kept as it stands.
      {16 | 64 | 256, Journal{JournalKind::Unsolved, TlkIndex{7}}, 256, 16 | 64 | 256 | 8},
      // A kind bit without a journal text is dropped.
      {64, std::nullopt, 0, 8},
      {256 | 2048, std::nullopt, 2048, 2048 | 8},
  };
  for (const auto& c : cases) {
    DlgLayout l;
    l.states = {{1, 0, 1, -1}};
    // The journal index 7 is present in each case, but counts only if bit 16 is set. Bit 8 makes
    // the transition an exit, so no next dialogue is needed.
    l.transitions = {{c.flags | 8, 0, 7, 0, 0, "", 0}};
    Dialogue d = load_dlg("J", dlg_bytes(l));
    ASSERT_EQ(d.states.size(), 1u);
    const Transition& t = d.states[0].transitions.at(0);
    EXPECT_EQ(t.journal, c.journal) << c.flags;
    EXPECT_EQ(t.flags, c.kept_flags) << c.flags;
    std::string saved = save(d);
    // The header takes 52 bytes and the single state 16, which puts the transition's flags at byte
    // 68.
    EXPECT_EQ(read_int(saved, 52 + 16), c.saved_flags) << c.flags;
  }
}

TEST_F(DlgTest, UnusableBuffersGiveTheEmptyDialogue) {
  std::string valid = dlg_bytes(DlgLayout{{{1, 0, 0, -1}}, {}, {}, {}, {}, 5});
  struct Case {
    std::string bytes;
    std::string message;
  };
  // An empty buffer, one shorter than the signature and one with another version all load without
  // an error. The flags word 5 in the third must not come through, as nothing after the signature
  // is used.
  const std::vector<Case> cases = {
      {"", ""},
      {"DLG V1", ""},
      {"DLG V2.0" + valid.substr(8), ""},
  };
  for (const auto& c : cases) {
    Dialogue d;
    std::string out = captured_stdout([&] { d = load_dlg("x", c.bytes); });
    // The dialogue's name is put in upper case, while the console line keeps the name as it was
    // passed.
    EXPECT_EQ(d, (Dialogue{"X", {}, 0})) << c.bytes.size();
    EXPECT_EQ(out, c.message + "[x.DLG] loaded\n") << c.bytes.size();
  }
}

TEST_F(DlgTest, AStateOutsideTheFileIsADamagedFile) {
  DlgLayout l;
  l.states = {{1, 0, 1, -1}, {2, 5, 1, -1}};  // state 1 points past the transitions
  l.transitions = {{8, 0, 0, 0, 0, "", 0}};
  std::string bytes = dlg_bytes(l);
  // Two states end at 52 + 2 * 16 = 84, so transition 5 would start at 84 + 5 * 32 = 244. The file
  // ends after its one transition, at 116.
  EXPECT_THAT([&] { load_dlg("bad", bytes); },
              testing::ThrowsMessage<Failure>(
                  testing::StrEq("problem loading state 1: read of 32 bytes at offset 244 is outside "
                                 "the 116 bytes of [BAD.DLG]")));
  EXPECT_TRUE(dlg::state().from_table.empty());
}

// A file cut anywhere inside its header, tables, records or counted texts.
TEST_F(DlgTest, EveryCutIntoTheStructureIsADamagedFile) {
  DlgLayout l;
  l.states = {{1, 0, 2, 0}};
  l.transitions = {{2 | 4 | 8, 0, 0, 0, 0, "", 0}, {1 | 2 | 8, 0, 0, 0, 0, "", 0}};
  l.state_triggers = {"True()"};
  l.transition_triggers = {"False()"};
  l.actions = {"SetGlobal(\"x\",\"GLOBAL\",1)"};
  std::string whole = dlg_bytes(l);
  ASSERT_EQ(load_dlg("w", whole).states.size(), 1u);
  // The cuts start at 8 because a shorter buffer has no complete signature and gives the empty
  // dialogue instead of a failure. The transitions and the state refer to each text of the layout,
  // so a cut inside one is noticed.
  for (size_t size = 8; size < whole.size(); ++size)
    EXPECT_THAT([&] { load_dlg("w", whole.substr(0, size)); },
                testing::ThrowsMessage<Failure>(testing::HasSubstr("[W.DLG]")))
        << size;
}

TEST_F(DlgTest, BadTextEntriesOnlyCostTheirText) {
  DlgLayout l;
  l.states = {{1, 0, 2, 4}};  // no state-trigger entry 4
  // The first transition asks for action 0 of an empty action table, which costs a warning and the
  // text. The second has trigger index -1, which counts as no trigger.
  l.transitions = {{2 | 4 | 8, 0, 0, 0, 0, "", 0}, {2 | 8, 0, 0, -1, 0, "", 0}};
  l.transition_triggers = {"A()"};
  std::string bytes = dlg_bytes(l);
  Dialogue d;
  std::string out = captured_stdout([&] { d = load_dlg("t", bytes); });
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(d.states[0].trigger, "");
  EXPECT_EQ(d.states[0].weight, std::nullopt);
  EXPECT_EQ(d.states[0].transitions[0].trigger, "A()");
  EXPECT_EQ(d.states[0].transitions[0].action, "");
  EXPECT_EQ(d.states[0].transitions[1].trigger, "");  // a negative index: no message
  EXPECT_EQ(out,
            "WARNING: T has an invalid trigger/action (4), defaulting to \"\"\n"
            "WARNING: T has an invalid trigger/action (0), defaulting to \"\"\n"
            "[t.DLG] loaded\n");
}

TEST_F(DlgTest, ACountedTextPastTheEndIsADamagedFile) {
  DlgLayout l;
  l.states = {{1, 0, 1, -1}};
  l.transitions = {{2 | 4 | 8, 0, 0, 0, 0, "", 0}};
  l.transition_triggers = {"A()"};
  l.actions = {"B()"};
  std::string bytes = dlg_bytes(l);
  // Action entry 0 claims more bytes than the file has.
  size_t action_entry = 52 + 16 + 32 + 8;
  bytes.replace(action_entry + 4, 4, le32(1000));
  // An index without an entry costs only its text, but an entry that reaches outside the file
  // fails the whole load.
  EXPECT_THAT([&] { load_dlg("t", bytes); },
              testing::ThrowsMessage<Failure>(
                  testing::HasSubstr("[T.DLG] is damaged: the text of entry 0 at offset ")));
}

TEST_F(DlgTest, NextDialogueNamesUseAllEightBytes) {
  DlgLayout l;
  l.states = {{1, 0, 2, -1}};
  // The first name fills its eight bytes and has no terminator, the second ends at the zero byte
  // and drops "cd". The explicit length 5 is needed, since a plain literal would stop at that
  // zero.
  l.transitions = {{0, 0, 0, 0, 0, "abcdefgh", 4}, {0, 0, 0, 0, 0, std::string("ab\0cd", 5), 2}};
  Dialogue d = load_dlg("n", dlg_bytes(l));
  EXPECT_EQ(d.states[0].transitions[0].target, (TransitionTarget{ToState{"ABCDEFGH", 4}}));
  EXPECT_EQ(d.states[0].transitions[1].target, (TransitionTarget{ToState{"AB", 2}}));

  d.states[0].transitions[0].target = ToState{"LONGERNAME", 1};
  std::string saved = save(d);
  // The name follows five 4-byte words of the transition, hence the 20. A longer name is cut to
  // eight bytes without an error.
  EXPECT_EQ(saved.substr(52 + 16 + 20, 8), "LONGERNA");
}

TEST_F(DlgTest, FirstGameFilesHaveNoFlagsWord) {
  DlgLayout l;
  l.first_game = true;
  l.states = {{12345, 0, 1, 0}};
  l.transitions = {{8, 0, 0, 0, 0, "", 0}};
  l.state_triggers = {"True()"};
  Dialogue d = load_dlg("bg1", dlg_bytes(l));
  EXPECT_EQ(d.flags, 0);
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(d.states[0].say, StringRef{TlkIndex{12345}});
  EXPECT_EQ(d.states[0].trigger, "True()");

  std::string saved = save(d);
  // Saving writes the header with the flags word even though the source had none: the states start
  // at 52 and the word at 48 is zero. The result loads as the same dialogue.
  EXPECT_EQ(read_int(saved, 12), 52);
  EXPECT_EQ(read_int(saved, 48), 0);
  EXPECT_EQ(load_dlg("bg1", saved), d);
}

TEST_F(DlgTest, AnEmptyFirstGameFileIsNoError) {
  DlgLayout l;
  l.first_game = true;
  std::string out;
  Dialogue d;
  out = captured_stdout([&] { d = load_dlg("e", dlg_bytes(l)); });
  EXPECT_EQ(d, (Dialogue{"E", {}, 0}));
  EXPECT_EQ(out, "[e.DLG] loaded\n");
}

TEST_F(DlgTest, SharedTransitionRecordsCannotMultiplyTheFile) {
  // Every state claims all transitions of the file: far more than it can hold.
  DlgLayout l;
  // The states claim 64 * 40 = 2560 transitions where the file holds 40. State 0 passes and state
  // 1, with the same claim, is refused, so the limit applies to the running total and not to a
  // single state.
  for (int i = 0; i < 64; ++i) l.states.push_back({1, 0, 40, -1});
  for (int i = 0; i < 40; ++i) l.transitions.push_back({8, 0, 0, 0, 0, "", 0});
  EXPECT_THAT([&] { load_dlg("big", dlg_bytes(l)); },
              testing::ThrowsMessage<Failure>(
                  testing::StrEq("problem loading state 1: state 1 has more transitions than "
                                 "[BIG.DLG] can hold")));
}

TEST_F(DlgTest, TheFromTableListsTheMostRecentSourceFirst) {
  DlgLayout a;
  a.states = {{1, 0, 2, -1}};
  a.transitions = {{0, 0, 0, 0, 0, "B", 3}, {0, 0, 0, 0, 0, "b", 3}};
  DlgLayout b;
  b.states = {{1, 0, 1, -1}};
  b.transitions = {{0, 0, 0, 0, 0, "b", 3}};
  load_dlg("a", dlg_bytes(a));
  load_dlg("b", dlg_bytes(b));
  // The names "B" and "b" meet under one key. File b was loaded last and comes first, and within
  // file a transition 1 precedes transition 0.
  EXPECT_EQ(from_sources("B", 3), (std::vector<FromSource>{{"B", 0, 0}, {"A", 0, 1}, {"A", 0, 0}}));

  dlg::state().emit_from = false;
  // With emit_from off a load records nothing, so the list keeps its three sources.
  load_dlg("c", dlg_bytes(b));
  EXPECT_EQ(from_sources("B", 3).size(), 3u);
}

// ---- Saving ------------------------------------------------------------------

TEST_F(DlgTest, AnEmptyDialogueSavesAsItsHeader) {
  Dialogue d{"EMPTY", {}, 7};
  std::string out;
  std::string saved;
  out = captured_stdout([&] { saved = save(d); });
  ASSERT_EQ(saved.size(), 52u);
  EXPECT_EQ(saved.substr(0, 8), "DLG V1.0");
  // These are the offsets of the states, transitions, state triggers, transition triggers and
  // actions. With all tables empty they all point just behind the header.
  for (size_t off : {12, 20, 24, 32, 40}) EXPECT_EQ(read_int(saved, off), 52) << off;
  EXPECT_EQ(read_int(saved, 48), 7);
  EXPECT_EQ(out, "[EMPTY.DLG] saved\t0 states, 0 trans, 0 strig, 0 ttrig, 0 actions\n");
  EXPECT_EQ(load_dlg("empty", saved), d);
}

TEST_F(DlgTest, SavesTheLayoutWithoutGaps) {
  Transition t0 = make_transition(ToState{"X", 1});
  t0.reply = TlkIndex{5};
  t0.trigger = "A()";
  t0.action = "B()";
  t0.flags = 1024;
  Transition t1 = make_transition(Exit{});
  t1.trigger = "C()";
  t1.action = "D()";
  t1.journal = Journal{JournalKind::Unsolved, TlkIndex{9}};
  DialogueState s0 = make_state(TlkIndex{1}, "start", {t0, t1});
  s0.trigger = "S()";
  s0.weight = 0;
  Dialogue d{"X", {s0, make_state(TlkIndex{2}, "other", {})}, 0};
  std::string saved = save(d);

  // States at 52, transitions at 84, the text tables at 148, 156 and 172, texts at
  // 188: the state triggers, then each transition's trigger followed by its action.
  std::string expected = "DLG V1.0";
  // After the signature come count and offset of the states, count and offset of the transitions,
  // then offset and count of each text table, and the flags. The order of offset and count is
  // swapped for the text tables.
  for (int v : {2, 52, 2, 84, 148, 1, 156, 2, 172, 2, 0}) expected += le32(v);
  // State 1 has no transitions, yet its first index is 2, the number of transitions written before
  // it. Its missing trigger is stored as -1.
  for (int v : {1, 0, 2, 0, 2, 2, 0, -1}) expected += le32(v);
  // Bit 1024 has no field of its own and is kept; 1, 2 and 4 are added because a reply, a trigger
  // and an action are present.
  for (int v : {1024 | 1 | 2 | 4, 5, 0, 0, 0}) expected += le32(v);
  expected += std::string("X\0\0\0\0\0\0\0", 8) + le32(1);
  for (int v : {2 | 4 | 8 | 16 | 64, 0, 9, 1, 1, 0, 0, 0}) expected += le32(v);
  // Entries are grouped by table but the texts are interleaved: the triggers A() and C() lie at
  // 191 and 197, the actions B() and D() at 194 and 200.
  for (int v : {188, 3, 191, 3, 197, 3, 194, 3, 200, 3}) expected += le32(v);
  expected += "S()A()B()C()D()";
  EXPECT_EQ(saved, expected);
  // Saving replaces the labels by the position of each state, so "start" and "other" are gone
  // afterwards.
  EXPECT_EQ(d.states[0].label, "0");
  EXPECT_EQ(d.states[1].label, "1");
}

TEST_F(DlgTest, StoresTextsInTheirSavedForm) {
  struct Case {
    std::string text, saved;
  };
  // A run of white space behind a closing parenthesis becomes one CR LF, whatever it consisted of.
  // Nothing is added where no white space stood, and quotes are not taken into account: the blank
  // inside "x) " is replaced as well.
  const std::vector<Case> cases = {
      {"True()\nFalse()", "True()\r\nFalse()"},
      {"A()  \r\n\r\nB()", "A()\r\nB()"},
      {"A()\tB()", "A()\r\nB()"},
      {"A() ", "A()\r\n"},
      {"A()", "A()"},
      {"f(\"x) \")", "f(\"x)\r\n\")"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trigger_save_form(c.text), c.saved) << c.text;
}

TEST_F(DlgTest, OrdersStateTriggersByWeight) {
  std::vector<DialogueState> states;
  for (auto [trigger, weight] : std::vector<std::pair<std::string, std::optional<int32_t>>>{
           {"A()", 2}, {"B()", 0}, {"C()", std::nullopt}, {"", std::nullopt}, {"D()", 1}}) {
    DialogueState s = make_state(TlkIndex{0}, "", {});
    s.trigger = trigger;
    s.weight = weight;
    states.push_back(s);
  }
  Dialogue d{"W", states, 0};
  std::string saved = save(d);
  std::vector<int32_t> indices;
  for (size_t i = 0; i < 5; ++i) indices.push_back(read_int(saved, 52 + 16 * i + 12));
  // Sorted by weight the triggers are B() 0, D() 1 and A() 2. C() has no weight and follows them
  // as 3, and the state without a trigger gets -1 and takes no slot.
  EXPECT_EQ(indices, (std::vector<int32_t>{2, 0, 3, -1, 1}));
  Dialogue back = load_dlg("w", saved);
  EXPECT_EQ(back.states[0].trigger, "A()");
  // The slot becomes the weight on loading, so a state that had none comes back with one.
  EXPECT_EQ(back.states[2].weight, 3);
}

TEST_F(DlgTest, FailsBeforeWritingAnything) {
  struct Case {
    Transition transition;
    std::string message;
  };
  Transition tra_reply = make_transition(Exit{});
  tra_reply.reply = TraRef{3};
  Transition literal_journal = make_transition(Exit{});
  literal_journal.journal = Journal{JournalKind::Plain, LiteralString{{"x", "", "x", ""}}};
  const std::vector<Case> cases = {
      {tra_reply, "translation @3 has no string-table index"},
      {literal_journal, "the text ~x~ has no string-table index"},
      {make_transition(ToLabel{"X", "a"}), "emit_dlg symbolic transition"},
      {make_transition(CopyTrans{"X", "a"}), "unresolved COPY_TRANS"},
  };
  for (const auto& c : cases) {
    Dialogue d{"X", {make_state(TlkIndex{1}, "a", {c.transition})}, 0};
    OutFile out = open("fail.dlg");
    EXPECT_THAT([&] { save_dlg(d, out); }, testing::ThrowsMessage<Failure>(c.message));
    // A failed save must leave the stream open and the file empty. An error found halfway through
    // writing would leave a truncated DLG behind, so the whole dialogue has to be converted before
    // the first byte goes out.
    EXPECT_TRUE(out.is_open());
    out.close();
    EXPECT_EQ(read("fail.dlg"), "");
  }
}

TEST_F(DlgTest, SavedBytesLoadAndSaveBackIdentically) {
  DlgLayout l;
  l.flags = 1;
  l.states = {{100, 0, 2, 1}, {101, 2, 1, 0}, {102, 3, 0, -1}};
  l.transitions = {{1 | 2 | 4 | 8 | 16 | 64, 5, 6, 0, 0, "", 0},
                   {0x7000 | 1, 7, 0, 0, 0, "OTHER", 2},
                   {2 | 4 | 16 | 256, 0, 8, 1, 1, "X", 2}};
  l.state_triggers = {"B()", "A()\r\nC()"};
  l.transition_triggers = {"T()", "U()"};
  l.actions = {"P()", "Q()"};
  // Saving puts the texts of the transitions side by side; build that order.
  std::string bytes = dlg_bytes(l);
  Dialogue d = load_dlg("x", bytes);
  std::string saved = save(d);
  Dialogue again = load_dlg("x", saved);
  EXPECT_EQ(again, d);
  // The saved bytes are not compared with the hand-built ones, whose texts may lie in another
  // order. The first save settles the order, and from then on loading and saving must reproduce
  // the file byte for byte.
  EXPECT_EQ(save(again), saved);
}

// ---- Model helpers -------------------------------------------------------------

TEST_F(DlgTest, BuildsStatesAndTransitions) {
  DialogueState link = make_link_state(TlkIndex{4}, "a", "OTHER", "b");
  EXPECT_EQ(link.trigger, "");
  EXPECT_EQ(link.weight, std::nullopt);
  EXPECT_EQ(link.label, "a");
  // A link state only passes control on: it has a text, no trigger or weight, and a single
  // transition to the label, without reply or action.
  EXPECT_EQ(link.transitions, std::vector<Transition>{make_transition(ToLabel{"OTHER", "b"})});
  Transition t = exit_with_reply(3);
  t.action = "A()";
  EXPECT_EQ(copy_transition(t), t);
  EXPECT_EQ(strref_of(TlkIndex{42}), 42);
}

// ---- D emission ----------------------------------------------------------------

// The dialogue FOO of the manual's worked example.
class EmitTest : public DlgTest {
 protected:
  void SetUp() override {
    DlgTest::SetUp();
    // A hundred empty entries come first, so that the four texts get the numbers 100 to 103 used
    // by the dialogue.
    male_ = TlkTable(100, TlkEntry{});
    male_.push_back(TlkEntry{0, "HELLO01", 0, 0, "Hello."});
    for (const char* text : {"Hi.", "Bye.", "Well?"}) male_.push_back(TlkEntry{0, "", 0, 0, text});
  }

  // Loading records transition 0 of state 0 as a source of state 1; the "from: 0.0" in the
  // expected outputs comes from there, and not from the dialogue that is passed to emit.
  Dialogue foo() {
    DlgLayout l;
    l.states = {{100, 0, 2, 0}, {103, 2, 1, -1}};
    l.transitions = {
        {1, 101, 0, 0, 0, "FOO", 1}, {1 | 4 | 8, 102, 0, 0, 0, "", 0}, {8, 0, 0, 0, 0, "", 0}};
    l.state_triggers = {"NumTimesTalkedTo(0)\r\n"};
    l.actions = {"Wait(1)"};
    return load_dlg("foo", dlg_bytes(l));
  }
};

TEST_F(EmitTest, PrintsTheWorkedExample) {
  Dialogue d = foo();
  Emitted out;
  std::string console = captured_stdout([&] { out = emit(d); });
  // The trigger's closing CR LF is printed as a plain line feed, which puts the closing tilde on a
  // line of its own. A target in the same dialogue is written as GOTO with the bare state number.
  EXPECT_EQ(out.d,
            "BEGIN ~FOO~\n"
            "\n"
            "IF ~NumTimesTalkedTo(0)\n"
            "~ THEN BEGIN 0 // from:\n"
            "  SAY #100 /* ~Hello.~ [HELLO01] */\n"
            "  IF ~~ THEN REPLY #101 /* ~Hi.~ */ GOTO 1\n"
            "  IF ~~ THEN REPLY #102 /* ~Bye.~ */ DO ~Wait(1)~ EXIT\n"
            "END\n"
            "\n"
            "IF ~~ THEN BEGIN 1 // from: 0.0\n"
            "  SAY #103 /* ~Well?~ */\n"
            "  IF ~~ THEN EXIT\n"
            "END\n");
  EXPECT_EQ(console, "[out.d] created from [FOO.DLG]\n");
}

TEST_F(EmitTest, MovesStringsIntoTheCoupledTraFile) {
  Emitted out = emit(foo(), true);
  EXPECT_THAT(out.d, HasSubstr("\n  SAY @1 /* ~Hello.~ [HELLO01] #100 */\n"));
  EXPECT_THAT(out.d, HasSubstr("\n  IF ~~ THEN REPLY @2 /* ~Hi.~ #101 */ GOTO 1\n"));
  // Numbers are given out in the order of printing: the text of state 0, its two replies, then the
  // text of state 1. The D file keeps the string-table number in its comment.
  EXPECT_EQ(out.tra,
            "// FOO translation file\n"
            "@1   = ~Hello.~ [HELLO01]\n"
            "@2   = ~Hi.~\n"
            "@3   = ~Bye.~\n"
            "@4   = ~Well?~\n");
}

TEST_F(EmitTest, WithoutCommentsNothingButCode) {
  Dialogue d = foo();
  d.flags = 1;
  d.states[1].trigger = "X()";
  // State 1 now has to be tried before state 0, so the weights no longer follow the order of the
  // states and must be written out. With comments off there is no banner and no note to explain
  // them.
  d.states[1].weight = 0;
  d.states[0].weight = 1;
  dlg::state().emit_comments = false;
  Emitted out = emit(d, true);
  EXPECT_EQ(out.d,
            "BEGIN ~FOO~ 1\n"
            "\n"
            "IF WEIGHT #1 ~NumTimesTalkedTo(0)\n"
            "~ THEN BEGIN 0\n"
            "  SAY @1\n"
            "  IF ~~ THEN REPLY @2 GOTO 1\n"
            "  IF ~~ THEN REPLY @3 DO ~Wait(1)~ EXIT\n"
            "END\n"
            "\n"
            "IF WEIGHT #0 ~X()~ THEN BEGIN 1\n"
            "  SAY @4\n"
            "  IF ~~ THEN EXIT\n"
            "END\n");
  EXPECT_EQ(out.tra.substr(0, 4), "@1  ");
}

TEST_F(EmitTest, NonTrivialWeightsGetTheBannerAndNotes) {
  Dialogue d{"W", {}, 0};
  // State 0 has weight 2, while the later states 2 and 3 have 0 and 1, so it alone gets the note.
  // State 1 has no trigger and gets no WEIGHT clause, even in a file that needs the others.
  for (auto [trigger, weight] : std::vector<std::pair<std::string, std::optional<int32_t>>>{
           {"A()", 2}, {"", std::nullopt}, {"B()", 0}, {"C()", 1}}) {
    DialogueState s = make_state(TlkIndex{101}, "", {make_transition(Exit{})});
    s.trigger = trigger;
    s.weight = weight;
    d.states.push_back(s);
  }
  // Keeps the "from" comments out of the headers, so that the lines compared below end right after
  // the state number.
  dlg::state().emit_from = false;
  std::string text = emit(d).d;
  EXPECT_THAT(text,
              testing::StartsWith(
                  "BEGIN ~W~\n" + std::string(50, '/') +
                  "\n// WARNING: this file contains non-trivial WEIGHTs\n" + std::string(50, '/') +
                  "\n\nIF WEIGHT #2 /* Triggers after states #: 2 3 even though they appear after "
                  "this state */\n~A()~ THEN BEGIN 0\n"));
  EXPECT_THAT(text, HasSubstr("\nIF ~~ THEN BEGIN 1\n"));
  EXPECT_THAT(text, HasSubstr("\nIF WEIGHT #0 ~B()~ THEN BEGIN 2\n"));
  EXPECT_THAT(text, HasSubstr("\nIF WEIGHT #1 ~C()~ THEN BEGIN 3\n"));
}

TEST_F(EmitTest, RisingWeightsNeedNoClause) {
  Dialogue d{"W", {}, 0};
  // Here the order of the states already says what the weights say, so neither clause nor banner
  // is printed.
  for (int32_t w : {0, 1, 2}) {
    DialogueState s = make_state(TlkIndex{101}, "", {make_transition(Exit{})});
    s.trigger = "A()";
    s.weight = w;
    d.states.push_back(s);
  }
  std::string text = emit(d).d;
  EXPECT_THAT(text, Not(HasSubstr("WEIGHT")));
}

TEST_F(EmitTest, StringFormsFollowTheSwitches) {
  female_ = male_;
  female_->set(101, TlkEntry{0, "", 0, 0, "Hi, lady."});
  struct Case {
    bool comments, text;
    Strref n;
    std::string form;
  };
  // The text switch decides which form is the code, and the comment switch whether the other form
  // is added. The table ends at 103, so 5000 and -1 have no text; they keep their number, and the
  // remark about them appears only in a comment.
  const std::vector<Case> cases = {
      {true, false, 101, "#101 /* ~Hi.~ ~Hi, lady.~ */"},
      {true, true, 101, "~Hi.~ ~Hi, lady.~ /* #101 */"},
      {false, true, 101, "~Hi.~ ~Hi, lady.~"},
      {false, false, 101, "#101"},
      {true, false, 102, "#102 /* ~Bye.~ */"},  // the same female text is not repeated
      {true, false, 5000, "#5000 /* <Invalid Strref 5000> */"},
      {true, false, -1, "#-1 /* <Invalid Strref -1> */"},
  };
  for (const auto& c : cases) {
    dlg::state().emit_comments = c.comments;
    dlg::state().emit_text = c.text;
    Dialogue d{"S", {make_state(TlkIndex{c.n}, "0", {})}, 0};
    std::string text = emit(d).d;
    EXPECT_THAT(text, HasSubstr("\n  SAY " + c.form + "\n")) << c.n;
  }
}

TEST_F(EmitTest, TraLinesCanGiveTheStringNumbers) {
  female_ = male_;
  female_->set(101, TlkEntry{0, "", 0, 0, "Hi, lady."});
  dlg::state().tra_strrefs = true;
  Dialogue d{"S", {make_state(TlkIndex{101}, "0", {exit_with_reply(102)})}, 0};
  // With tra_strrefs the definitions refer to the string table and the texts move into comments.
  EXPECT_EQ(emit(d, true).tra,
            "// S translation file\n"
            "@1   = #101 /* ~Hi.~ ~Hi, lady.~ */\n"
            "@2   = #102 /* ~Bye.~ */\n");
}

TEST_F(EmitTest, OneNumberingServesTheWholeRun) {
  Dialogue a{"A", {make_state(TlkIndex{101}, "0", {exit_with_reply(102)})}, 0};
  Dialogue b{"B", {make_state(TlkIndex{103}, "0", {exit_with_reply(101)})}, 0};
  male_.set(103, TlkEntry{0, "", 0, 0, "Hi."});  // another entry with the same text shares its number
  Emitted first = emit(a, true);
  Emitted second = emit(b, true);
  EXPECT_EQ(first.tra, "// A translation file\n@1   = ~Hi.~\n@2   = ~Bye.~\n");
  // Both texts of the second dialogue were numbered by the first, so its TRA file is left with the
  // heading. It can only be used together with the definitions written earlier in the run.
  EXPECT_EQ(second.tra, "// B translation file\n");
  EXPECT_THAT(second.d, HasSubstr("SAY @1 /* ~Hi.~ #103 */"));
  EXPECT_THAT(second.d, HasSubstr("REPLY @1 /* ~Hi.~ #101 */ EXIT"));
}

TEST_F(EmitTest, PrintsEveryPartOfATransition) {
  Transition t = make_transition(ToState{"BAR", 3});
  t.trigger = "Global(\"BIO\",\"GLOBAL\",1)\r\nTrue()";
  t.reply = TlkIndex{101};
  t.action = "SetGlobal(\"%var%\",\"%area%\",1)";
  t.journal = Journal{JournalKind::Solved, TlkIndex{102}};
  t.flags = 512;
  Transition u = make_transition(ToState{"S", 0});
  u.journal = Journal{JournalKind::Unsolved, TlkIndex{103}};
  Transition v = make_transition(Exit{});
  v.journal = Journal{JournalKind::Plain, TlkIndex{103}};
  Dialogue d{"S", {make_state(TlkIndex{100}, "0", {t, u, v})}, 0};
  // Only var gets a value, so %area% has no replacement and must be printed as it stands.
  set_var("var", "done");
  dlg::state().emit_comments = false;
  std::string text = emit(d).d;
  EXPECT_EQ(text,
            "BEGIN ~S~\n\nIF ~~ THEN BEGIN 0\n  SAY #100\n"
            // Predefined names such as BIO stay as written; only variables are replaced.
            "  IF ~Global(\"BIO\",\"GLOBAL\",1)\nTrue()~ THEN REPLY #101 "
            "DO ~SetGlobal(\"done\",\"%area%\",1)~ SOLVED_JOURNAL #102 FLAGS 512 EXTERN ~BAR~ 3\n"
            "  IF ~~ THEN UNSOLVED_JOURNAL #103 GOTO 0\n"
            "  IF ~~ THEN JOURNAL #103 EXIT\n"
            "END\n");
}

TEST_F(EmitTest, ActionsAreReprintedForTraOutput) {
  Transition t = make_transition(Exit{});
  t.action = "DisplayString(Myself,102)\r\n";
  Dialogue d{"S", {make_state(TlkIndex{101}, "0", {t})}, 0};
  std::vector<std::string> seen;
  auto reprint = [&](const std::string& action, const StrrefFormatter& number) {
    seen.push_back(action);
    EXPECT_FALSE(dlg::state().emit_comments);
    return "DisplayString(Myself," + number(102) + ")";
  };
  Emitted out = emit(d, true, reprint);
  EXPECT_EQ(seen, std::vector<std::string>{"DisplayString(Myself,102)\r\n"});
  // The switch must be back to its old value afterwards, or the rest of the run would lose its
  // comments.
  EXPECT_TRUE(dlg::state().emit_comments);
  EXPECT_THAT(out.d, HasSubstr("  IF ~~ THEN DO ~DisplayString(Myself,@2)~ EXIT\n"));
  // The number asked for inside the action comes from the same counter as the others: the state's
  // text took @1, so string 102 becomes @2 and is defined in the TRA file.
  EXPECT_EQ(out.tra, "// S translation file\n@1   = ~Hi.~\n@2   = ~Bye.~\n");
}

TEST_F(EmitTest, FromCommentsNameOtherDialogues) {
  DlgLayout other;
  other.states = {{1, 0, 1, -1}};
  other.transitions = {{0, 0, 0, 0, 0, "FOO", 1}};
  load_dlg("bar", dlg_bytes(other));
  std::string text = emit(foo()).d;
  // Sources in the printed dialogue itself carry no name. FOO comes first because it was loaded
  // after BAR.
  EXPECT_THAT(text, HasSubstr("BEGIN 1 // from: 0.0 BAR:0.0\n"));
}

TEST_F(EmitTest, FromCommentsListEachStatesSourcesMostRecentFirst) {
  // Sources into FOO recorded by three loads, with targets outside FOO's two states
  // in between: each state gets its own sources, the last load's first.
  DlgLayout bar;
  bar.states = {{1, 0, 4, -1}};
  // Transitions 1 and 2 aim at states -1 and 2, just outside FOO's range of 0 to 1, and must not
  // end up with a neighbour. The last one names FOO in lower case and still counts, as BAR:0.3.
  bar.transitions = {{0, 0, 0, 0, 0, "FOO", 0},
                     {0, 0, 0, 0, 0, "FOO", -1},
                     {0, 0, 0, 0, 0, "FOO", 2},
                     {0, 0, 0, 0, 0, "foo", 1}};
  DlgLayout baz;
  baz.states = {{1, 0, 1, -1}, {1, 1, 1, -1}};
  baz.transitions = {{0, 0, 0, 0, 0, "FOO", 1}, {0, 0, 0, 0, 0, "FOO", 0}};
  load_dlg("bar", dlg_bytes(bar));
  load_dlg("baz", dlg_bytes(baz));
  std::string text = emit(foo()).d;
  EXPECT_THAT(text, HasSubstr("BEGIN 0 // from: BAZ:1.0 BAR:0.0\n"));
  EXPECT_THAT(text, HasSubstr("BEGIN 1 // from: 0.0 BAZ:0.0 BAR:0.3\n"));
}

TEST_F(EmitTest, ReportsTheStateAndTransitionThatFail) {
  Dialogue d = foo();
  // State 1 already has its exit as transition 0, so the one that fails is number 1.
  d.states[1].transitions.push_back(make_transition(ToLabel{"FOO", "x"}));
  std::string console;
  console = captured_stdout([&] {
    EXPECT_THAT([&] { emit(d); }, testing::ThrowsMessage<Failure>("emit_d : symbolic next"));
  });
  // The error is reported on its way out, first for the transition and then for the state around
  // it, and reaches the caller with its message unchanged.
  EXPECT_EQ(console,
            "ERROR: problem emitting trans 1: emit_d : symbolic next\n"
            "ERROR: problem emitting state 1: emit_d : symbolic next\n");
  // What was printed before the failure is in the file.
  EXPECT_THAT(read("out.d"), HasSubstr("IF ~~ THEN BEGIN 1 // from: 0.0\n  SAY #103"));

  struct Case {
    StringRef say;
    TransitionTarget target;
    std::string message;
  };
  const std::vector<Case> cases = {
      {TraRef{1}, Exit{}, "translation @1 has no string-table index"},
      {LiteralString{{"a", "", "a", ""}}, Exit{}, "the text ~a~ has no string-table index"},
      {TlkIndex{1}, CopyTrans{"FOO", "1"}, "emit_d : unresolved COPY_TRANS"},
  };
  for (const auto& c : cases) {
    Dialogue e{"E", {make_state(c.say, "0", {make_transition(c.target)})}, 0};
    // The captured text is dropped on purpose: it keeps the error lines out of the test log, and
    // only the exception counts here.
    captured_stdout(
        [&] { EXPECT_THAT([&] { emit(e); }, testing::ThrowsMessage<Failure>(c.message)); });
  }
}

TEST_F(EmitTest, ReplaceDiffHoldsTheChangedStates) {
  Dialogue from = foo();
  Dialogue to = from;
  // Only state 1 differs, so state 0 must not appear between REPLACE and END.
  to.states[1].say = TlkIndex{102};
  std::string text;
  emit_replace_diff([&](std::string_view s) { text += s; }, from, to, EmitTables{male_, female_},
                    unchanged);
  EXPECT_EQ(text,
            "REPLACE ~FOO~\n\n"
            "\nIF ~~ THEN BEGIN 1 // from: 0.0\n"
            "  SAY #102 /* ~Bye.~ */\n"
            "  IF ~~ THEN EXIT\n"
            "END\n"
            "\nEND\n");
  // States are compared by position, so two dialogues of different length cannot be matched and
  // are refused.
  to.states.pop_back();
  EXPECT_THAT(
      [&] {
        emit_replace_diff([](std::string_view) {}, from, to, EmitTables{male_, female_}, unchanged);
      },
      testing::ThrowsMessage<Failure>("different number of states"));
}

// ---- Real files ------------------------------------------------------------------

// Every DLG file that real mods ship loads, saves stably and prints as D.
TEST_F(DlgTest, RealDialoguesLoadSaveAndPrint) {
  std::filesystem::path root = std::filesystem::path(ORVEX_CORPUS) / "bin";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  int files = 0;
  int states = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // The extension is compared in upper case, so files named .dlg are taken as well.
    if (!entry.is_regular_file() || upcase(entry.path().extension().string()) != ".DLG") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string name = entry.path().stem().string();
    std::string console;
    Dialogue d;
    console = captured_stdout([&] { d = load_dlg(name, bytes); });
    EXPECT_THAT(console, Not(HasSubstr("ERROR"))) << entry.path();
    EXPECT_THAT(console, Not(HasSubstr("WARNING"))) << entry.path();
    EXPECT_FALSE(d.states.empty()) << entry.path();
    // The copy is the one handed to marshal_dlg, since saving renames states; d stays as it was
    // loaded and is printed further down.
    Dialogue copy = d;
    std::string saved = marshal_dlg(copy);
    Dialogue again;
    captured_stdout([&] { again = load_dlg(name, saved); });
    // The second round is compared with the first and not with the file of the mod, which may
    // order its texts differently.
    EXPECT_EQ(marshal_dlg(again), saved) << entry.path();
    // The string table is empty in this fixture, so no text is found for the numbers. The check is
    // only that printing gets through to the END of the last state.
    captured_stdout([&] { emit(d); });
    EXPECT_THAT(read("out.d"), testing::EndsWith("END\n")) << entry.path();
    ++files;
    states += static_cast<int>(d.states.size());
  }
  std::printf("%d real DLG files, %d states\n", files, states);
}

}  // namespace
}  // namespace orvex
