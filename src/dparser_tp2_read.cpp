#include "dparser_tp2.h"

#include "dparser_tp2_parser.h"

namespace orvex::dparser {

using grammar::Tp2Parser;

TpFile parse_tp2_text(std::string_view text, const TextHooks& hooks) {
  Tp2Parser parser(text, hooks,
                   uses_later_language(text) ? Tp2Parser::Language::Later : Tp2Parser::Language::Early);
  return parser.file();
}

// line := STRING STRING_REF STRING_REF [STRING]. A STRING followed by a STRING_REF
// starts the next line, so the optional name is taken only when it is not.
std::vector<LogLine> parse_log_text(std::string_view text) {
  static const TextHooks unused;  // the log holds no string references
  Cursor c(text, unused);
  return c.noting_where_it_stops([&] {
    std::vector<LogLine> lines;
    while (!c.at_end()) {
      LogLine line;
      line.tp2_file = c.expect_string();
      line.language = c.expect_number(Tok::STRING_REF);
      line.component = c.expect_number(Tok::STRING_REF);
      if (c.at(Tok::STRING) && c.kind(1) != Tok::STRING_REF) line.name = c.take().text;
      lines.push_back(std::move(line));
    }
    return lines;
  });
}

}  // namespace orvex::dparser
