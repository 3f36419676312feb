#include "bcs.h"

#include <string>
#include <utility>

#include "load.h"
#include "util.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex {

ScriptObject empty_object() { return ScriptObject{}; }

bool object_is_empty(const ScriptObject& o) {
  if (o.ea || o.general || o.race || o.class_ || o.specific || o.gender || o.alignment) return false;
  for (int32_t id : o.identifiers)
    if (id) return false;
  return o.name.empty();
}

void sink_write(const ScriptSink& sink, std::string_view text) {
  std::visit(Overloaded{[&](const ToChannel& c) { c.file->write(text); },
                        [&](const ToConsole&) { console_write(text); },
                        [&](const ToBuffer& b) { b.buffer->append(text); }},
             sink);
}

// ---- BCS writer -------------------------------------------------------------

namespace {

class BcsWriter {
 public:
  explicit BcsWriter(bool thirteen) : thirteen_(thirteen) {}

  std::string script(const Script& s) {
    out_.reserve(expected_size(s));
    out_ += "SC\n";
    for (const ConditionResponse& block : s.blocks) condition_response(block);
    out_ += "SC\n";
    return std::move(out_);
  }

 private:
  // Somewhat more than the text of blocks of the usual sizes needs, so that it is
  // built in one buffer.
  static size_t expected_size(const Script& s) {
    size_t size = 16;
    for (const ConditionResponse& block : s.blocks) {
      size += 32 + 96 * block.triggers.size();
      for (const Response& r : block.responses) size += 16 + 192 * r.actions.size();
    }
    return size;
  }

  // Most fields hold one digit, most of them 0.
  void number_space(int32_t v) {
    if (v >= 0 && v <= 9) {
      const char digit_and_blank[] = {static_cast<char>('0' + v), ' '};
      out_.append(digit_and_blank, 2);
      return;
    }
    append_decimal(out_, v);
    out_ += ' ';
  }
  void quoted(std::string_view s) {
    out_ += '"';
    out_ += s;
    out_ += '"';
  }

  void condition_response(const ConditionResponse& block) {
    out_ += "CR\nCO\n";
    for (const Trigger& t : block.triggers) trigger(t);
    out_ += "CO\nRS\n";
    for (const Response& r : block.responses) response(r);
    out_ += "RS\nCR\n";
  }

  void trigger(const Trigger& t) {
    out_ += "TR\n";
    number_space(t.id);
    number_space(t.int1);
    number_space(t.negated ? 1 : 0);
    number_space(t.int2);
    number_space(t.int3);
    quoted(t.str1);
    out_ += ' ';
    quoted(t.str2);
    out_ += ' ';
    object(t.object);
    out_ += "TR\n";
  }

  void response(const Response& r) {
    out_ += "RE\n";
    append_decimal(out_, r.weight);
    for (const Action& a : r.actions) action(a);
    out_ += "RE\n";
  }

  void action(const Action& a) {
    out_ += "AC\n";
    append_decimal(out_, a.id);
    object(a.actor);
    object(a.object1);
    object(a.object2);
    number_space(a.int1);
    number_space(a.point.x);
    number_space(a.point.y);
    number_space(a.int2);
    append_decimal(out_, a.int3);
    quoted(a.str1);
    out_ += ' ';
    quoted(a.str2);
    out_ += " AC\n";
  }

  void object(const ScriptObject& o) {
    out_ += "OB\n";
    if (thirteen_) {
      for (int32_t v : {o.ea, o.general, o.race, o.subrace, o.specific, o.gender, o.alignment, o.class_})
        number_space(v);
      for (size_t i = 0; i < o.identifiers.size(); ++i) {
        append_decimal(out_, o.identifiers[i]);
        if (i + 1 < o.identifiers.size()) out_ += ' ';
      }
      out_ += " [";
      for (size_t i = 0; i < o.rect.size(); ++i) {
        if (i) out_ += '.';
        append_decimal(out_, o.rect[i]);
      }
      out_ += "] ";
      quoted(o.name);
      out_ += ' ';
      number_space(o.extra1);
      number_space(o.extra2);
      out_ += "OB\n";
    } else {
      for (int32_t v : {o.ea, o.general, o.race, o.class_, o.specific, o.gender, o.alignment})
        number_space(v);
      for (int32_t v : o.identifiers) number_space(v);
      quoted(o.name);
      out_ += "OB\n";
    }
  }

  bool thirteen_;
  std::string out_;
};

}  // namespace

void write_bcs(const ScriptSink& sink, const Script& script, bool thirteen_number_objects) {
  sink_write(sink, BcsWriter(thirteen_number_objects).script(script));
}

void save_bcs(const Game& game, const ScriptSink& sink, const Script& script) {
  write_bcs(sink, script, game.has_subrace_ids);
}

// ---- Joined string slots ------------------------------------------------------

PairClass pair_class(int32_t id) {
  switch (id) {
    case 30: case 109: case 115: case 246: case 256: case 268: case 335:
    case 0x400F: case 0x4034: case 0x4035:
      return PairClass::First;
    case 202:
      return PairClass::Both;
    default:
      return PairClass::None;
  }
}

JoinedString split_joined(std::string_view slot) {
  if (slot.size() < 6) return JoinedString{std::string(slot), ""};
  return JoinedString{std::string(slot.substr(0, 6)), std::string(slot.substr(6))};
}

}  // namespace orvex
