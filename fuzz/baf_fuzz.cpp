// BAF text through the three entry points of the script compiler, against a small
// game whose IDS files are written once into a temporary folder. Literal texts
// resolve to index 1, translation references stay unresolved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bafparser.h"
#include "bcs.h"
#include "fuzz_input.h"
#include "lexing.h"
#include "load.h"
#include "util.h"
#include "util_files.h"

namespace {

// HaveSpell takes its names from the Spell table, which ids_folder() writes as SPELL.IDS;
// AttackedBy refers to AStyles, for which no file is written, so both cases come up while parsing.
constexpr std::string_view trigger_ids =
    "TRIGGER\n0x401C True()\n0x401B See(O:Object*)\n0x4023 HasItem(S:Item*,O:Object*)\n"
    "0x400F Global(S:Name*,S:Area*,I:Value*)\n0x4089 OR(I:OrCount*)\n"
    "0x4074 HaveSpell(I:Spell*Spell)\n0x0002 AttackedBy(O:Object*,I:Style*AStyles)\n";
// The signatures vary in shape on purpose of coverage: no arguments, a point, a string reference,
// four strings in IncrementGlobalOnce, and the parameter type A in Bad.
constexpr std::string_view action_ids =
    "ACTION\n0 NoAction()\n3 Attack(O:Target*)\n30 SetGlobal(S:Name*,S:Area*,I:Value*)\n"
    "31 Spell(O:Target*,I:Spell*Spell)\n7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n"
    "63 Wait(I:Time*)\n202 IncrementGlobalOnce(S:Name*,S:Area*,S:Global*,S:Area*,I:Value*)\n"
    "5 DisplayString(O:Object*,I:StrRef*)\n8 Bad(A:Act*)\n";
constexpr std::string_view object_ids =
    "OBJECT\n1 Myself\n2 LeaderOf\n14 LastAttackerOf\n17 NearestEnemyOf\n21 Player1\n";
constexpr std::string_view ea_ids = "EA\n0 ANYONE\n2 PC\n255 ENEMY\n";
constexpr std::string_view race_ids = "RACE\n1 HUMAN\n2 ELF\n";
constexpr std::string_view spell_ids = "SPELL\n2112 WIZARD_MAGIC_MISSILE\n";

// Both statics are initialised on the first call only, folder before written, since the files need
// the directory to exist. The folder stays until normal process exit, when its destructor removes
// it with the files.
const std::string& ids_folder() {
  static const orvex::fuzz::TempFolder folder("orvex-baf-fuzz");
  static const std::string written = [] {
    std::string dir = folder.path().string();
    orvex::write_file(dir + "/TRIGGER.IDS", trigger_ids);
    orvex::write_file(dir + "/ACTION.IDS", action_ids);
    orvex::write_file(dir + "/OBJECT.IDS", object_ids);
    orvex::write_file(dir + "/EA.IDS", ea_ids);
    orvex::write_file(dir + "/RACE.IDS", race_ids);
    orvex::write_file(dir + "/SPELL.IDS", spell_ids);
    return dir;
  }();
  return written;
}

// The game and the resolver hook are global and outlive one input, so the guard lets later inputs
// reuse them.
void setup() {
  if (orvex::game_loaded()) return;
  orvex::Game g;
  g.game_dir = ids_folder();
  g.search_dirs = {ids_folder()};
  orvex::set_the_game(std::move(g));
  orvex::baf::string_hooks().resolver = [](const orvex::StringRef& r) -> orvex::StringRef {
    if (std::holds_alternative<orvex::LiteralString>(r)) return orvex::TlkIndex{1};
    return r;
  };
}

// Only Failure counts as an accepted outcome; any other exception leaves the target and stops the
// fuzzer. Catching here also lets the next entry point run after one rejects the text.
template <class F>
void attempt(std::string_view text, F&& parse) {
  orvex::ContextScope context("FUZZ.BAF");
  try {
    parse(text);
  } catch (const orvex::Failure&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  attempt(text, [](std::string_view t) {
    // Saving happens only for text that parsed, and a Failure from either step ends this attempt.
    const orvex::Script script = orvex::parse_baf_script(orvex::the_game(), t);
    std::string bcs;
    orvex::save_bcs(orvex::the_game(), orvex::ToBuffer{&bcs}, script);
  });
  // The same bytes are tried as bare triggers, then as bare actions, whatever the full script
  // parse gave.
  attempt(text, [](std::string_view t) { orvex::parse_baf_triggers(orvex::the_game(), t); });
  attempt(text, [](std::string_view t) { orvex::parse_baf_actions(orvex::the_game(), t); });
  return 0;
}
