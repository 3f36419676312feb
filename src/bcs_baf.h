#pragma once
// The BAF printer: compiled scripts (and the action and trigger lists of dialogues)
// shown as BAF source text, with the names of the game's IDS files.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bcs.h"
#include "ids.h"

namespace orvex {

struct Game;

// What is printed: a whole script, or a bare list of actions or triggers (one per
// line, without indentation, as dialogues hold them).
struct WholeScript {
  const Script& script;
};
struct ActionList {
  const std::vector<Action>& actions;
};
struct TriggerList {
  const std::vector<Trigger>& triggers;
};
using ScriptPiece = std::variant<WholeScript, ActionList, TriggerList>;

// Prints the text of a string-table index for parameters named STRREF or STRINGREF.
using StrrefPrinter = std::function<std::string(int32_t)>;

// Whether printed BAF text comments on resource names and string references.
enum class BafComments { Skip, Include };

// Prints the piece as BAF text into the sink. With comments, resource names and string
// references get "  // ..." comments. An empty strref_printer prints those parameters
// as numbers. Fails (NotFound) for a trigger or action number without IDS line and
// with "cannot find an argument of the right type" when a signature asks for an
// argument the compiled form cannot supply; text printed before stays in the sink.
void print_baf(Game& game, const ScriptSink& sink, const ScriptPiece& piece,
               BafComments comments, const StrrefPrinter& strref_printer = {});

// While one is alive, the names shown in resource comments are remembered by resource
// name and type: the BCS step prints many scripts against resources that do not
// change meanwhile, and each look-up may search whole folders.
class ResourceCommentCache {
 public:
  ResourceCommentCache();
  ResourceCommentCache(const ResourceCommentCache&) = delete;
  ResourceCommentCache& operator=(const ResourceCommentCache&) = delete;
  ~ResourceCommentCache();
};

// The signature chosen for a compiled trigger (ids_name "TRIGGER") or action ("ACTION"):
// the latest line whose number of string parameters fits the non-empty strings.
// Prints "Cannot resolve trigger 0x%lx\n" (or action) and fails with NotFound when the
// number has no line.
const IdsEntry& resolve_signature(Game& game, std::string_view ids_name, int32_t id,
                                  std::string_view str1, std::string_view str2);

}  // namespace orvex
