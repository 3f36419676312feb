#pragma once
// The option parser of the command line.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "util.h"

namespace orvex {

// ---- Command-line options --------------------------------------------------
// Options are recognised by their exact name; each kind takes its argument(s) in
// its own way. An action may reject its argument by throwing Failure(reason).

struct NoArgument {
  std::function<void()> set;
};
struct StringArgument {
  std::function<void(const std::string&)> set;
};
struct IntegerArgument {
  std::function<void(int32_t)> set;
};
// Takes every remaining argument, one call each; parsing ends after it.
struct RestArguments {
  std::function<void(const std::string&)> take;
};
using OptionAction = std::variant<NoArgument, StringArgument, IntegerArgument, RestArguments>;

struct CommandOption {
  std::string name;  // empty for a section heading of the listing
  OptionAction action;
  std::string help;
};

struct OptionsParsed {
  bool operator==(const OptionsParsed&) const = default;
};
struct HelpRequested {
  bool operator==(const HelpRequested&) const = default;
};
// The parser's message, already formatted as it is printed.
struct OptionError {
  std::string message;
  bool operator==(const OptionError&) const = default;
};
struct UnknownArgument {
  std::string argument;
  bool operator==(const UnknownArgument&) const = default;
};
using OptionOutcome = std::variant<OptionsParsed, HelpRequested, OptionError, UnknownArgument>;

// Parses args (the program's own path excluded) from left to right. `plain` receives
// every argument that does not start with "-" and returns false to reject it.
OptionOutcome parse_options(const std::vector<CommandOption>& options,
                            const std::vector<std::string>& args, const std::string& program,
                            const std::function<bool(const std::string&)>& plain);
// The listing rows: "  NAME HELP\n" per option, then the two help lines.
std::vector<std::string> usage_rows(const std::vector<CommandOption>& options);

}  // namespace orvex
