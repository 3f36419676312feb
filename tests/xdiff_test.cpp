/*
 * Pins down how hunks are made from two texts and how they are placed in a text, forwards and in
 * reverse. Applying returns both the resulting text and the hunks that found no place, so a hunk
 * that does not fit is an ordinary result. Failure is thrown for malformed patches and for
 * negative context. Most cases sit in tables whose first string states the rule, and the reverse
 * tests take their patches from make_patch.
 */
#include "xdiff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util.h"

namespace orvex::xdiff {
namespace {

struct MakeCase {
  const char* rule;
  std::string old_text;
  std::string new_text;
  int context;
  std::string patch;
};

// GoogleTest finds this through the argument's namespace and prints the rule as the parameter's
// value, in place of its default rendering of the struct.
void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.rule; }

class Making : public testing::TestWithParam<MakeCase> {};

TEST_P(Making, PrintsUnifiedHunks) {
  const MakeCase& c = GetParam();
  EXPECT_EQ(make_patch(c.old_text, c.new_text, c.context), c.patch);
}

const std::string nine = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";

INSTANTIATE_TEST_SUITE_P(
    Hunks, Making,
    testing::Values(
        MakeCase{"equal texts", "a\nb\n", "a\nb\n", 3, ""},
        MakeCase{"counts of one are written", "a\nb\nc\n", "a\nB\nc\n", 1,
                 "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        MakeCase{"insertion names the line before", "a\nb\nc\n", "a\nb\nX\nc\n", 0,
                 "@@ -2,0 +3,1 @@\n+X\n"},
        MakeCase{"from nothing", "", "a\n", 3, "@@ -0,0 +1,1 @@\n+a\n"},
        MakeCase{"missing last line end", "a\nb", "a\nc", 3,
                 "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
                 "\\ No newline at end of file\n"},
        MakeCase{"CR is content", "a\r\nb\r\n", "a\r\nc\r\n", 0, "@@ -2,1 +2,1 @@\n-b\r\n+c\r\n"},
        MakeCase{"changes 2N lines apart share a hunk", nine, "1\nX\n3\n4\n5\n6\nY\n8\n9\n", 2,
                 "@@ -1,9 +1,9 @@\n 1\n-2\n+X\n 3\n 4\n 5\n 6\n-7\n+Y\n 8\n 9\n"},
        MakeCase{"changes farther apart do not", nine, "1\nX\n3\n4\n5\n6\n7\nY\n9\n", 2,
                 "@@ -1,4 +1,4 @@\n 1\n-2\n+X\n 3\n 4\n@@ -6,4 +6,4 @@\n 6\n 7\n-8\n+Y\n 9\n"}));

TEST(Making, RejectsNegativeContext) { EXPECT_THROW(make_patch("a\n", "b\n", -1), Failure); }

struct ApplyCase {
  const char* rule;
  std::string text;
  std::string patch;
  std::string patched;
  std::string rejects;
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.rule; }

class Applying : public testing::TestWithParam<ApplyCase> {};

// Both results are compared because a rejected hunk must leave the text untouched and also come
// back in patch form.
TEST_P(Applying, PlacesOrRejectsEachHunk) {
  const ApplyCase& c = GetParam();
  Applied a = apply_patch(c.text, c.patch);
  EXPECT_EQ(a.text, c.patched);
  EXPECT_EQ(a.rejects, c.rejects);
}

// A hunk's lines near its header's line with the first context line changed, and
// exactly, far below.
std::string near_and_far_text() {
  std::string s = "X\nb\nc\nd\ne\n";
  for (int i = 0; i < 35; ++i) s += "f\n";
  return s + "a\nb\nc\nd\ne\n";
}
const std::string far_text = near_and_far_text();
// Five old lines (a, b, c, d, e) are just enough for one outer context line to be missed. The
// four-line case below has no such allowance.
const std::string five_hunk = "@@ -1,5 +1,5 @@\n a\n b\n-c\n+C\n d\n e\n";

INSTANTIATE_TEST_SUITE_P(
    Placement, Applying,
    testing::Values(
        ApplyCase{"at its line", "a\nb\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n", "a\nB\nc\n", ""},
        ApplyCase{"moved down", "x\ny\na\nb\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n",
                  "x\ny\na\nB\nc\n", ""},
        ApplyCase{"moved up", "a\nb\nc\n", "@@ -3,3 +3,3 @@\n a\n-b\n+B\n c\n", "a\nB\nc\n", ""},
        ApplyCase{"later line wins a tie", "k\nm\nk\nm\nk\n", "@@ -3,1 +3,1 @@\n-m\n+M\n",
                  "k\nm\nk\nM\nk\n", ""},
        ApplyCase{"exact far beats loose near", far_text, five_hunk,
                  far_text.substr(0, far_text.size() - 6) + "C\nd\ne\n", ""},
        ApplyCase{"five lines forgive one outer context line", "X\nb\nc\nd\ne\n", five_hunk,
                  "X\nb\nC\nd\ne\n", ""},
        ApplyCase{"four lines forgive none", "X\nb\nc\nd\n",
                  "@@ -1,4 +1,4 @@\n a\n b\n-c\n+C\n d\n", "X\nb\nc\nd\n",
                  "@@ -1,4 +1,4 @@\n a\n b\n-c\n+C\n d\n"},
        ApplyCase{"inner context is strict", "a\nb\nX\nd\ne\nf\n",
                  "@@ -1,6 +1,6 @@\n a\n b\n c\n-d\n+D\n e\n f\n", "a\nb\nX\nd\ne\nf\n",
                  "@@ -1,6 +1,6 @@\n a\n b\n c\n-d\n+D\n e\n f\n"},
        ApplyCase{"misses at both ends share one allowance", "X\nY\nc\nd\ne\nY\nX\n",
                  "@@ -1,7 +1,7 @@\n a\n b\n c\n-d\n+D\n e\n f\n g\n", "X\nY\nc\nd\ne\nY\nX\n",
                  "@@ -1,7 +1,7 @@\n a\n b\n c\n-d\n+D\n e\n f\n g\n"},
        ApplyCase{"context before the first line", "a\nb\nc\nd\n",
                  "@@ -1,5 +1,5 @@\n z\n a\n-b\n+B\n c\n d\n", "a\nB\nc\nd\n", ""},
        ApplyCase{"context past the last line", "a\nb\nc\nd\n",
                  "@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n", "a\nB\nc\nd\n", ""},
        ApplyCase{"CR LF text against an LF patch", "a\r\nb\r\n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n",
                  "a\r\nb\r\n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n"},
        ApplyCase{"missing last line ends", "a\nb", "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline\n+c\n",
                  "a\nc\n", ""},
        ApplyCase{"reject shifted by the lines applied before", "a\nb\nc\n",
                  "@@ -1,1 +1,2 @@\n a\n+new\n@@ -3,1 +4,1 @@\n-z\n+Z\n", "a\nnew\nb\nc\n",
                  "@@ -4,1 +4,1 @@\n-z\n+Z\n"},
        ApplyCase{"rejected line without line end keeps its note", "a\n",
                  "@@ -1,1 +1,1 @@\n-z\n\\ No newline at end of file\n+Z\n", "a\n",
                  "@@ -1,1 +1,1 @@\n-z\n\\ No newline at end of file\n+Z\n"},
        ApplyCase{"text before hunks is passed over", "a\n",
                  "--- a\n+++ b\n@@ -1,1 +1,1 @@\n-a\n+b\n", "b\n", ""},
        ApplyCase{"a count alone starts at the top", "a\nb\n", "@@ -2 +2 @@\n a\n-b\n+B\n",
                  "a\nB\n", ""},
        ApplyCase{"equal hunks never rewrite written lines", "a\nb\na\nb\n",
                  "@@ -1,2 +1,2 @@\n a\n-b\n+B\n@@ -1,2 +1,2 @@\n a\n-b\n+B\n", "a\nB\na\nB\n", ""},
        ApplyCase{"an addition past the end goes at the end", "a\n", "@@ -100,0 +101,1 @@\n+x\n",
                  "a\nx\n", ""}));

// Reversing swaps the signs but keeps the line order, so the reject shows "+b" before "-B". It is
// reported in the direction that was tried, not as the patch was written.
TEST(Applying, ReverseUndoesAndRejectsReversed) {
  std::string patch = make_patch("a\nb\nc\n", "a\nB\nc\n", 1);
  EXPECT_EQ(apply_patch_reverse("a\nB\nc\n", patch).text, "a\nb\nc\n");
  Applied unapplied = apply_patch_reverse("a\nb\nc\n", patch);
  EXPECT_EQ(unapplied.text, "a\nb\nc\n");
  EXPECT_EQ(unapplied.rejects, "@@ -1,3 +1,3 @@\n a\n+b\n-B\n c\n");
}

// Both changed lines carry the note in this patch. In reverse, the old line's note decides the
// ending, so "b" comes back without a line end.
TEST(Applying, ReverseHandlesMissingLastLineEnds) {
  std::string patch = make_patch("a\nb", "a\nc", 1);
  EXPECT_EQ(apply_patch_reverse("a\nc", patch).text, "a\nb");
}

// The patches have, in turn, no space before the closing "@@", a body line without a marker, a
// header count of 2 with one old line, a non-numeric start, and a start too large for 32 bits.
// Their "-a" would match the text, so it is the form that fails, not the placement.
TEST(Applying, MalformedPatchesFail) {
  for (const char* patch :
       {"@@ -1,1 +1,1@@\n-a\n+b\n", "@@ -1,1 +1,1 @@\n-a\nb\n", "@@ -1,2 +1,1 @@\n-a\n+b\n",
        "@@ -x,1 +1,1 @@\n-a\n+b\n", "@@ -99999999999,1 +1,1 @@\n-a\n+b\n"}) {
    EXPECT_THROW(apply_patch("a\n", patch), Failure) << patch;
  }
}

}  // namespace
}  // namespace orvex::xdiff
