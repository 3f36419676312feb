#include "bcs_baf.h"

#include <exception>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "load.h"
#include "tlk.h"
#include "util.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex {

namespace {

struct BafState {
  int comment_cache_scopes = 0;
  std::unordered_map<std::string, std::string> comments;  // "NAME.EXT" -> comment text
};

BafState& baf_state() {
  static BafState state;
  return state;
}

}  // namespace

ResourceCommentCache::ResourceCommentCache() { ++baf_state().comment_cache_scopes; }

ResourceCommentCache::~ResourceCommentCache() {
  if (--baf_state().comment_cache_scopes == 0) baf_state().comments.clear();
}

namespace {

// The first candidate (latest line first) whose number of string parameters agrees
// with the strings present; the latest line when none does.
const IdsEntry* choose_signature(const IdsTable* table, int32_t id, std::string_view str1,
                                 std::string_view str2) {
  if (table == nullptr) return nullptr;
  auto it = table->by_value.find(id);
  if (it == table->by_value.end()) return nullptr;
  for (auto pos = it->second.rbegin(); pos != it->second.rend(); ++pos) {
    const IdsEntry& candidate = table->entries[*pos];
    int strings = 0;
    for (const IdsParam& p : candidate.params)
      if (p.type == ArgType::ArgString) ++strings;
    bool fits = (strings < 1 || !str1.empty()) && (strings < 2 || !str2.empty()) &&
                (strings != 0 || (str1.empty() && str2.empty()));
    if (fits) return &candidate;
  }
  return &table->entries[it->second.back()];
}

[[noreturn]] void unresolved(std::string_view ids_name, int32_t id) {
  const char* kind = iequals(ids_name, "TRIGGER") ? "trigger" : "action";
  log_and_print("Cannot resolve %s 0x%x\n", kind, static_cast<uint32_t>(id));
  throw NotFound(format("cannot resolve %s 0x%x", kind, static_cast<uint32_t>(id)));
}

const IdsTable* find_table(Game& game, std::string_view ids_name) {
  try {
    return &get_ids(game, ids_name);
  } catch (const std::exception&) {
    // An IDS file that cannot be loaded resolves nothing, like a missing line.
    return nullptr;
  }
}

}  // namespace

const IdsEntry& resolve_signature(Game& game, std::string_view ids_name, int32_t id,
                                  std::string_view str1, std::string_view str2) {
  const IdsEntry* chosen = choose_signature(find_table(game, ids_name), id, str1, str2);
  if (chosen == nullptr) unresolved(ids_name, id);
  return *chosen;
}

namespace {

// The typed values of a compiled trigger or action, in the order signatures take them.
// Every trigger and action printed builds one, so the slots past count_ are left
// unset rather than cleared.
class ArgSupply {
 public:
  struct Slot {
    ArgType type;
    int32_t number;
    std::string_view text;
    const ScriptObject* object;
    Point point;
  };

  void add_int(int32_t v) { add(Slot{ArgType::ArgInteger, v, {}, nullptr, {}}); }
  void add_string(std::string_view s) { add(Slot{ArgType::ArgString, 0, s, nullptr, {}}); }
  void add_object(const ScriptObject& o) { add(Slot{ArgType::ArgObject, 0, {}, &o, {}}); }
  void add_point(Point p) { add(Slot{ArgType::ArgPoint, 0, {}, nullptr, p}); }
  // A joined slot supplies its rest, then its head (the first six bytes).
  void add_joined(std::string_view s) {
    size_t head = std::min<size_t>(s.size(), 6);
    add_string(s.size() < 6 ? std::string_view() : s.substr(6));
    add_string(s.substr(0, head));
  }

  const Slot& take(ArgType type) {
    for (size_t i = 0; i < count_; ++i) {
      if (!taken_[i] && slots_[i].type == type) {
        taken_[i] = true;
        return slots_[i];
      }
    }
    throw Failure("cannot find an argument of the right type");
  }

 private:
  void add(const Slot& slot) { slots_[count_++] = slot; }
  std::array<Slot, 10> slots_;
  std::array<bool, 10> taken_{};
  size_t count_ = 0;
};

ArgSupply trigger_supply(const Trigger& t, PairClass pc) {
  ArgSupply s;
  s.add_int(t.int1);
  s.add_int(t.int2);
  s.add_int(t.int3);
  if (pc == PairClass::None) s.add_string(t.str1);
  else s.add_joined(t.str1);
  s.add_string(t.str2);
  s.add_object(t.object);
  return s;
}

ArgSupply action_supply(const Action& a, PairClass pc) {
  ArgSupply s;
  s.add_object(a.object1);
  s.add_object(a.object2);
  s.add_int(a.int1);
  s.add_point(a.point);
  s.add_int(a.int2);
  s.add_int(a.int3);
  if (pc == PairClass::None) s.add_string(a.str1);
  else s.add_joined(a.str1);
  if (pc == PairClass::Both) s.add_joined(a.str2);
  else s.add_string(a.str2);
  return s;
}

bool is_strref_name(std::string_view name) { return iequals(name, "STRREF") || iequals(name, "STRINGREF"); }

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

class BafPrinter {
 public:
  BafPrinter(Game& game, const ScriptSink& sink, bool with_comments, const StrrefPrinter& strref_printer)
      : game_(game), sink_(sink), with_comments_(with_comments), strref_printer_(strref_printer) {}

  // Text goes to the sink in one piece at the end, or up to the point of failure.
  void print(const ScriptPiece& piece) {
    try {
      std::visit(Overloaded{[&](const WholeScript& w) { whole_script(w.script); },
                            [&](const ActionList& l) {
                              for (const Action& a : l.actions) action(a);
                            },
                            [&](const TriggerList& l) {
                              for (const Trigger& t : l.triggers) trigger(t);
                            }},
                 piece);
    } catch (...) {
      flush();
      throw;
    }
    flush();
  }

 private:
  void flush() {
    if (!out_.empty()) sink_write(sink_, out_);
    out_.clear();
  }

  void whole_script(const Script& script) {
    // Room for blocks of a little more than the usual length, so that the text is
    // seldom moved as it grows.
    out_.reserve(script.blocks.size() * 384);
    for (const ConditionResponse& block : script.blocks) {
      out_ += "IF\n";
      int open_or = 0;
      for (const Trigger& t : block.triggers) {
        if (open_or > 0) {
          --open_or;
          out_ += "    ";
        } else {
          out_ += "  ";
        }
        open_or += trigger(t);
      }
      out_ += "THEN\n";
      for (const Response& r : block.responses) {
        out_ += "  RESPONSE #";
        append_decimal(out_, r.weight);
        out_ += '\n';
        for (const Action& a : r.actions) {
          out_ += "    ";
          action(a);
        }
      }
      out_ += "END\n\n";
    }
  }

  // Prints one trigger line; returns its OR count.
  int trigger(const Trigger& t) {
    const IdsEntry& sig = resolve(t.id, "TRIGGER", t.str1, t.str2);
    if (t.negated) out_ += '!';
    out_ += sig.name;
    out_ += '(';
    ArgSupply supply = trigger_supply(t, pair_class(sig.value));
    arguments(sig, supply);
    out_ += ')';
    if (with_comments_) trigger_comment(sig, t);
    out_ += '\n';
    return iequals(sig.name, "OR") ? t.int1 : 0;
  }

  void action(const Action& a) {
    const IdsEntry& sig = resolve(a.id, "ACTION", a.str1, a.str2);
    bool override = !object_is_empty(a.actor);
    if (override) {
      out_ += "ActionOverride(";
      object(a.actor);
      out_ += ',';
    }
    out_ += sig.name;
    out_ += '(';
    ArgSupply supply = action_supply(a, pair_class(sig.value));
    arguments(sig, supply);
    out_ += ')';
    if (override) out_ += ')';
    if (with_comments_) action_comments(sig, a);
    out_ += '\n';
  }

  const IdsEntry& resolve(int32_t id, std::string_view ids_name, std::string_view s1, std::string_view s2) {
    const IdsEntry* chosen = choose_signature(table(ids_name), id, s1, s2);
    if (chosen != nullptr) return *chosen;
    // The message goes to the console: keep it after the text printed before it.
    if (std::holds_alternative<ToConsole>(sink_)) flush();
    unresolved(ids_name, id);
  }

  // The tables this print has used, by the name it asked for; a table that cannot be
  // loaded is asked for again each time, as get_ids retries failed loads.
  // The names asked for are a few literals and the IDS fields of signatures, so each
  // spelling is also remembered by address: most look-ups compare no text.
  const IdsTable* table(std::string_view ids_name) {
    for (const auto& [name, loaded] : tables_)
      if (name.data() == ids_name.data() && name.size() == ids_name.size()) return loaded;
    const IdsTable* loaded = nullptr;
    for (const auto& [name, known] : tables_)
      if (name == ids_name) loaded = known;
    if (loaded == nullptr) loaded = find_table(game_, ids_name);
    if (loaded != nullptr) tables_.emplace_back(ids_name, loaded);
    return loaded;
  }

  void symbol(std::string_view ids_name, int32_t value) {
    const IdsTable* t = table(ids_name);
    std::optional<IdsEntryRef> entry = t ? find_ids_by_value(*t, value) : std::nullopt;
    if (entry) out_ += entry->get().name;
    else append_decimal(out_, value);
  }

  void arguments(const IdsEntry& sig, ArgSupply& supply) {
    bool first = true;
    for (const IdsParam& p : sig.params) {
      if (!first) out_ += ',';
      first = false;
      const ArgSupply::Slot& v = supply.take(p.type);
      switch (v.type) {
        case ArgType::ArgInteger:
          integer_argument(p, v.number);
          break;
        case ArgType::ArgString:
          out_ += '"';
          out_ += v.text;
          out_ += '"';
          break;
        case ArgType::ArgObject:
          object(*v.object);
          break;
        case ArgType::ArgPoint:
          out_ += '[';
          append_decimal(out_, v.point.x);
          out_ += '.';
          append_decimal(out_, v.point.y);
          out_ += ']';
          break;
        case ArgType::ArgAction:
          throw Failure("cannot find an argument of the right type");
      }
    }
  }

  void integer_argument(const IdsParam& p, int32_t v) {
    if (!p.ids_file.empty()) symbol(p.ids_file, v);
    else if (strref_printer_ && is_strref_name(p.name)) out_ += strref_printer_(v);
    else append_decimal(out_, v);
  }

  // ---- Objects ----

  struct Spec {
    int32_t value;
    const char* ids_name;
  };

  // The specifiers in printed order; games without SUBRACE.IDS have seven (the last
  // entry is then unused).
  std::array<Spec, 8> specs(const ScriptObject& o) const {
    if (game_.has_subrace_ids)
      return {{{o.ea, "EA"}, {o.general, "GENERAL"}, {o.race, "RACE"}, {o.subrace, "SUBRACE"},
               {o.class_, "CLASS"}, {o.specific, "SPECIFIC"}, {o.gender, "GENDER"},
               {o.alignment, "ALIGNMNT"}}};
    return {{{o.ea, "EA"}, {o.general, "GENERAL"}, {o.race, "RACE"}, {o.class_, "CLASS"},
             {o.specific, "SPECIFIC"}, {o.gender, "GENDER"}, {o.alignment, "ALIGN"}, {0, "ALIGN"}}};
  }

  void object(const ScriptObject& o) {
    std::array<int32_t, 5> outermost_first{o.identifiers[4], o.identifiers[3], o.identifiers[2],
                                           o.identifiers[1], o.identifiers[0]};
    object_level(o, std::span<const int32_t>(outermost_first), "", "", Level::Outermost);
  }

  // An object printed whole, or inside an object function's parentheses.
  enum class Level { Outermost, Inner };

  void object_level(const ScriptObject& o, std::span<const int32_t> ids, std::string_view prefix,
                    std::string_view suffix, Level level) {
    while (!ids.empty() && ids.front() == 0) ids = ids.subspan(1);
    if (!ids.empty()) {
      out_ += prefix;
      symbol("OBJECT", ids.front());
      object_level(o, ids.subspan(1), "(", ")", Level::Inner);
      out_ += suffix;
      return;
    }
    std::array<Spec, 8> values = specs(o);
    size_t used = 0;
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i].value != 0) used = i + 1;
    if (used == 0) {
      if (o.name.empty()) {
        if (level == Level::Outermost) out_ += "[ANYONE]";
        return;
      }
      out_ += prefix;
      out_ += '"';
      out_ += o.name;
      out_ += '"';
      out_ += suffix;
      return;
    }
    out_ += prefix;
    out_ += '[';
    for (size_t i = 0; i < used; ++i) {
      if (i) out_ += '.';
      if (values[i].value == 0) out_ += '0';
      else symbol(values[i].ids_name, values[i].value);
    }
    out_ += ']';
    out_ += suffix;
  }

  // ---- Comments ----

  void comment(std::string_view text) {
    out_ += "  // ";
    out_ += text;
  }

  std::string strref_text(int32_t index) const { return tlk::display_entry_one_line(game_.dialog, index); }

  // Comments with the name of a creature, item or spell: the string reference at
  // offset in the resource, or the resource name itself when that cannot be read.
  void resource_comment(const std::string& name, const char* type, size_t offset) {
    // A resource name never holds a path; such text is shown as it stands.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return comment(name);
    BafState& state = baf_state();
    if (state.comment_cache_scopes == 0) return comment(lookup_resource_comment(name, type, offset));
    comment_key_.assign(name);
    for (char& c : comment_key_) c = upcase_char(c);
    comment_key_ += '.';
    comment_key_ += type;
    auto it = state.comments.find(comment_key_);
    if (it == state.comments.end())
      it = state.comments.emplace(comment_key_, lookup_resource_comment(name, type, offset)).first;
    comment(it->second);
  }

  std::string lookup_resource_comment(const std::string& name, const char* type, size_t offset) {
    try {
      std::optional<LoadedResource> r = find_resource(game_, SearchDirs::Include, name, type);
      if (!r || r->contents.size() < offset + 4) return name;
      return strref_text(read_int(r->contents, offset));
    } catch (const std::exception&) {
      return name;
    }
  }

  void trigger_comment(const IdsEntry& sig, const Trigger& t) {
    if (sig.name == "Dead") resource_comment(t.str1, "CRE", 12);
    else if (sig.name == "HasItem" || sig.name == "PartyHasItem") resource_comment(t.str1, "ITM", 12);
    else if (!t.object.name.empty()) resource_comment(t.object.name, "CRE", 12);
  }

  void action_comments(const IdsEntry& sig, const Action& a) {
    for (const IdsParam& p : sig.params) {
      if (is_strref_name(p.name)) {
        comment(strref_text(a.int1));
        break;
      }
    }
    const std::string& n = sig.name;
    if (is_one_of(n, {"AddSpecialAbility", "ApplySpellRES", "ForceSpellRES", "ReallyForceSpellRES", "SpellRES"}))
      resource_comment(a.str1, "SPL", 8);
    else if (is_one_of(n, {"CreateCreature", "CreateCreatureObject", "CreateCreatureObjectDoor",
                           "CreateCreatureObjectOffScreen", "CreateCreatureOffScreen", "CutSceneId"}))
      resource_comment(a.str1, "CRE", 12);
    else if (is_one_of(n, {"CreateItem", "DestroyItem", "GiveItem", "GiveItemCreate", "UseItem"}))
      resource_comment(a.str1, "ITM", 12);
    else if (n == "MarkSpellAndObject")
      spell_list_comments(a.str1);
  }

  // MarkSpellAndObject packs spell numbers of four digits each into its string.
  void spell_list_comments(std::string_view spells) {
    for (size_t at = 0; at + 4 <= spells.size(); at += 4) {
      out_ += "\n      // ";
      out_ += spell_name(spells.substr(at, 4));
    }
  }

  std::string spell_name(std::string_view chunk) {
    std::optional<int32_t> number = parse_integer(chunk);
    if (!number) return "???";
    try {
      return ids_by_value(game_, "SPELL", *number).name;
    } catch (const std::exception&) {
      return "???";
    }
  }

  Game& game_;
  const ScriptSink& sink_;
  bool with_comments_;
  const StrrefPrinter& strref_printer_;
  std::vector<std::pair<std::string_view, const IdsTable*>> tables_;
  std::string comment_key_;  // "NAME.EXT" of the latest resource comment
  std::string out_;
};

}  // namespace

void print_baf(Game& game, const ScriptSink& sink, const ScriptPiece& piece, BafComments comments,
               const StrrefPrinter& strref_printer) {
  BafPrinter(game, sink, comments == BafComments::Include, strref_printer).print(piece);
}

}  // namespace orvex
