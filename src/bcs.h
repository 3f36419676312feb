#pragma once
// The compiled script model and its BCS text writer.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ids.h"
#include "util_files.h"

namespace orvex {

class OutFile;
struct Game;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// An object specifier. `subrace`, `rect`, `extra1` and `extra2` are only stored in the
// 13-number object form of games with SUBRACE.IDS.
struct ScriptObject {
  int32_t ea = 0;
  int32_t general = 0;
  int32_t race = 0;
  int32_t subrace = 0;
  int32_t class_ = 0;  // CLASS.IDS value ("class" is a keyword)
  int32_t specific = 0;
  int32_t gender = 0;
  int32_t alignment = 0;
  // OBJECT.IDS values of a nested object function: 0 innermost, 4 outermost; unused 0.
  std::array<int32_t, 5> identifiers{};
  std::string name;
  std::array<int32_t, 4> rect{-1, -1, -1, -1};
  int32_t extra1 = 0;
  int32_t extra2 = 0;
  bool operator==(const ScriptObject&) const = default;
};

// Every number 0, no name, rect (-1, -1, -1, -1).
ScriptObject empty_object();
// Looks at every field but subrace, rect, extra1 and extra2.
bool object_is_empty(const ScriptObject& object);

struct Trigger {
  int32_t id = 0;
  bool negated = false;
  int32_t int1 = 0;
  int32_t int2 = 0;
  std::string str1;
  std::string str2;
  ScriptObject object;
  int32_t int3 = 0;
  bool operator==(const Trigger&) const = default;
};

struct Action {
  int32_t id = 0;
  ScriptObject actor;  // ActionOverride target; object_is_empty means none
  ScriptObject object1;
  ScriptObject object2;
  int32_t int1 = 0;
  Point point;
  int32_t int2 = 0;
  int32_t int3 = 0;
  std::string str1;
  std::string str2;
  bool operator==(const Action&) const = default;
};

struct Response {
  int32_t weight = 0;
  std::vector<Action> actions;
  bool operator==(const Response&) const = default;
};

struct ConditionResponse {
  std::vector<Trigger> triggers;
  std::vector<Response> responses;
  bool operator==(const ConditionResponse&) const = default;
};

struct Script {
  std::vector<ConditionResponse> blocks;
  bool operator==(const Script&) const = default;
};

// Destination of script text: an open output file, the console, or a growing buffer.
struct ToChannel {
  OutFile* file;
};
struct ToConsole {};
struct ToBuffer {
  std::string* buffer;
};
using ScriptSink = std::variant<ToChannel, ToConsole, ToBuffer>;

void sink_write(const ScriptSink& sink, std::string_view text);

// Writes the BCS text: the 13-number object form when the game has SUBRACE.IDS,
// else the 12-number form.
void save_bcs(const Game& game, const ScriptSink& sink, const Script& script);
// The same with the object form chosen by the caller.
void write_bcs(const ScriptSink& sink, const Script& script, bool thirteen_number_objects);

// Trigger and action numbers whose string slots hold two joined parameters.
enum class PairClass { None, First, Both };
PairClass pair_class(int32_t id);
// A joined slot: head is the first six bytes, rest the bytes after them.
struct JoinedString {
  std::string head;
  std::string rest;
};
JoinedString split_joined(std::string_view slot);

}  // namespace orvex
