#pragma once
// Automatic TP2 generation: for every game file of some folders, the COPY line that
// puts it into override and one SAY patch per string-index field that holds a string
// the game as shipped lacks (an index above a minimum), so that an installer run
// re-creates the author's new strings in the player's string table.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load.h"
#include "tlk.h"
#include "util.h"
#include "util_files.h"

namespace orvex {

// Writes the TP2 text for every ARE, CRE, ITM, SPL and STO file of the folders to
// out; other files are named on the console as not automated, and a file that
// cannot be handled is reported there and passed over. A folder that cannot be
// listed is a Failure (a regular file in the list is passed over).
void automate(Game& game, const std::vector<std::string>& folders, int32_t minimum,
              TextChannel& out);

// Whether automate makes SAY lines for files of this upper-cased type.
bool automated_type(std::string_view type);

// The string tables and the minimum the SAY lines are made against.
struct SayTables {
  const TlkTable& male;
  const std::optional<TlkTable>& female;
  int32_t minimum = 0;
};

// The lines that follow a file's COPY line: the SAY line of every string-index field
// of the contents of an automated type whose index lies above the minimum and inside
// the male table, in field order, each handed to `write` as soon as it is made. A
// field outside the contents is a Failure after the lines before it.
void write_say_lines(std::string_view type, std::string_view contents, const SayTables& tables,
                     const std::function<void(std::string_view)>& write);

}  // namespace orvex
