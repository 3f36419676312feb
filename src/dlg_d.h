#pragma once
// The D emitter: a dialogue printed as D text, with its strings as numbers, texts or
// references into a coupled TRA file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dlg.h"
#include "tlk.h"
#include "util.h"

namespace orvex {

// Prints a string-table index as it should stand in an action.
using StrrefFormatter = std::function<std::string(Strref)>;
// Re-prints a text of script actions, every string index through the formatter; the
// driver supplies one built on the BAF compiler and printer.
using ActionReprinter =
    std::function<std::string(const std::string& action, const StrrefFormatter& format_strref)>;
// A destination for text.
using TextWriter = std::function<void(std::string_view)>;

// The text as D shows a trigger or action: installer variables (%NAME%) substituted,
// ")" followed by blanks and line ends becomes ")\n".
std::string trigger_display_form(std::string_view text);

struct EmitTables {
  const TlkTable& male;
  const std::optional<TlkTable>& female;
};

// Writes the dialogue as D text to d_output (and its strings to tra_output as TRA
// lines when given), then closes both. With single_state only that state's block
// is written and nothing is closed.
void emit_d(const Dialogue& dialogue, const std::string& output_name, const EmitTables& tables,
            OutFile& d_output, OutFile* tra_output /* null: no TRA output */,
            std::optional<int32_t> single_state, const ActionReprinter& reprint_actions);

// Writes one D REPLACE action holding the states of `to` that differ from `from`.
// Fails with "different number of states" when the state counts differ.
void emit_replace_diff(const TextWriter& output, const Dialogue& from, const Dialogue& to,
                       const EmitTables& tables, const ActionReprinter& reprint_actions);

}  // namespace orvex
