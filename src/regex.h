#pragma once
// This header shadows the C library's <regex.h> for every file compiled with src/ on
// its include path (GoogleTest includes <regex.h>, and regex.cpp needs the engine):
// the library's header is pulled in here by its full path so that both are seen.
#include </usr/include/regex.h>

// Regular expressions in the Emacs syntax of the GNU regex engine, the one dialect of
// every pattern of the program: the user's search patterns, TP2 and D expressions
// and the program's own. "^" and "$" match at every line; matching is leftmost,
// longest; case-insensitive patterns fold A-Z and the Latin-1 letters 0xC0-0xDE
// (except 0xD7) onto their lower-case forms.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::regex {

enum class Case { Sensitive, Insensitive };

// A stretch [begin, end) of the searched text.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const Span&) const = default;
};

// Group 0 is the whole match; a group that took no part is absent.
struct Match {
  std::vector<std::optional<Span>> groups;

  size_t begin() const { return groups[0]->begin; }
  size_t end() const { return groups[0]->end; }
  size_t length() const { return end() - begin(); }
  // The text group n matched ("" when it took no part or does not exist).
  std::string group(std::string_view text, size_t n) const;
};

class Regex {
 public:
  // Throws Failure with the engine's message for a malformed pattern.
  explicit Regex(std::string_view pattern, Case letter_case = Case::Sensitive);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex();

  // The leftmost match starting at or after `from`.
  std::optional<Match> search(std::string_view text, size_t from = 0) const;
  // A match that starts exactly at `at` (it need not reach the end of the text).
  std::optional<Match> match_at(std::string_view text, size_t at = 0) const;
  bool found_in(std::string_view text) const { return search(text).has_value(); }
  bool matches_start(std::string_view text) const { return match_at(text).has_value(); }
  // True when a match from the start covers the whole text.
  bool matches_whole(std::string_view text) const;

  // Every non-overlapping match replaced by the template's expansion. After an
  // empty match the search goes on one character further.
  std::string replace_all(std::string_view text, std::string_view replacement) const;
  // The same with the replacement computed from each match.
  std::string replace_all_with(std::string_view text,
                               const std::function<std::string(const Match&)>& replace) const;

  // Number of "\(" groups of the pattern.
  size_t group_count() const;
  const std::string& pattern() const;

 private:
  struct Engine;
  static std::unique_ptr<Engine> compile(std::string_view pattern, Case letter_case);
  std::unique_ptr<Engine> engine_;
};

// A replacement template expanded for one match: "\\n" inserts group n (0 the whole
// match), "\\\\" one backslash, a backslash before any other character stays with
// it. A template that ends in a single backslash, or names a group the pattern does
// not have, throws Failure.
std::string expand_template(std::string_view replacement, std::string_view text,
                            const Match& match);

// A pattern that matches the text literally.
std::string quote(std::string_view literal);

}  // namespace orvex::regex
