#include "main_convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bafparser.h"
#include "dc.h"
#include "dparser.h"
#include "dparser_d.h"
#include "dparser_tp2.h"
#include "lexing.h"
#include "load.h"
#include "main_settings.h"
#include "regex.h"
#include "stats.h"
#include "tlk.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

namespace {

// ---- The working text of --traify and --forceify ---------------------------------

// A source file's text in which delimited texts (~text~, "text", [sound]) are
// replaced, removed or marked. Each change acts as if made to the text as the
// changes before it left it: an occurrence that an earlier change took apart is no
// longer there. The texts between neighbouring delimiters are indexed once, so a
// change costs what the occurrences of its own text cost however many texts the file
// holds; only a text holding its own delimiter is looked for through the whole text.
class WorkingText {
 public:
  explicit WorkingText(std::string text)
      : text_(std::move(text)), replaced_(text_.size()), inserted_at_(text_.size() + 1) {}

  // Every occurrence of open + inner + close becomes replacement.
  void replace(char open, std::string_view inner, char close, std::string_view replacement) {
    for (size_t start : occurrences(open, inner, close)) {
      size_t end = start + inner.size() + 2;
      if (taken_apart(start, end)) continue;
      std::fill(replaced_.begin() + static_cast<std::ptrdiff_t>(start),
                replaced_.begin() + static_cast<std::ptrdiff_t>(end), 1);
      replacements_.push_back({start, end, std::string(replacement)});
    }
  }

  // Every occurrence of open + inner + close gets insertion in front of it (after
  // what earlier insertions put there).
  void insert_before(char open, std::string_view inner, char close, std::string_view insertion) {
    for (size_t start : occurrences(open, inner, close)) {
      if (taken_apart(start, start + inner.size() + 2)) continue;
      inserted_at_[start] = 1;
      insertions_.push_back({start, start, std::string(insertion)});
    }
  }

  // The text with every change made; at one place, insertions in the order made.
  std::string result() {
    auto by_start = [](const Change& a, const Change& b) { return a.start < b.start; };
    std::stable_sort(insertions_.begin(), insertions_.end(), by_start);
    std::sort(replacements_.begin(), replacements_.end(), by_start);
    std::string out;
    out.reserve(text_.size());
    size_t at = 0;
    auto insertion = insertions_.begin();
    auto replacement = replacements_.begin();
    while (insertion != insertions_.end() || replacement != replacements_.end()) {
      bool insert = replacement == replacements_.end() ||
                    (insertion != insertions_.end() && insertion->start <= replacement->start);
      const Change& change = insert ? *insertion++ : *replacement++;
      out.append(text_, at, change.start - at);
      out += change.text;
      at = change.end;
    }
    out.append(text_, at);
    return out;
  }

 private:
  // [start, end) of the original text becomes text (an insertion has start == end).
  struct Change {
    size_t start = 0;
    size_t end = 0;
    std::string text;
  };
  // The texts between an opening delimiter and the next delimiter when that one
  // closes it, each with the positions of its opening delimiters, ascending.
  struct Index {
    std::unordered_map<std::string_view, size_t> group;  // text -> its group
    std::vector<size_t> first;   // group -> where its positions start in starts
    std::vector<size_t> starts;  // the positions, group after group
  };

  // Whether [start, end) of the original text no longer stands whole: an earlier
  // replacement covers part of it, or an insertion was made inside it.
  bool taken_apart(size_t start, size_t end) const {
    auto from = static_cast<std::ptrdiff_t>(start);
    auto to = static_cast<std::ptrdiff_t>(end);
    return std::find(replaced_.begin() + from, replaced_.begin() + to, 1) !=
               replaced_.begin() + to ||
           std::find(inserted_at_.begin() + from + 1, inserted_at_.begin() + to, 1) !=
               inserted_at_.begin() + to;
  }

  // The starts of open + inner + close in the original text, ascending.
  std::vector<size_t> occurrences(char open, std::string_view inner, char close) {
    if (inner.find(open) == std::string_view::npos && inner.find(close) == std::string_view::npos) {
      const Index& index = delimited_texts(open, close);
      auto found = index.group.find(inner);
      if (found == index.group.end()) return {};
      auto begin = index.starts.begin();
      return {begin + static_cast<std::ptrdiff_t>(index.first[found->second]),
              begin + static_cast<std::ptrdiff_t>(index.first[found->second + 1])};
    }
    std::string pattern = open + std::string(inner) + close;
    std::vector<size_t> starts;
    for (size_t at = text_.find(pattern); at != std::string::npos; at = text_.find(pattern, at + 1))
      starts.push_back(at);
    return starts;
  }

  // The index of the texts between open and close, made when first asked for: the
  // occurrences are found in one pass, then set out group by group.
  const Index& delimited_texts(char open, char close) {
    auto [it, fresh] = indices_.try_emplace(std::string{open, close});
    Index& index = it->second;
    if (!fresh) return index;
    std::string_view text = text_;
    const char delimiters[] = {open, close, '\0'};
    std::vector<std::pair<size_t, size_t>> found;  // (group, position) in text order
    for (size_t at = text.find(open); at != std::string_view::npos;) {
      size_t next = text.find_first_of(delimiters, at + 1);
      if (next == std::string_view::npos) break;
      if (text[next] == close) {
        auto inner = text.substr(at + 1, next - at - 1);
        found.emplace_back(index.group.try_emplace(inner, index.group.size()).first->second, at);
      }
      at = text[next] == open ? next : text.find(open, next + 1);
    }
    index.first.assign(index.group.size() + 1, 0);
    for (const auto& [group, at] : found) ++index.first[group + 1];
    for (size_t g = 1; g < index.first.size(); ++g) index.first[g] += index.first[g - 1];
    std::vector<size_t> filled(index.first.begin(), index.first.end() - 1);
    index.starts.resize(found.size());
    for (const auto& [group, at] : found) index.starts[filled[group]++] = at;
    return index;
  }

  std::string text_;
  std::vector<uint8_t> replaced_;     // per byte of the text: 1 inside a replacement
  std::vector<uint8_t> inserted_at_;  // per position: 1 when an insertion was made there
  std::vector<Change> replacements_;
  std::vector<Change> insertions_;
  std::unordered_map<std::string, Index> indices_;
};

// ---- Reading the literal texts of a source file ---------------------------------

// The parsers' run-wide state is left as it was: the conversions read a file only
// for its texts.
class ParserStateKept {
 public:
  ParserStateKept() : d_(d_parser_state()) {}
  ParserStateKept(const ParserStateKept&) = delete;
  ParserStateKept& operator=(const ParserStateKept&) = delete;
  ~ParserStateKept() { d_parser_state() = std::move(d_); }

 private:
  DParserState d_;
};

StringRef translations_as_zero(const StringRef& ref) {
  return std::holds_alternative<TraRef>(ref) ? StringRef{TlkIndex{0}} : ref;
}

// While a file is read for its texts, the scripts in it (a BAF file, the actions of a
// D file) look no text up and queue no new string: "@" references and literal texts
// become 0 (a script already partly using a translation file is read like any other).
class ScriptStringsUnplaced {
 public:
  ScriptStringsUnplaced()
      : resolver_(std::exchange(baf::string_hooks().resolver, translations_as_zero)),
        zero_(std::exchange(baf::string_hooks().unresolved_literals_are_zero, true)) {}
  ScriptStringsUnplaced(const ScriptStringsUnplaced&) = delete;
  ScriptStringsUnplaced& operator=(const ScriptStringsUnplaced&) = delete;
  ~ScriptStringsUnplaced() {
    baf::string_hooks().resolver = std::move(resolver_);
    baf::string_hooks().unresolved_literals_are_zero = zero_;
  }

 private:
  std::function<StringRef(const StringRef&)> resolver_;
  bool zero_;
};

// The string references of a file read for its texts: "@" references stay what they
// are, "!" references change no table, literal texts go to the collector. Without a
// game (--nogame) its scripts are not checked: there is nothing to look them up in.
dparser::TextHooks collecting_hooks() {
  dparser::TextHooks hooks;
  hooks.check_scripts = !settings().no_game;
  hooks.translation = [](const TraRef& ref) -> StringRef { return ref; };
  hooks.collector = [](const LiteralText& text) { dc::collect_literal(text); };
  hooks.force_string = [](Strref, const StringRef&) {};
  return hooks;
}

using SourceParser = std::function<void(std::string_view)>;

// The parser of a source file by its upper-cased extension, timed under the label
// of its kind; none for a kind the command does not convert.
std::optional<SourceParser> source_parser(const std::string& ext, bool scripts_too) {
  auto timed = [](const char* label, std::function<void(std::string_view)> parse) -> SourceParser {
    return [label, parse](std::string_view text) { time_section(label, [&] { parse(text); }); };
  };
  if (ext == "D")
    return timed("parsing .D files",
                 [](std::string_view text) { parse_d_text(the_game(), text, collecting_hooks()); });
  if (ext == "TP2")
    return timed("parsing .TP2 files",
                 [](std::string_view text) { dparser::parse_tp2_text(text, collecting_hooks()); });
  if (ext == "BAF" && scripts_too)
    return timed("parsing .BAF files",
                 [](std::string_view text) { parse_baf_script(the_game(), text); });
  return std::nullopt;
}

// Parses the source with the literal collector on and gives its literal texts in the
// order the parser first met them. An extension the command cannot convert prints
// "ERROR: don't know how to --COMMAND files with extension [%s]" and fails.
std::vector<LiteralText> literal_texts(const std::string& source, const std::string& command,
                                       bool scripts_too) {
  std::string ext = split_resource_name(upcase(source)).second;
  std::string text = read_text_for_parse(source);
  std::optional<SourceParser> parse = source_parser(ext, scripts_too);
  if (!parse) {
    log_and_print("ERROR: don't know how to --%s files with extension [%s]\n", command.c_str(),
                  ext.c_str());
    throw Failure(ext);
  }
  ParserStateKept kept;
  ScriptStringsUnplaced unplaced;
  size_t depth = context_depth();
  push_context(source);
  dc::start_literal_collector();
  try {
    (*parse)(text);
  } catch (...) {
    dc::stop_literal_collector();
    while (context_depth() > depth) pop_context();
    throw;
  }
  std::vector<StringRef> collected = dc::stop_literal_collector();
  pop_context();
  // The collector holds the most recently met text first.
  std::vector<LiteralText> texts;
  texts.reserve(collected.size());
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    auto* literal = std::get_if<LiteralString>(&*it);
    if (!literal) throw Failure(command + "1");
    texts.push_back(std::move(literal->text));
  }
  return texts;
}

// The D output name without its extension (the text after the last "." of its final
// component) followed by ".TRA".
std::string tra_file_for(const std::string& d_file) {
  auto [base, ext] = split_resource_name(d_file);
  if (base.size() == d_file.size()) throw Failure("Filename.chop_extension");
  return base + ".TRA";
}

// A folder for output, made with the folders above it when it is not there.
void make_output_folder(const std::string& dir) {
  if (dir.empty() || is_directory(dir)) return;
  for (size_t at = dir.find_first_of("/\\", 1);; at = dir.find_first_of("/\\", at + 1)) {
    std::string folder = dir.substr(0, at);
    if (!is_directory(folder) && !make_directory(folder)) {
      int error = errno;
      if (!is_directory(folder))
        throw Failure(format("cannot create the output folder [%s]: %s", folder.c_str(),
                             std::strerror(error)));
    }
    if (at == std::string::npos) return;
  }
}

// A --dout name opened for writing, its folder made first, as --out makes its own.
OutFile open_d_output(const std::string& d_file) {
  size_t slash = d_file.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0) make_output_folder(d_file.substr(0, slash));
  return open_for_writing(Backup::Skip, d_file);
}

// A text as a TRA file can read it back: in tildes, or in double quotes when it
// holds a tilde.
std::string tra_quoted(const std::string& text) {
  return text.find('~') == std::string::npos ? "~" + text + "~" : "\"" + text + "\"";
}

void write_whole(OutFile& out, const std::string& bytes) {
  out.write(bytes);
  out.close();
}

void traify(const std::string& source, const std::string& d_file, int32_t start) {
  std::vector<LiteralText> texts = literal_texts(source, "traify", true);
  log_or_print("[%s] parsed for --traify\n", source.c_str());
  WorkingText working(load_file(source));
  std::string tra_file = tra_file_for(d_file);
  OutFile d_out = open_d_output(d_file);
  OutFile tra_out = open_for_writing(Backup::Skip, tra_file);
  std::string tra;
  int32_t number = start;
  for (const LiteralText& t : texts) {
    if (!t.text.empty()) {
      std::string reference = "@" + std::to_string(number);
      tra += reference;
      if (reference.size() < 5) tra.append(5 - reference.size(), ' ');
      tra += " = " + tra_quoted(t.text);
      working.replace('~', t.text, '~', reference);
      working.replace('"', t.text, '"', reference);
      if (!t.sound.empty()) {
        tra += format(" [%s]", t.sound.c_str());
        working.replace('[', t.sound, ']', "");
      }
    }
    if (!t.female_text.empty() && t.female_text != t.text) {
      tra += " " + tra_quoted(t.female_text);
      working.replace('~', t.female_text, '~', "");
      working.replace('"', t.female_text, '"', "");
      if (!t.female_sound.empty()) {
        tra += format(" [%s]", t.female_sound.c_str());
        working.replace('[', t.female_sound, ']', "");
      }
    }
    tra += '\n';
    ++number;
  }
  write_whole(tra_out, tra);
  write_whole(d_out, working.result());
}

void forceify(const std::string& source, const std::string& d_file) {
  std::vector<LiteralText> texts = literal_texts(source, "forceify", false);
  log_or_print("[%s] parsed\n", source.c_str());
  WorkingText working(load_file(source));
  OutFile d_out = open_d_output(d_file);
  Game& game = the_game();
  for (const LiteralText& t : texts) {
    if (t.text.empty()) continue;
    std::optional<Strref> found =
        tlk::find_matching(t, game.dialog, game.dialogf, current_string_index(game));
    for (char delimiter : {'~', '"'}) {
      if (found)
        working.insert_before(delimiter, t.text, delimiter, format("!%d ", *found));
      else
        log_and_print("WARNING: cannot find [%s] in dialog.tlk: not --forceifying that string\n",
                      t.text.c_str());
    }
  }
  write_whole(d_out, working.result());
}

// ---- String tables ------------------------------------------------------------------

// The range --min and --max give, within [0, count).
struct Range {
  int64_t first = 0;
  int64_t last = -1;  // inclusive
};

Range asked_range(size_t count) {
  const RunSettings& s = settings();
  int64_t last = static_cast<int64_t>(count) - 1;
  return {std::max<int64_t>(0, s.min_range.value_or(0)),
          std::min<int64_t>(last, s.max_range.value_or(static_cast<int32_t>(last)))};
}

std::vector<regex::Regex> compiled(const std::vector<std::string>& patterns) {
  std::vector<regex::Regex> out;
  for (const std::string& p : patterns) out.emplace_back(p);
  return out;
}

bool any_found_in(const std::vector<regex::Regex>& patterns, std::string_view text) {
  for (const regex::Regex& p : patterns)
    if (p.found_in(text)) return true;
  return false;
}

// " ~text~ [sound]" of a TRA line, every "~" of the text written as "=".
void append_tra_part(std::string& out, std::string_view text, std::string_view sound) {
  out += " ~";
  for (char c : text) out += c == '~' ? '=' : c;
  out += '~';
  if (!sound.empty()) out.append(" [").append(sound).append("]");
}

// Text output of a long listing is handed on in pieces of this size.
constexpr size_t output_piece = 1 << 16;

void add_made_table(Game& game, TlkTable table) {
  game.dialog = std::move(table);
  game.dialog_modified = true;
  // The index and the numbers of new strings belong to the table that was replaced.
  game.string_index = StringIndex{};
  game.string_index_outdated = false;
  dc::state().next_strref = static_cast<Strref>(game.dialog.size());
}

// --traify and --forceify write to the one --dout name; without it (or with more
// than one) they would do nothing, which is an error of the command line.
void require_one_d_output(const char* option, const std::string& source) {
  size_t given = settings().d_output_names.size();
  if (given != 1)
    throw Failure(format("%s %s needs one --dout naming the file to write (%d given)", option,
                         source.c_str(), static_cast<int>(given)));
}

}  // namespace

void make_output_dir_step() { make_output_folder(settings().output_dir); }

void forceify_step() {
  const RunSettings& s = settings();
  const std::string& source = *s.forceify_file;
  require_one_d_output("--forceify", source);
  try {
    forceify(source, s.d_output_names.front());
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem force-ifying file [%s]: %s\n", source.c_str(), e.what());
    throw;
  }
}

void traify_step() {
  const RunSettings& s = settings();
  const std::string& source = *s.traify_file;
  require_one_d_output("--traify", source);
  try {
    traify(source, s.d_output_names.front(), s.traify_start);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem tra-ifying file [%s]: %s\n", source.c_str(), e.what());
    throw;
  }
}

void make_tlk_step() {
  const std::vector<std::string>& files = settings().tlk_from_tra;
  std::vector<dparser::Translations> parsed;
  for (const std::string& file : files) {
    parsed.push_back(parse_file(file, "parsing .tra files", [](std::string_view text) {
      return dparser::parse_tra_text(text, dc::text_hooks());
    }));
    log_or_print("[%s] has %d translation strings\n", file.c_str(),
                 static_cast<int>(parsed.back().size()));
  }
  // The list holds the last file of the command line first; the file given first
  // comes first, so that a later file's entry for a number wins.
  std::vector<std::pair<int32_t, LiteralText>> entries;
  int64_t count = 1;
  for (auto file = parsed.rbegin(); file != parsed.rend(); ++file) {
    for (const auto& [number, value] : *file) {
      const auto* literal = std::get_if<LiteralString>(&value);
      if (!literal) throw Failure("make_tlk");
      entries.emplace_back(number, literal->text);
      count = std::max<int64_t>(count, int64_t{number} + 1);
    }
  }
  if (count > INT32_MAX) throw Failure("make_tlk");
  log_and_print("New TLK will have %d entries\n", static_cast<int>(count));
  TlkTable table(static_cast<size_t>(count), {tlk::new_entry_flags, "", 0, 0, ""});
  for (const auto& [number, text] : entries)
    table.set(static_cast<size_t>(number), tlk::make_entries(text).first);
  add_made_table(the_game(), std::move(table));
}

void traify_tlk_step() {
  RunSettings& s = settings();
  const Game& game = the_game();
  std::vector<regex::Regex> patterns = compiled(s.string_patterns);
  s.string_patterns.clear();
  Range range = asked_range(game.dialog.size());
  const std::optional<TlkTable>& female = game.dialogf;
  std::string out;
  for (int64_t n = range.first; n <= range.last; ++n) {
    auto i = static_cast<size_t>(n);
    std::string_view text = game.dialog.text(i);
    if (!patterns.empty() && !any_found_in(patterns, text)) continue;
    out += format("@%-5d =", static_cast<int>(n));
    append_tra_part(out, text, game.dialog.sound(i));
    if (female && i < female->size() &&
        (female->text(i) != text || female->sound(i) != game.dialog.sound(i)))
      append_tra_part(out, female->text(i), female->sound(i));
    out += '\n';
    if (out.size() >= output_piece) text_output().write(std::exchange(out, {}));
  }
  text_output().write(out);
}

void show_strings_step() {
  const RunSettings& s = settings();
  const Game& game = the_game();
  std::string out;
  auto show = [&](Strref i) {
    std::string male = tlk::display_entry(game.dialog, i);
    std::string female = tlk::display_female(game.dialogf, i);
    if (!female.empty() && female != male)
      out += format("String #%d is %s (MALE)\nString #%d is %s (FEMALE)\n", i, male.c_str(), i,
                    female.c_str());
    else
      out += format("String #%d is %s\n", i, male.c_str());
    if (out.size() >= output_piece) console_write(std::exchange(out, {}));
  };
  if (s.min_range || s.max_range) {
    int64_t last = s.max_range.value_or(static_cast<int32_t>(game.dialog.size()) - 1);
    for (int64_t n = s.min_range.value_or(0); n <= last; ++n) show(static_cast<Strref>(n));
  } else {
    for (int32_t n : s.string_numbers) show(n);
  }
  console_write(out);
}

void find_strings_step() {
  const Game& game = the_game();
  std::vector<regex::Regex> patterns = compiled(settings().string_patterns);
  std::string out;
  for (size_t i = 0; i < game.dialog.size(); ++i) {
    if (!any_found_in(patterns, game.dialog.text(i))) continue;
    auto n = static_cast<Strref>(i);
    out += format("String #%d is %s\n", n, tlk::display_entry(game.dialog, n).c_str());
    if (out.size() >= output_piece) console_write(std::exchange(out, {}));
  }
  console_write(out);
}

void append_strings_step() {
  Game& game = the_game();
  for (const std::string& text : settings().appended_strings)
    resolve_string(game, LiteralString{{text, "", text, ""}});
}

}  // namespace orvex
