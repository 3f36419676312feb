/*
 * Turns a script model into BCS text and supplies the helpers for empty objects, sinks and joined
 * string slots that the BAF printer also uses. The writer walks blocks, triggers, responses and
 * actions in order, collecting short marks and numbers in a small fixed buffer that is emptied
 * into one growing string. Everything pending must move there before a quoted string is appended,
 * or the text would come out of order. The sink receives the finished text in a single write.
 */
#include "bcs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "load.h"
#include "util.h"
#include "util_bytes.h"
#include "util_output.h"

namespace orvex {

ScriptObject empty_object() { return ScriptObject{}; }

// The BAF printer wraps an action in ActionOverride when this is false for its actor, and the
// twelve-number writer prints a fixed text when it is true. A field printed by that form therefore
// has to be tested here.
bool object_is_empty(const ScriptObject& o) {
  if (o.ea || o.general || o.race || o.class_ || o.specific || o.gender || o.alignment) return false;
  for (int32_t id : o.identifiers)
    if (id) return false;
  return o.name.empty();
}

void sink_write(const ScriptSink& sink, std::string_view text) {
  // The channel and buffer alternatives hold unowned pointers, which must stay valid during the
  // call. A buffer keeps its earlier content.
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
    mark("SC\n");
    for (const ConditionResponse& block : s.blocks) condition_response(block);
    mark("SC\n");
    flush();
    // Moving the text out makes a writer good for one script only.
    return std::move(out_);
  }

 private:
  // Somewhat more than the text of blocks of the usual sizes needs, so that it is
  // built in one buffer.
  static size_t expected_size(const Script& s) {
    // Only a reservation: one block with two triggers and one response of three actions gives 16 +
    // 32 + 192 + 16 + 576 = 832 bytes.
    size_t size = 16;
    for (const ConditionResponse& block : s.blocks) {
      size += 32 + 96 * block.triggers.size();
      for (const Response& r : block.responses) size += 16 + 192 * r.actions.size();
    }
    return size;
  }

  // The marks and numbers between two quoted strings are written through a cursor
  // into a small buffer, which joins the text in one piece before each string and at
  // the end: a script holds a few dozen fields for every string.
  static constexpr size_t widest_number = 11;  // "-2147483648"

  // A cursor with room for `length` more bytes.
  char* room(size_t length) {
    // Flushing frees the whole buffer, so `length` may be at most 256. The returned cursor holds
    // until the next flush, and bytes written through it count only after advance_to.
    if (used_ + length > pending_.size()) flush();
    return pending_.data() + used_;
  }
  void advance_to(const char* cursor) { used_ = static_cast<size_t>(cursor - pending_.data()); }
  void flush() {
    out_.append(pending_.data(), used_);
    used_ = 0;
  }

  template <size_t N>
  static char* put(char* at, const char (&text)[N]) {
    // N includes the terminating zero, so "SC\n" has N = 4 and three bytes are copied.
    return std::copy(text, text + N - 1, at);
  }
  static char* put_number(char* at, int32_t v) {
    // Most fields hold one digit, most of them 0.
    if (v >= 0 && v <= 9) {
      *at = static_cast<char>('0' + v);
      return at + 1;
    }
    return std::to_chars(at, at + widest_number, v).ptr;
  }
  static char* put_number_space(char* at, int32_t v) {
    at = put_number(at, v);
    *at = ' ';
    return at + 1;
  }
  template <size_t N>
  void mark(const char (&text)[N]) {
    advance_to(put(room(N - 1), text));
  }
  template <size_t N>
  void numbers_space(const std::array<int32_t, N>& values) {
    // Reserves the widest case: twelve numbers take 144 bytes. More than 21 values would exceed
    // the 256-byte buffer.
    char* at = room(N * (widest_number + 1));
    for (int32_t v : values) at = put_number_space(at, v);
    advance_to(at);
  }
  void quoted(std::string_view s) {
    mark("\"");
    if (!s.empty()) {
      // The string bypasses the small buffer, so its length is not limited by it, but the opening
      // quote must go out first.
      flush();
      out_ += s;
    }
    mark("\"");
  }

  void condition_response(const ConditionResponse& block) {
    mark("CR\nCO\n");
    for (const Trigger& t : block.triggers) trigger(t);
    mark("CO\nRS\n");
    for (const Response& r : block.responses) response(r);
    mark("RS\nCR\n");
  }

  void trigger(const Trigger& t) {
    mark("TR\n");
    // The negation flag sits between int1 and int2: id 5, negated, int1 = 2 gives "5 2 1 0 0 ".
    numbers_space(std::array{t.id, t.int1, int32_t{t.negated ? 1 : 0}, t.int2, t.int3});
    quoted(t.str1);
    mark(" ");
    quoted(t.str2);
    mark(" ");
    object(t.object);
    mark("TR\n");
  }

  void response(const Response& r) {
    // No separator follows the weight: 100 before an action reads "RE\n100AC\n".
    advance_to(put_number(put(room(3 + widest_number), "RE\n"), r.weight));
    for (const Action& a : r.actions) action(a);
    mark("RE\n");
  }

  void action(const Action& a) {
    advance_to(put_number(put(room(3 + widest_number), "AC\n"), a.id));
    // Fields are positional, so all three objects are written even when empty.
    object(a.actor);
    object(a.object1);
    object(a.object2);
    numbers_space(std::array{a.int1, a.point.x, a.point.y, a.int2});
    // Unlike the numbers before it, int3 is followed directly by the opening quote.
    advance_to(put_number(room(widest_number), a.int3));
    quoted(a.str1);
    mark(" ");
    quoted(a.str2);
    mark(" AC\n");
  }

  void object(const ScriptObject& o) {
    // About half the objects of real scripts are empty (the twelve-number form prints
    // none of the fields that object_is_empty leaves out).
    if (!thirteen_ && object_is_empty(o)) return mark("OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n");
    mark("OB\n");
    if (thirteen_) {
      // Here subrace comes fourth and class last; the other form has class fourth.
      numbers_space(std::array{o.ea, o.general, o.race, o.subrace, o.specific, o.gender, o.alignment, o.class_});
      char* at = room(5 * (widest_number + 1) + 2 + 4 * (widest_number + 1) + 2);
      for (size_t i = 0; i < o.identifiers.size(); ++i) {
        if (i) *at++ = ' ';
        at = put_number(at, o.identifiers[i]);
      }
      // The default rect prints as " [-1.-1.-1.-1] ".
      at = put(at, " [");
      for (size_t i = 0; i < o.rect.size(); ++i) {
        if (i) *at++ = '.';
        at = put_number(at, o.rect[i]);
      }
      advance_to(put(at, "] "));
      quoted(o.name);
      mark(" ");
      numbers_space(std::array{o.extra1, o.extra2});
      mark("OB\n");
    } else {
      numbers_space(std::array{o.ea, o.general, o.race, o.class_, o.specific, o.gender, o.alignment,
                               o.identifiers[0], o.identifiers[1], o.identifiers[2], o.identifiers[3],
                               o.identifiers[4]});
      quoted(o.name);
      mark("OB\n");
    }
  }

  bool thirteen_;
  std::string out_;
  // Left unset; only the first used_ bytes are ever read.
  std::array<char, 256> pending_;
  size_t used_ = 0;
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
  // First means str1 is joined; Both means an action's str2 is too. The printer passes trigger and
  // action numbers alike.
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
  // "GLOBALVar" splits into "GLOBAL" and "Var"; a shorter slot such as "AB" is all head.
  if (slot.size() < 6) return JoinedString{std::string(slot), ""};
  return JoinedString{std::string(slot.substr(0, 6)), std::string(slot.substr(6))};
}

}  // namespace orvex
