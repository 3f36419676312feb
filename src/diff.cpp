#include "diff.h"

#include <vector>

#include "regex.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "xdiff.h"

namespace orvex {
namespace {

// A hunk header at the start of a line, without its line end. Rejected hunks always
// start their lines with a mark, so a header-like text inside a line is no header.
const regex::Regex& hunk_header() {
  static const regex::Regex header("^@@ -[0-9]+,[0-9]+ [+][0-9]+,[0-9]+ @@");
  return header;
}

// The rejected hunks, each its header and its body (the text up to the next header,
// starting with the header line's own LF).
std::vector<std::string_view> cut_into_hunks(std::string_view rejects) {
  std::vector<regex::Span> headers;
  size_t from = 0;
  while (auto m = hunk_header().search(rejects, from)) {
    headers.push_back(*m->groups[0]);
    from = m->end();
  }
  bool well_formed = rejects.empty() || (!headers.empty() && headers.front().begin == 0 &&
                                         headers.back().end < rejects.size());
  if (!well_formed) {
    log_and_print_text("do_patch: chunk from Xdiff.diff has wrong format.");
    throw NotFound("rejected hunks of the wrong format");
  }
  std::vector<std::string_view> hunks;
  for (size_t i = 0; i < headers.size(); ++i) {
    size_t end = i + 1 < headers.size() ? headers[i + 1].begin : rejects.size();
    hunks.push_back(rejects.substr(headers[i].begin, end - headers[i].begin));
  }
  return hunks;
}

// Four blanks before every line (and after a final LF), CRs left out.
std::string display_form(std::string_view hunk) {
  std::string shown = "    ";
  for (char c : hunk) {
    if (c == '\r') continue;
    shown += c;
    if (c == '\n') shown += "    ";
  }
  return shown;
}

}  // namespace

void create_patch(std::string_view old_text, std::string_view new_text, const std::string& path,
                  int context_lines) {
  try {
    OutFile out = open_for_writing(Backup::First, path);
    out.write(xdiff::make_patch(old_text, new_text, context_lines));
    out.close();
  } catch (const Failure& e) {
    log_and_print("create_patch: couldn't create patch: %s\n", e.what());
    throw NotFound(e.what());
  }
}

PatchOutcome do_patch(std::string_view text, std::string_view patch, PatchReport report) {
  xdiff::IndexedText indexed(text);
  xdiff::Applied applied = xdiff::apply_patch(indexed, patch);
  PatchOutcome outcome;
  for (std::string_view hunk : cut_into_hunks(applied.rejects)) {
    bool change_absent = !xdiff::reverse_rejects(indexed, hunk).empty();
    if (change_absent) {
      ++outcome.failed;
      log_and_print_text("!!! FAILED PATCH CHUNK:\n");
    } else {
      ++outcome.already_applied;
      log_and_print_text("*** CHUNK ALREADY APPLIED:\n");
    }
    if (report == PatchReport::WithHunks) log_and_print_text(display_form(hunk) + "\n");
  }
  outcome.text = std::move(applied.text);
  return outcome;
}

}  // namespace orvex
