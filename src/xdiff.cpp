#include "xdiff.h"

#include <git2.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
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

// A patch line as quoted in a failure: without its line end, at most 40 bytes.
std::string quoted(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return "[" + std::string(line.substr(0, 40)) + "]";
}

// "@@ -A[,B] +C[,D] @@", anything after the closing "@@" ignored: a hunk without
// its lines.
Hunk read_header(std::string_view line) {
  HeaderReader reader(line);
  std::optional<Range> old_range, new_range;
  bool ok = reader.literal("@@ -") && (old_range = read_range(reader)) && reader.literal(" +") &&
            (new_range = read_range(reader)) && reader.literal(" @@");
  if (!ok) throw Failure("malformed hunk header " + quoted(line));
  return Hunk{old_range->start, old_range->count, new_range->start, new_range->count, {}};
}

bool ends_hunk(std::string_view line) { return line.empty() || line[0] == '@' || line == "\n"; }

std::vector<Hunk> read_patch(std::string_view patch) {
  std::vector<std::string_view> lines = patch_lines(patch);
  std::vector<Hunk> hunks;
  size_t i = 0;
  while (i < lines.size()) {
    // Text before a hunk (file names, prose) is passed over; so is a line that the
    // note after it has left empty.
    if (!lines[i].starts_with('@')) {
      ++i;
      continue;
    }
    std::string_view header = lines[i++];
    Hunk hunk = read_header(header);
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
        throw Failure("hunk " + quoted(header) + " has a line without a mark " + quoted(lines[i]));
      hunk.lines.push_back(HunkLine{mark, lines[i].substr(1)});
    }
    if (context + removed != hunk.old_count || context + added != hunk.new_count)
      throw Failure("hunk " + quoted(header) +
                    format(" has %lld old and %lld new lines",
                           static_cast<long long>(context + removed),
                           static_cast<long long>(context + added)));
    hunks.push_back(std::move(hunk));
  }
  return hunks;
}

// A start line made zero-based: a range of 0 lines names the line it follows.
int64_t zero_based(int64_t start, int64_t count) {
  return start > 0 && count > 0 ? start - 1 : start;
}

// ---- Applying a patch ---------------------------------------------------------
// A hunk may be looked for far from where its header puts it. Each line's content is
// given a number once, with the list of the lines that have it: a hunk can only stand
// where its rarest strict line does, and at each such position its strict lines are
// compared at once by a hash of their numbers.

// Arithmetic modulo the prime 2^61 - 1.
constexpr uint64_t hash_modulus = (uint64_t{1} << 61) - 1;
constexpr uint64_t hash_base = 0x0f1d5a3c8e27b693 % hash_modulus;

uint64_t multiply(uint64_t a, uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  uint64_t r = static_cast<uint64_t>(product & hash_modulus) + static_cast<uint64_t>(product >> 61);
  return r >= hash_modulus ? r - hash_modulus : r;
}

uint64_t add(uint64_t a, uint64_t b) {
  uint64_t r = a + b;
  return r >= hash_modulus ? r - hash_modulus : r;
}

uint64_t subtract(uint64_t a, uint64_t b) { return a >= b ? a - b : a + hash_modulus - b; }

uint64_t base_power(int64_t exponent) {
  uint64_t result = 1, square = hash_base;
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result = multiply(result, square);
    square = multiply(square, square);
  }
  return result;
}

// The hash of a run of line numbers followed by one more; the first is the most
// significant.
uint64_t extend_hash(uint64_t hash, uint32_t id) {
  return add(multiply(hash, hash_base), id + uint64_t{1});
}

uint64_t hash_of(const uint32_t* first, const uint32_t* end) {
  uint64_t h = 0;
  for (; first != end; ++first) h = extend_hash(h, *first);
  return h;
}

// A line's content: everything before its LF, a CR included.
std::string_view content(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

}  // namespace

struct IndexedText::Index {
  std::string_view text;
  std::vector<size_t> starts;  // where each line starts, and the text's end
  std::vector<uint32_t> ids;   // each line's content number
  std::unordered_map<std::string_view, uint32_t> id_of_content;
  std::vector<uint64_t> prefix_hashes;  // hash of the numbers of lines [0, i)
  // The lines of each content number in ascending order: those of number i are
  // occurrences[occurrence_starts[i] .. occurrence_starts[i + 1]).
  std::vector<int64_t> occurrences;
  std::vector<size_t> occurrence_starts;

  explicit Index(std::string_view t) : text(t) {
    starts.push_back(0);
    for (size_t at = t.find('\n'); at != std::string_view::npos; at = t.find('\n', at + 1))
      starts.push_back(at + 1);
    if (starts.back() != t.size()) starts.push_back(t.size());
    ids.reserve(starts.size());
    prefix_hashes.reserve(starts.size());
    prefix_hashes.push_back(0);
    for (int64_t i = 0; i < count(); ++i) {
      uint32_t next_id = static_cast<uint32_t>(id_of_content.size());
      uint32_t id = id_of_content.try_emplace(content(line(i)), next_id).first->second;
      ids.push_back(id);
      prefix_hashes.push_back(extend_hash(prefix_hashes.back(), id));
    }
    list_occurrences();
  }

  void list_occurrences() {
    occurrence_starts.assign(id_of_content.size() + 2, 0);
    for (uint32_t id : ids) ++occurrence_starts[id + 2];
    for (size_t i = 2; i < occurrence_starts.size(); ++i)
      occurrence_starts[i] += occurrence_starts[i - 1];
    occurrences.resize(ids.size());
    for (int64_t line = 0; line < count(); ++line)
      occurrences[occurrence_starts[ids[line] + 1]++] = line;
  }

  int64_t count() const { return static_cast<int64_t>(starts.size()) - 1; }
  std::string_view line(int64_t i) const { return span(i, i + 1); }
  // Lines [first, end) as one piece of the text.
  std::string_view span(int64_t first, int64_t end) const {
    return text.substr(starts[first], starts[end] - starts[first]);
  }
  // The content's number; a number no line has when no line has that content.
  uint32_t id(std::string_view line_content) const {
    auto it = id_of_content.find(line_content);
    return it == id_of_content.end() ? static_cast<uint32_t>(id_of_content.size()) : it->second;
  }
  // The lines whose content has that number, in ascending order.
  std::span<const int64_t> lines_with(uint32_t id) const {
    if (id >= id_of_content.size()) return {};
    return std::span<const int64_t>(occurrences)
        .subspan(occurrence_starts[id], occurrence_starts[id + 1] - occurrence_starts[id]);
  }
  // The hash of lines [first, end), given base^(end - first).
  uint64_t hash(int64_t first, int64_t end, uint64_t length_power) const {
    return subtract(prefix_hashes[end], multiply(prefix_hashes[first], length_power));
  }
};

IndexedText::IndexedText(std::string_view text) : index_(std::make_unique<Index>(text)) {}
IndexedText::IndexedText(IndexedText&&) noexcept = default;
IndexedText& IndexedText::operator=(IndexedText&&) noexcept = default;
IndexedText::~IndexedText() = default;

namespace {

enum class Direction { Forward, Reverse };

// One hunk as the applier sees it in the given direction: the lines it expects in
// the text (context and the lines it takes away), with the context before the first
// change (lead) and after the last one (trail), which may be matched loosely.
struct Placement {
  std::vector<uint32_t> expected;  // content numbers in the text's index
  int64_t lead = 0;
  int64_t trail = 0;
  int64_t hint = 0;  // zero-based line where the header puts the expected lines
  char taken_mark = '-';

  int64_t need() const { return static_cast<int64_t>(expected.size()); }
};

Placement placement(const Hunk& hunk, Direction direction, const IndexedText::Index& text) {
  Placement p;
  p.taken_mark = direction == Direction::Forward ? '-' : '+';
  p.hint = direction == Direction::Forward ? zero_based(hunk.old_start, hunk.old_count)
                                           : zero_based(hunk.new_start, hunk.new_count);
  for (const HunkLine& l : hunk.lines)
    if (l.mark == ' ' || l.mark == p.taken_mark) p.expected.push_back(text.id(content(l.text)));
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

// How a hunk is matched with a given fuzz: its first `loose_lead` and last
// `loose_trail` expected lines may differ, `fuzz` of them at most; the lines between
// are strict.
struct Looseness {
  int64_t fuzz = 0;
  int64_t loose_lead = 0;
  int64_t loose_trail = 0;
  uint64_t strict_hash = 0;
  uint64_t strict_power = 0;  // base^(number of strict lines)
};

Looseness looseness(const Placement& p, int64_t fuzz) {
  Looseness l;
  l.fuzz = fuzz;
  l.loose_lead = std::min(fuzz, p.lead);
  l.loose_trail = std::min(fuzz, p.trail);
  const uint32_t* strict = p.expected.data();
  l.strict_hash = hash_of(strict + l.loose_lead, strict + p.need() - l.loose_trail);
  l.strict_power = base_power(p.need() - l.loose_lead - l.loose_trail);
  return l;
}

// Positions are tried in the order hint, hint + 1, hint - 1, hint + 2, hint - 2, ...
// among those searched: the hint when hint_searched, hint + d for d in [later_first,
// later_last] and hint - d for d in [earlier_first, earlier_last].
struct SearchOrder {
  int64_t hint = 0;
  bool hint_searched = false;
  int64_t later_first = 1;
  int64_t later_last = 0;
  int64_t earlier_first = 1;
  int64_t earlier_last = 0;

  // The position's place in the order; nothing when it is not searched.
  std::optional<int64_t> rank(int64_t at) const {
    if (at == hint) return hint_searched ? std::optional<int64_t>(0) : std::nullopt;
    int64_t d = at > hint ? at - hint : hint - at;
    if (at > hint)
      return d >= later_first && d <= later_last ? std::optional(2 * d - 1) : std::nullopt;
    return d >= earlier_first && d <= earlier_last ? std::optional(2 * d) : std::nullopt;
  }
  // The first position searched, if any.
  std::optional<int64_t> first() const {
    if (hint_searched) return hint;
    std::optional<int64_t> best, best_rank;
    for (int64_t at : {hint + later_first, hint - earlier_first}) {
      std::optional<int64_t> r = rank(at);
      if (r && (!best_rank || *r < *best_rank)) {
        best = at;
        best_rank = r;
      }
    }
    return best;
  }
};

class Applier {
 public:
  // The patched text is made only when asked for; the rejects always are.
  enum class Output { TextAndRejects, Rejects };

  Applier(const IndexedText::Index& text, Direction direction, Output output)
      : text_(text), direction_(direction), make_text_(output == Output::TextAndRejects) {
    if (make_text_) out_.text.reserve(text.text.size() + text.text.size() / 8);
  }

  void apply(const Hunk& hunk) {
    Placement p = placement(hunk, direction_, text_);
    if (auto at = find_position(p)) {
      write_change(hunk, p, *at);
    } else {
      write_reject(hunk);
    }
  }

  Applied finish() {
    write_text(text_.span(base_, text_.count()));
    return std::move(out_);
  }

 private:
  // Whether the expected lines stand at position at (which may lie before the text),
  // with at most `fuzz` of the loose lines differing; trailing context past the end
  // of the text is not held against it.
  bool matches_at(const Placement& p, int64_t at, const Looseness& l) const {
    int64_t strict_first = at + l.loose_lead;
    int64_t strict_end = at + p.need() - l.loose_trail;
    if (strict_first < 0 || strict_end > text_.count()) return false;
    if (text_.hash(strict_first, strict_end, l.strict_power) != l.strict_hash) return false;
    auto differs = [&](int64_t i) { return text_.ids[at + i] != p.expected[i]; };
    int64_t misses = 0;
    for (int64_t i = 0; i < l.loose_lead; ++i) {
      if (at + i < 0 || differs(i)) ++misses;
    }
    for (int64_t i = p.need() - l.loose_trail; i < p.need(); ++i) {
      if (at + i < text_.count() && differs(i)) ++misses;
    }
    if (misses > l.fuzz) return false;
    // Equal hashes all but surely mean equal lines; make sure.
    return std::equal(text_.ids.begin() + strict_first, text_.ids.begin() + strict_end,
                      p.expected.begin() + l.loose_lead);
  }

  // The order in which positions are tried: the hint first, then ever farther from
  // it, the later position before the earlier one at equal distance. A position must
  // leave the hunk's first changed line between the end of the last change and the
  // end of the text, so that changes never go back over written text; a later one
  // must also keep every expected line inside the text.
  SearchOrder search_order(const Placement& p) const {
    SearchOrder order;
    int64_t lowest = base_ - p.lead;
    int64_t highest = text_.count() - p.lead;
    order.hint = p.hint;
    order.hint_searched = p.hint >= lowest && p.hint <= highest;
    order.later_first = std::max<int64_t>(1, lowest - p.hint);
    order.later_last = text_.count() - p.need() - p.hint;
    order.earlier_first = std::max<int64_t>(1, p.hint - highest);
    order.earlier_last = p.hint - lowest;
    return order;
  }

  // The first position in the search order where the hunk matches, exactly
  // anywhere before loosely anywhere. Only the positions that put one of its strict
  // lines, the rarest in the text, on a line of that content can match.
  std::optional<int64_t> find_position(const Placement& p) const {
    SearchOrder order = search_order(p);
    if (p.need() == 0) return order.first();
    int64_t max_fuzz = std::clamp<int64_t>(p.need() - 4, 0, 3);
    for (int64_t fuzz = 0; fuzz <= max_fuzz; ++fuzz) {
      Looseness l = looseness(p, fuzz);
      int64_t rarest = l.loose_lead;
      for (int64_t i = l.loose_lead; i < p.need() - l.loose_trail; ++i) {
        if (text_.lines_with(p.expected[i]).size() < text_.lines_with(p.expected[rarest]).size())
          rarest = i;
      }
      std::optional<int64_t> best, best_rank;
      for (int64_t line : text_.lines_with(p.expected[rarest])) {
        int64_t at = line - rarest;
        std::optional<int64_t> rank = order.rank(at);
        if (rank && (!best_rank || *rank < *best_rank) && matches_at(p, at, l)) {
          best = at;
          best_rank = rank;
        }
      }
      if (best) return best;
    }
    return std::nullopt;
  }

  void write_text(std::string_view piece) {
    if (make_text_) out_.text += piece;
  }

  // Writes the text up to the change, then the change: the text's own context lines,
  // the hunk's new lines. The trailing context stays for the next hunk to match.
  void write_change(const Hunk& hunk, const Placement& p, int64_t at) {
    int64_t line = at + p.lead;
    write_text(text_.span(base_, line));
    int64_t changed_end = static_cast<int64_t>(hunk.lines.size()) - p.trail;
    for (int64_t i = p.lead; i < changed_end; ++i) {
      const HunkLine& l = hunk.lines[i];
      if (l.mark == ' ') {
        write_text(text_.line(line++));
      } else if (l.mark == p.taken_mark) {
        ++line;
        --shift_;
      } else {
        write_text(l.text);
        ++shift_;
      }
    }
    base_ = line;
  }

  // The rejected hunk as the change it would have made to this text: its header
  // shifted by the lines the applied hunks added and took away.
  void write_reject(const Hunk& hunk) {
    bool forward = direction_ == Direction::Forward;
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

  const IndexedText::Index& text_;
  Direction direction_;
  bool make_text_;
  Applied out_;
  int64_t base_ = 0;   // the first line of the text not yet written
  int64_t shift_ = 0;  // lines added less lines taken away by the hunks applied so far
};

Applied apply(const IndexedText& text, std::string_view patch, Direction direction,
              Applier::Output output = Applier::Output::TextAndRejects) {
  std::vector<Hunk> hunks = read_patch(patch);
  Applier applier(text.index(), direction, output);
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
  return apply(IndexedText(text), patch, Direction::Forward);
}

Applied apply_patch_reverse(std::string_view text, std::string_view patch) {
  return apply(IndexedText(text), patch, Direction::Reverse);
}

Applied apply_patch(const IndexedText& text, std::string_view patch) {
  return apply(text, patch, Direction::Forward);
}

std::string reverse_rejects(const IndexedText& text, std::string_view patch) {
  return apply(text, patch, Direction::Reverse, Applier::Output::Rejects).rejects;
}

}  // namespace orvex::xdiff
