/*
 * Pins down the pattern dialect, the replacement templates and the compile-time limits of `Regex`.
 * Two tables drive parameterized suites: one runs each pattern through `find` and compares the
 * span of the first match, the other runs `replace_all` and compares the whole result. The
 * remaining tests cover what a table row can't express, such as start positions, groups, moved
 * objects and thrown `Failure`s. Spans are byte offsets with the end excluded, so `Span{1, 4}`
 * covers bytes 1 to 3.
 */
#include "regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util.h"

namespace orvex::regex {
namespace {

// Reduces a search to group 0, the whole match. No match gives `nullopt`, which stays distinct
// from an empty match such as `Span{0, 0}`.
std::optional<Span> find(const std::string& pattern, const std::string& text,
                         Case c = Case::Sensitive) {
  auto m = Regex(pattern, c).search(text);
  if (!m) return std::nullopt;
  return m->groups[0];
}

// `found` is `nullopt` when the pattern must not match. `text` is a `std::string` so that a row
// can hold a zero byte, provided it passes the length explicitly.
struct SearchCase {
  const char* rule;
  std::string pattern;
  std::string text;
  std::optional<Span> found;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `SearchCase`. Failures then show the rule's name as the parameter.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.rule; }

class Rules : public testing::TestWithParam<SearchCase> {};

TEST_P(Rules, SearchFinds) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(find(c.pattern, c.text), c.found) << c.rule << ": " << c.pattern;
}

// Alternation prefers the earliest start, then the longest match: `b\|abc` in "xabc" gives 1 to 4,
// although `b` alone matches at 2. In `[[:digit:]]` the first `]` closes the set, leaving a plain
// `]` to follow, so "d]" matches and "5" does not. Braces, escaped or not, are ordinary
// characters: `a\{2\}` skips "aa" and finds the text "a{2}" at 3.
INSTANTIATE_TEST_SUITE_P(
    EmacsSyntax, Rules,
    testing::Values(SearchCase{"dot skips line feed", "a.b", "a\nb", std::nullopt},
                    SearchCase{"dot takes other bytes", "a.b", std::string("a\0b", 3), Span{0, 3}},
                    SearchCase{"caret at each line", "^b", "a\nb", Span{2, 3}},
                    SearchCase{"dollar at each line", "a$", "a\nb", Span{0, 1}},
                    SearchCase{"caret mid-pattern is plain", "a^b", "xa^b", Span{1, 4}},
                    SearchCase{"dollar mid-pattern is plain", "a$b", "a$b", Span{0, 3}},
                    SearchCase{"caret after group open anchors", "\\(^a\\)", "ba", std::nullopt},
                    SearchCase{"caret after alternation anchors", "x\\|^a", "ba\na", Span{3, 4}},
                    SearchCase{"dollar before alternation anchors", "a$\\|x", "ab\na", Span{3, 4}},
                    SearchCase{"word start", "\\<foo", "afoo foo", Span{5, 8}},
                    SearchCase{"word end", "foo\\>", "foox foo", Span{5, 8}},
                    SearchCase{"word boundary", "\\bo", "foo o", Span{4, 5}},
                    SearchCase{"not a word boundary", "\\Bo", "o fo", Span{3, 4}},
                    SearchCase{"word characters", "\\w+", "-_a1-", Span{1, 4}},
                    SearchCase{"word characters are ASCII", "\\w", "\xe9", std::nullopt},
                    SearchCase{"non-word character", "\\W", "ab-", Span{2, 3}},
                    SearchCase{"backslash in brackets is plain", "[\\]", "a\\b", Span{1, 2}},
                    SearchCase{"backslash in brackets does not escape", "[\\n]", "n", Span{0, 1}},
                    SearchCase{"complement takes line feed", "[^a]", "a\n", Span{1, 2}},
                    SearchCase{"range", "[b-d]+", "abcde", Span{1, 4}},
                    SearchCase{"no counted repetition", "a\\{2\\}", "aa a{2}", Span{3, 7}},
                    SearchCase{"braces are plain", "a{2}", "aa a{2}", Span{3, 7}},
                    SearchCase{"no named classes", "[[:digit:]]", "5", std::nullopt},
                    SearchCase{"bracket text of a named class", "[[:digit:]]", "d]", Span{0, 2}},
                    SearchCase{"plus and question", "ab+c?", "xabbd", Span{1, 4}},
                    SearchCase{"escaped star is plain", "a\\*", "aa*", Span{1, 3}},
                    SearchCase{"back reference", "\\(a+\\)b\\1", "aabaa", Span{0, 5}},
                    SearchCase{"leftmost longest alternation", "a\\|ab", "ab", Span{0, 2}},
                    SearchCase{"leftmost before longer", "b\\|abc", "xabc", Span{1, 4}},
                    SearchCase{"case-sensitive by default", "AR", "ar", std::nullopt},
                    SearchCase{"bytes above 127", "\xe9+", "a\xe9\xe9", Span{1, 3}},
                    SearchCase{"plain text", "NO (SUCH) | TEXT {}", "a NO (SUCH) | TEXT {}",
                               Span{2, 21}},
                    SearchCase{"plain text across lines", "a\nb", "xa\nb", Span{1, 4}},
                    SearchCase{"plain text is case-sensitive", "Sword", "sword", std::nullopt},
                    SearchCase{"empty pattern", "", "abc", Span{0, 0}}));

TEST(PlainText, FoundFromThePositionGiven) {
  Regex sword("sword");
  // Starting at 3 skips the word at 2, and the reported span still counts from the start of the
  // text.
  EXPECT_EQ(sword.search("a sword, a sword", 3)->groups,
            (std::vector<std::optional<Span>>{Span{11, 16}}));
  // The text has 7 bytes, so a start beyond its end yields no match, not an exception.
  EXPECT_FALSE(sword.search("a sword", 8));
  // The count leaves out group 0, which `groups` does hold.
  EXPECT_EQ(sword.group_count(), 0u);
  EXPECT_EQ(Regex("SWORD", Case::Insensitive).search("a sword")->groups[0], (Span{2, 7}));
  EXPECT_EQ(sword.replace_all("sword sword", "axe"), "axe axe");
}

// The accented pairs differ by 0x20, as ASCII letters do, but so do 0xD7 and 0xF7, which must stay
// distinct. Folding by that bit alone would break this test.
TEST(Latin1Folding, FoldsAsciiAndLatin1LettersOnly) {
  EXPECT_EQ(find("AR", "xar0001", Case::Insensitive), (Span{1, 3}));
  EXPECT_EQ(find("\xc9t\xc9", "\xe9T\xe9", Case::Insensitive), (Span{0, 3}));
  EXPECT_EQ(find("\xe0", "\xc0", Case::Insensitive), (Span{0, 1}));
  EXPECT_EQ(find("\xde", "\xfe", Case::Insensitive), (Span{0, 1}));
  // The multiplication and division signs are not letters.
  EXPECT_EQ(find("\xd7", "\xf7", Case::Insensitive), std::nullopt);
  EXPECT_EQ(find("\xc9", "\xe9"), std::nullopt);
  EXPECT_EQ(find("[A-C]+", "xabc", Case::Insensitive), (Span{1, 4}));
}

TEST(MatchAt, AnchorsAtTheStartOnly) {
  Regex r("ab");
  EXPECT_TRUE(r.matches_start("abc"));
  EXPECT_FALSE(r.matches_start("cab"));
  EXPECT_TRUE(r.found_in("cab"));
  EXPECT_FALSE(r.matches_whole("abc"));
  EXPECT_TRUE(Regex("ab.").matches_whole("abc"));
  ASSERT_TRUE(r.match_at("xab", 1));
  // The end is an offset into the whole text, 1 + 2 = 3, not a length from the start position.
  EXPECT_EQ(r.match_at("xab", 1)->end(), 3u);
  EXPECT_FALSE(r.search("ab", 1));
}

// An alternative that was not taken leaves its group as `nullopt` in `groups`, while `group` turns
// that into an empty string. `group` is handed the searched text again to cut the bytes from.
TEST(Groups, AbsentWhenTheyTakeNoPart) {
  Regex r("\\(a\\)\\|\\(b\\)");
  auto m = r.search("b");
  ASSERT_TRUE(m);
  EXPECT_EQ(r.group_count(), 2u);
  EXPECT_FALSE(m->groups[1]);
  EXPECT_EQ(m->group("b", 2), "b");
  EXPECT_EQ(m->group("b", 1), "");
}

struct ReplaceCase {
  std::string pattern;
  std::string text;
  std::string replacement;
  std::string result;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << c.pattern << " -> " << c.replacement;
}

class ReplaceAll : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, Expands) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(Regex(c.pattern).replace_all(c.text, c.replacement), c.result) << c.pattern;
}

// `\0` is the whole match, `\\` one backslash, and an escape with no meaning such as `\n` keeps
// both characters. An absent group expands to nothing. Empty matches count at every position
// including the end, so `x*` on "abc" gives "-a-b-c-". In the last row the template is malformed,
// but nothing matches, so it is not expanded and the text comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Templates, ReplaceAll,
    testing::Values(
        ReplaceCase{"o", "foo boo", "0", "f00 b00"},
        ReplaceCase{"\\([a-z]+\\)=\\([0-9]+\\)", "a=1 b=2", "\\2=\\1", "1=a 2=b"},
        ReplaceCase{"b", "abc", "[\\0]", "a[b]c"}, ReplaceCase{"b", "abc", "\\\\", "a\\c"},
        ReplaceCase{"b", "abc", "\\n", "a\\nc"}, ReplaceCase{"x*", "abc", "-", "-a-b-c-"},
        ReplaceCase{"\\(a\\)\\|b", "ab", "<\\1>", "<a><>"},
        ReplaceCase{")[\r\n\t ]+", "A()  \n B()\tC()", ")\r\n", "A()\r\nB()\r\nC()"},
        ReplaceCase{"^", "a\nb", "> ", "> a\n> b"}, ReplaceCase{"z", "abc", "\\", "abc"}));

TEST(ReplaceAll, TemplateEndingInOneBackslashFails) {
  // `ThrowsMessage` needs a callable, hence the lambda. The pattern has to match here, since the
  // error arises on expansion.
  EXPECT_THAT([] { Regex("b").replace_all("abc", "x\\"); },
              testing::ThrowsMessage<Failure>(testing::HasSubstr("single backslash")));
  EXPECT_EQ(Regex("b").replace_all("abc", "x\\\\"), "ax\\c");
}

// A group number the pattern does not define is an error, unlike a defined group that took no part
// in the match.
TEST(ReplaceAll, GroupThePatternLacksFails) {
  EXPECT_THROW(Regex(quote("b")).replace_all("abc", "\\1"), Failure);
}

// The function's result replaces each match: "1" has length 1 and "22" has length 2, giving
// "a1b2".
TEST(ReplaceAll, WithFunction) {
  EXPECT_EQ(Regex("[0-9]+").replace_all_with(
                "a1b22", [](const Match& m) { return std::to_string(m.length()); }),
            "a1b2");
}

TEST(Quote, MatchesTheTextLiterally) {
  std::string literal = "a.b*[c]^$\\+?";
  Regex r(quote(literal));
  EXPECT_TRUE(r.matches_whole(literal));
  EXPECT_FALSE(r.found_in("axb"));
}

TEST(Compile, MalformedPatternFails) {
  EXPECT_THROW(Regex("\\(a"), Failure);
  EXPECT_THROW(Regex("[a"), Failure);
}

// Each round wraps the pattern in another repeated group, so two rounds give `\(\(a\)+\)+`. Twenty
// levels must be refused by the constructor, while the modest nesting below still has to compile.
TEST(Compile, NestedRepetitionsThatWouldExplodeAreRefused) {
  std::string nested = "a";
  for (int i = 0; i < 20; ++i) nested = "\\(" + nested + "\\)+";
  EXPECT_THAT([&] { Regex{nested}; },
              testing::ThrowsMessage<Failure>(testing::HasSubstr("too complex")));
  EXPECT_TRUE(Regex("\\(\\(a+\\)+b\\)+").matches_whole("aabab"));
  EXPECT_TRUE(Regex("[+]++").matches_whole("++"));
}

struct RepeatRun {
  std::string pattern;
  std::string text;
  size_t length;
};

// Stacked operators apply one after another, and a trailing `?` does not make a repetition lazy:
// `xa*+?` takes all of "xaa". A star with nothing before it is plain, so `**` means any number of
// stars. The run of 2000 stars must compile too, rather than count as excessive nesting.
TEST(Compile, RunsOfRepetitionsMeanWhatTheySay) {
  for (const RepeatRun& c : std::vector<RepeatRun>{{"a" + std::string(40, '+'), "aaaa", 4},
                                                   {"a" + std::string(2000, '*'), "aaab", 3},
                                                   {"xa+?", "x", 1},
                                                   {"xa??", "xaa", 2},
                                                   {"xa*+?", "xaa", 3},
                                                   {"**", "***", 3},
                                                   {"\\(ab\\)?+", "ababx", 4},
                                                   {"a\\**", "a**", 3},
                                                   {"[*+]+?", "+*", 2}}) {
    auto m = Regex(c.pattern).match_at(c.text);
    // Shortened because one pattern is 2001 characters long.
    ASSERT_TRUE(m) << c.pattern.substr(0, 20);
    EXPECT_EQ(m->length(), c.length) << c.pattern.substr(0, 20);
  }
}

TEST(Compile, MovedRegexStillSearches) {
  Regex a("b+");
  Regex b = std::move(a);
  EXPECT_EQ(b.search("abb")->length(), 2u);
}

}  // namespace
}  // namespace orvex::regex
