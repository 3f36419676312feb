// The installer's own functions (HANDLE_CHARSETS, HANDLE_AUDIO, HANDLE_TILESETS) and
// the command lines mods run for the same steps, on small fixtures and on the real
// files of ../shared/mods-later (skipped when the folder is absent).
#include "tp_builtin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arch.h"
#include "charset.h"
#include "dc.h"
#include "support.h"
#include "support_audio.h"
#include "support_corpus.h"
#include "support_game.h"
#include "support_state.h"
#include "tp.h"
#include "tp_lang.h"
#include "tp_log.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// The folder sits beside the test corpus, so its place follows from corpus_dir.
fs::path mods_later_dir() { return test::corpus_dir().parent_path() / "mods-later"; }

// Returns the raw bytes of a sample sound; the corpus folder is fixed when the tests are built.
std::string seed(const std::string& name) {
  return test::read_bytes(std::string(ORVEX_FUZZ_CORPUS) + "/audio/" + name);
}

// Runs the actions of a TP2 text's first component in a temporary game folder without
// a game index, the mod in `mod/` (or the folder the TP2 path names), with a chosen
// language; the TRA files the run loads are noted.
class TpBuiltinTest : public testing::Test {
 protected:
  // The working folder becomes the temporary one, so the relative paths in the TP2 texts and
  // commands resolve inside it. FAIL returns at once, leaving the rest of the set-up undone.
  void SetUp() override {
    test::reset_run_state();
    lang::reset();
    // With a null buffer getcwd allocates the string itself, so TearDown has to free it.
    old_dir_ = ::getcwd(nullptr, 0);
    if (::chdir(dir_.path().c_str()) != 0) FAIL() << "chdir";
    // Comes after the change of folder, so that listings cached for the same relative paths in an
    // earlier test's folder are not used here.
    arch::reset_listing_cache();
    dir_.make_dir("override");
    dir_.make_dir("mod");
    game_ = std::make_unique<Game>(load_null_game({}));
    // Only the path is noted and nothing is loaded, so tests can check which files a run asked to
    // reload.
    callbacks_.load_tra = [this](const std::string& path) { loaded_.push_back(path); };
    // The list is shared by the whole process, so commands queued by an earlier test must not show
    // up in this one.
    exit_commands().clear();
  }
  // Leaves the temporary folder before dir_ is destroyed, which happens after TearDown, so the
  // process is not standing in a folder being removed.
  void TearDown() override {
    mute_console(false);
    lang::reset();
    if (::chdir(old_dir_) != 0) ADD_FAILURE() << "chdir back";
    std::free(old_dir_);
    test::reset_run_state();
  }

  // A game language is what makes the run count as an Enhanced Edition here. Call it before run;
  // without it the same HANDLE_CHARSETS call leaves the bytes as they are.
  void make_enhanced() { game_->language = "en_US"; }

  // The component's actions; returns what was printed.
  std::string run(const std::string& actions, const std::string& language = "polish",
                  const std::string& tp2 = "mod/setup-mod.tp2") {
    ContextScope context(tp2);
    // The given actions are put after BEGIN, so they belong to component 0, the one whose actions
    // are run below. Parsing happens before the capture starts, so a parse error leaves no capture
    // open.
    tp_ = dparser::parse_tp2_text("BACKUP ~mod/backup~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET later = 1\n" +
                                      actions,
                                  dc::text_hooks());
    testing::internal::CaptureStdout();
    try {
      TpRun run{*game_, callbacks_, tp2, tp_, TpLanguage{language, language, {}}, 0, true};
      start_later_run(run);
      // The actions run in order and the first one that throws ends the run, so converted_ is only
      // set when all of them succeed.
      for (const TpAction& a : tp_.components.at(0).actions) run_action(run, a);
      converted_ = run.converted_tra_files;
    } catch (...) {
      // The capture has to be closed before the exception goes on, or the next run in the same
      // test could not start one. The text printed so far is dropped.
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  // Returns the message of the exception that stopped the run. If nothing was thrown it returns a
  // plain text, so a comparison with the expected message fails readably.
  std::string failure(const std::string& actions) {
    try {
      run(actions);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  test::TempDir dir_;
  // Allocated by getcwd in SetUp and freed in TearDown.
  char* old_dir_ = nullptr;
  std::unique_ptr<Game> game_;
  EngineCallbacks callbacks_;
  TpFile tp_;
  // Paths passed to load_tra, in order; they add up over all runs of one test.
  std::vector<std::string> loaded_;
  // The converted files recorded by the last run that succeeded.
  std::set<std::string> converted_;
};

// ---- HANDLE_CHARSETS ----------------------------------------------------------------------------

// Polish (CP1250) translations: a setup file left as it is, a game file, one already
// in UTF-8; English has a file Polish lacks.
void write_polish_mod(const test::TempDir& dir) {
  // In CP1250 the bytes 9C and E6 are two Polish letters. This is the file that polish_call lists
  // as not to be converted.
  dir.write("mod/lang/polish/setup.tra", "@1 = ~Cze\x9C\xE6~\n");
  // Holds the same word as utf.TRA, here in CP1250: BF, F3, B3 and E6 are the four letters that
  // take two bytes each in UTF-8.
  dir.write("mod/lang/polish/game.tra", "@2 = ~Za\xBF\xF3\xB3\xE6~\n");
  // The upper-case extension also checks that TRA files are found whatever their case.
  dir.write("mod/lang/polish/utf.TRA", "@3 = ~Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87~\n");
  dir.write("mod/lang/polish/notes.txt", "not a translation");
  // Polish has a file of this name, so this English one must not be used.
  dir.write("mod/lang/english/game.tra", "@2 = ~Hello~\n");
  // E9 is an accented e in the Western code page but not valid UTF-8 here, so the result shows
  // which code page was applied.
  dir.write("mod/lang/english/extra.tra", "@4 = ~Caf\xE9~\n");
}

// The arrays are passed by name and list files without their extension: setup is left out of the
// conversion, game is loaded again afterwards. The same call serves the Enhanced Edition test and
// the original game test.
const char* const polish_call =
    "ACTION_DEFINE_ARRAY no BEGIN setup END\n"
    "ACTION_DEFINE_ARRAY re BEGIN game END\n"
    "LAF HANDLE_CHARSETS INT_VAR infer_charsets = 1 STR_VAR tra_path = ~mod/lang~\n"
    "  default_language = ~english~ noconvert_array = no reload_array = re END\n";

TEST_F(TpBuiltinTest, CharsetsConvertTheLanguagesTraFilesToUtf8OnAnEnhancedEdition) {
  make_enhanced();
  write_polish_mod(dir_);
  std::string printed = run(polish_call);
  const std::string out = "orvex_external/lang/mod/polish/";
  // Each CP1250 letter becomes two bytes, for example BF becomes C5 BC.
  EXPECT_EQ(dir_.read(out + "game.tra"), "@2 = ~Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87~\n");
  // Already UTF-8, so it has to come through byte for byte; reading it as CP1250 would encode its
  // letters a second time.
  EXPECT_EQ(dir_.read(out + "utf.TRA"), dir_.read("mod/lang/polish/utf.TRA"));
  // The file Polish lacks comes from English, in English's code page.
  EXPECT_EQ(dir_.read(out + "extra.tra"), "@4 = ~Caf\xC3\xA9~\n");
  // Files left out of the conversion are not copied to the output folder either.
  EXPECT_FALSE(dir_.exists(out + "setup.tra"));
  EXPECT_FALSE(dir_.exists(out + "notes.txt"));
  // Only the file named in reload_array is loaded again, and from its converted copy.
  EXPECT_EQ(loaded_, std::vector<std::string>{out + "game.tra"});
  // The paths are recorded in upper case, and the file taken from English is listed under the
  // Polish folder like the others.
  EXPECT_EQ(converted_, (std::set<std::string>{"ORVEX_EXTERNAL/LANG/MOD/POLISH/EXTRA.TRA",
                                               "ORVEX_EXTERNAL/LANG/MOD/POLISH/GAME.TRA",
                                               "ORVEX_EXTERNAL/LANG/MOD/POLISH/UTF.TRA"}));
}

TEST_F(TpBuiltinTest, CharsetsOnAnOriginalGameCopyOrConvertFromUtf8) {
  // make_enhanced is not called, so this is an original game, and the call copies the files
  // without changing their bytes.
  write_polish_mod(dir_);
  run(polish_call);
  const std::string out = "orvex_external/lang/mod/polish/";
  EXPECT_EQ(dir_.read(out + "game.tra"), dir_.read("mod/lang/polish/game.tra"));
  EXPECT_EQ(dir_.read(out + "utf.TRA"), dir_.read("mod/lang/polish/utf.TRA"));

  // A mod whose files are UTF-8 has them in the code page of the original games.
  run("LAF HANDLE_CHARSETS INT_VAR from_utf8 = 1 STR_VAR tra_path = ~mod/lang~ out_path = ~w~ END");
  // The reverse conversion: C5 BC goes back to the single byte BF.
  EXPECT_EQ(dir_.read("w/polish/utf.TRA"), "@3 = ~Za\xBF\xF3\xB3\xE6~\n");
  // Its bytes are not valid UTF-8, as BF cannot start a character, so the file is kept as it is
  // even with from_utf8 set.
  EXPECT_EQ(dir_.read("w/polish/game.tra"), dir_.read("mod/lang/polish/game.tra"));
}

TEST_F(TpBuiltinTest, CharsetsTakeTheModsTableConvertArrayAndOutPath) {
  make_enhanced();
  write_polish_mod(dir_);
  // The mod's own table says CP1252, where the built-in table has CP1250 for Polish.
  run("ACTION_DEFINE_ASSOCIATIVE_ARRAY pages BEGIN ~polish~ => ~CP1252~ END\n"
      "ACTION_DEFINE_ARRAY only BEGIN game.tra END\n"
      "LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ out_path = ~w/x~\n"
      "  charset_table = pages convert_array = only END");
  // The result depends on the code page: BF is C2 BF when read as CP1252, where CP1250 would give
  // C5 BC.
  EXPECT_EQ(dir_.read("w/x/polish/game.tra"), "@2 = ~Za\xC2\xBF\xC3\xB3\xC2\xB3\xC3\xA6~\n");
  // convert_array limits the work to the files it lists, so utf.TRA and the English extra.tra are
  // absent. Here the entry is written with its extension, which is accepted too.
  EXPECT_EQ(dir_.list("w/x/polish"), std::vector<std::string>{"game.tra"});
}

TEST_F(TpBuiltinTest, CharsetsFailNamingAFileThatIsNoTextOfItsCodePage) {
  make_enhanced();
  // CP1250 has no character 98, and the byte alone is not UTF-8 either, so neither reading works.
  // Five characters and the opening tilde's place put it at offset 6, counted from zero.
  dir_.write("mod/lang/polish/bad.tra", "@1 = ~\x98~");
  EXPECT_EQ(failure("LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ END"),
            "HANDLE_CHARSETS: cannot convert [mod/lang/polish/bad.tra]: byte 0x98 at offset 6 "
            "is no character of CP1250");
}

TEST_F(TpBuiltinTest, AModsOwnDefinitionWinsOverTheBuiltIn) {
  make_enhanced();
  write_polish_mod(dir_);
  std::string printed = run(
      "DEFINE_ACTION_FUNCTION HANDLE_CHARSETS STR_VAR tra_path = ~~ BEGIN PRINT ~own %tra_path%~ END\n"
      "LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ END");
  // The printed path shows that the call's argument reached the mod's function; the missing output
  // folder shows that the built-in did not run as well.
  EXPECT_THAT(printed, HasSubstr("own mod/lang"));
  EXPECT_FALSE(dir_.exists("orvex_external"));
}

TEST_F(TpBuiltinTest, BuiltInsAreActionFunctionsAndTheirDefaultsDoNotLeak) {
  // Gives COPY a file to patch, so that the failure comes from the LPF and not from a missing
  // source.
  dir_.write("mod/x.itm", "ITM");
  EXPECT_EQ(failure("COPY ~mod/x.itm~ ~override~ LPF HANDLE_AUDIO END"),
            "[HANDLE_AUDIO] is an action function, not a patch function");
  // A caller's variable of a parameter's name is not an argument.
  dir_.write("mod/audio/tone.ogg", seed("tone.ogg"));
  // The folder exists, so a leaked output_path would have somewhere to put the WAV file, and the
  // last check would notice it.
  dir_.make_dir("elsewhere");
  run("OUTER_SPRINT output_path ~elsewhere~ LAF HANDLE_AUDIO END");
  EXPECT_TRUE(dir_.exists("override/tone.wav"));
  EXPECT_FALSE(dir_.exists("elsewhere/tone.wav"));
}

// ---- HANDLE_AUDIO -------------------------------------------------------------------------------

TEST_F(TpBuiltinTest, AudioDecodesTheFoldersOggFilesIntoWavFiles) {
  dir_.write("mod/sounds/tone.ogg", seed("tone.ogg"));
  // The extension is matched in any case, and the output keeps the name's own case: MONO.OGG
  // becomes MONO.wav.
  dir_.write("mod/sounds/MONO.OGG", seed("mono.ogg"));
  dir_.write("mod/sounds/readme.txt", "not a sound");
  // Lies in a subfolder, which the first call must not enter: it reports 2 sounds, and this one is
  // left to the second call.
  dir_.write("mod/sounds/deeper/chained.ogg", seed("chained.ogg"));
  std::string printed =
      run("LAF HANDLE_AUDIO STR_VAR audio_path = ~mod/sounds~ oggdec_path = ~mod/sounds~ END\n"
          "LAF HANDLE_AUDIO STR_VAR audio_path = ~mod/sounds/deeper~ output_path = ~sounds/x~ END");
  EXPECT_THAT(printed, HasSubstr("Decoding 2 sounds of [mod/sounds] into [override] ...\n"));
  for (const auto& [ogg, wav] : std::vector<std::pair<std::string, std::string>>{
           {"tone.ogg", "override/tone.wav"},
           {"mono.ogg", "override/MONO.wav"},
           {"chained.ogg", "sounds/x/chained.wav"}}) {
    SCOPED_TRACE(wav);
    // The reference is the test support's own reading of the source sound. Length, channels and
    // rate are compared, not the samples.
    const test::Sound expected = test::ogg_sound(seed(ogg));
    const test::Sound got = test::wav_sound(dir_.read(wav));
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.channels, expected.channels);
    EXPECT_EQ(got.rate, expected.rate);
  }
  // The exact listing shows that nothing from the subfolder and no text file ended up in override.
  EXPECT_EQ(dir_.list("override"), (std::vector<std::string>{"MONO.wav", "tone.wav"}));
}

TEST_F(TpBuiltinTest, AudioWithoutSoundsDoesNothingAndADamagedSoundFails) {
  // The default folder mod/audio has not been made yet, and a missing folder counts as one without
  // sounds instead of an error.
  EXPECT_THAT(run("LAF HANDLE_AUDIO END"), HasSubstr("Decoding 0 sounds of [mod/audio]"));
  // The first 200 bytes only, so the file begins like an Ogg sound but breaks off.
  dir_.write("mod/audio/cut.ogg", seed("tone.ogg").substr(0, 200));
  EXPECT_THAT(failure("LAF HANDLE_AUDIO END"), HasSubstr("[mod/audio/cut.ogg]"));
  // The failed decoding must leave no partial WAV file behind.
  EXPECT_TRUE(dir_.list("override").empty());
}

// ---- HANDLE_TILESETS ----------------------------------------------------------------------------

TEST_F(TpBuiltinTest, TilesetsFailWhenThereIsATizFileToUnpack) {
  // Without TIZ files the call prints a note and succeeds, so mods that merely include the step
  // can still install.
  EXPECT_THAT(run("LAF HANDLE_TILESETS END"), HasSubstr("no TIZ tilesets in [mod/tiz]"));
  // One TIZ file is enough to make the call fail, and naming a folder for the unpacking tool does
  // not change that.
  dir_.write("mod/tiz/ar1010.tiz", "TIZ0");
  EXPECT_EQ(failure("LAF HANDLE_TILESETS STR_VAR tisunpack_path = ~mod/tools~ END"),
            "HANDLE_TILESETS [mod/tiz/ar1010.tiz]: Orvex cannot unpack TIZ tilesets into TIS "
            "files (no documentation of the compressed TIZ format is at hand)");
}

// ---- Command lines ------------------------------------------------------------------------------

TEST_F(TpBuiltinTest, RecognisedCommandLinesAreDoneHereAndOthersRunThroughTheShell) {
  struct Case {
    const char* command;
    const char* made;    // a WAV file the step decodes ("" for none)
    int channels;        // its channels (the stereo tone from t1, the mono sound from t2)
    const char* queued;  // the exit command left for the shell ("" for none)
  } cases[] = {
      {"oggdec override/t1.ogg", "override/t1.wav", 2, ""},
      {"oggdec -Q override/t1.ogg -o override/other.wav", "override/other.wav", 2, ""},
      {"mod\\tools\\oggdec.exe override\\t1.ogg -w override\\win.wav", "override/win.wav", 2, ""},
      {"oggdec override/t*.ogg", "override/t2.wav", 1, ""},
      {"sh mod/install.sh", "", 0, "sh mod/install.sh"},
      {"wine --help", "", 0, "wine --help"},
  };
  // Each case names a WAV file that no earlier case makes. The folder is kept between cases, so a
  // repeated name could be satisfied by a leftover file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The queue outlives a run, so it is emptied to compare only what this command adds.
    exit_commands().clear();
    dir_.write("override/t1.ogg", seed("tone.ogg"));
    dir_.write("override/t2.ogg", seed("mono.ogg"));
    run(std::string("AT_EXIT ~") + c.command + "~");
    // An empty name marks a command that is passed on and decodes nothing. The channel count tells
    // which sound was decoded: 2 for t1, 1 for t2.
    if (*c.made) {
      EXPECT_EQ(test::wav_sound(dir_.read(c.made)).channels, c.channels);
    }
    // A command done here must not be queued as well, or the shell would run it a second time at
    // exit.
    EXPECT_EQ(exit_commands(), *c.queued ? std::vector<std::string>{c.queued}
                                         : std::vector<std::string>{});
  }
}

TEST_F(TpBuiltinTest, ABatFileOfRecognisedStepsIsDoneLineByLine) {
  dir_.write("override/r#a.ogg", seed("tone.ogg"));
  dir_.write("override/r#b.ogg", seed("mono.ogg"));
  // The cd line has to hold for the lines after it, since both r#*.ogg patterns are relative to
  // override. The echo and REM lines are skipped.
  dir_.write("rpg_install.bat",
             "@echo off\r\nREM decode the sounds\r\ncd override\r\noggdec r#*.ogg\r\n"
             "del r#*.ogg\r\n");
  run("AT_INTERACTIVE_EXIT ~rpg_install.bat~");
  // Only WAV files remain, which shows that the decoding came before the deletion and that the
  // deletion took just the OGG files.
  EXPECT_EQ(dir_.list("override"), (std::vector<std::string>{"r#a.wav", "r#b.wav"}));
  EXPECT_TRUE(exit_commands().empty());
}

// A .bat file is read whole first: a line that is no step stops it before the steps of
// the lines above it are done.
TEST_F(TpBuiltinTest, ABatFileWithALineThatIsNoStepDoesNothing) {
  dir_.write("override/r#a.ogg", seed("tone.ogg"));
  dir_.write("install.bat", "cd override\r\noggdec r#a.ogg\r\ndel r#a.ogg\r\nmove x y\r\n");
  EXPECT_EQ(failure("AT_NOW ~install.bat~"),
            "[install.bat]: its line [move x y] is not one of the steps Orvex does itself");
  // The OGG file is still there and has no WAV file beside it, so neither the oggdec line nor the
  // del line took effect.
  EXPECT_EQ(dir_.list("override"), std::vector<std::string>{"r#a.ogg"});
}

// bg2-tweaks-and-tricks' Linux line, with the status variable it tests afterwards.
TEST_F(TpBuiltinTest, AtNowOfOggdecDecodesWithStatusZero) {
  // Ogg data under another extension: a file named outright is decoded for what it contains.
  dir_.write("override/g_temp.wavc", seed("mono.ogg"));
  // rc starts at 1, so the run only gets past ACTION_IF if AT_NOW itself stores 0 in it; otherwise
  // FAIL throws and ends the test. The variables inside the command must be expanded before it is
  // recognised.
  run("OUTER_SPRINT tempfile ~override/g_temp.wavc~ OUTER_SPRINT filename ~x.wav~\n"
      "OUTER_SET rc = 1\n"
      "AT_NOW rc ~oggdec %tempfile% -o override/%filename%~\n"
      "ACTION_IF rc != 0 BEGIN FAIL ~Failed to decompress %filename%~ END");
  EXPECT_EQ(test::wav_sound(dir_.read("override/x.wav")).channels, 1);
}

TEST_F(TpBuiltinTest, OtherWindowsProgramsStopTheComponentNamingTheCommand) {
  // Ends its lines with LF alone, and its second line is a command that is not among the known
  // steps, so the whole file is refused.
  dir_.write("mod/setup.bat", "@echo off\nxcopy mod\\x override\n");
  struct Case {
    const char* command;
    const char* message;
  } cases[] = {
      {"Setup-GUI.exe --uninstall",
       "[Setup-GUI.exe --uninstall]: [Setup-GUI.exe] is a Windows program"},
      {"call override\\a7arch.bat",
       "[call override\\a7arch.bat]: [override\\a7arch.bat] is not there to read"},
      {"mod/setup.bat",
       "[mod/setup.bat]: its line [xcopy mod\\x override] is not one of the steps "
       "Orvex does itself"},
      {"WINEDEBUG=-all wine mod/wavc.exe a b",
       "[WINEDEBUG=-all wine mod/wavc.exe a b]: it runs a Windows program through "
       "an emulator"},
      {"oggdec -b 8 override/a.ogg",
       "[oggdec -b 8 override/a.ogg]: oggdec's option -b is not one Orvex's decoder "
       "takes"},
      {"mod\\tisunpack.exe ar1010.tiz", "[mod\\tisunpack.exe ar1010.tiz]: Orvex cannot unpack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Only part of the message is compared, but each part begins with the full command, so users
    // can see which line of the mod was meant.
    EXPECT_THAT(failure(std::string("AT_EXIT ~") + c.command + "~"), HasSubstr(c.message));
  }
  // A refused command is not left in the queue for the shell either.
  EXPECT_TRUE(exit_commands().empty());
}

// ---- Real mods ----------------------------------------------------------------------------------

// The HANDLE_AUDIO line of SongAndSilence's TP2 on its own OGG files: each becomes a
// WAV file a player accepts, of the sound's length.
TEST_F(TpBuiltinTest, RealModsOggFilesBecomeWavFilesOfTheirLength) {
  const fs::path mod = mods_later_dir() / "SongAndSilence";
  // Skips instead of failing, so the tests also pass on a machine without the real mods.
  if (!fs::exists(mod)) GTEST_SKIP() << "no " << mod;
  const std::string tp2 = test::read_bytes((mod / "song_and_silence/setup-song_and_silence.tp2").string());
  const size_t at = tp2.find("LAF HANDLE_AUDIO STR_VAR audio_path = ~song_and_silence/lpipe~");
  ASSERT_NE(at, std::string::npos);
  // Cuts the call out of the TP2 up to and including its END; the 3 is the length of that word.
  const std::string call = tp2.substr(at, tp2.find("END", at) + 3 - at);
  // The parent has to exist first, because fs::copy makes the target folder but not the folders
  // above it.
  dir_.make_dir("song_and_silence");
  fs::copy(mod / "song_and_silence/lpipe", dir_.file("song_and_silence/lpipe"),
           fs::copy_options::recursive);
  // The TP2 path is the mod's own, since the mod's folder is taken from it.
  run(call, "english", "song_and_silence/setup-song_and_silence.tp2");
  std::vector<fs::path> oggs = test::files_with_extensions(mod / "song_and_silence/lpipe", {".OGG"});
  // Without any sounds the loop below would check nothing and still pass.
  ASSERT_FALSE(oggs.empty());
  for (const fs::path& ogg : oggs) {
    SCOPED_TRACE(ogg.filename().string());
    const test::Sound expected = test::ogg_sound(test::read_bytes(ogg.string()));
    const test::Sound got =
        test::wav_sound(dir_.read("override/" + ogg.stem().string() + ".wav"));
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.channels, expected.channels);
    EXPECT_EQ(got.rate, expected.rate);
  }
}

// Xan's ALWAYS block with Polish chosen on an Enhanced Edition: every Polish TRA file
// is in the work folder in UTF-8, and gives the CP1250 bytes back.
TEST_F(TpBuiltinTest, RealModsPolishTranslationsAreConvertedForAnEnhancedEdition) {
  const fs::path mod = mods_later_dir() / "Xan_for_BGII";
  if (!fs::exists(mod)) GTEST_SKIP() << "no " << mod;
  const std::string tp2 = test::read_bytes((mod / "Xan/xan.tp2").string());
  const size_t from = tp2.find("  ACTION_DEFINE_ARRAY O#noconvert");
  // The search starts at the first match. If that was not found, from is npos and this search
  // fails too, so the one assertion below covers both.
  const size_t to = tp2.find("reload_array = O#reload", from);
  ASSERT_NE(to, std::string::npos);
  // Runs from the first array definition to the END of the function call, so the arrays the call
  // names are defined in the same block.
  const std::string block = tp2.substr(from, tp2.find("END", to) + 3 - from);
  dir_.make_dir("Xan");
  // Only the Polish folder is copied, so every file in the output has a Polish original.
  fs::copy(mod / "Xan/Polish", dir_.file("Xan/Polish"), fs::copy_options::recursive);
  make_enhanced();
  run(block, "Polish", "Xan/xan.tp2");
  const std::vector<fs::path> originals = test::files_with_extensions(mod / "Xan/Polish", {".TRA"});
  // An exact count, so a change in the mod's folder or in the file search is noticed before the
  // files are compared.
  ASSERT_EQ(originals.size(), 11u);
  size_t non_ascii = 0;
  for (const fs::path& original : originals) {
    SCOPED_TRACE(original.filename().string());
    const std::string bytes = test::read_bytes(original.string());
    const std::string converted =
        dir_.read("orvex_external/lang/Xan/Polish/" + original.filename().string());
    EXPECT_TRUE(charset::is_valid_utf8(converted));
    // Checks the conversion by undoing it: going back to CP1250 must give the original bytes, so
    // no character was lost or replaced.
    EXPECT_EQ(charset::from_utf8(converted, "CP1250"), bytes);
    // A file with only ASCII text is the same in both encodings, so only files whose bytes changed
    // show that a conversion happened.
    if (converted != bytes) ++non_ascii;
  }
  // Guards against a plain copy: at least one file must really have changed.
  EXPECT_GT(non_ascii, 0u);
  // Of all the converted files only the setup one is loaded again, following the reload array
  // taken from the mod's own block.
  EXPECT_EQ(loaded_, std::vector<std::string>{"orvex_external/lang/Xan/Polish/Setup-Xan.tra"});
}

}  // namespace
}  // namespace orvex
