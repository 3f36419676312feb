#pragma once
// Unified diffs of two in-memory texts and their application, forward and reverse.
//
// A patch is a sequence of unified hunks and nothing else (no file-name lines):
// each opens with "@@ -A,B +C,D @@\n" (A and C the one-based first lines in the old
// and the new text, or the line before the change when the count B or D is 0; B and
// D the numbers of lines the hunk covers on each side), followed by its lines led by
// " " (context), "-" (old text only) or "+" (new text only). A line that has no line
// feed at the end of its text is followed by "\\ No newline at end of file\n".
//
// Lines end with LF; a CR before the LF belongs to the line's content, so a text with
// CR LF line ends only matches a patch made from CR LF text.

#include <memory>
#include <string>
#include <string_view>

namespace orvex::xdiff {

// The patch that turns old_text into new_text, with context_lines lines of context
// around each change; changes fewer than 2 * context_lines + 1 unchanged lines apart
// share one hunk. Equal texts give "". Throws Failure when the diff cannot be made.
std::string make_patch(std::string_view old_text, std::string_view new_text, int context_lines);

struct Applied {
  std::string text;     // the input with every hunk that could be placed applied
  std::string rejects;  // every hunk that could not, with its own header, in patch order
};

// Applies the patch to the text. Each hunk is looked for near the line its header
// names, then ever farther away (after the previous hunk's change), first exactly,
// then, for hunks of 5 or more lines, ignoring up to 3 of their outermost context
// lines. Throws Failure when the patch is malformed (a bad hunk header, a hunk line
// without a mark, line counts that disagree with the header).
Applied apply_patch(std::string_view text, std::string_view patch);
// The same in reverse: each hunk's "+" lines are looked for and replaced by its "-"
// lines. A rejected hunk is written reversed ("+" and "-" exchanged).
Applied apply_patch_reverse(std::string_view text, std::string_view patch);

// A text split into lines and indexed once, for applying several patches to it. It
// refers to the text, which must outlive it.
class IndexedText {
 public:
  explicit IndexedText(std::string_view text);
  IndexedText(IndexedText&&) noexcept;
  IndexedText& operator=(IndexedText&&) noexcept;
  ~IndexedText();

  struct Index;
  const Index& index() const { return *index_; }

 private:
  std::unique_ptr<Index> index_;
};

Applied apply_patch(const IndexedText& text, std::string_view patch);
// The rejects of apply_patch_reverse alone, without making the patched text.
std::string reverse_rejects(const IndexedText& text, std::string_view patch);

}  // namespace orvex::xdiff
