#include "tp_builtin.h"

#include <fnmatch.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "arch.h"
#include "audio.h"
#include "charset.h"
#include "latin1.h"
#include "load.h"
#include "tp_journal.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

// ---- Parameters -----------------------------------------------------------------------------

std::string text_parameter(const char* name) { return find_var(name).value_or(""); }

bool flag_parameter(const char* name) {
  const std::string text = text_parameter(name);
  return !text.empty() && int_of_text(text) != 0;
}

// The values of the array a parameter names, in the array's order (none: no array).
std::vector<std::string> array_values(const std::string& array) {
  std::vector<std::string> values;
  if (array.empty()) return values;
  if (const var::ArrayKeys* keys = find_array(array))
    for (const auto& k : keys->keys)
      if (std::optional<std::string> v = find_var(element_name(array, k))) values.push_back(*v);
  return values;
}

// ---- Files of a mod folder ------------------------------------------------------------------

bool has_extension(const std::string& name, std::string_view extension) {
  return name.size() > extension.size() &&
         iequals(std::string_view(name).substr(name.size() - extension.size()), extension);
}

// The files of dir (not its folders) whose names end in the extension, by name.
std::vector<std::string> files_with_extension(const std::string& dir, std::string_view extension) {
  std::vector<std::string> names;
  for (std::string& name : list_directory(dir))
    if (has_extension(name, extension) && !is_directory(dir + "/" + name))
      names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  return names;
}

std::string without_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// ---- HANDLE_CHARSETS -------------------------------------------------------------------------
//
// tra_path holds a folder per language; the chosen language's TRA files are copied to
// out_path/LANGUAGE, converted from the language's code page to UTF-8 when the game is
// an Enhanced Edition (or from UTF-8 to the code page on an original game when
// from_utf8 says the mod's files are UTF-8), and the files of reload_array are loaded
// from there.

// The code page of a language: the mod's own table (charset_table, an array from
// language names to iconv names) when it lists the language, else Orvex's.
std::string code_page_for(const std::string& language, const std::string& table) {
  if (!table.empty())
    if (const var::ArrayKeys* keys = find_array(table))
      for (const auto& k : keys->keys)
        if (k.size() == 1 && iequals(k[0], language))
          if (std::optional<std::string> page = find_var(element_name(table, k))) return *page;
  return charset::code_page_of_language(language);
}

struct TraSource {
  std::string path;
  std::string name;  // as on disk
  std::string code_page;
};

bool listed_in(const std::vector<std::string>& names, const std::string& file) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return iequals(without_extension(base_name(n)), without_extension(file)) ||
           iequals(base_name(n), file);
  });
}

// The language's TRA files that are converted: those of convert_array when it names
// any, else all but those of noconvert_array; a file the language's folder lacks comes
// from the default language's, when one is given.
std::vector<TraSource> tra_sources(const std::string& tra_path, const std::string& language,
                                   const std::string& default_language,
                                   const std::string& charset_table) {
  const std::vector<std::string> only = array_values(text_parameter("convert_array"));
  const std::vector<std::string> left_out = array_values(text_parameter("noconvert_array"));
  auto wanted = [&](const std::string& file) {
    return only.empty() ? !listed_in(left_out, file) : listed_in(only, file);
  };
  std::vector<TraSource> sources;
  std::vector<std::string> languages = {language};
  if (!default_language.empty() && !iequals(default_language, language))
    languages.push_back(default_language);
  for (const std::string& l : languages) {
    const std::string dir = tra_path + "/" + l;
    const std::string page = code_page_for(l, charset_table);
    for (const std::string& file : files_with_extension(dir, ".tra")) {
      bool taken = std::any_of(sources.begin(), sources.end(),
                               [&](const TraSource& s) { return iequals(s.name, file); });
      if (!taken && wanted(file)) sources.push_back({dir + "/" + file, file, page});
    }
  }
  return sources;
}

enum class Conversion { None, ToUtf8, FromUtf8 };

std::string converted(const TraSource& source, Conversion conversion) {
  std::string bytes = load_file(source.path);
  try {
    if (conversion == Conversion::ToUtf8 && !charset::is_valid_utf8(bytes))
      return charset::to_utf8(bytes, source.code_page);
    if (conversion == Conversion::FromUtf8 && charset::is_valid_utf8(bytes))
      return charset::from_utf8(bytes, source.code_page);
  } catch (const charset::ConversionFailure& e) {
    throw Failure(format("HANDLE_CHARSETS: cannot convert [%s]: %s", source.path.c_str(), e.what()));
  }
  return bytes;
}

const char* conversion_words(Conversion conversion) {
  switch (conversion) {
    case Conversion::ToUtf8: return "converted to UTF-8";
    case Conversion::FromUtf8: return "converted from UTF-8";
    case Conversion::None: return "copied";
  }
  return "copied";
}

void handle_charsets(TpRun* run, PatchRun*, std::string*) {
  const std::string language = text_parameter("language");
  const std::string tra_path = text_parameter("tra_path");
  const std::string out_dir = text_parameter("out_path") + "/" + language;
  const std::string charset_table = text_parameter("charset_table");
  const bool enhanced = is_enhanced_edition(run->game);
  const bool from_utf8 = flag_parameter("from_utf8");
  const Conversion conversion = enhanced && !from_utf8   ? Conversion::ToUtf8
                                : !enhanced && from_utf8 ? Conversion::FromUtf8
                                                         : Conversion::None;
  const std::vector<TraSource> sources =
      tra_sources(tra_path, language, text_parameter("default_language"), charset_table);
  if (!sources.empty()) make_directories(out_dir);
  for (const TraSource& source : sources) {
    const std::string target = out_dir + "/" + source.name;
    write_game_file(target, converted(source, conversion), Backup::First);
    run->converted_tra_files.insert(path_key(target));
  }
  log_or_print("HANDLE_CHARSETS: %zu TRA files of [%s/%s] %s (%s) into [%s]\n", sources.size(),
               tra_path.c_str(), language.c_str(), conversion_words(conversion),
               code_page_for(language, charset_table).c_str(), out_dir.c_str());
  for (const std::string& file : array_values(text_parameter("reload_array")))
    run->callbacks.load_tra(out_dir + "/" + (has_extension(file, ".tra") ? file : file + ".tra"));
}

// ---- HANDLE_AUDIO ----------------------------------------------------------------------------

// One OGG Vorbis file decoded into a WAV file, written as every game file is.
void decode_sound(const std::string& ogg, const std::string& wav) {
  write_game_file(wav, audio::decode_ogg_to_wav(load_file(ogg), ogg), Backup::First);
  log_or_print("Decoded [%s] to [%s]\n", ogg.c_str(), wav.c_str());
}

// Every OGG file of audio_path becomes output_path/NAME.wav (oggdec_path and sox_path
// name the programs the mod ships for other systems: never run).
void handle_audio(TpRun*, PatchRun*, std::string*) {
  const std::string from = text_parameter("audio_path");
  const std::string to = text_parameter("output_path");
  const std::vector<std::string> sounds = files_with_extension(from, ".ogg");
  log_and_print("Decoding %zu sounds of [%s] into [%s] ...\n", sounds.size(), from.c_str(),
                to.c_str());
  if (!sounds.empty()) make_directories(to);
  for (const std::string& ogg : sounds)
    decode_sound(from + "/" + ogg, to + "/" + without_extension(ogg) + ".wav");
}

// ---- HANDLE_TILESETS -------------------------------------------------------------------------

[[noreturn]] void refuse_tileset(const std::string& what) {
  throw Failure(format("%s: Orvex cannot unpack TIZ tilesets into TIS files (no documentation "
                       "of the compressed TIZ format is at hand)",
                       what.c_str()));
}

void handle_tilesets(TpRun*, PatchRun*, std::string*) {
  const std::string from = text_parameter("tiz_path");
  const std::vector<std::string> tilesets = files_with_extension(from, ".tiz");
  if (!tilesets.empty()) refuse_tileset("HANDLE_TILESETS [" + from + "/" + tilesets.front() + "]");
  log_or_print("HANDLE_TILESETS: no TIZ tilesets in [%s]\n", from.c_str());
}

// ---- Command lines ---------------------------------------------------------------------------

// The words of a command line; double and single quotes group words and are dropped.
std::vector<std::string> command_words(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : command) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::string program_name(const std::string& word) {
  std::string name = base_name(word);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

bool is_program(const std::string& word, std::string_view name) {
  const std::string p = program_name(word);
  return p == name || p == std::string(name) + ".exe";
}

bool is_tileset_program(const std::string& word) {
  return is_program(word, "tisunpack") || is_program(word, "tizunpack");
}

bool is_windows_program(const std::string& word) {
  for (const char* extension : {".exe", ".com", ".bat", ".cmd"})
    if (has_extension(word, extension)) return true;
  return false;
}

bool is_batch_file(const std::string& word) {
  return has_extension(word, ".bat") || has_extension(word, ".cmd");
}

// A command that runs a Windows program Orvex does not stand in for.
struct CommandRefused : Failure {
  using Failure::Failure;
};

[[noreturn]] void refuse_command(const std::string& command, const std::string& why) {
  throw CommandRefused(format("[%s]: %s", command.c_str(), why.c_str()));
}

[[noreturn]] void refuse_tileset_command(const std::string& what) {
  try {
    refuse_tileset(what);
  } catch (const Failure& e) {
    throw CommandRefused(e.what());
  }
}

// oggdec [-Q] [-o|-w OUT] FILE...: each file (or the files a pattern matches) decoded
// to OUT, or to its own name with .wav in place of its extension.
CommandStep decode_step(const std::string& command, const std::vector<std::string>& words,
                        size_t first) {
  CommandStep step{CommandStep::Kind::Decode, {}, std::nullopt};
  for (size_t k = first; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (w == "-Q" || w == "--quiet") continue;
    if (w == "-o" || w == "-w" || w == "--output") {
      if (++k == words.size()) refuse_command(command, "oggdec " + w + " names no file");
      step.output = words[k];
    } else if (w.size() > 1 && w[0] == '-') {
      refuse_command(command, "oggdec's option " + w + " is not one Orvex's decoder takes");
    } else {
      step.paths.push_back(w);
    }
  }
  if (step.paths.empty()) refuse_command(command, "oggdec decodes no file");
  if (step.output && step.paths.size() > 1) refuse_command(command, "oggdec -o with several files");
  return step;
}

std::string trimmed(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return "";
  const size_t end = line.find_last_not_of(" \t\r");
  return std::string(line.substr(start, end - start + 1));
}

// The step of one line of a .bat file, if it does anything.
std::optional<CommandStep> batch_line_step(const std::string& batch, const std::string& raw) {
  std::string line = trimmed(raw);
  if (!line.empty() && line[0] == '@') line = trimmed(line.substr(1));
  const std::vector<std::string> words = command_words(line);
  if (words.empty() || line.rfind("::", 0) == 0) return std::nullopt;
  const std::string first = program_name(words[0]);
  for (const char* quiet : {"rem", "echo", "echo.", "cls", "pause", "title"})
    if (first == quiet) return std::nullopt;
  if (first == "cd" || first == "chdir") {
    size_t k = 1;
    if (k < words.size() && iequals(words[k], "/d")) ++k;
    if (k == words.size()) return std::nullopt;
    return CommandStep{CommandStep::Kind::Folder, {words[k]}, std::nullopt};
  }
  if (is_program(words[0], "oggdec")) return decode_step(line, words, 1);
  if (first == "del" || first == "erase") {
    CommandStep step{CommandStep::Kind::Delete, {}, std::nullopt};
    for (size_t k = 1; k < words.size(); ++k)
      if (words[k].rfind('/', 0) != 0) step.paths.push_back(words[k]);
    return step;
  }
  if (is_tileset_program(words[0])) refuse_tileset_command("[" + batch + "] runs [" + line + "]");
  refuse_command(batch, "its line [" + line + "] is not one of the steps Orvex does itself");
}

// A path of a command run in `folder` (the game folder is ".").
std::string in_folder(const std::string& folder, const std::string& path) {
  if (folder == "." || path.empty() || path[0] == '/' || path[0] == '\\') return path;
  return folder + "/" + path;
}

// The files a command's name or pattern stands for: "*" and "?" in its last part match
// the names of its folder (letter case ignored; the files this component wrote and
// that still wait beside their targets included), in ascending order.
std::vector<std::string> matching_files(const std::string& command, const std::string& pattern) {
  if (pattern.find_first_of("*?") == std::string::npos) return {pattern};
  const size_t slash = pattern.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash);
  const std::string name = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  if (dir.find_first_of("*?") != std::string::npos)
    refuse_command(command, "a wildcard in a folder name");
  std::vector<std::string> files;
  for (const std::string& entry : list_directory(dir))
    if (entry != "." && entry != ".." && ::fnmatch(name.c_str(), entry.c_str(), FNM_CASEFOLD) == 0 &&
        !is_directory(dir + "/" + entry))
      files.push_back(slash == std::string::npos ? entry : dir + "/" + entry);
  if (files.empty()) throw Failure(format("[%s]: no file matches [%s]", command.c_str(), pattern.c_str()));
  std::sort(files.begin(), files.end());
  return files;
}

// Each file backed up as the component's and removed with its other files; a file that
// is not there (or empty: "> 0" is how the installer tells a file exists) is left out,
// as del does.
void delete_files(const std::string& command, const CommandStep& step, const std::string& folder) {
  for (const std::string& pattern : step.paths)
    for (const std::string& file : matching_files(command, in_folder(folder, pattern)))
      if (!is_directory(file) && file_size(file) > 0) {
        check_inside_game_folder(file);
        remove_for_installing(file, Backup::First);
      }
}

void decode_files(const std::string& command, const CommandStep& step, const std::string& folder) {
  for (const std::string& pattern : step.paths)
    for (const std::string& ogg : matching_files(command, in_folder(folder, pattern)))
      decode_sound(ogg, step.output ? in_folder(folder, *step.output) : without_extension(ogg) + ".wav");
}

// The steps in order, from the game folder; cd moves the later ones.
void run_steps(const std::string& command, const std::vector<CommandStep>& steps) {
  std::string folder = ".";
  for (const CommandStep& step : steps) switch (step.kind) {
      case CommandStep::Kind::Folder: folder = in_folder(folder, step.paths.front()); break;
      case CommandStep::Kind::Decode: decode_files(command, step, folder); break;
      case CommandStep::Kind::Delete: delete_files(command, step, folder); break;
    }
}

// The .bat file a command runs, read whole before any of its steps is done.
std::vector<CommandStep> batch_file_steps(const std::string& command, const std::string& batch) {
  if (file_size(batch) <= 0) refuse_command(command, "[" + batch + "] is not there to read");
  return batch_steps(load_file(batch), batch);
}

// The steps a command line stands for; nullopt for a command that runs through
// /bin/sh.
std::optional<std::vector<CommandStep>> command_steps(const std::string& command) {
  const std::vector<std::string> words = command_words(command);
  size_t at = 0;
  // Settings in front of the program (WINEDEBUG=-all wine ...).
  while (at < words.size() && words[at].find('=') != std::string::npos &&
         words[at].find_first_of("/\\") == std::string::npos)
    ++at;
  if (at == words.size()) return std::nullopt;
  const std::string& program = words[at];
  if (program_name(program) == "call") {
    if (at + 1 < words.size() && is_batch_file(words[at + 1]))
      return batch_file_steps(command, words[at + 1]);
    refuse_command(command, "call runs a Windows batch file");
  }
  if (program_name(program) == "wine" && at + 1 < words.size() && words[at + 1][0] != '-')
    refuse_command(command, "it runs a Windows program through an emulator");
  if (is_program(program, "oggdec")) return std::vector<CommandStep>{decode_step(command, words, at + 1)};
  if (is_tileset_program(program)) refuse_tileset_command("[" + command + "]");
  if (is_batch_file(program)) return batch_file_steps(command, program);
  if (is_windows_program(program)) refuse_command(command, "[" + program + "] is a Windows program");
  return std::nullopt;
}

}  // namespace

std::vector<CommandStep> batch_steps(std::string_view text, const std::string& batch) {
  std::vector<CommandStep> steps;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (std::optional<CommandStep> step = batch_line_step(batch, std::string(text.substr(start, end - start))))
      steps.push_back(std::move(*step));
    start = end + 1;
  }
  return steps;
}

namespace {

// ---- The table -------------------------------------------------------------------------------
//
// Parameters that name the programs a mod ships for the step (iconv_path, oggdec_path,
// sox_path, tisunpack_path ...) and those that choose between its own ways of finding
// a code page (infer_charsets, verbose) are taken and left unused: the step is done
// here, with the table of code pages below it.

const std::vector<BuiltinParameter> charset_parameters = {
    {"tra_path", "%MOD_FOLDER%/lang"},
    {"out_path", "orvex_external/lang/%MOD_FOLDER%"},
    {"language", "%LANGUAGE%"},
    {"default_language", ""},
    {"charset_table", ""},
    {"convert_array", ""},
    {"noconvert_array", ""},
    {"reload_array", ""},
    {"from_utf8", "0"},
};

const std::vector<BuiltinParameter> audio_parameters = {
    {"audio_path", "%MOD_FOLDER%/audio"},
    {"output_path", "override"},
};

const std::vector<BuiltinParameter> tileset_parameters = {
    {"tiz_path", "%MOD_FOLDER%/tiz"},
};

}  // namespace

const std::map<std::string, BuiltinFunction, std::less<>>& builtin_functions() {
  static const std::map<std::string, BuiltinFunction, std::less<>> functions = {
      {"HANDLE_CHARSETS", {tp2::Routine::ActionFunction, charset_parameters, handle_charsets}},
      {"HANDLE_AUDIO", {tp2::Routine::ActionFunction, audio_parameters, handle_audio}},
      {"HANDLE_TILESETS", {tp2::Routine::ActionFunction, tileset_parameters, handle_tilesets}},
  };
  return functions;
}

void reload_converted_language_files(TpRun& run) {
  const std::set<std::string>& written = run.converted_tra_files;
  if (!run.language || written.empty()) return;
  for (const std::string& file : run.language->tra_files)
    if (written.count(path_key(substitute_once(file)))) run.callbacks.load_tra(file);
}

bool run_builtin_command(TpRun&, const std::string& command) {
  try {
    const std::optional<std::vector<CommandStep>> steps = command_steps(command);
    if (!steps) return false;
    log_and_print("Doing the steps of [%s] ...\n", command.c_str());
    // The steps find the component's files in place, as the command would.
    place_component_files();
    run_steps(command, *steps);
    return true;
  } catch (const CommandRefused&) {
    log_and_print("ERROR: [%s] runs a Windows program, which Orvex does not run\n", command.c_str());
    throw;
  }
}

}  // namespace orvex
