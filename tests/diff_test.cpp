/*
 * Checks do_patch and create_patch on a seven-line script whose second and sixth lines differ
 * between two versions. The two texts and the patch between them are shared constants, and
 * patched() runs do_patch with stdout captured, so that a test can compare the outcome and the
 * console text of one call. An outcome reads as the resulting text, the number of failed hunks and
 * the number of hunks found already applied. The create_patch tests write into a temporary
 * directory and read the file back.
 */
#include "diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"
#include "util.h"
#include "util_output.h"

namespace orvex {
namespace {

const std::string script =
    "IF\nTrue()\nTHEN\nRESPONSE #100\nDisplayString(Myself,1)\nWait(1)\nEND\n";
const std::string changed =
    "IF\nFalse()\nTHEN\nRESPONSE #100\nDisplayString(Myself,1)\nWait(2)\nEND\n";
// Made with one line of context: one hunk per changed line.
const std::string patch =
    "@@ -1,3 +1,3 @@\n IF\n-True()\n+False()\n THEN\n"
    "@@ -5,3 +5,3 @@\n DisplayString(Myself,1)\n-Wait(1)\n+Wait(2)\n END\n";

struct Printed {
  PatchOutcome outcome;
  std::string out;
};

Printed patched(const std::string& text, const std::string& with,
                PatchReport report = PatchReport::Brief) {
  testing::internal::CaptureStdout();
  PatchOutcome outcome = do_patch(text, with, report);
  // Flushed before the capture ends, so that text still buffered by the console counts as output
  // of this call.
  console_flush();
  return {outcome, testing::internal::GetCapturedStdout()};
}

// Puts a carriage return before each line feed without looking at what precedes it, so the input
// must have plain LF ends: "a\r\n" would become "a\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(DoPatch, AppliesEveryHunkSilently) {
  Printed p = patched(script, patch);
  EXPECT_EQ(p.outcome, (PatchOutcome{changed, 0, 0}));
  EXPECT_EQ(p.out, "");
}

TEST(DoPatch, EmptyPatchKeepsTheText) {
  EXPECT_EQ(patched(script, "").outcome, (PatchOutcome{script, 0, 0}));
}

TEST(DoPatch, TellsAppliedHunksFromFailedOnes) {
  std::string half_done =
      "IF\nFalse()\nTHEN\nRESPONSE #100\nDisplayString(Myself,1)\nWait(1)\nEND\n";
  Printed p = patched(half_done, patch);
  EXPECT_EQ(p.outcome, (PatchOutcome{changed, 0, 1}));
  EXPECT_EQ(p.out, "*** CHUNK ALREADY APPLIED:\n");

  std::string elsewhere = "IF\nSee()\nTHEN\nRESPONSE #100\nDisplayString(Myself,1)\nWait(1)\nEND\n";
  p = patched(elsewhere, patch);
  EXPECT_EQ(p.outcome,
            (PatchOutcome{"IF\nSee()\nTHEN\nRESPONSE #100\nDisplayString(Myself,1)\nWait(2)\nEND\n",
                          1, 0}));
  EXPECT_EQ(p.out, "!!! FAILED PATCH CHUNK:\n");
}

TEST(DoPatch, VerboseShowsEachHunkIndentedWithoutCarriageReturns) {
  // The text has no carriage returns, so this hunk fails and gets printed. The expected output
  // ends in a line of four blanks because the empty piece after the last line feed is indented
  // too.
  std::string crlf_patch = "@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+B\r\n";
  Printed p = patched("a\nb\n", crlf_patch, PatchReport::WithHunks);
  EXPECT_EQ(p.outcome.failed, 1);
  EXPECT_EQ(p.out,
            "!!! FAILED PATCH CHUNK:\n"
            "    @@ -1,2 +1,2 @@\n     a\n    -b\n    +B\n    \n");
}

TEST(DoPatch, LfPatchFailsOnCrLfText) {
  Printed p = patched(crlf(script), patch);
  // Line ends take part in the comparison, so both hunks fail and the text comes back with its
  // carriage returns intact.
  EXPECT_EQ(p.outcome, (PatchOutcome{crlf(script), 2, 0}));
}

TEST(DoPatch, ReversedPatchRestoresTheText) {
  std::string reversed =
      "@@ -1,3 +1,3 @@\n IF\n-False()\n+True()\n THEN\n"
      "@@ -5,3 +5,3 @@\n DisplayString(Myself,1)\n-Wait(2)\n+Wait(1)\n END\n";
  EXPECT_EQ(patched(changed, reversed).outcome, (PatchOutcome{script, 0, 0}));
  EXPECT_EQ(patched(script, reversed).outcome, (PatchOutcome{script, 0, 2}));
}

TEST(DoPatch, MalformedPatchFails) {
  // The hunk line True() lacks a leading blank, minus or plus. Such a patch throws instead of
  // being counted as a failed hunk.
  EXPECT_THROW(do_patch(script, "@@ -1,3 +1,3 @@\n IF\nTrue()\n", PatchReport::Brief), Failure);
}

TEST(CreatePatch, WritesTheHunksOfTheChange) {
  test::TempDir dir;
  create_patch(script, changed, dir.file("x.patch"), 1);
  EXPECT_EQ(dir.read("x.patch"), patch);
  create_patch(script, changed, dir.file("y.patch"), 20);
  EXPECT_EQ(
      dir.read("y.patch"),
      "@@ -1,7 +1,7 @@\n IF\n-True()\n+False()\n THEN\n RESPONSE #100\n DisplayString(Myself,1)\n"
      "-Wait(1)\n"
      "+Wait(2)\n END\n");
}

TEST(CreatePatch, EqualTextsWriteAnEmptyFile) {
  test::TempDir dir;
  // The old contents must go even though there is no hunk to write.
  dir.write("x.patch", "old contents");
  create_patch(script, script, dir.file("x.patch"), 20);
  EXPECT_EQ(dir.read("x.patch"), "");
}

TEST(CreatePatch, ReportsFailureAndFailsAsNotFound) {
  test::TempDir dir;
  std::string path = dir.file("missing/x.patch");
  testing::internal::CaptureStdout();
  EXPECT_THROW(create_patch(script, changed, path, 20), NotFound);
  console_flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "create_patch: couldn't create patch: " + path + ": No such file or directory\n");
}

}  // namespace
}  // namespace orvex
