#include "xdiff.h"

#include <git2.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "util.h"

namespace orvex::xdiff {
namespace {

constexpr std::string_view no_newline_note = "\n\\ No newline at end of file\n";

// ---- Making a patch -----------------------------------------------------------
// libgit2 finds the hunks (its diff descends from the classic unified-diff code and
// groups and orders lines the same way); the headers are printed here, since the
// library's own header text leaves out a count of 1.

std::string library_error(const char* what) {
  const git_error* e = git_error_last();
  return format("%s: %s", what, e && e->message ? e->message : "unknown error");
}

void init_library() {
  static const int status = git_libgit2_init();
  if (status < 0) throw Failure(library_error("cannot start the diff library"));
}

// The callbacks run inside the library: nothing may be thrown through it.
int append_hunk_header(const git_diff_delta*, const git_diff_hunk* hunk, void* payload) {
  try {
    *static_cast<std::string*>(payload) +=
        format("@@ -%d,%d +%d,%d @@\n", hunk->old_start, hunk->old_lines, hunk->new_start,
               hunk->new_lines);
    return 0;
  } catch (const std::bad_alloc&) {
    return GIT_EUSER;
  }
}

int append_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line,
                void* payload) {
  try {
    auto& out = *static_cast<std::string*>(payload);
    switch (line->origin) {
      case GIT_DIFF_LINE_CONTEXT:
      case GIT_DIFF_LINE_ADDITION:
      case GIT_DIFF_LINE_DELETION:
        out += line->origin;
        out.append(line->content, line->content_len);
        break;
      case GIT_DIFF_LINE_CONTEXT_EOFNL:
      case GIT_DIFF_LINE_ADD_EOFNL:
      case GIT_DIFF_LINE_DEL_EOFNL:
        // Its content is the line end and the "\ No newline" note for the line before.
        out.append(line->content, line->content_len);
        break;
      default:
        break;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return GIT_EUSER;
  }
}

// ---- Reading a patch ----------------------------------------------------------

struct HunkLine {
  char mark = ' ';        // ' ', '-' or '+'
  std::string_view text;  // without the mark; without its LF when marked "\ No newline"
};

struct Hunk {
  int64_t old_start = 0;  // as written in the header
  int64_t old_count = 0;
  int64_t new_start = 0;
  int64_t new_count = 0;
  std::vector<HunkLine> lines;
};

// The patch's lines, each with its LF. A line led by a backslash is the "\ No newline
// at end of file" note: it is dropped, and the line before it loses its LF.
std::vector<std::string_view> patch_lines(std::string_view patch) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < patch.size()) {
    size_t lf = patch.find('\n', at);
    size_t end = lf == std::string_view::npos ? patch.size() : lf + 1;
    std::string_view line = patch.substr(at, end - at);
    if (line[0] == '\\' && !lines.empty()) {
      if (lines.back().ends_with('\n')) lines.back().remove_suffix(1);
    } else {
      lines.push_back(line);
    }
    at = end;
  }
  return lines;
}

// A cursor over one hunk header line.
class HeaderReader {
 public:
  explicit HeaderReader(std::string_view line) : rest_(line) {}

  bool literal(std::string_view s) {
    if (!rest_.starts_with(s)) return false;
    rest_.remove_prefix(s.size());
    return true;
  }
  // One or more digits; absent when there are none or the number is too large.
  std::optional<int64_t> number() {
    size_t n = 0;
    int64_t value = 0;
    while (n < rest_.size() && is_ascii_digit(rest_[n])) {
      value = value * 10 + (rest_[n] - '0');
      if (value > INT32_MAX) return std::nullopt;
      ++n;
    }
    if (n == 0) return std::nullopt;
    rest_.remove_prefix(n);
    return value;
  }

 private:
  std::string_view rest_;
};

struct Range {
  int64_t start = 0;
  int64_t count = 0;
};

// "START,COUNT" or "COUNT" alone, which means that count from the start of the text.
std::optional<Range> read_range(HeaderReader& reader) {
  auto first = reader.number();
  if (!first) return std::nullopt;
  if (!reader.literal(",")) return Range{0, *first};
  auto count = reader.number();
  if (!count) return std::nullopt;
  return Range{*first, *count};
}

// "@@ -A[,B] +C[,D] @@", anything after the closing "@@" ignored.
void read_header(std::string_view line, size_t line_number, Hunk& hunk) {
  HeaderReader reader(line);
  std::optional<Range> old_range, new_range;
  bool ok = reader.literal("@@ -") && (old_range = read_range(reader)) && reader.literal(" +") &&
            (new_range = read_range(reader)) && reader.literal(" @@");
  if (!ok) throw Failure(format("malformed hunk header on line %zu of the patch", line_number));
  hunk.old_start = old_range->start;
  hunk.old_count = old_range->count;
  hunk.new_start = new_range->start;
  hunk.new_count = new_range->count;
}

bool ends_hunk(std::string_view line) { return line.empty() || line[0] == '@' || line == "\n"; }

std::vector<Hunk> read_patch(std::string_view patch) {
  std::vector<std::string_view> lines = patch_lines(patch);
  std::vector<Hunk> hunks;
  size_t i = 0;
  while (i < lines.size()) {
    // Text before a hunk (file names, prose) is passed over.
    if (lines[i][0] != '@') {
      ++i;
      continue;
    }
    Hunk hunk;
    size_t header_line = i + 1;
    read_header(lines[i++], header_line, hunk);
    int64_t context = 0, removed = 0, added = 0;
    for (; i < lines.size() && !ends_hunk(lines[i]); ++i) {
      char mark = lines[i][0];
      if (mark == ' ')
        ++context;
      else if (mark == '-')
        ++removed;
      else if (mark == '+')
        ++added;
      else
        throw Failure(format("line %zu of the patch is not a hunk line", i + 1));
      hunk.lines.push_back(HunkLine{mark, lines[i].substr(1)});
    }
    if (context + removed != hunk.old_count || context + added != hunk.new_count)
      throw Failure(
          format("the hunk on line %zu of the patch has %lld old and %lld new lines, "
                 "its header says %lld and %lld",
                 header_line, static_cast<long long>(context + removed),
                 static_cast<long long>(context + added), static_cast<long long>(hunk.old_count),
                 static_cast<long long>(hunk.new_count)));
    hunks.push_back(std::move(hunk));
  }
  return hunks;
}

// A start line made zero-based: a range of 0 lines names the line it follows.
int64_t zero_based(int64_t start, int64_t count) {
  return start > 0 && count > 0 ? start - 1 : start;
}

// ---- Applying a patch ---------------------------------------------------------

// The text's lines, each with its LF (the last one may have none).
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
      starts_.push_back(at + 1);
    if (starts_.back() != text.size()) starts_.push_back(text.size());
  }
  int64_t count() const { return static_cast<int64_t>(starts_.size()) - 1; }
  std::string_view line(int64_t i) const { return span(i, i + 1); }
  // Lines [first, end) as one piece of the text.
  std::string_view span(int64_t first, int64_t end) const {
    return text_.substr(starts_[first], starts_[end] - starts_[first]);
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

// A line's content: everything before its LF, a CR included.
std::string_view content(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

enum class Direction { forward, reverse };

// One hunk as the applier sees it in the given direction: the lines it expects in
// the text (context and the lines it takes away), with the context before the first
// change (lead) and after the last one (trail), which may be matched loosely.
struct Placement {
  std::vector<std::string_view> expected;  // contents
  int64_t lead = 0;
  int64_t trail = 0;
  int64_t hint = 0;  // zero-based line where the header puts the expected lines
  char taken_mark = '-';
};

Placement placement(const Hunk& hunk, Direction direction) {
  Placement p;
  p.taken_mark = direction == Direction::forward ? '-' : '+';
  p.hint = direction == Direction::forward ? zero_based(hunk.old_start, hunk.old_count)
                                           : zero_based(hunk.new_start, hunk.new_count);
  for (const HunkLine& l : hunk.lines)
    if (l.mark == ' ' || l.mark == p.taken_mark) p.expected.push_back(content(l.text));
  auto is_change = [](const HunkLine& l) { return l.mark != ' '; };
  auto first = std::find_if(hunk.lines.begin(), hunk.lines.end(), is_change);
  if (first == hunk.lines.end()) {
    p.trail = static_cast<int64_t>(hunk.lines.size());
  } else {
    p.lead = first - hunk.lines.begin();
    p.trail = std::find_if(hunk.lines.rbegin(), hunk.lines.rend(), is_change) - hunk.lines.rbegin();
  }
  return p;
}

class Applier {
 public:
  Applier(std::string_view text, Direction direction) : lines_(text), direction_(direction) {
    out_.text.reserve(text.size() + text.size() / 8);
  }

  void apply(const Hunk& hunk) {
    Placement p = placement(hunk, direction_);
    if (auto at = find_position(p)) {
      write_change(hunk, p, *at);
    } else {
      write_reject(hunk);
    }
  }

  Applied finish() {
    out_.text += lines_.span(base_, lines_.count());
    return std::move(out_);
  }

 private:
  // Whether the expected lines stand at position at (which may lie before the text),
  // with at most `fuzz` of the outermost context lines (up to `fuzz` at each end)
  // differing; trailing context past the end of the text is not held against it.
  bool matches_at(const Placement& p, int64_t at, int64_t fuzz) const {
    int64_t need = static_cast<int64_t>(p.expected.size());
    int64_t loose_lead = std::min(fuzz, p.lead);
    int64_t loose_trail = std::min(fuzz, p.trail);
    auto same = [&](int64_t i) { return content(lines_.line(at + i)) == p.expected[i]; };
    for (int64_t i = loose_lead; i < need - loose_trail; ++i) {
      if (at + i < 0 || at + i >= lines_.count() || !same(i)) return false;
    }
    int64_t misses = 0;
    for (int64_t i = 0; i < loose_lead; ++i) {
      if (at + i < 0 || !same(i)) ++misses;
    }
    for (int64_t i = need - loose_trail; i < need; ++i) {
      if (at + i < lines_.count() && (at + i < 0 || !same(i))) ++misses;
    }
    return misses <= fuzz;
  }

  // The hint first, then ever farther from it, the later position before the earlier
  // one at equal distance; exact matches everywhere before any loose one. A position
  // must leave the hunk's first changed line between the end of the last change and
  // the end of the text, so that changes never go back over written text.
  std::optional<int64_t> find_position(const Placement& p) const {
    int64_t need = static_cast<int64_t>(p.expected.size());
    int64_t lowest = base_ - p.lead;
    int64_t highest = lines_.count() - p.lead;
    // Forward candidates hint + d must keep every expected line inside the text.
    int64_t forward_first = std::max<int64_t>(1, lowest - p.hint);
    int64_t forward_last = lines_.count() - need - p.hint;
    int64_t backward_first = std::max<int64_t>(1, p.hint - highest);
    int64_t backward_last = p.hint - lowest;
    bool forward_any = forward_first <= forward_last;
    bool backward_any = backward_first <= backward_last;
    int64_t first_d = std::min(forward_any ? forward_first : INT64_MAX,
                               backward_any ? backward_first : INT64_MAX);
    int64_t last_d =
        std::max(forward_any ? forward_last : INT64_MIN, backward_any ? backward_last : INT64_MIN);
    int64_t max_fuzz = std::clamp<int64_t>(need - 4, 0, 3);
    for (int64_t fuzz = 0; fuzz <= max_fuzz; ++fuzz) {
      if (p.hint >= lowest && p.hint <= highest && matches_at(p, p.hint, fuzz)) return p.hint;
      for (int64_t d = first_d; d <= last_d; ++d) {
        if (d >= forward_first && d <= forward_last && matches_at(p, p.hint + d, fuzz))
          return p.hint + d;
        if (d >= backward_first && d <= backward_last && matches_at(p, p.hint - d, fuzz))
          return p.hint - d;
      }
    }
    return std::nullopt;
  }

  // Writes the text up to the change, then the change: the text's own context lines,
  // the hunk's new lines. The trailing context stays for the next hunk to match.
  void write_change(const Hunk& hunk, const Placement& p, int64_t at) {
    int64_t line = at + p.lead;
    out_.text += lines_.span(base_, line);
    int64_t changed_end = static_cast<int64_t>(hunk.lines.size()) - p.trail;
    for (int64_t i = p.lead; i < changed_end; ++i) {
      const HunkLine& l = hunk.lines[i];
      if (l.mark == ' ') {
        out_.text += lines_.line(line++);
      } else if (l.mark == p.taken_mark) {
        ++line;
        --shift_;
      } else {
        out_.text += l.text;
        ++shift_;
      }
    }
    base_ = line;
  }

  // The rejected hunk as the change it would have made to this text: its header
  // shifted by the lines the applied hunks added and took away.
  void write_reject(const Hunk& hunk) {
    bool forward = direction_ == Direction::forward;
    Range from =
        forward ? Range{hunk.old_start, hunk.old_count} : Range{hunk.new_start, hunk.new_count};
    Range to =
        forward ? Range{hunk.new_start, hunk.new_count} : Range{hunk.old_start, hunk.old_count};
    int64_t lowest_start = from.count > 0 ? 1 : 0;
    int64_t from_start = std::max(written_start(from) + shift_, lowest_start);
    out_.rejects +=
        format("@@ -%lld,%lld +%lld,%lld @@\n", static_cast<long long>(from_start),
               static_cast<long long>(from.count), static_cast<long long>(written_start(to)),
               static_cast<long long>(to.count));
    for (const HunkLine& l : hunk.lines) {
      out_.rejects += forward || l.mark == ' ' ? l.mark : (l.mark == '+' ? '-' : '+');
      out_.rejects += l.text;
      if (!l.text.ends_with('\n')) out_.rejects += no_newline_note;
    }
  }

  static int64_t written_start(Range r) {
    return r.count > 0 ? zero_based(r.start, r.count) + 1 : r.start;
  }

  TextLines lines_;
  Direction direction_;
  Applied out_;
  int64_t base_ = 0;   // the first line of the text not yet written
  int64_t shift_ = 0;  // lines added less lines taken away by the hunks applied so far
};

Applied apply(std::string_view text, std::string_view patch, Direction direction) {
  std::vector<Hunk> hunks = read_patch(patch);
  Applier applier(text, direction);
  for (const Hunk& hunk : hunks) applier.apply(hunk);
  return applier.finish();
}

}  // namespace

std::string make_patch(std::string_view old_text, std::string_view new_text, int context_lines) {
  if (context_lines < 0)
    throw Failure(format("negative number of context lines: %d", context_lines));
  init_library();
  git_diff_options options;
  if (git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION) < 0)
    throw Failure(library_error("cannot set up the diff"));
  options.context_lines = static_cast<uint32_t>(context_lines);
  options.interhunk_lines = 0;
  options.flags |= GIT_DIFF_FORCE_TEXT;
  std::string patch;
  int status =
      git_diff_buffers(old_text.data(), old_text.size(), "a", new_text.data(), new_text.size(), "b",
                       &options, nullptr, nullptr, append_hunk_header, append_line, &patch);
  if (status == GIT_EUSER) throw Failure("out of memory for the patch");
  if (status < 0) throw Failure(library_error("cannot make the patch"));
  return patch;
}

Applied apply_patch(std::string_view text, std::string_view patch) {
  return apply(text, patch, Direction::forward);
}

Applied apply_patch_reverse(std::string_view text, std::string_view patch) {
  return apply(text, patch, Direction::reverse);
}

}  // namespace orvex::xdiff
