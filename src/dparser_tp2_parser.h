#pragma once
// The TP2 grammar's parser, shared by the files of the dparser_tp2 unit: the early
// grammar in dparser_tp2.cpp, the statements of the later language in
// dparser_tp2_later.cpp and its value expressions in dparser_tp2_value.cpp.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dparser.h"
#include "dparser_tp2.h"

namespace orvex::dparser::grammar {

using expr::BinaryOp;

// A parsed expression or predicate with the depth of its tree: evaluating, comparing
// and destroying a tree recurse once per level, so the depth is bounded as well as the
// parser's own recursion.
template <class T>
struct Parsed {
  T node;
  int depth = 1;
};

// The parser checks the depth of what these build (Tp2Parser::left_grouping).
template <BinaryOp Op>
Parsed<TpExpr> combine_expr(Parsed<TpExpr> left, Parsed<TpExpr> right) {
  int depth = std::max(left.depth, right.depth) + 1;
  return {binary_expr<Op>(std::move(left.node), std::move(right.node)), depth};
}

template <class Node>
Parsed<TpPredicate> combine_pred(Parsed<TpPredicate> left, Parsed<TpPredicate> right) {
  int depth = std::max(left.depth, right.depth) + 1;
  return {TpPredicate{Node{std::move(left.node), std::move(right.node)}}, depth};
}

template <class T>
struct BinaryToken {
  Tok token;
  Parsed<T> (*combine)(Parsed<T>, Parsed<T>);
};

// Items of a column list: the text split at runs of blanks and tabs, "$" standing for
// an empty value.
inline std::vector<std::string> split_columns(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    std::string_view item = text.substr(i, end - i);
    out.emplace_back(item == "$" ? std::string_view{} : item);
    i = end;
  }
  return out;
}

// The operator words of the value grammar (BAND, STRING_EQUAL, MODULO, ...).
bool is_operator_word(std::string_view word);
// Every bare word that only the later language has: its statements, value words,
// operator words and the words of their forms (EVAL, INT_VAR, ...).
bool is_later_word(std::string_view word);
bool ends_text(std::string_view word);

class Tp2Parser {
 public:
  // The language of a TP2 text is chosen before it is read: the early grammar, or the
  // later one (its lexer's dialect, its statements and its value grammar).
  enum class Language { Early, Later };
  Tp2Parser(std::string_view text, const TextHooks& hooks, Language language)
      : c_(text, hooks, language == Language::Later ? dlexer::Dialect::Later : dlexer::Dialect::Early),
        later_(language == Language::Later) {
    if (later_) c_.reserve_words(grammar::ends_text);
  }

  // The whole text; a failure notes where reading stopped.
  TpFile file() {
    return c_.noting_where_it_stops([&] { return tp2_file(); });
  }
  // A file of actions, or of patches, up to its end (INCLUDE, PATCH_INCLUDE).
  std::vector<TpAction> action_file();
  std::vector<TpPatch> patch_file();
  std::vector<tp2::Inlined>& inlined() { return inlined_; }

 private:
  void check_nesting(int depth) const {
    if (depth > max_tp2_nesting)
      c_.error(format("expression or block nested more than %d levels deep", max_tp2_nesting));
  }

  TpFile tp2_file() {
    TpFile f;
    c_.expect(Tok::BACKUP);
    f.backup = c_.expect_string();
    if (later_ && accept_word("SUPPORT")) {
      f.support = c_.expect_string();
    } else {
      c_.expect(Tok::AUTHOR);
      f.author = c_.expect_string();
    }
    while (header_statement(f)) {
    }
    if (c_.accept(Tok::ALLOW_MISSING)) {
      for (const std::string& name : strings()) f.allow_missing.push_back(upcase(name));
      // The later language takes the flags in any order around ALLOW_MISSING.
      while (later_ ? later_header_statement(f) : mod_description(f)) {
      }
    }
    while (c_.accept(Tok::LANGUAGE)) f.languages.push_back(language());
    std::vector<int32_t> numbers;
    while (c_.accept(Tok::BEGIN)) {
      f.components.push_back(component());
      int32_t number = orvex::next_component_number(f.components.back(), numbers);
      if (std::find(numbers.begin(), numbers.end(), number) != numbers.end())
        c_.error(format("component number %d is given to two components", number));
      numbers.push_back(number);
    }
    c_.expect(Tok::END_OF_FILE);
    f.later = later_;
    f.inlined = std::move(inlined_);
    return f;
  }

  // Counts one level of recursion for the lifetime of the object.
  class Nested {
   public:
    explicit Nested(Tp2Parser& p) : p_(p) { p_.check_nesting(++p_.nesting_); }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    ~Nested() { --p_.nesting_; }

   private:
    Tp2Parser& p_;
  };

  // ---- File sections ----

  // A header statement, or ALLOW_MISSING again.
  bool later_header_statement(TpFile& f) {
    if (c_.accept(Tok::ALLOW_MISSING)) {
      for (const std::string& name : strings()) f.allow_missing.push_back(upcase(name));
      return true;
    }
    return header_statement(f);
  }

  // A flag, or the mod's version or readme; false at anything else.
  bool header_statement(TpFile& f) {
    if (later_ && c_.at(Tok::INLINED_FILE)) {
      inlined_file();
      return true;
    }
    // Every string is evaluated anyway in the later language: the flag says no more.
    if (later_ && accept_word("AUTO_EVAL_STRINGS")) return true;
    if (later_ && accept_word("MODDER")) {
      modder_options();
      return true;
    }
    if (auto flag = tp_flag()) {
      f.flags.push_back(std::move(*flag));
      return true;
    }
    return mod_description(f);
  }

  // MODDER option level ...: the checks an author asks for while writing the mod
  // (setup_tra none, fun_args warn ...). Orvex's own checks are not switched by
  // them: the pairs are read and change nothing.
  void modder_options() {
    while (c_.peek().is_bare_word() && !is_later_word(c_.peek().text) && c_.kind(1) == Tok::STRING) {
      c_.take();
      c_.take();
    }
  }

  // VERSION text, or README file file* (statements of later versions of the language).
  bool mod_description(TpFile& f) {
    if (c_.accept(Tok::VERSION)) {
      f.version = c_.expect_string();
      return true;
    }
    if (c_.accept(Tok::README)) {
      f.readme.push_back(c_.expect_string());
      for (std::string& file : strings()) f.readme.push_back(std::move(file));
      return true;
    }
    return false;
  }

  std::optional<TpFlag> tp_flag() {
    switch (c_.kind()) {
      case Tok::AUTO_TRA: c_.take(); return tp2::AutoTra{c_.expect_string()};
      case Tok::MENU_STYLE: c_.take(); return tp2::MenuStyle{c_.expect_string()};
      case Tok::ASK_EVERY_COMPONENT: c_.take(); return tp2::AskEveryComponent{};
      case Tok::ALWAYS: {
        c_.take();
        tp2::Always always{actions_until_end()};
        return always;
      }
      default:
        if (later_ && accept_word("NO_IF_EVAL_BUG")) return tp2::NoIfEvalBug{};
        return std::nullopt;
    }
  }

  // ---- Component flags of the later language ----

  static bool is_component_flag_word(std::string_view word) {
    static constexpr std::string_view words[] = {
        "DESIGNATED", "LABEL", "GROUP", "SUBCOMPONENT", "FORCED_SUBCOMPONENT",
        "REQUIRE_PREDICATE", "FORBID_COMPONENT"};
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
  }

  TpLanguage language() {
    TpLanguage l;
    l.name = c_.expect_string();
    l.directory = c_.expect_string();
    l.tra_files = strings();
    return l;
  }

  TpComponent component() {
    TpComponent comp;
    comp.name = message();
    while (auto flag = component_flag()) comp.flags.push_back(std::move(*flag));
    while (auto a = action()) comp.actions.push_back(std::move(*a));
    return comp;
  }

  std::optional<ComponentFlag> component_flag() {
    if (c_.accept(Tok::DEPRECATED)) return tp2::Deprecated{message()};
    if (c_.accept(Tok::REQUIRE_COMPONENT)) {
      tp2::RequireComponent r;
      r.tp2_file = c_.expect_string();
      r.component = c_.expect_integer();
      r.message = message();
      return r;
    }
    if (!later_ || !c_.peek().is_bare_word()) return std::nullopt;
    const std::string& word = c_.peek().text;
    if (word == "DESIGNATED") {
      c_.take();
      return tp2::Designated{c_.expect_integer()};
    }
    if (word == "LABEL") {
      c_.take();
      return tp2::Label{c_.expect_string()};
    }
    if (word == "GROUP") {
      c_.take();
      return tp2::Group{message()};
    }
    if (word == "SUBCOMPONENT" || word == "FORCED_SUBCOMPONENT") {
      tp2::Subcomponent sub;
      sub.forced = c_.take().text == "FORCED_SUBCOMPONENT";
      sub.title = message();
      if (starts_condition()) sub.condition = TpPredicate{tp2::PredValue{expression()}};
      return sub;
    }
    if (word == "REQUIRE_PREDICATE") {
      c_.take();
      TpPredicate test{tp2::PredValue{expression()}};
      return tp2::RequirePredicate{std::move(test), message()};
    }
    if (word == "FORBID_COMPONENT") {
      c_.take();
      tp2::ForbidComponent f;
      f.tp2_file = c_.expect_string();
      f.component = value_unary().node;
      f.message = message();
      return f;
    }
    return std::nullopt;
  }

  // "action* END", the END consumed.
  std::vector<TpAction> actions_until_end() {
    Nested nested(*this);
    std::vector<TpAction> out;
    while (auto a = action()) out.push_back(std::move(*a));
    c_.expect(Tok::END);
    return out;
  }

  // ---- Actions ----

  // ACTION_IF nests; the other actions are parsed out of line, so that a level of
  // nesting costs a small stack frame rather than the frame of every action's parser.
  std::optional<TpAction> action() {
    if (later_)
      if (auto a = later_action()) return a;
    if (!c_.accept(Tok::ACTION_IF)) return flat_action();
    return TpAction{action_if()};
  }

  [[gnu::noinline]] std::optional<TpAction> flat_action() {
    switch (c_.kind()) {
      case Tok::COPY: c_.take(); return TpAction{tp2::Copy{copy_spec(CopyFrom::ModFiles)}};
      case Tok::COPY_EXISTING:
        c_.take();
        return TpAction{tp2::Copy{copy_spec(CopyFrom::GameResources)}};
      case Tok::COPY_EXISTING_REGEXP:
        c_.take();
        return TpAction{tp2::Copy{copy_spec(CopyFrom::GameResourcePatterns)}};
      case Tok::COPY_RANDOM: {
        c_.take();
        tp2::CopyRandom r;
        r.files = strings();
        r.patches = patches();
        return TpAction{std::move(r)};
      }
      case Tok::RANDOM_SEED: c_.take(); return TpAction{tp2::RandomSeed{c_.expect_integer()}};
      case Tok::COMPILE: {
        c_.take();
        tp2::Compile comp;
        while (c_.at(Tok::STRING)) {
          if (c_.at_word("EVALUATE_BUFFER") || c_.at_word("EVAL"))
            comp.variables = SourceVariables::Substituted;
          else if (at_plain_string())
            comp.files.push_back(c_.peek().text);
          else
            break;
          c_.take();
        }
        comp.using_tra = using_list();
        return TpAction{std::move(comp)};
      }
      case Tok::MKDIR: c_.take(); return TpAction{tp2::Mkdir{strings()}};
      case Tok::REQUIRE_FILE: return file_and_message<tp2::RequireFile>();
      case Tok::FORBID_FILE: return file_and_message<tp2::ForbidFile>();
      case Tok::APPEND: {
        c_.take();
        tp2::Append a;
        a.file = c_.expect_string();
        a.text = c_.expect_string();
        a.conditions = conditions();
        // Later mods write BUT_ONLY after an APPEND (The Fields of the Dead, Thieving
        // Skills for Bards): an APPEND always changes its file, so it changes nothing.
        if (later_ && c_.accept(Tok::BUT_ONLY_IF_IT_CHANGES)) add_conditions(a.conditions);
        return TpAction{std::move(a)};
      }
      case Tok::APPEND_COL: {
        c_.take();
        tp2::AppendCol a;
        a.file = c_.expect_string();
        a.values = split_columns(c_.expect_string());
        a.conditions = conditions();
        return TpAction{std::move(a)};
      }
      case Tok::EXTEND_TOP: return extend<tp2::ExtendTop>(Target::Named);
      case Tok::EXTEND_BOTTOM: return extend<tp2::ExtendBottom>(Target::Named);
      case Tok::EXTEND_TOP_REGEXP: return extend<tp2::ExtendTop>(Target::Patterns);
      case Tok::EXTEND_BOTTOM_REGEXP: return extend<tp2::ExtendBottom>(Target::Patterns);
      case Tok::AT_EXIT: c_.take(); return TpAction{tp2::AtExit{c_.expect_string()}};
      case Tok::AT_INTERACTIVE_EXIT:
        c_.take();
        return TpAction{tp2::AtInteractiveExit{c_.expect_string()}};
      case Tok::AT_UNINSTALL: c_.take(); return TpAction{tp2::AtUninstall{c_.expect_string()}};
      case Tok::AT_INTERACTIVE_UNINSTALL:
        c_.take();
        return TpAction{tp2::AtInteractiveUninstall{c_.expect_string()}};
      case Tok::ADD_KIT: c_.take(); return TpAction{tp2::AddKit{kit()}};
      case Tok::ADD_MUSIC: {
        c_.take();
        tp2::AddMusic m;
        m.name = c_.expect_string();
        m.file = c_.expect_string();
        return TpAction{std::move(m)};
      }
      case Tok::STRING_SET: {
        c_.take();
        tp2::StringSet s;
        s.text = c_.expect_string();
        s.message = message();
        if (later_ && (at_plain_string() || c_.at(Tok::USING))) return string_set_list(std::move(s));
        return TpAction{std::move(s)};
      }
      case Tok::UNINSTALL: {
        c_.take();
        tp2::UninstallAction u;
        u.tp2_file = c_.expect_string();
        u.component = c_.expect_integer();
        return TpAction{std::move(u)};
      }
      case Tok::FAIL: c_.take(); return TpAction{tp2::Fail{message()}};
      case Tok::PRINT: c_.take(); return TpAction{tp2::Print{message()}};
      default: return std::nullopt;
    }
  }

  // Where the COPY actions take their files: COPY from the mod's files (GLOB allowed),
  // COPY_EXISTING from the game's resources, COPY_EXISTING_REGEXP from the game's
  // resources whose names match patterns.
  enum class CopyFrom { ModFiles, GameResources, GameResourcePatterns };

  // The COPY family after its keyword: [+] [GLOB] (STRING STRING)* patch* condition*.
  CopySpec copy_spec(CopyFrom from) {
    CopySpec spec;
    spec.from_game = from != CopyFrom::ModFiles;
    spec.regexp = from == CopyFrom::GameResourcePatterns;
    spec.backup = !c_.accept(Tok::PLUS);
    spec.write = !(later_ && c_.accept(Tok::MINUS));
    spec.glob = from != CopyFrom::GameResources && c_.accept(Tok::GLOB);
    // A bare WITH ends a COPY that is the last statement of an ACTION_TRY (the
    // handle_charsets.tpa that mods ship: COPY "%outfile%" "%infile%" WITH DEFAULT).
    while (at_plain_string() && !c_.at_word("EVALUATE_BUFFER") && !(later_ && c_.at_word("WITH"))) {
      CopyPair pair;
      pair.source = c_.take().text;
      pair.destination = c_.expect_string();
      spec.pairs.push_back(std::move(pair));
    }
    spec.patches = patches();
    spec.conditions = conditions();
    // BUT_ONLY and IF_EXISTS in either order.
    for (;;) {
      if (c_.accept(Tok::BUT_ONLY_IF_IT_CHANGES))
        spec.only_if_changed = true;
      else if (later_ && accept_word("IF_EXISTS"))
        spec.if_exists = true;
      else if (later_ && add_conditions(spec.conditions))
        continue;  // conditions after BUT_ONLY (SongAndSilence: BUT_ONLY UNLESS ~AP_CDBLPP~)
      else
        return spec;
    }
  }

  template <class Action>
  TpAction file_and_message() {
    c_.take();
    Action a;
    a.file = c_.expect_string();
    a.message = message();
    return TpAction{std::move(a)};
  }

  // The game scripts EXTEND_TOP and EXTEND_BOTTOM extend: one named, or (the _REGEXP
  // forms) every one whose name matches.
  enum class Target { Named, Patterns };

  template <class Action>
  TpAction extend(Target target) {
    c_.take();
    Action e;
    e.regexp = target == Target::Patterns;
    e.target = c_.expect_string();
    e.source = c_.expect_string();
    e.patches = patches();
    e.evaluate = accept_evaluate();
    e.using_tra = using_list();
    return TpAction{std::move(e)};
  }

  std::vector<std::string> using_list() {
    if (!c_.accept(Tok::USING)) return {};
    return strings();
  }

  KitSpec kit() {
    KitSpec k;
    for (std::string* field :
         {&k.name, &k.claswep_line, &k.weapprof_values, &k.abclasrq_line, &k.abclsmod_line,
          &k.abdcdsrq_line, &k.abdcscrq_line, &k.alignmnt_line, &k.dualclas_line, &k.clab_file,
          &k.kit_tables, &k.kitlist_tail, &k.luabbr_abbreviation})
      *field = c_.expect_string();
    k.stweap_values = split_columns(c_.expect_string());
    for (StringRef* text : {&k.lower, &k.mixed, &k.help}) {
      c_.expect(Tok::SAY);
      *text = message();
    }
    return k;
  }

  // THEN may be left out, and ELSE may be followed by a single action instead of a
  // block (the later language's forms; an early text never has them).
  tp2::ActionIf action_if() {
    TpPredicate test = later_ ? TpPredicate{tp2::PredValue{expression()}} : predicate().node;
    c_.accept(Tok::THEN);
    c_.expect(Tok::BEGIN);
    std::vector<TpAction> then_actions = actions_until_end();
    std::vector<TpAction> else_actions;
    if (c_.accept(Tok::ELSE)) {
      if (c_.accept(Tok::BEGIN)) {
        else_actions = actions_until_end();
      } else {
        Nested nested(*this);
        std::optional<TpAction> single = action();
        if (!single) c_.syntax_error();
        else_actions.push_back(std::move(*single));
      }
    }
    return tp2::ActionIf{std::move(test), std::move(then_actions), std::move(else_actions)};
  }

  // ---- Patches and conditions ----

  std::vector<TpPatch> patches() {
    std::vector<TpPatch> out;
    while (auto p = patch()) out.push_back(std::move(*p));
    return out;
  }

  // WHILE nests; the other patches are parsed out of line (see action()).
  std::optional<TpPatch> patch() {
    if (later_)
      if (auto p = later_patch()) return p;
    if (!c_.accept(Tok::WHILE)) return flat_patch();
    Nested nested(*this);
    tp2::While w;
    w.condition = expression();
    c_.expect(Tok::BEGIN);
    w.body = patches();
    c_.expect(Tok::END);
    return TpPatch{std::move(w)};
  }

  [[gnu::noinline]] std::optional<TpPatch> flat_patch() {
    switch (c_.kind()) {
      case Tok::SAY: {
        c_.take();
        tp2::Say s;
        s.offset = expression();
        if (later_ && at_translation_number()) return later_say(std::move(s.offset), false);
        s.message = message();
        return TpPatch{std::move(s)};
      }
      case Tok::REPLACE: {
        c_.take();
        tp2::Replace r;
        r.regexp = c_.expect_string();
        r.message = message();
        return TpPatch{std::move(r)};
      }
      case Tok::REPLACE_TEXTUALLY: {
        c_.take();
        if (later_) return TpPatch{replace_regexp()};
        tp2::ReplaceTextually r;
        r.regexp = c_.expect_string();
        r.replacement = c_.expect_string();
        return TpPatch{std::move(r)};
      }
      case Tok::REPLACE_BCS_BLOCK:
        if (later_) return TpPatch{script_block()};
        return bcs_block<tp2::ReplaceBcsBlock>();
      case Tok::REPLACE_BCS_BLOCK_REGEXP: return bcs_block<tp2::ReplaceBcsBlockRegexp>();
      case Tok::APPLY_BCS_PATCH: c_.take(); return TpPatch{tp2::ApplyBcsPatch{c_.expect_string()}};
      case Tok::READ_ASCII: return read_field<tp2::ReadAscii>();
      case Tok::READ_BYTE: return read_field<tp2::ReadByte>();
      case Tok::READ_SHORT: return read_field<tp2::ReadShort>();
      case Tok::READ_LONG: return read_field<tp2::ReadLong>();
      case Tok::WRITE_BYTE: return two_expressions<tp2::WriteByte, &tp2::WriteByte::value>();
      case Tok::WRITE_SHORT: return two_expressions<tp2::WriteShort, &tp2::WriteShort::value>();
      case Tok::WRITE_LONG: return two_expressions<tp2::WriteLong, &tp2::WriteLong::value>();
      case Tok::WRITE_ASCII: c_.take(); return write_ascii(AsciiText::AsWritten);
      case Tok::WRITE_EVALUATED_ASCII: c_.take(); return write_ascii(AsciiText::Evaluated);
      case Tok::INSERT_BYTES: return two_expressions<tp2::InsertBytes, &tp2::InsertBytes::count>();
      case Tok::DELETE_BYTES: return two_expressions<tp2::DeleteBytes, &tp2::DeleteBytes::count>();
      case Tok::SET: {
        c_.take();
        if (later_) return TpPatch{assignment()};
        tp2::SetVar s;
        s.name = c_.expect_string();
        c_.expect(Tok::EQUALS);
        s.value = expression();
        return TpPatch{std::move(s)};
      }
      case Tok::SET_2DA_ENTRY: {
        c_.take();
        tp2::Set2daEntry s;
        s.row = expression();
        s.column = expression();
        s.required_columns = expression();
        s.value = c_.expect_string();
        return TpPatch{std::move(s)};
      }
      case Tok::PATCH_GAM: {
        c_.take();
        tp2::PatchGam g;
        g.creature = c_.expect_string();
        g.area = c_.expect_string();
        g.x = c_.expect_number(Tok::STRING_REF);
        g.y = c_.expect_number(Tok::STRING_REF);
        return TpPatch{std::move(g)};
      }
      case Tok::ADD_STORE_ITEM: return store_item();
      case Tok::STRING:
        if (!c_.at_word("EVALUATE_BUFFER")) return std::nullopt;
        c_.take();
        return TpPatch{tp2::EvaluateBuffer{}};
      default: return std::nullopt;
    }
  }

  template <class Patch>
  TpPatch bcs_block() {
    c_.take();
    Patch p;
    p.old_file = c_.expect_string();
    p.new_file = c_.expect_string();
    return TpPatch{std::move(p)};
  }

  template <class Patch>
  TpPatch read_field() {
    c_.take();
    Patch p;
    p.offset = expression();
    p.variable = c_.expect_string();
    p.otherwise = read_otherwise();
    if constexpr (Patch::kind == tp2::ReadKind::Ascii) {
      if (c_.at(Tok::LPAREN)) p.width = parenthesised();
      if (c_.at_word("NULL")) {
        c_.take();
        p.to_null = true;
      }
    }
    return TpPatch{std::move(p)};
  }

  TpExpr parenthesised() {
    c_.expect(Tok::LPAREN);
    TpExpr e = expression();
    c_.expect(Tok::RPAREN);
    return e;
  }

  // A field's width after a text: `#n` or `(n)`.
  std::optional<TpExpr> text_width() {
    if (c_.at(Tok::LPAREN)) return parenthesised();
    if (c_.at(Tok::STRING_REF))
      return TpExpr{expr::Value{std::to_string(c_.expect_number(Tok::STRING_REF))}};
    return std::nullopt;
  }

  // Patches of the form KEYWORD offset expr.
  template <class Patch, TpExpr Patch::*Second>
  TpPatch two_expressions() {
    c_.take();
    Patch p;
    p.offset = expression();
    p.*Second = expression();
    return TpPatch{std::move(p)};
  }

  // The text WRITE_ASCII writes, and the one of WRITE_EVALUATED_ASCII, whose variables
  // are substituted first.
  enum class AsciiText { AsWritten, Evaluated };

  TpPatch write_ascii(AsciiText text) {
    tp2::WriteAscii w;
    w.offset = expression();
    w.text = c_.expect_string();
    w.width = text_width();
    w.evaluate = text == AsciiText::Evaluated;
    return TpPatch{std::move(w)};
  }

  // Appends the conditions that follow; false when none does.
  bool add_conditions(std::vector<TpCondition>& to) {
    std::vector<TpCondition> more = conditions();
    to.insert(to.end(), more.begin(), more.end());
    return !more.empty();
  }

  std::vector<TpCondition> conditions() {
    std::vector<TpCondition> out;
    for (;;) {
      switch (c_.kind()) {
        case Tok::IF: c_.take(); out.emplace_back(tp2::If{c_.expect_string()}); break;
        case Tok::UNLESS: c_.take(); out.emplace_back(tp2::Unless{c_.expect_string()}); break;
        case Tok::IF_SIZE_IS: c_.take(); out.emplace_back(tp2::IfSizeIs{c_.expect_integer()}); break;
        case Tok::IF_EVAL: c_.take(); out.emplace_back(tp2::IfEval{expression()}); break;
        default: return out;
      }
    }
  }

  // ---- Expressions, loosest level first ----

  TpExpr expression() {
    if (later_) return later_expression();
    return expr_and().node;
  }

  template <class T>
  Parsed<T> left_grouping(Parsed<T> (Tp2Parser::*operand)(),
                          std::initializer_list<BinaryToken<T>> ops) {
    Parsed<T> left = (this->*operand)();
    for (;;) {
      auto op = std::find_if(ops.begin(), ops.end(),
                             [&](const BinaryToken<T>& o) { return c_.at(o.token); });
      if (op == ops.end()) return left;
      c_.take();
      left = op->combine(std::move(left), (this->*operand)());
      check_nesting(left.depth);
    }
  }

  Parsed<TpExpr> expr_and() {
    return left_grouping(&Tp2Parser::expr_or, {{Tok::AND, combine_expr<BinaryOp::And>}});
  }
  Parsed<TpExpr> expr_or() {
    return left_grouping(&Tp2Parser::expr_sum, {{Tok::OR, combine_expr<BinaryOp::Or>}});
  }
  Parsed<TpExpr> expr_sum() {
    return left_grouping(&Tp2Parser::expr_product, {{Tok::PLUS, combine_expr<BinaryOp::Add>},
                                                    {Tok::MINUS, combine_expr<BinaryOp::Sub>}});
  }
  Parsed<TpExpr> expr_product() {
    return left_grouping(&Tp2Parser::expr_cond, {{Tok::TIMES, combine_expr<BinaryOp::Mul>},
                                                 {Tok::DIVIDE, combine_expr<BinaryOp::Div>}});
  }

  // test ? a : b groups from the left; the middle part is any expression, being closed
  // by the colon.
  Parsed<TpExpr> expr_cond() {
    Parsed<TpExpr> test = expr_compare();
    while (c_.accept(Tok::QUESTION)) {
      Parsed<TpExpr> then_value = nested_expression();
      c_.expect(Tok::COLON);
      Parsed<TpExpr> else_value = expr_compare();
      int depth = std::max({test.depth, then_value.depth, else_value.depth}) + 1;
      check_nesting(depth);
      test = {cond_expr(std::move(test.node), std::move(then_value.node),
                        std::move(else_value.node)),
              depth};
    }
    return test;
  }

  Parsed<TpExpr> expr_compare() {
    return left_grouping(&Tp2Parser::expr_not, {{Tok::EQUALS, combine_expr<BinaryOp::Eq>},
                                                {Tok::GT, combine_expr<BinaryOp::Gt>},
                                                {Tok::GTE, combine_expr<BinaryOp::Gte>},
                                                {Tok::LT, combine_expr<BinaryOp::Lt>},
                                                {Tok::LTE, combine_expr<BinaryOp::Lte>}});
  }

  // NOT applies to the operand right after it.
  Parsed<TpExpr> expr_not() {
    if (!c_.accept(Tok::NOT)) return expr_primary();
    Nested nested(*this);
    Parsed<TpExpr> operand = expr_not();
    check_nesting(operand.depth + 1);
    return {not_expr(std::move(operand.node)), operand.depth + 1};
  }

  Parsed<TpExpr> expr_primary() {
    if (c_.at(Tok::STRING)) return {value_expr(c_.take().text), 1};
    if (!c_.accept(Tok::LPAREN)) c_.syntax_error();
    Parsed<TpExpr> inner = nested_expression();
    c_.expect(Tok::RPAREN);
    return inner;
  }

  Parsed<TpExpr> nested_expression() {
    Nested nested(*this);
    return expr_and();
  }

  // ---- Predicates: the same levels as expressions ----

  Parsed<TpPredicate> predicate() {
    return left_grouping(&Tp2Parser::pred_or, {{Tok::AND, combine_pred<tp2::PredAnd>}});
  }
  Parsed<TpPredicate> pred_or() {
    return left_grouping(&Tp2Parser::pred_not, {{Tok::OR, combine_pred<tp2::PredOr>}});
  }

  Parsed<TpPredicate> pred_not() {
    if (!c_.accept(Tok::NOT)) return pred_atom();
    Nested nested(*this);
    Parsed<TpPredicate> operand = pred_not();
    check_nesting(operand.depth + 1);
    return {TpPredicate{tp2::PredNot{std::move(operand.node)}}, operand.depth + 1};
  }

  Parsed<TpPredicate> pred_atom() {
    switch (c_.kind()) {
      case Tok::LPAREN: {
        c_.take();
        Nested nested(*this);
        Parsed<TpPredicate> inner = predicate();
        c_.expect(Tok::RPAREN);
        return inner;
      }
      case Tok::FILE_EXISTS: c_.take(); return leaf(tp2::FileExists{c_.expect_string()});
      case Tok::FILE_EXISTS_IN_GAME:
        c_.take();
        return leaf(tp2::FileExistsInGame{c_.expect_string()});
      case Tok::FILE_MD5: {
        c_.take();
        tp2::FileMd5 m;
        m.file = c_.expect_string();
        m.digest = c_.expect_string();
        return leaf(std::move(m));
      }
      case Tok::FILE_SIZE: {
        c_.take();
        tp2::FileSize s;
        s.file = c_.expect_string();
        s.size = c_.expect_integer();
        return leaf(std::move(s));
      }
      case Tok::FILE_CONTAINS: {
        c_.take();
        tp2::FileContains f;
        f.file = c_.expect_string();
        f.regexp = c_.expect_string();
        return leaf(std::move(f));
      }
      default: c_.syntax_error();
    }
  }

  // Whether a SUBCOMPONENT's title is followed by the condition of its choice.
  bool starts_condition() {
    const Token& t = c_.peek();
    return t.kind == Tok::LPAREN || t.kind == Tok::NOT || t.kind == Tok::BANG ||
           (t.is_bare_word() && expr::find_value_word(t.text)) ||
           expr::find_value_word(dlexer::token_name(t.kind));
  }

  template <class Node>
  static Parsed<TpPredicate> leaf(Node n) {
    return {TpPredicate{std::move(n)}, 1};
  }

  // ---- Messages ----

  // A string reference. The forced form nests ("!1 !2 ~x~"), so a run of them counts
  // against the nesting limit before the shared rule recurses through it.
  StringRef message() {
    for (int ahead = 0; c_.kind(static_cast<size_t>(ahead)) == Tok::FORCED_STRING_REF; ++ahead)
      check_nesting(nesting_ + ahead + 1);
    return parse_string_ref(c_);
  }

  // ---- The later language (dparser_tp2_later.cpp, dparser_tp2_value.cpp) ----

  // Strings up to the first that is not one (or a word of the later language).
  std::vector<std::string> strings();
  bool at_plain_string();
  bool accept_evaluate();
  bool at_word(std::string_view word);
  bool accept_word(std::string_view word);
  void expect_word(std::string_view word);

  using ActionWords = std::unordered_map<std::string_view, TpAction (*)(Tp2Parser&)>;
  using PatchWords = std::unordered_map<std::string_view, TpPatch (*)(Tp2Parser&)>;
  static const ActionWords& action_words();
  static const PatchWords& patch_words();
  friend bool is_later_word(std::string_view word);

  std::optional<TpAction> later_action();
  std::optional<TpPatch> later_patch();
  void inlined_file();
  std::optional<TpPatch> bare_assignment();
  tp2::Assign assignment();
  tp2::Assign assignment_from(tp2::VarRef target);
  tp2::VarRef var_ref();
  tp2::Text text();
  // A text, or texts joined by "^" (SPRINT x ~%a%~ ^ ~%b%~).
  tp2::Text joined_text();
  std::vector<tp2::Text> texts();
  tp2::Sprint sprint();
  template <class Body>
  std::vector<Body> body_until_end();
  template <class Body>
  std::optional<Body> statement();
  template <class Body>
  tp2::For<Body> for_loop();
  template <class Body>
  tp2::ForEach<Body> for_each();
  template <class Body>
  tp2::PhpEach<Body> php_each();
  template <class Body>
  std::vector<tp2::MatchCase<Body>> match_cases();
  template <class Body>
  tp2::Match<Body> match();
  template <class Body>
  tp2::Try<Body> try_block();
  tp2::PatchIf patch_if();
  tp2::DefineFunction define_function(tp2::Routine kind);
  tp2::Launch launch(tp2::Routine kind);
  std::vector<tp2::IntParameter> int_parameters();
  std::vector<tp2::StrParameter> str_parameters();
  std::vector<tp2::Returned> returned();
  tp2::DefineArray define_array();
  tp2::DefineAssocArray define_assoc_array();
  tp2::Notice notice(tp2::NoticeKind kind);
  // The game structures' statements (dparser_tp2_structures.cpp).
  TpExpr structure_number();
  TpPatch cre_item(bool replace);
  TpPatch cre_spell(bool memorized);
  TpPatch set_proficiency();
  TpPatch map_note();
  TpPatch store_item();
  TpAction add_spell();
  TpAction add_sectype();

  // Inner buffers, text patches with patterns, scripts (dparser_tp2_inner.cpp).
  enum class InnerBuffer { Dropped, Saved };
  tp2::Search search_options();
  tp2::InnerPatch inner_patch(InnerBuffer buffer);
  tp2::InnerPatchFile inner_patch_file();
  tp2::InnerAction inner_action();
  tp2::ReplaceRegexp replace_regexp();
  tp2::ReplaceEvaluate replace_evaluate();
  tp2::CountRegexpInstances count_regexp_instances();
  tp2::DecompileAndPatch decompile_and_patch();
  tp2::ReplaceScriptBlock script_block();
  // The file actions and whole-file patches (dparser_tp2_files.cpp).
  tp2::MoveFiles move_files();
  tp2::DeleteFiles delete_files();
  tp2::Create create();
  tp2::AppendOuter append_outer();
  tp2::MakeBiff make_biff();
  tp2::AtNow at_now(bool interactive_only);
  TpPatch append_file();
  TpPatch replace_zlib(tp2::Zlib direction);
  TpPatch decompress_into_var();

  // The patches of fields and tables (dparser_tp2_fields.cpp).
  TpPatch write_ascii_terminated();
  std::optional<TpExpr> read_otherwise();
  template <class Patch>
  TpPatch signed_read();
  template <class Patch>
  TpPatch signed_write();
  enum class OffsetArrayKind { OfFile, OfParent };
  TpPatch offset_array(OffsetArrayKind kind);
  TpPatch table_2da(tp2::Table2daOp op);

  TpExpr later_expression();
  Parsed<TpExpr> value_level(int level);
  Parsed<TpExpr> value_not();
  Parsed<TpExpr> value_unary();
  Parsed<TpExpr> value_primary();
  Parsed<TpExpr> value_word_call(const expr::ValueWord& word);
  // The strings and symbols of the later language (dparser_tp2_strings.cpp).
  Parsed<TpExpr> string_word_argument(expr::WordArg arg);
  TpExpr word_operand();
  bool at_translation_number();
  TpExpr translation_number();
  tp2::LaterMessage later_message();
  TpPatch later_say(TpExpr offset, bool evaluated);
  TpAction string_set_list(tp2::StringSet first);
  TpAction add_journal();
  TpPatch read_strref(tp2::StrrefPart part);
  template <class Body>
  tp2::WithTra<Body> with_tra();
  TpExpr string_operand();
  std::vector<TpExpr> element_keys();

  Cursor c_;
  int nesting_ = 0;
  bool later_ = false;
  std::vector<tp2::Inlined> inlined_;
};

}  // namespace orvex::dparser::grammar
