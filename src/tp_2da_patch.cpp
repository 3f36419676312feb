/*
 * Runs one 2DA patch on a table held as text: the numeric arguments are evaluated first, then a
 * switch on the operation hands the work to the tables functions. Counts and single entries go
 * into variables and the text comes back unchanged, while edits return new text. Whole-table reads
 * and queued edits outlive the call in one shared state, keyed by name, so a patch can use what an
 * earlier one left there.
 */
#include "tp_2da_patch.h"

#include <map>
#include <utility>
#include <vector>

#include "tp_2da.h"
#include "tp_eval.h"
#include "tp_patch.h"
#include "var.h"

namespace orvex {

namespace {

// A table READ_2DA_ENTRIES_NOW read: its text and the lines that are its rows.
struct ReadTable {
  std::string text;
  std::vector<std::string_view> rows;
};

// The tables read and the entries queued, by the names the patches give them, for
// the rest of the run: a later read or queue of the same name replaces them.
struct Tables {
  std::map<std::string, ReadTable, std::less<>> read;
  // Queuing under a name already present appends to its list, and the list lasts until
  // SET_2DA_ENTRIES_NOW takes it.
  std::map<std::string, std::vector<tables::EntrySet>, std::less<>> queued;
};
// Built on the first call and kept until the program ends; it belongs to no Game or buffer.
Tables& tables_state() {
  static Tables t;
  return t;
}

const char* patch_name(tp2::Table2daOp op) {
  switch (op) {
    case tp2::Table2daOp::CountRows: return "COUNT_2DA_ROWS";
    case tp2::Table2daOp::CountCols: return "COUNT_2DA_COLS";
    case tp2::Table2daOp::ReadEntry: return "READ_2DA_ENTRY";
    case tp2::Table2daOp::ReadEntriesNow: return "READ_2DA_ENTRIES_NOW";
    case tp2::Table2daOp::ReadEntryFormer: return "READ_2DA_ENTRY_FORMER";
    case tp2::Table2daOp::SetEntryLater: return "SET_2DA_ENTRY_LATER";
    case tp2::Table2daOp::SetEntriesNow: return "SET_2DA_ENTRIES_NOW";
    case tp2::Table2daOp::InsertRow: return "INSERT_2DA_ROW";
    case tp2::Table2daOp::RemoveRow: return "REMOVE_2DA_ROW";
    case tp2::Table2daOp::PrettyPrint: return "PRETTY_PRINT_2DA";
  }
  return "2DA";
}

void read_entries_now(const std::string& buffer, const std::string& name, int32_t required) {
  ReadTable table;
  table.text = buffer;
  table.rows = tables::rows(table.text, required);
  // Counted before the move below, which may leave the local table without rows.
  const size_t count = table.rows.size();
  tables_state().read.insert_or_assign(name, std::move(table));
  // The table's name doubles as a variable holding its row count: a read of five rows under the
  // name t sets t to "5".
  set_var(name, std::to_string(count));
}

// Looks in the stored copy, so edits made to the buffer since that read don't show here.
std::string read_entry_former(const std::string& name, int32_t row, int32_t column) {
  const auto& read = tables_state().read;
  auto it = read.find(name);
  if (it == read.end())
    throw Failure(format("READ_2DA_ENTRY_FORMER: no table %s was read with READ_2DA_ENTRIES_NOW",
                         name.c_str()));
  const std::vector<std::string_view>& rows = it->second.rows;
  // Rows count from 0: with 3 rows, 0 to 2 pass, while 3 and -1 fail.
  if (row < 0 || static_cast<size_t>(row) >= rows.size())
    throw Failure(format("READ_2DA_ENTRY_FORMER: the table %s has no row %d (it has %zu)",
                         name.c_str(), row, rows.size()));
  return std::string(
      tables::item_of(rows[static_cast<size_t>(row)], row, column, "READ_2DA_ENTRY_FORMER"));
}

// A result of exactly max_patched_size passes; the old size serves only the message, where the
// shift by 20 turns bytes into MiB.
std::string checked_size(const char* patch, size_t before, std::string text) {
  if (text.size() > max_patched_size)
    throw PatchRangeError(format("%s would grow the %zu-byte file past %zu MiB", patch, before,
                                 max_patched_size >> 20));
  return text;
}

}  // namespace

std::string run_table_2da(Game& game, std::string buffer, const tp2::Table2da& patch) {
  using Op = tp2::Table2daOp;
  InstallerEval eval(game, &buffer);
  std::vector<int32_t> n;
  // The cases index n unchecked, so the patch must carry as many numbers as its case reads: three
  // for ReadEntry, none for CountCols.
  for (const TpExpr& e : patch.numbers) n.push_back(eval_expr(e, &eval));
  const char* name = patch_name(patch.op);
  // Evaluated only in the cases that call it, after the numbers; an element expression takes
  // precedence over the plain text.
  auto value = [&] { return patch.element ? text_of_expr(*patch.element, &eval) : text_value(patch.value); };
  switch (patch.op) {
    case Op::CountRows:
      set_var(text_value(patch.variable), std::to_string(tables::count_rows(buffer, n[0])));
      break;
    case Op::CountCols:
      set_var(text_value(patch.variable), std::to_string(tables::count_columns(buffer)));
      break;
    case Op::ReadEntry:
      set_var(text_value(patch.variable), std::string(tables::entry(buffer, n[0], n[1], n[2], name)));
      break;
    case Op::ReadEntriesNow: read_entries_now(buffer, text_value(patch.table), n[0]); break;
    case Op::ReadEntryFormer:
      set_var(text_value(patch.variable), read_entry_former(text_value(patch.table), n[0], n[1]));
      break;
    case Op::SetEntryLater:
      // Row, column and value are fixed now, so variables changed before the entries are applied
      // have no effect on them.
      tables_state().queued[text_value(patch.table)].push_back({n[0], n[1], value()});
      break;
    case Op::SetEntriesNow: {
      auto& queued = tables_state().queued;
      std::vector<tables::EntrySet> sets;
      // A name with nothing queued is no error here: the table is processed with an empty list.
      if (auto it = queued.find(text_value(patch.table)); it != queued.end()) {
        sets = std::move(it->second);
        // Erased before the entries are applied, so a second run under this name doesn't repeat
        // them, even if this one fails.
        queued.erase(it);
      }
      return checked_size(name, buffer.size(), tables::with_entries_set(buffer, n[0], sets));
    }
    case Op::InsertRow:
      return checked_size(name, buffer.size(),
                          tables::with_row_inserted(buffer, n[0], n[1], value()));
    case Op::RemoveRow: return tables::with_row_removed(buffer, n[0], n[1]);
    case Op::PrettyPrint: return tables::pretty_printed(buffer, max_patched_size);
  }
  return buffer;
}

}  // namespace orvex
