/*
 * Gives expressions the values that depend on files, the game, the installed mods or the buffer
 * being patched. InstallerEval::word_value finds the word in a table of functions and calls the
 * one it names, which evaluates its arguments through the same evaluator, so an argument may
 * itself use such words. Words asked outside their setting, such as a buffer read with no buffer,
 * throw a Failure instead of giving a default. text_value stands apart from the table and resolves
 * the strings that actions and patches carry.
 */
#include "tp_eval.h"

#include <exception>
#include <string_view>
#include <unordered_map>

#include "latin1.h"
#include "regex.h"
#include "tp_game.h"
#include "tp_log.h"
#include "tp_run.h"
#include "tp_strref.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// ---- Values of the words that need the world ----------------------------------------

std::string arg_text(InstallerEval& e, const expr::Call& call, size_t k) {
  return text_of_expr(call.args.at(k), &e);
}

// The evaluator holds only a pointer to the buffer, so the reference is good for as long as the
// caller's string is.
const std::string& patched_buffer(InstallerEval& e, const expr::Call& call) {
  if (!e.buffer()) throw Failure(format("%s is only a value while a file is patched", call.word.c_str()));
  return *e.buffer();
}

// Reads sizeof(T) bytes, lowest first, and widens them to 32 bits by the sign of T. Bytes 34 12
// (hex) give SHORT_AT 0x1234, or 4660; a byte FF gives 255 as BYTE_AT and -1 as SBYTE_AT. LONG_AT
// of FF FF FF FF is still -1, because the result is a signed 32-bit number.
template <class T>
int32_t buffer_field(InstallerEval& e, const expr::Call& call) {
  const std::string& buffer = patched_buffer(e, call);
  const int32_t offset = eval_expr(call.args.at(0), &e);
  // The sign is tested first, since a negative offset cast to size_t would become huge. In a
  // 10-byte file SHORT_AT accepts offset 8 (8 + 2 = 10) and refuses 9.
  if (offset < 0 || static_cast<size_t>(offset) + sizeof(T) > buffer.size())
    throw Failure(format("%s at %d is outside the %zu-byte file", call.word.c_str(), offset,
                         buffer.size()));
  T value{};
  for (size_t k = 0; k < sizeof(T); ++k)
    value = static_cast<T>(value | static_cast<T>(static_cast<uint8_t>(buffer[static_cast<size_t>(offset) + k]) << (8 * k)));
  return static_cast<int32_t>(value);
}

// The run of a TP2 that a word about the game or the installed mods is asked in.
TpRun& running(const expr::Call& call) {
  TpRun* run = tp::state().current_run;
  if (!run) throw Failure(format("%s is only a value while a TP2 runs", call.word.c_str()));
  return *run;
}

using WordValue = int32_t (*)(InstallerEval&, const expr::Call&);

// Built on the first call and kept. The keys are views of string literals, which last as long as
// the program; a key made from a temporary string would dangle.
const std::unordered_map<std::string_view, WordValue>& world_words() {
  static const std::unordered_map<std::string_view, WordValue> words = {
      {"FILE_EXISTS", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         // The test is on size, so a file of zero bytes counts as not existing.
         return file_size(arg_text(e, c, 0)) > 0;
       }},
      {"FILE_EXISTS_IN_GAME", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         return exists_in_game(e.game(), arg_text(e, c, 0));
       }},
      {"FILE_SIZE", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         // A comparison, not the size itself: 1 when the file has exactly the number of bytes in
         // the second argument, else 0.
         return file_size(arg_text(e, c, 0)) == eval_expr(c.args.at(1), &e);
       }},
      {"FILE_MD5", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         return has_md5(arg_text(e, c, 0), arg_text(e, c, 1));
       }},
      {"FILE_CONTAINS", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         // The file is the first argument and the pattern the second; a match anywhere in the
         // contents is enough.
         return regex::Regex(arg_text(e, c, 1), regex::Case::Insensitive)
             .found_in(load_file(arg_text(e, c, 0)));
       }},
      {"DIRECTORY_EXISTS", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         return is_directory(arg_text(e, c, 0));
       }},
      {"THIS", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         // The optional tells a value of 0, which is valid, from no value set.
         if (!e.this_value()) throw Failure(format("%s is only a value in a WRITE", c.word.c_str()));
         return *e.this_value();
       }},
      {"BYTE_AT", buffer_field<uint8_t>},
      {"SHORT_AT", buffer_field<uint16_t>},
      {"LONG_AT", buffer_field<uint32_t>},
      {"SBYTE_AT", buffer_field<int8_t>},
      {"SSHORT_AT", buffer_field<int16_t>},
      {"SLONG_AT", buffer_field<int32_t>},
      {"BUFFER_LENGTH", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         return static_cast<int32_t>(patched_buffer(e, c).size());
       }},
      {"GAME_IS", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         return game_is(current_game(running(c)), arg_text(e, c, 0));
       }},
      {"GAME_INCLUDES", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         TpRun& run = running(c);
         return game_includes(run.game, current_game(run), arg_text(e, c, 0));
       }},
      {"ENGINE_IS", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         return engine_is(current_game(running(c)), arg_text(e, c, 0));
       }},
      {"MOD_IS_INSTALLED", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         // Called only for its check: the result is dropped, but without a running TP2 it throws.
         running(c);
         return mod_is_installed(arg_text(e, c, 0), eval_expr(c.args.at(1), &e));
       }},
      {"ID_OF_LABEL", [](InstallerEval& e, const expr::Call& c) -> int32_t {
         return label_number(running(c), arg_text(e, c, 0), arg_text(e, c, 1));
       }},
      {"RESOLVE_STR_REF", [](InstallerEval& e, const expr::Call& c) { return resolve_str_ref_value(e.game(), e, c); }},
      {"IDS_OF_SYMBOL", [](InstallerEval& e, const expr::Call& c) { return ids_of_symbol_value(e.game(), e, c); }},
      {"STATE_WHICH_SAYS", [](InstallerEval& e, const expr::Call& c) { return state_which_says_value(e.game(), e, c); }},
  };
  return words;
}

}  // namespace

// The lookup is exact, letter case included, so words must arrive spelled as the table has them.
int32_t InstallerEval::word_value(const expr::Call& call) {
  auto it = world_words().find(call.word);
  if (it == world_words().end()) throw Failure(format("%s is not a value", call.word.c_str()));
  return it->second(*this, call);
}

bool exists_in_game(Game& game, const std::string& resource) {
  auto [name, ext] = split_resource_name(resource);
  try {
    return find_resource(game, SearchDirs::Include, name, ext).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

bool has_md5(const std::string& file, const std::string& digest) {
  // An empty file ends here too, so it matches no digest, not even that of empty data.
  if (file_size(file) <= 0) {
    log_only("WARNING: File [%s] not found for MD5 checksum.\n", file.c_str());
    return false;
  }
  std::string found = md5_hex(load_file(file));
  log_only("File [%s] has MD5 checksum [%s]\n", file.c_str(), found.c_str());
  return iequals(found, digest);
}

std::string text_value(const tp2::Text& text) {
  if (text.variable) {
    if (auto value = find_var(text.text)) return substitute_rounds(*value, text.rounds);
    // A variable that is not set stands for its own name, returned as written with no substitution
    // rounds.
    return text.text;
  }
  return substitute_rounds(text.text, text.rounds);
}

}  // namespace orvex
