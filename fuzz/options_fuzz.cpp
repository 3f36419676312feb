// Command lines come from users and from the argument prompt: any words must parse or
// give the parser's message. Input: the arguments separated by zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util.h"
#include "util_options.h"

// Splits the input into words, feeds them to a table holding each kind of option, then parses
// every word as an integer and lays out the usage rows. Nothing here catches, so an escaping
// exception ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  // The <= keeps a last empty word: "a" plus a zero byte gives "a" and "", and empty input gives
  // one empty word.
  for (size_t start = 0; start <= input.size();) {
    size_t zero = input.find('\0', start);
    if (zero == std::string_view::npos) zero = input.size();
    args.emplace_back(input.substr(start, zero - start));
    start = zero + 1;
  }
  int32_t sum = 0;
  std::vector<orvex::CommandOption> table{
      {"--flag", orvex::NoArgument{[] {}}, "\tflag"},
      {"--name", orvex::StringArgument{[](const std::string&) {}}, "X\tname"},
      {"--num", orvex::IntegerArgument{[&sum](int32_t v) { sum += v; }}, "X\tnumber"},
      {"--picky", orvex::StringArgument{[](const std::string& v) {
         // A handler that refuses its value; parse_options has to absorb this Failure itself.
         if (v.empty()) throw orvex::Failure("empty");
       }},
       "X\tpicky"},
      {"--rest", orvex::RestArguments{[](const std::string&) {}}, "X, Y, ...\trest"},
      {"", orvex::NoArgument{[] {}}, "\nHeading:\n"},
  };
  // Answers by length, so both results occur: "ab" gives true, "abc" false.
  orvex::parse_options(table, args, "fuzz", [](const std::string& a) { return a.size() % 2 == 0; });
  for (const auto& a : args) orvex::parse_integer(a);
  orvex::usage_rows(table);
  return 0;
}
