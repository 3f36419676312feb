/*
 * Walks the argument list once, matches each word by exact name against the option table and
 * passes it, with whatever its kind takes, to that option's callback. The walk stops at the first
 * error, refused word or help request and returns it as the outcome, so the callbacks of earlier
 * options have run by then. The listing is built from the same table.
 */
#include "util_options.h"

namespace orvex {

namespace {

const CommandOption* find_option(const std::vector<CommandOption>& options,
                                 const std::string& name) {
  // With duplicate names the first entry wins. Headings have an empty name and are skipped, so an
  // empty argument can't match one.
  for (const auto& o : options)
    if (!o.name.empty() && o.name == name) return &o;
  return nullptr;
}

bool is_help_option(const std::string& arg) { return arg == "-help" || arg == "--help"; }

}  // namespace

OptionOutcome parse_options(const std::vector<CommandOption>& options,
                            const std::vector<std::string>& args, const std::string& program,
                            const std::function<bool(const std::string&)>& plain) {
  const char* prog = program.c_str();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const CommandOption* option = find_option(options, arg);
    // The table is searched first, so an entry named "-help" takes precedence over the built-in
    // help.
    if (!option) {
      if (!arg.empty() && arg[0] == '-') {
        if (is_help_option(arg)) return HelpRequested{};
        return OptionError{format("%s: unknown option `%s'.\n", prog, arg.c_str())};
      }
      if (!plain(arg)) return UnknownArgument{arg};
      continue;
    }
    bool takes_one = !std::holds_alternative<NoArgument>(option->action) &&
                     !std::holds_alternative<RestArguments>(option->action);
    // Checked before the visit, because the one-argument handlers below read args[++i] without a
    // bounds test.
    if (takes_one && i + 1 >= args.size())
      return OptionError{format("%s: option `%s' needs an argument.\n", prog, arg.c_str())};
    try {
      bool rest_taken = false;
      std::visit(
          Overloaded{
              [&](const NoArgument& a) { a.set(); },
              [&](const StringArgument& a) { a.set(args[++i]); },
              [&](const IntegerArgument& a) {
                const std::string& value = args[++i];
                auto number = parse_integer(value);
                // The visitor returns nothing, so the error leaves it as an exception and becomes
                // the outcome in the catch below.
                if (!number)
                  throw OptionError{format("%s: wrong argument `%s'; option `%s' expects %s.\n",
                                           prog, value.c_str(), arg.c_str(), "an integer")};
                a.set(*number);
              },
              [&](const RestArguments& a) {
                while (++i < args.size()) a.take(args[i]);
                rest_taken = true;
              },
          },
          option->action);
      if (rest_taken) break;
    } catch (const OptionError& e) {
      return e;
    } catch (const Failure& e) {
      return OptionError{format("%s: %s.\n", prog, e.what())};
    }
  }
  return OptionsParsed{};
}

std::vector<std::string> usage_rows(const std::vector<CommandOption>& options) {
  std::vector<std::string> rows;
  for (const auto& o : options) rows.push_back("  " + o.name + " " + o.help + "\n");
  if (!find_option(options, "-help"))
    rows.emplace_back("  -help\t\tdisplay this list of options\n");
  if (!find_option(options, "--help"))
    rows.emplace_back("  --help\tdisplay this list of options\n");
  return rows;
}

}  // namespace orvex
