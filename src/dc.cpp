/*
 * Turns string references from scripts and translation files into indexes of the game's string
 * table. A reference is first followed through the innermost translation scope; a literal found
 * there is converted to UTF-8 for an enhanced edition, searched for in the existing tables and, if
 * absent, queued under a new index. The scopes, the queue, the game link and the literal collector
 * share one State, so the order of calls matters: force_string needs set_game_link first, and
 * scopes are pushed and popped around the work that uses them. The hook functions let the parsers
 * call back into this same path.
 */
#include "dc.h"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "arch.h"
#include "bafparser.h"
#include "charset.h"
#include "stats.h"
#include "util_files.h"
#include "util_output.h"

namespace orvex {

// Each step mixes in the seed so far, so the result depends on field order: the same words as text
// or as female text normally hash differently.
size_t LiteralTextHash::operator()(const LiteralText& t) const {
  std::hash<std::string> h;
  size_t seed = h(t.text);
  for (const std::string* s : {&t.sound, &t.female_text, &t.female_sound})
    seed ^= h(*s) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  return seed;
}

namespace dc {

State& state() {
  static State s;
  return s;
}

// The hooks set on baf::string_hooks() live outside State and stay installed.
void reset() { state() = State{}; }

// Undoes the newest additions until `kept` remain. Queued strings are numbered consecutively, so
// removing from the back leaves no gap: with 100 to 104 queued and kept = 3, 104 and 103 go and
// next_strref is 103 again. Indexes already handed out for dropped strings will be reused for
// other texts.
void drop_pending_strings(size_t kept) {
  State& s = state();
  while (s.pending_strings.size() > kept) {
    // The erase comes first because its key is read from the element that pop_back destroys.
    s.pending_index.erase(s.pending_strings.back());
    s.pending_strings.pop_back();
    --s.next_strref;
  }
}

// Only a reference is kept, so the game must outlive the link or clear_game_link must be called
// before it goes.
void set_game_link(Game& game) { state().game_link = std::ref(game); }
void clear_game_link() { state().game_link.reset(); }

void push_empty_scope() { state().translation_scopes.emplace_back(); }

// Additions to the copy vanish with pop_scope and leave the outer table untouched. With no scope
// yet, an empty one is pushed, so a matching pop still has something to remove.
void push_copy_scope() {
  auto& scopes = state().translation_scopes;
  if (scopes.empty())
    scopes.emplace_back();
  else
    scopes.push_back(scopes.back());
}

void pop_scope() {
  auto& scopes = state().translation_scopes;
  if (!scopes.empty()) scopes.pop_back();
}

// The reference points into the scope vector; pushing or popping a scope can invalidate it.
TranslationTable& current_translations() {
  auto& scopes = state().translation_scopes;
  if (scopes.empty()) scopes.emplace_back();
  return scopes.back();
}

void add_translations(const std::vector<std::pair<int32_t, StringRef>>& translations) {
  TranslationTable& table = current_translations();
  // Values pile up under a number and the last one added wins on lookup; the earlier ones remain
  // visible to test_translations.
  for (const auto& [n, ref] : translations) table[n].push_back(ref);
}

namespace {

[[noreturn]] void missing_translation(int32_t n) {
  // Printed before the throw, so the message appears even when a caller catches NotFound.
  log_and_print("ERROR: No translation provided for @%d\n", n);
  throw NotFound(format("No translation provided for @%d", n));
}

// The visible value of translation n, as stored in the current table.
const StringRef& translation_value(int32_t n) {
  const TranslationTable& table = current_translations();
  auto it = table.find(n);
  if (it == table.end() || it->second.empty()) missing_translation(n);
  return it->second.back();
}

}  // namespace

// Follows chains such as @1 to @2 to a literal, and the result is never a TraRef. It refers either
// to `ref` itself or into the current table, so it lasts only as long as they do.
const StringRef& follow_translations(const StringRef& ref) {
  if (!std::holds_alternative<TraRef>(ref)) return ref;
  std::unordered_set<int32_t> visited;
  const StringRef* current = &ref;
  while (const auto* tra = std::get_if<TraRef>(current)) {
    // A number met twice means a cycle: @1 to @2 to @1 is reported as a missing @1 instead of
    // looping forever.
    if (!visited.insert(tra->number).second) missing_translation(tra->number);
    current = &translation_value(tra->number);
  }
  return *current;
}

StringRef get_translation(int32_t n) { return translation_value(n); }

void start_literal_collector() {
  // A collection already running is discarded.
  state().literal_collector.emplace();
  baf::string_hooks().collector = [](const LiteralText& text) { collect_literal(text); };
}

void collect_literal(const LiteralText& text) {
  auto& collector = state().literal_collector;
  // The hooks stay installed after a collection stops, so calls outside one are ignored here.
  if (!collector) return;
  if (collector->seen.insert(text).second) collector->in_first_use_order.push_back(text);
}

std::vector<StringRef> stop_literal_collector() {
  std::vector<StringRef> out;
  auto& collector = state().literal_collector;
  if (collector) {
    // The collection ends here: its texts move to the list.
    auto& texts = collector->in_first_use_order;
    out.reserve(texts.size());
    // The list comes out last use first: texts first met as A, B, C are returned as C, B, A.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
      out.push_back(LiteralString{std::move(*it)});
  }
  collector.reset();
  return out;
}

namespace {

// The converter is made only when a text needs it.
class TableTexts {
 public:
  explicit TableTexts(std::string code_page) : code_page_(std::move(code_page)) {}
  std::string text(const std::string& text) {
    // Valid UTF-8, plain ASCII included, passes unchanged, so an unknown code page fails only once
    // some text needs it. In CP1252 a lone byte 0xE9 is not UTF-8 and becomes the two bytes C3 A9.
    if (charset::is_valid_utf8(text)) return text;
    if (!converter_) converter_.emplace(code_page_);
    return converter_->convert(text);
  }
  // Only the two texts are converted; the sound fields keep their bytes.
  LiteralText literal(LiteralText literal) {
    literal.text = text(literal.text);
    literal.female_text = text(literal.female_text);
    return literal;
  }

 private:
  std::string code_page_;
  std::optional<charset::Utf8Converter> converter_;
};

TableTexts in_installer_language() {
  return TableTexts(charset::code_page_of_language(state().text_language));
}

// For tra/polish/setup.tra this gives "polish"; a bare file name has no folder and gives "".
std::string folder_of(const std::string& path) {
  std::string native = arch::to_native_path(path);
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) return "";
  return base_name(native.substr(0, slash));
}

}  // namespace

std::string text_for_tables(const Game& game, const std::string& text) {
  if (!is_enhanced_edition(game)) return text;
  return in_installer_language().text(text);
}

LiteralText literal_for_tables(const Game& game, LiteralText text) {
  if (!is_enhanced_edition(game)) return text;
  return in_installer_language().literal(std::move(text));
}

void convert_translations_for_tables(const Game& game, const std::string& tra_path,
                                     dparser::Translations& translations) {
  if (!is_enhanced_edition(game)) return;
  std::string folder = folder_of(tra_path);
  // A listed folder name decides the code page, so tra/russian/x.tra is read as CP1251; for any
  // other folder the installer's language decides.
  TableTexts texts(charset::code_page_of_language(
      charset::names_a_language(folder) ? folder : state().text_language));
  for (auto& [number, ref] : translations) {
    auto* literal = std::get_if<LiteralString>(&ref);
    // Table indexes and references to other translations carry no text to convert.
    if (!literal) continue;
    try {
      literal->text = texts.literal(std::move(literal->text));
    } catch (const charset::ConversionFailure& e) {
      throw charset::ConversionFailure(
          format("cannot put @%d of [%s] into the UTF-8 string tables: it is not UTF-8, and %s",
                 number, tra_path.c_str(), e.what()));
    }
  }
}

// The resolver captures the game by reference, so the game must outlive the installed hook.
void install_baf_string_hooks(Game& game) {
  baf::StringHooks& hooks = baf::string_hooks();
  // A translation that cannot be found stays a translation reference, so that the
  // compiler reports it with the position of the script text.
  hooks.resolver = [&game](const StringRef& ref) -> StringRef {
    try {
      return resolve_string(game, ref);
    } catch (const NotFound&) {
      return ref;
    }
  };
  hooks.collector = [](const LiteralText& text) { collect_literal(text); };
}

dparser::TextHooks text_hooks() {
  dparser::TextHooks hooks;
  hooks.translation = [](const TraRef& ref) -> StringRef {
    // The link is read when the hook runs, not when it is made. Without a game the reference stays
    // unresolved; with one, NotFound passes on to the parser.
    auto& link = state().game_link;
    if (link) return resolve_string(link->get(), ref);
    return ref;
  };
  hooks.collector = [](const LiteralText& text) { collect_literal(text); };
  hooks.force_string = [](Strref index, const StringRef& ref) { orvex::force_string(index, ref); };
  return hooks;
}

}  // namespace dc

namespace {

// A text written in a D, TP2 or BAF file itself.
LiteralText literal_of_source(const Game& game, const LiteralText& text) {
  try {
    return dc::literal_for_tables(game, text);
  } catch (const charset::ConversionFailure& e) {
    throw charset::ConversionFailure(
        format("cannot put ~%s~ into the UTF-8 string tables: it is not UTF-8, and %s",
               text.text.c_str(), e.what()));
  }
}

TlkIndex resolve_table_text(Game& game, const LiteralText& text) {
  auto found = time_section("find local string", [&] {
    return tlk::find_matching(text, game.dialog, game.dialogf, current_string_index(game));
  });
  if (found) return TlkIndex{*found};
  return time_section("strings to add", [&] {
    dc::State& s = dc::state();
    // try_emplace uses up a number only for a new text: with next_strref at 500, the first "Hello"
    // gets 500 and a second "Hello" gets 500 again. The queue and the index must grow together,
    // since drop_pending_strings shrinks both.
    auto [it, inserted] = s.pending_index.try_emplace(text, s.next_strref);
    if (inserted) {
      s.pending_strings.push_back(text);
      ++s.next_strref;
    }
    return TlkIndex{it->second};
  });
}

TlkIndex resolve_literal(Game& game, const LiteralText& text) {
  if (!is_enhanced_edition(game)) return resolve_table_text(game, text);
  // Conversion precedes the search, so that the text is compared and queued in the form the tables
  // hold.
  return resolve_table_text(game, literal_of_source(game, text));
}

void check_table_index(const Game& game, Strref index) {
  // Only entries in the loaded table count; an index merely reserved for a queued string does not
  // pass until the table contains it.
  if (index < 0 || static_cast<size_t>(index) >= game.dialog.size())
    throw Failure(format("cannot set string #%d: the string table has %zu entries", index,
                         game.dialog.size()));
}

TlkEntry entry_of(const std::optional<TlkTable>& table, Strref index) {
  // A missing female table, or one shorter than the male table, yields an empty entry.
  if (!table || index < 0 || static_cast<size_t>(index) >= table->size()) return TlkEntry{};
  return table->entry(static_cast<size_t>(index));
}

}  // namespace

TlkIndex resolve_string(Game& game, const StringRef& ref) {
  const StringRef& value = dc::follow_translations(ref);
  return std::visit(
      Overloaded{
          [](const TlkIndex& i) { return i; },
          [&](const LiteralString& l) { return resolve_literal(game, l.text); },
          [](const TraRef& t) -> TlkIndex { throw NotFound(format("@%d", t.number)); },
      },
      value);
}

// Unlike resolve_string this queues nothing; a literal is shown as written, without conversion.
std::string display_string(Game& game, const StringRef& ref) {
  const StringRef& value = dc::follow_translations(ref);
  return std::visit(
      Overloaded{
          [&](const TlkIndex& i) { return tlk::display_entry(game.dialog, i.index); },
          [](const LiteralString& l) { return l.text.text; },
          [](const TraRef& t) -> std::string { throw NotFound(format("@%d", t.number)); },
      },
      value);
}

void force_string(Strref index, const StringRef& ref) {
  auto& link = dc::state().game_link;
  if (!link) throw Failure("cannot set strings at this point: no game loaded");
  Game& game = link->get();
  check_table_index(game, index);
  const StringRef value = dc::follow_translations(ref);
  // Starting from the present entries keeps any field that the literal case below does not
  // overwrite.
  TlkEntry male = game.dialog.entry(static_cast<size_t>(index));
  TlkEntry female = entry_of(game.dialogf, index);
  std::visit(Overloaded{
                 [&](const TlkIndex& i) {
                   check_table_index(game, i.index);
                   // Another string's index copies its whole entry, male and female.
                   male = game.dialog.entry(static_cast<size_t>(i.index));
                   female = entry_of(game.dialogf, i.index);
                 },
                 [&](const LiteralString& l) {
                   LiteralText text = literal_of_source(game, l.text);
                   male.text = text.text;
                   male.sound = text.sound;
                   female.text = text.female_text;
                   female.sound = text.female_sound;
                 },
                 [](const TraRef&) {},
             },
             value);
  game.dialog_modified = true;
  game.dialogf_modified = true;
  set_string(game, index, male, female);
}

std::string test_translations(Game& game) {
  std::string report;
  std::vector<std::pair<int32_t, StringRef>> entries;
  for (const auto& [n, values] : dc::current_translations())
    for (const StringRef& r : values) entries.emplace_back(n, r);
  // A stable sort keeps several values of one number in the order they were added.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [n, r] : entries) {
    // Resolving has a side effect: a literal absent from the tables is queued as a new string. The
    // check below then leaves out indexes beyond the loaded table.
    const TlkIndex i = resolve_string(game, r);
    if (i.index >= 0 && static_cast<size_t>(i.index) < game.dialog.size())
      report += format("@%d is #%d\n", n, i.index);
  }
  return report;
}

}  // namespace orvex
