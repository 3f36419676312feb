#include "regex.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util.h"

namespace orvex::regex {

std::string Match::group(std::string_view text, size_t n) const {
  if (n >= groups.size() || !groups[n]) return "";
  return std::string(text.substr(groups[n]->begin, groups[n]->end - groups[n]->begin));
}

// The compiled GNU pattern buffer and the registers its searches fill.
struct Regex::Engine {
  std::string pattern;
  re_pattern_buffer buffer{};
  re_registers registers{};
  // The pattern, when it matches only itself in the same letter case: its matches
  // are found as substrings, many times faster than the engine steps through text.
  std::optional<std::string> literal;

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // `compiled` is the pattern as the engine gets it (same language, cheaper form).
  Engine(std::string_view text, const std::string& compiled, Case letter_case) : pattern(text) {
    buffer.fastmap = static_cast<char*>(std::malloc(256));
    if (!buffer.fastmap) throw std::bad_alloc();
    if (letter_case == Case::Insensitive) {
      // regfree releases the table with free().
      auto* table = static_cast<unsigned char*>(std::malloc(256));
      if (!table) {
        regfree(&buffer);
        throw std::bad_alloc();
      }
      for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(lowercase_char(static_cast<char>(c)));
      buffer.translate = table;
    }
    re_syntax_options = RE_SYNTAX_EMACS;
    const char* error = re_compile_pattern(compiled.data(), compiled.size(), &buffer);
    if (error) {
      regfree(&buffer);
      throw Failure(format("invalid regular expression [%s]: %s", pattern.c_str(), error));
    }
  }

  ~Engine() {
    regfree(&buffer);
    std::free(registers.start);
    std::free(registers.end);
  }

  Match match_from_registers() const {
    Match m;
    size_t count = buffer.re_nsub + 1;
    for (size_t i = 0; i < count; ++i) {
      if (i < registers.num_regs && registers.start[i] >= 0)
        m.groups.push_back(
            Span{static_cast<size_t>(registers.start[i]), static_cast<size_t>(registers.end[i])});
      else
        m.groups.emplace_back(std::nullopt);
    }
    return m;
  }
};

namespace {

bool is_postfix(char c) { return c == '*' || c == '+' || c == '?'; }

// A run of postfix operators repeats its item in one of three ways: "+" when all are
// "+", "?" when all are "?", "*" otherwise. The engine builds a node per operator and
// closes over them all, so "a" and a thousand "*" takes it seconds; the run after
// its first operator (which may itself be a plain character, as at the start of the
// pattern) becomes one operator.
std::string collapse_repeats(std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c == '[') {
      size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      while (j < pattern.size() && pattern[j] != ']') ++j;
      j = std::min(j + 1, pattern.size());
      out.append(pattern.substr(i, j - i));
      i = j;
    } else if (c == '\\') {
      out.append(pattern.substr(i, 2));
      i += 2;
    } else if (is_postfix(c)) {
      out += c;
      size_t j = i + 1;
      bool plus = false, question = false, star = false;
      for (; j < pattern.size() && is_postfix(pattern[j]); ++j) {
        plus |= pattern[j] == '+';
        question |= pattern[j] == '?';
        star |= pattern[j] == '*';
      }
      if (j > i + 1) out += star || (plus && question) ? '*' : plus ? '+' : '?';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The engine expands "x+" into "x x*", copying x, so nested "+" doubles the compiled
// pattern each time: twenty nested groups would ask for gigabytes, and compiling
// slows faster than the size grows. Patterns whose expanded size passes this bound
// are refused before the engine sees them.
constexpr double max_expanded_size = 1 << 13;

double expanded_size(std::string_view pattern) {
  struct Level {
    double total = 0;  // the size of the items so far
    double last = 0;   // the size of the last item, 0 when a postfix would be plain
  };
  std::vector<Level> levels(1);
  auto add_item = [&](double size) {
    levels.back().total += size;
    levels.back().last = size;
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    Level& level = levels.back();
    if (c == '[') {
      size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      while (j < pattern.size() && pattern[j] != ']') ++j;
      i = j;
      add_item(1);
    } else if (c == '\\' && i + 1 < pattern.size()) {
      char next = pattern[++i];
      if (next == '(') {
        levels.emplace_back();
      } else if (next == ')' && levels.size() > 1) {
        double group = levels.back().total + 1;
        levels.pop_back();
        add_item(group);
      } else if (next == '|') {
        level.last = 0;
      } else {
        add_item(1);
      }
    } else if ((c == '*' || c == '?' || c == '+') && level.last > 0) {
      double extra = c == '+' ? level.last + 1 : 1;
      level.total += extra;
      level.last += extra;
    } else {
      add_item(1);
    }
    if (levels.back().total > max_expanded_size) return levels.back().total;
  }
  // The engine parses each group a level deeper of its stack: groups left open cost
  // as much as closed ones, though nothing in them counts.
  double size = static_cast<double>(levels.size() - 1);
  for (const auto& level : levels) size += level.total;
  return size;
}

// A pattern without any of the characters that are operators somewhere in the
// syntax matches exactly its own text.
bool is_plain_text(std::string_view pattern) {
  return pattern.find_first_of(".[]*+?^$\\") == std::string_view::npos;
}

// The engine counts positions in int.
regoff_t checked_length(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX / 2))
    throw Failure("text too long for a regular expression search");
  return static_cast<regoff_t>(text.size());
}

}  // namespace

std::unique_ptr<Regex::Engine> Regex::compile(std::string_view pattern, Case letter_case) {
  std::string compiled = collapse_repeats(pattern);
  if (expanded_size(compiled) > max_expanded_size)
    throw Failure(format("regular expression [%s] is too complex", std::string(pattern).c_str()));
  auto engine = std::make_unique<Engine>(pattern, compiled, letter_case);
  if (letter_case == Case::Sensitive && is_plain_text(pattern)) engine->literal = pattern;
  return engine;
}

Regex::Regex(std::string_view pattern, Case letter_case) : engine_(compile(pattern, letter_case)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::optional<Match> Regex::search(std::string_view text, size_t from) const {
  regoff_t size = checked_length(text);
  if (from > text.size()) return std::nullopt;
  if (engine_->literal) {
    size_t at = text.find(*engine_->literal, from);
    if (at == std::string_view::npos) return std::nullopt;
    return Match{{Span{at, at + engine_->literal->size()}}};
  }
  auto start = static_cast<regoff_t>(from);
  regoff_t pos =
      re_search(&engine_->buffer, text.data(), size, start, size - start, &engine_->registers);
  if (pos == -2) throw Failure(format("regular expression [%s] failed", pattern().c_str()));
  if (pos < 0) return std::nullopt;
  return engine_->match_from_registers();
}

std::optional<Match> Regex::match_at(std::string_view text, size_t at) const {
  regoff_t size = checked_length(text);
  if (at > text.size()) return std::nullopt;
  regoff_t length =
      re_match(&engine_->buffer, text.data(), size, static_cast<regoff_t>(at), &engine_->registers);
  if (length == -2) throw Failure(format("regular expression [%s] failed", pattern().c_str()));
  if (length < 0) return std::nullopt;
  return engine_->match_from_registers();
}

bool Regex::matches_whole(std::string_view text) const {
  auto m = match_at(text);
  return m && m->end() == text.size();
}

std::string Regex::replace_all_with(std::string_view text,
                                    const std::function<std::string(const Match&)>& replace) const {
  std::string out;
  size_t copied = 0;  // text before this position is in out
  size_t from = 0;
  while (from <= text.size()) {
    auto m = search(text, from);
    if (!m) break;
    out.append(text.substr(copied, m->begin() - copied));
    out += replace(*m);
    copied = m->end();
    from = m->length() == 0 ? m->end() + 1 : m->end();
  }
  out.append(text.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  return replace_all_with(text,
                          [&](const Match& m) { return expand_template(replacement, text, m); });
}

size_t Regex::group_count() const { return engine_->buffer.re_nsub; }
const std::string& Regex::pattern() const { return engine_->pattern; }

std::string expand_template(std::string_view replacement, std::string_view text,
                            const Match& match) {
  std::string out;
  for (size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 == replacement.size())
      throw Failure(format("replacement text [%s] ends in a single backslash",
                           std::string(replacement).c_str()));
    char next = replacement[++i];
    if (next >= '0' && next <= '9') {
      auto n = static_cast<size_t>(next - '0');
      if (n >= match.groups.size())
        throw Failure(format("replacement text [%s] refers to group %d, which the pattern lacks",
                             std::string(replacement).c_str(), static_cast<int>(n)));
      out += match.group(text, n);
    } else if (next == '\\') {
      out += '\\';
    } else {
      out += '\\';
      out += next;
    }
  }
  return out;
}

std::string quote(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    if (std::strchr(".*+?[^$\\", c) && c != '\0') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace orvex::regex
