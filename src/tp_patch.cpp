/*
 * Applies a list of patches to a file held in memory as a string: each patch takes the buffer, and
 * the buffer it returns goes to the next one. The order stored in PatchRun selects one of two
 * schemes. With ReadsFirst the READs at the top level of the list all run on the unpatched bytes
 * before any patch does; with AsWritten a READ runs at its own place and more texts have their
 * variables substituted. Byte offsets are checked before the buffer is touched, and a failed check
 * throws, so no half-patched buffer is returned. patch_gam is different: it writes game files
 * itself.
 */
#include "tp_patch.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "dc.h"
#include "diff.h"
#include "regex.h"
#include "tp_2da.h"
#include "tp_eval.h"
#include "tp_run.h"
#include "tp_store.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

// The folders inside `parent`, by name.
std::vector<std::string> subdirectories(const std::string& parent) {
  // The entries "." and ".." are directories too, and would lead back to the parent itself or out
  // of it. Sorting makes the order in which folders are patched and reported independent of the
  // order the directory lists them in.
  std::vector<std::string> found;
  for (std::string& entry : list_directory(parent))
    if (entry != "." && entry != ".." && is_directory(parent + "/" + entry))
      found.push_back(std::move(entry));
  std::sort(found.begin(), found.end());
  return found;
}

// The flag stays with the path because patch_gam writes the two kinds differently: files of the
// game folder through write_game_file, those of the user folder through replace_saved_game.
struct SavedGameFolder {
  std::string path;
  bool in_user_folder = false;
};

// save/ and mpsave/ of the game folder; an Enhanced Edition keeps its saved games in
// its user folder, used for either when the game folder has none of its own.
std::vector<SavedGameFolder> saved_game_folders(const Game& game) {
  // The two names are decided separately: an Enhanced Edition with save/ but no mpsave/ in its
  // game folder gets "save" and the user folder's mpsave. The result has two entries in this order
  // whatever exists on disk, and patch_gam's message relies on that when it takes elements 0 and
  // 1.
  std::vector<SavedGameFolder> folders;
  for (const std::string parent : {"save", "mpsave"}) {
    if (is_enhanced_edition(game) && game.user_dir && !is_directory(parent))
      folders.push_back({*game.user_dir + "/" + parent, true});
    else
      folders.push_back({parent, false});
  }
  return folders;
}

// A saved game of the game's user folder, which the game names and no mod does: it
// lies outside the game folder and is replaced where it is.
void replace_saved_game(const std::string& path, std::string_view bytes) {
  OutFile out = open_for_replacing(path);
  out.write(bytes);
  out.close();
}

// ---- Ranges ---------------------------------------------------------------------

std::string offset_text(int64_t offset) {
  // The parameter is 64 bits wide, so negating even the smallest 32-bit offset cannot overflow. An
  // offset of -16 is shown as "-0x10".
  if (offset < 0) return format("-0x%llx", static_cast<unsigned long long>(-offset));
  return format("0x%llx", static_cast<unsigned long long>(offset));
}

std::string byte_count_text(int64_t n) {
  return format("%lld %s", static_cast<long long>(n), n == 1 ? "byte" : "bytes");
}

// The position of `width` bytes at `offset`, which must lie inside a buffer of
// `length` bytes.
size_t checked_range(const char* patch, int32_t offset, int64_t width, size_t length) {
  // The sum is taken in 64 bits so that it cannot wrap: offset 2147483647 with width 4 ends at
  // 2147483651 and is refused. The end may equal the length, so 4 bytes at offset 96 of a 100-byte
  // file fit, and a width of 0 is accepted right at the end. The exception type matters, since
  // read_result catches it to apply ELSE.
  const auto end = static_cast<int64_t>(offset) + width;
  if (offset < 0 || width < 0 || end > static_cast<int64_t>(length))
    throw PatchRangeError(format("%s at %s (%s) is outside the %zu-byte file", patch,
                                 offset_text(offset).c_str(), byte_count_text(width).c_str(),
                                 length));
  return static_cast<size_t>(offset);
}

// The limit applies to the size of the result, not to the amount added, and a result of exactly
// max_patched_size still passes. The shift by 20 turns bytes into MiB for the message.
void check_growth(const char* patch, size_t length, size_t new_length) {
  if (new_length > max_patched_size)
    throw PatchRangeError(format("%s would grow the %zu-byte file past %zu MiB", patch, length,
                                 max_patched_size >> 20));
}

// ---- Reads ----------------------------------------------------------------------

constexpr const char* read_name(tp2::ReadKind kind, bool is_signed) {
  switch (kind) {
    case tp2::ReadKind::Ascii: return "READ_ASCII";
    case tp2::ReadKind::Byte: return is_signed ? "READ_SBYTE" : "READ_BYTE";
    case tp2::ReadKind::Short: return is_signed ? "READ_SSHORT" : "READ_SHORT";
    case tp2::ReadKind::Long: return is_signed ? "READ_SLONG" : "READ_LONG";
  }
  return "READ";
}

constexpr int64_t read_width(tp2::ReadKind kind) {
  switch (kind) {
    case tp2::ReadKind::Ascii: return 8;
    case tp2::ReadKind::Byte: return 1;
    case tp2::ReadKind::Short: return 2;
    case tp2::ReadKind::Long: return 4;
  }
  return 0;
}

// READ_ASCII's text: 8 bytes cut before their first zero byte, or the width's bytes,
// whole (a block of a file copied as it is) unless NULL cuts them too.
std::string read_ascii(std::string_view buffer, int32_t offset, std::optional<int32_t> width,
                       bool to_null) {
  // A negative width is reported as a Failure before checked_range can see it. As a
  // PatchRangeError it would be taken for a field outside the file and replaced by the ELSE value.
  if (width && *width < 0)
    throw Failure(format("READ_ASCII at %s cannot read %d bytes", offset_text(offset).c_str(), *width));
  const int64_t length = width.value_or(8);
  std::string_view field = buffer.substr(checked_range("READ_ASCII", offset, length, buffer.size()),
                                         static_cast<size_t>(length));
  // When the field holds no zero byte, find gives npos and substr keeps the whole field, so a full
  // 8-letter name is read completely.
  if (!width || to_null) field = field.substr(0, field.find('\0'));
  return std::string(field);
}

// The variable's new value: bytes and shorts unsigned, longs signed; the S forms
// signed.
template <tp2::ReadKind K>
std::string read_value(std::string_view buffer, const tp2::ReadField<K>& read, int32_t offset,
                       std::optional<int32_t> width) {
  if constexpr (K == tp2::ReadKind::Ascii) return read_ascii(buffer, offset, width, read.to_null);
  const size_t at = checked_range(read_name(K, read.is_signed), offset, read_width(K), buffer.size());
  switch (K) {
    case tp2::ReadKind::Byte: {
      // A byte 0xFF gives 255, or -1 once the S form has narrowed it to int8_t. Shorts work the
      // same way below: 0xFFFE gives 65534 or -2.
      const int b = read_byte(buffer, at);
      return std::to_string(read.is_signed ? static_cast<int8_t>(b) : b);
    }
    case tp2::ReadKind::Short: {
      const int v = read_short(buffer, at);
      return std::to_string(read.is_signed ? static_cast<int16_t>(v) : v);
    }
    // A long already fills a signed 32-bit integer, so READ_LONG and READ_SLONG give the same
    // value.
    default: return std::to_string(read_int(buffer, at));
  }
}

// A READ's value; with ELSE, a field outside the file reads as the ELSE value (a text
// for READ_ASCII, a number for the others).
template <tp2::ReadKind K>
std::string read_result(std::string_view buffer, const tp2::ReadField<K>& read,
                        EvalContext* eval) {
  // Offset and width are evaluated outside the try block, so a failure in these expressions is not
  // covered by ELSE. The ELSE expression itself is evaluated only once the field has turned out to
  // lie outside the buffer.
  const int32_t offset = eval_expr(read.offset, eval);
  std::optional<int32_t> width;
  if (read.width) width = eval_expr(*read.width, eval);
  if (!read.otherwise) return read_value(buffer, read, offset, width);
  try {
    return read_value(buffer, read, offset, width);
  } catch (const PatchRangeError&) {
    if constexpr (K == tp2::ReadKind::Ascii) return text_of_expr(*read.otherwise, eval);
    return std::to_string(eval_expr(*read.otherwise, eval));
  }
}

// A null pointer means that the patch is some other kind, as std::get_if reports it, and nothing
// happens. The expressions get no evaluation context here, unlike in read_in_place, which passes
// one built on the buffer.
template <tp2::ReadKind K>
void read_field(std::string_view buffer, const tp2::ReadField<K>* read) {
  if (read) set_var(read->variable, read_result(buffer, *read, nullptr));
}

// A READ where it is written (the later language's order).
template <tp2::ReadKind K>
std::string read_in_place(PatchRun& run, std::string buffer, const tp2::ReadField<K>& read) {
  // With ReadsFirst the variable was set by read_step already. Reading again at this point would
  // overwrite it with bytes that earlier patches may have changed.
  if (run.order == PatchOrder::AsWritten) {
    InstallerEval eval(run.game, &buffer);
    set_var(read.variable, read_result(buffer, read, &eval));
  }
  return buffer;
}

// The read step of a patch: a READ sets its variable from the buffer as it stands;
// every other patch does nothing.
void read_step(std::string_view buffer, const TpPatch& patch) {
  // The node holds one alternative at a time, so at most one of these four calls gets a non-null
  // pointer.
  read_field(buffer, std::get_if<tp2::ReadAscii>(&patch.node));
  read_field(buffer, std::get_if<tp2::ReadByte>(&patch.node));
  read_field(buffer, std::get_if<tp2::ReadShort>(&patch.node));
  read_field(buffer, std::get_if<tp2::ReadLong>(&patch.node));
}

// ---- Writes ---------------------------------------------------------------------

constexpr const char* write_name(tp2::FieldWidth width, bool is_signed) {
  switch (width) {
    case tp2::FieldWidth::Byte: return is_signed ? "WRITE_SBYTE" : "WRITE_BYTE";
    case tp2::FieldWidth::Short: return is_signed ? "WRITE_SSHORT" : "WRITE_SHORT";
    case tp2::FieldWidth::Long: return is_signed ? "WRITE_SLONG" : "WRITE_LONG";
  }
  return "WRITE";
}

// The values a write takes: a byte 0 to 255, a signed byte -128 to 127, a signed
// short -32768 to 32767; a short takes any value (its low 16 bits) and a long any.
std::optional<std::pair<int32_t, int32_t>> write_range(tp2::FieldWidth width, bool is_signed) {
  if (width == tp2::FieldWidth::Byte) return is_signed ? std::pair{-128, 127} : std::pair{0, 255};
  if (width == tp2::FieldWidth::Short && is_signed) return std::pair{-32768, 32767};
  // No value means that write_field skips its range test.
  return std::nullopt;
}

// THIS in the value: the field as it stands before the write (0 outside the file,
// where the write itself then fails).
template <tp2::FieldWidth W>
std::optional<int32_t> current_field(std::string_view buffer, int32_t offset) {
  // The enumerators of FieldWidth have their width in bytes as their value, and write_field relies
  // on this too. The sign is tested first because a negative offset cast to size_t would become a
  // huge number.
  if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(W) > buffer.size()) return 0;
  const auto at = static_cast<size_t>(offset);
  switch (W) {
    case tp2::FieldWidth::Byte: return read_byte(buffer, at);
    case tp2::FieldWidth::Short: return read_short(buffer, at);
    case tp2::FieldWidth::Long: return read_int(buffer, at);
  }
  return 0;
}

template <tp2::FieldWidth W>
std::string write_field(PatchRun& run, std::string buffer, const tp2::WriteField<W>& write) {
  const char* name = write_name(W, write.is_signed);
  InstallerEval eval(run.game, &buffer);
  // The order of these steps matters: the offset is needed to fetch the field that THIS stands
  // for, and THIS must be set before the value is evaluated. For a WRITE_BYTE of THIS + 1 on a
  // byte holding 255, the value becomes 256 and the range test refuses it instead of letting it
  // wrap to 0.
  const int32_t offset = eval_expr(write.offset, &eval);
  eval.set_this(current_field<W>(buffer, offset));
  const int32_t value = eval_expr(write.value, &eval);
  const size_t at = checked_range(name, offset, static_cast<int64_t>(W), buffer.size());
  if (auto range = write_range(W, write.is_signed); range && (value < range->first || value > range->second))
    throw Failure(format("%s at %s: the value %d is not between %d and %d", name,
                         offset_text(offset).c_str(), value, range->first, range->second));
  // The masks keep the low bits in two's complement: a signed byte of -1 is stored as 0xFF.
  // WRITE_SHORT has no range test, so 65537 is stored as 1.
  switch (W) {
    case tp2::FieldWidth::Byte:
      write_byte(buffer, at, value & 0xFF);
      break;
    case tp2::FieldWidth::Short: write_short(buffer, at, value & 0xFFFF); break;
    case tp2::FieldWidth::Long: write_int(buffer, at, value); break;
  }
  return buffer;
}

const char* write_ascii_name(const tp2::WriteAscii& write) {
  if (write.terminate) return "WRITE_ASCIIT";
  return write.evaluate ? "WRITE_EVALUATED_ASCII" : "WRITE_ASCII";
}

// The bytes WRITE_ASCIIT writes without a width: a text of a resource name's 8 bytes
// or fewer fills an 8-byte field, its rest zero, so that an 8-letter name does not
// put its zero byte into the next field; a longer text (a death variable) is
// followed by one zero byte.
constexpr int64_t resource_name_field = 8;
// A text of 5 or 8 bytes takes 8, and one of 9 bytes takes 10. The 8-byte text therefore has no
// zero byte after it.
int64_t terminated_length(size_t text_size) {
  const auto n = static_cast<int64_t>(text_size);
  return n <= resource_name_field ? resource_name_field : n + 1;
}

std::string write_ascii(PatchRun& run, std::string buffer, const tp2::WriteAscii& write) {
  const char* name = write_ascii_name(write);
  InstallerEval eval(run.game, &buffer);
  const int32_t offset = eval_expr(write.offset, &eval);
  // The later language substitutes the text of every WRITE_ASCII (david-resources
  // writes blocks back with `WRITE_ASCII off "%data%"`); an early WRITE_ASCII writes it
  // as written.
  const std::string text = run.order == PatchOrder::AsWritten ? substitute_once(write.text)
                           : write.evaluate                   ? substitute_vars(write.text)
                                                              : write.text;
  // This is the length used when the patch gives no width; an explicit width replaces it, for
  // WRITE_ASCIIT as well.
  int64_t length = write.terminate ? terminated_length(text.size())
                                   : static_cast<int64_t>(text.size());
  if (write.width) {
    length = eval_expr(*write.width, &eval);
    // A text longer than its field would run into the next field: it is an error, never
    // cut, since a cut resource name or script name names something else.
    if (length < 0 || static_cast<int64_t>(text.size()) > length)
      throw Failure(format("%s at %s: the text ~%s~ does not fit its %lld-byte field", name,
                           offset_text(offset).c_str(), text.c_str(),
                           static_cast<long long>(length)));
  }
  // The whole field is checked, not just the text. The text then replaces exactly as many bytes as
  // it has, so nothing behind it moves and the file keeps its size, and the rest of the field is
  // zeroed: "DOOR" in an 8-byte field becomes four letters and four zeros. The length is never
  // below the text's size here, so the unsigned subtraction cannot wrap.
  const size_t at = checked_range(name, offset, length, buffer.size());
  buffer.replace(at, text.size(), text);
  std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(at + text.size()),
              static_cast<size_t>(length) - text.size(), '\0');
  return buffer;
}

std::string insert_bytes(PatchRun& run, std::string buffer, const tp2::InsertBytes& insert) {
  InstallerEval eval(run.game, &buffer);
  const int32_t offset = eval_expr(insert.offset, &eval);
  const int32_t count = eval_expr(insert.count, &eval);
  // An offset equal to the size is allowed and adds the zero bytes at the end of the file.
  if (offset < 0 || static_cast<size_t>(offset) > buffer.size())
    throw PatchRangeError(format("INSERT_BYTES at %s is outside the %zu-byte file",
                                 offset_text(offset).c_str(), buffer.size()));
  // A negative count has to be refused before the casts below, which would turn it into a huge
  // size.
  if (count < 0)
    throw Failure(format("INSERT_BYTES at %s cannot insert %d bytes",
                         offset_text(offset).c_str(), count));
  // The check comes before the insertion, so an oversized count is refused before memory is taken
  // for it.
  check_growth("INSERT_BYTES", buffer.size(), buffer.size() + static_cast<size_t>(count));
  buffer.insert(static_cast<size_t>(offset), static_cast<size_t>(count), '\0');
  return buffer;
}

std::string delete_bytes(PatchRun& run, std::string buffer, const tp2::DeleteBytes& del) {
  InstallerEval eval(run.game, &buffer);
  const int32_t offset = eval_expr(del.offset, &eval);
  const int32_t count = eval_expr(del.count, &eval);
  // The count serves as the range's width, so a negative count or one reaching past the end
  // throws. Without this check erase would silently stop at the end of the buffer and delete fewer
  // bytes than asked.
  const size_t at = checked_range("DELETE_BYTES", offset, count, buffer.size());
  buffer.erase(at, static_cast<size_t>(count));
  return buffer;
}

// ---- Replacements ---------------------------------------------------------------

// The buffer with every match that `next` finds (from a position on) replaced by
// `expand` of it; after an empty match the search goes on one byte further. The
// result may not grow past max_patched_size.
template <class Next, class Expand>
std::string replace_matches(const char* patch, std::string_view buffer, Next&& next,
                            Expand&& expand) {
  // Two positions are kept: bytes before `copied` are already dealt with in the output, and the
  // next search starts at `from`. They differ only after an empty match, where the skipped byte is
  // not lost but copied along with the next stretch. Replacing an empty match by "-" in "ab"
  // matches at 0, 1 and 2 and gives "-a-b-".
  std::string out;
  size_t copied = 0;
  size_t from = 0;
  // The comparison includes the end of the buffer, so that an empty match there is found as well.
  while (from <= buffer.size()) {
    auto m = next(from);
    if (!m) break;
    out.append(buffer.substr(copied, m->begin() - copied));
    out += expand(*m);
    // The size tested is the output so far plus the part of the buffer still to come. Testing
    // after each match stops a runaway replacement early instead of after the whole result has
    // been built.
    check_growth(patch, buffer.size(), out.size() + (buffer.size() - m->end()));
    copied = m->end();
    from = m->length() == 0 ? m->end() + 1 : m->end();
  }
  out.append(buffer.substr(copied));
  return out;
}

// An occurrence of a literal text (no groups to keep, so none allocated).
struct LiteralMatch {
  size_t at = 0;
  size_t size = 0;
  // These functions have the names that replace_matches calls on a match, so that literal and
  // regular expression searches share one loop.
  size_t begin() const { return at; }
  size_t end() const { return at + size; }
  size_t length() const { return size; }
};

std::optional<LiteralMatch> find_literal(std::string_view buffer, std::string_view text,
                                         size_t from) {
  // An empty text is found at each position up to and including the end. A caller that does not
  // want insertions between bytes must test for it first, as replace_bcs_block does.
  size_t at = buffer.find(text, from);
  if (at == std::string_view::npos) return std::nullopt;
  return LiteralMatch{at, text.size()};
}

// Every occurrence of the literal text replaced by the template, whose only group is
// the whole occurrence.
std::string replace_literal(const char* patch, std::string_view buffer, std::string_view text,
                            std::string_view replacement_template) {
  // The template is expanded at the first occurrence, because expanding needs a span in the
  // buffer, and then reused. The second lambda returns a reference to this variable, which
  // outlives the call to replace_matches.
  std::optional<std::string> expanded;  // the same for every occurrence
  return replace_matches(
      patch, buffer, [&](size_t from) { return find_literal(buffer, text, from); },
      [&](const LiteralMatch& m) -> const std::string& {
        if (!expanded)
          expanded = regex::expand_template(replacement_template, buffer,
                                            regex::Match{{regex::Span{m.begin(), m.end()}}});
        return *expanded;
      });
}

// The same with a plain replacement text.
std::string replace_literal_plain(const char* patch, std::string_view buffer,
                                  std::string_view text, std::string_view replacement) {
  // The replacement goes in as it stands, with no group references expanded.
  return replace_matches(
      patch, buffer, [&](size_t from) { return find_literal(buffer, text, from); },
      [&](const LiteralMatch&) { return replacement; });
}

// Any standard exception becomes one printed line naming the patch and a Failure with a fixed
// text; the text of the original exception is not passed on.
Strref resolve_for_patch(Game& game, const StringRef& message, const char* patch) {
  try {
    return resolve_string(game, message).index;
  } catch (const std::exception&) {
    log_and_print("ERROR: cannot resolve %s patch\n", patch);
    throw Failure("resolve");
  }
}

std::string say(PatchRun& run, std::string buffer, const tp2::Say& patch) {
  Game& game = run.game;
  InstallerEval eval(game, &buffer);
  const int32_t offset = eval_expr(patch.offset, &eval);
  // The four bytes are checked before the message is resolved, so a bad offset fails without
  // resolving the string.
  const size_t at = checked_range("SAY", offset, 4, buffer.size());
  write_int(buffer, at, resolve_for_patch(game, patch.message, "SAY"));
  return buffer;
}

// The field called regexp is searched for as literal text. The message is resolved once, even if
// the text does not occur, and its index is written in decimal at each occurrence.
std::string replace_by_strref(PatchRun& run, std::string buffer, const tp2::Replace& patch) {
  const Strref index = resolve_for_patch(run.game, patch.message, "REPLACE");
  return replace_literal_plain("REPLACE", buffer, name_text(run.order, patch.regexp),
                               std::to_string(index));
}

void warn_no_block(const std::string& old_file) {
  log_and_print("WARNING: cannot find block matching [%s]\n", old_file.c_str());
}

// Both files are cut down to their inner blocks, so their first and closing lines take no part in
// the comparison. The new file is loaded and cut before the search, so a failure there stops the
// patch even when the old block is absent. An absent block is just a warning and leaves the script
// unchanged.
std::string replace_bcs_block(std::string buffer, const tp2::ReplaceBcsBlock& patch) {
  const std::string old_block = bcs_block_text(load_file(patch.old_file));
  const std::string new_block = bcs_block_text(load_file(patch.new_file));
  // An empty old block would "occur" between every two bytes of the script.
  if (old_block.empty() || buffer.find(old_block) == std::string::npos) {
    warn_no_block(patch.old_file);
    return buffer;
  }
  return replace_literal("REPLACE_BCS_BLOCK", buffer, old_block, new_block);
}

// Unlike REPLACE_BCS_BLOCK, this uses both files whole: the old one as the pattern, the new one as
// a template that can refer to the groups of the match. The test with found_in is there to give
// the warning, since replace_matches does not tell whether it found anything.
std::string replace_bcs_block_regexp(std::string buffer, const tp2::ReplaceBcsBlockRegexp& patch) {
  const regex::Regex pattern(load_file(patch.old_file));
  const std::string replacement = load_file(patch.new_file);
  if (!pattern.found_in(buffer)) {
    warn_no_block(patch.old_file);
    return buffer;
  }
  return replace_matches(
      "REPLACE_BCS_BLOCK_REGEXP", buffer,
      [&](size_t from) { return pattern.search(buffer, from); },
      [&](const regex::Match& m) { return regex::expand_template(replacement, buffer, m); });
}

std::string apply_bcs_patch(std::string buffer, const tp2::ApplyBcsPatch& patch) {
  const std::string& file = patch.patch_file;
  const std::string patch_text = load_file(file);
  PatchOutcome outcome;
  // A NotFound leaves the script as it was and the run goes on, while one failed chunk aborts the
  // patch even if others succeeded. Chunks that were already applied give a warning, and the
  // patched text is still used.
  try {
    outcome = do_patch(buffer, patch_text, PatchReport::Brief);
  } catch (const NotFound&) {
    log_and_print("Error: applying patch %s failed.\n", file.c_str());
    return buffer;
  }
  if (outcome.failed > 0) {
    log_and_print("ERROR: Cannot apply patch %s (%d bad chunks).\n", file.c_str(), outcome.failed);
    throw Failure("Cannot Apply Patch");
  }
  if (outcome.already_applied > 0)
    log_and_print("WARNING: %d chunks in patch file %s already applied.\n",
                  outcome.already_applied, file.c_str());
  check_growth("APPLY_BCS_PATCH", buffer.size(), outcome.text.size());
  return std::move(outcome.text);
}

std::string run_while(PatchRun& run, std::string buffer, const tp2::While& loop) {
  int64_t passes = 0;
  for (;;) {
    InstallerEval eval(run.game, &buffer);
    // The condition is tested before each pass, the first included, so a loop whose condition is
    // false at the start returns the buffer unchanged.
    if (!is_true(eval_expr(loop.condition, &eval))) return buffer;
    // The count goes up before the test, so exactly max_loop_passes passes may run and the next
    // one throws.
    if (++passes > max_loop_passes)
      throw Failure(format("a loop ran more than %lld times", static_cast<long long>(max_loop_passes)));
    for (const TpPatch& patch : loop.body) {
      // read_pass does not look inside a WHILE, and with ReadsFirst apply_patch ignores a READ.
      // This step is therefore what makes early READs in a body work, and it makes them see the
      // changes of the patches before them.
      if (run.order == PatchOrder::ReadsFirst) read_step(buffer, patch);
      buffer = apply_patch(run, std::move(buffer), patch);
    }
  }
}

// ---- Conditions -----------------------------------------------------------------

bool condition_holds(std::string_view buffer, const TpCondition& condition,
                     const std::string& source, const std::string& destination) {
  const char* src = source.c_str();
  const char* dst = destination.c_str();
  return std::visit(
      Overloaded{
          [&](const tp2::If& c) {
            if (buffer.find(c.text) != std::string_view::npos) return true;
            log_only("Not copying [%s] to [%s] because it does NOT contain [%s]\n", src, dst,
                     c.text.c_str());
            return false;
          },
          [&](const tp2::Unless& c) {
            if (buffer.find(c.text) == std::string_view::npos) return true;
            log_only("Not copying [%s] to [%s] because it DOES contain [%s]\n", src, dst,
                     c.text.c_str());
            return false;
          },
          [&](const tp2::IfSizeIs& c) {
            // The sign is tested before the cast, so a negative size in the condition never
            // matches a file.
            if (c.size >= 0 && buffer.size() == static_cast<size_t>(c.size)) return true;
            log_only("Not copying [%s] to [%s] because size is %d, NOT %d\n", src, dst,
                     static_cast<int>(buffer.size()), c.size);
            return false;
          },
          [&](const tp2::IfEval& c) {
            const int32_t value = eval_expr(c.condition);
            if (is_true(value)) return true;
            log_only("Not copying [%s] to [%s] because condition evaluates to %ld\n", src, dst,
                     static_cast<long>(value));
            return false;
          },
      },
      condition);
}

}  // namespace

// All these READs see the same buffer, but they run in list order, so the offset of one can use a
// variable set by an earlier one.
void read_pass(std::string_view buffer, const std::vector<TpPatch>& patches) {
  for (const TpPatch& patch : patches) read_step(buffer, patch);
}

std::string name_text(PatchOrder order, const std::string& text) {
  return order == PatchOrder::AsWritten ? substitute_once(text) : text;
}

// This form uses the ReadsFirst order and runs no read pass. A READ handed to it directly does
// nothing, so the caller must run read_pass first if its variable is needed.
std::string apply_patch(Game& game, std::string buffer, const TpPatch& patch) {
  PatchRun run{game, PatchOrder::ReadsFirst, nullptr};
  return apply_patch(run, std::move(buffer), patch);
}

std::string apply_patch(PatchRun& run, std::string buffer, const TpPatch& patch) {
  Game& game = run.game;
  const bool later = run.order == PatchOrder::AsWritten;
  // Exactly one lambda runs, so each may move the buffer away. The generic lambda at the end takes
  // the kinds that have no lambda of their own, as an exact parameter type is preferred over it,
  // and passes on the whole patch.
  return std::visit(
      Overloaded{
          [&](const tp2::Say& p) { return say(run, std::move(buffer), p); },
          [&](const tp2::Replace& p) { return replace_by_strref(run, std::move(buffer), p); },
          [&](const tp2::ReplaceTextually& p) {
            // The later language substitutes variables in the searched text and in the
            // replacement; the early one leaves the searched text as written.
            return replace_literal("REPLACE_TEXTUALLY", buffer, name_text(run.order, p.regexp),
                                   later ? substitute_once(p.replacement)
                                         : substitute_all(p.replacement));
          },
          [&](const tp2::ReplaceBcsBlock& p) { return replace_bcs_block(std::move(buffer), p); },
          [&](const tp2::ReplaceBcsBlockRegexp& p) {
            return replace_bcs_block_regexp(std::move(buffer), p);
          },
          [&](const tp2::ApplyBcsPatch& p) { return apply_bcs_patch(std::move(buffer), p); },
          [&](const tp2::WriteByte& p) { return write_field(run, std::move(buffer), p); },
          [&](const tp2::WriteShort& p) { return write_field(run, std::move(buffer), p); },
          [&](const tp2::WriteLong& p) { return write_field(run, std::move(buffer), p); },
          // Early reads take effect in the read pass or in a WHILE body's read steps.
          [&](const tp2::ReadAscii& p) { return read_in_place(run, std::move(buffer), p); },
          [&](const tp2::ReadByte& p) { return read_in_place(run, std::move(buffer), p); },
          [&](const tp2::ReadShort& p) { return read_in_place(run, std::move(buffer), p); },
          [&](const tp2::ReadLong& p) { return read_in_place(run, std::move(buffer), p); },
          [&](const tp2::WriteAscii& p) { return write_ascii(run, std::move(buffer), p); },
          [&](const tp2::InsertBytes& p) { return insert_bytes(run, std::move(buffer), p); },
          [&](const tp2::DeleteBytes& p) { return delete_bytes(run, std::move(buffer), p); },
          [&](const tp2::SetVar& p) {
            // In patch_bytes with ReadsFirst, the list's top-level READs have run before this
            // point, so their offsets cannot use the value set here.
            set_var(p.name, std::to_string(eval_expr(p.value)));
            return std::move(buffer);
          },
          [&](const tp2::While& p) { return run_while(run, std::move(buffer), p); },
          [&](const tp2::Set2daEntry& p) {
            if (!later) return set_2da_entry(std::move(buffer), p);
            // The patch is const and may be applied again, for example in a WHILE. Substituting in
            // a copy keeps the variable references in the original, so each application uses the
            // current values.
            tp2::Set2daEntry entry = p;
            entry.value = substitute_once(entry.value);
            return set_2da_entry(std::move(buffer), entry);
          },
          [&](const tp2::PatchGam& p) { return patch_gam(game, std::move(buffer), p); },
          [&](const tp2::AddStoreItem& p) {
            if (!later) return add_store_item(std::move(buffer), p);
            tp2::AddStoreItem item = p;
            for (std::string* name : {&item.item, &item.flags, &item.place_items})
              *name = substitute_once(*name);
            return add_store_item(std::move(buffer), item);
          },
          [&](const tp2::EvaluateBuffer&) {
            return later ? substitute_once(buffer) : substitute_vars(buffer);
          },
          [&](const auto&) { return run_later_patch(run, std::move(buffer), patch); },
      },
      patch.node);
}

std::string patch_pass(PatchRun& run, std::string buffer, const std::vector<TpPatch>& patches) {
  for (const TpPatch& patch : patches) buffer = apply_patch(run, std::move(buffer), patch);
  return buffer;
}

std::string patch_bytes(PatchRun& run, const std::string& file, std::string bytes,
                        const std::vector<TpPatch>& patches) {
  // Both passes run inside naming_file, so it covers failures of either one. The read pass must
  // come first, because the patch pass moves the bytes away.
  return naming_file(file, [&] {
    if (run.order == PatchOrder::ReadsFirst) read_pass(bytes, patches);
    return patch_pass(run, std::move(bytes), patches);
  });
}

std::string patch_bytes(Game& game, const std::string& file, std::string bytes,
                        const std::vector<TpPatch>& patches) {
  PatchRun run{game, PatchOrder::ReadsFirst, nullptr};
  return patch_bytes(run, file, std::move(bytes), patches);
}

// The first condition that fails ends the test and is the only one logged; an empty list holds.
bool conditions_hold(std::string_view buffer, const std::vector<TpCondition>& conditions,
                     const std::string& source, const std::string& destination) {
  for (const TpCondition& condition : conditions)
    if (!condition_holds(buffer, condition, source, destination)) return false;
  return true;
}

// Returns what lies between the first line and the line holding the last "S", without the newline
// before that line: "SC\nCR\nSC\n" has its first newline at 2, the last "S" at 6 and the newline
// before it at 5, which gives "CR". An empty script gives an empty text, while one lacking a
// newline or an "S" throws.
std::string bcs_block_text(std::string_view script) {
  if (script.empty()) return {};
  const size_t first_line_end = script.find('\n');
  const size_t last_s = script.rfind('S');
  if (first_line_end == std::string_view::npos || last_s == std::string_view::npos) {
    log_and_print("ERROR: not a BCS script\n");
    throw Failure("not a BCS script");
  }
  // With the last "S" at position 0 there is no line before it, and subtracting 1 would wrap to
  // the largest size.
  const size_t closing_line_end = last_s == 0 ? std::string_view::npos : script.rfind('\n', last_s - 1);
  // In "SC\nSC\n" both searches find the newline at 2, so nothing lies between the two lines and
  // the result is empty. This test also keeps the length computed below from wrapping.
  if (closing_line_end == std::string_view::npos || closing_line_end <= first_line_end) return {};
  return std::string(script.substr(first_line_end + 1, closing_line_end - first_line_end - 1));
}

std::string set_2da_entry(std::string buffer, const tp2::Set2daEntry& patch) {
  int32_t row = eval_expr(patch.row);
  int32_t column = eval_expr(patch.column);
  int32_t required = eval_expr(patch.required_columns);
  return tables::with_entry_set(buffer, row, column, required, patch.value);
}

std::string add_store_item(std::string buffer, const tp2::AddStoreItem& patch) {
  return tables::store_with_item(std::move(buffer), patch);
}

namespace {

// A damaged game file's failure names the file.
template <class F>
std::string patched_game_file(const std::string& name, F&& patch) {
  // Just a Failure gets the file's name added; other exceptions pass through as they are.
  try {
    return patch();
  } catch (const Failure& e) {
    throw Failure(format("[%s] is damaged: %s", name.c_str(), e.what()));
  }
}

}  // namespace

// The buffer is only read here and comes back unchanged; the effect of the patch is in the game
// files it writes.
std::string patch_gam(Game& game, std::string buffer, const tp2::PatchGam& patch) {
  // Every game is read and patched before any is written, so a damaged one leaves
  // all of them as they were.
  std::vector<std::pair<std::string, std::string>> games;
  // Kept apart from the other list because these files lie outside the game folder and are written
  // by replace_saved_game.
  std::vector<std::pair<std::string, std::string>> user_games;
  std::vector<SavedGameFolder> parents = saved_game_folders(game);
  for (const SavedGameFolder& parent : parents) {
    for (const std::string& entry : subdirectories(parent.path)) {
      std::string dir = parent.path + "/" + entry;
      log_and_print("Patching baldur.gam in directory %s\n", dir.c_str());
      std::string path = dir + "/baldur.gam";
      std::string saved = load_file(path);
      (parent.in_user_folder ? user_games : games)
          .emplace_back(path, patched_game_file(path, [&] {
                          return tables::saved_game_with_creature(saved, buffer, patch);
                        }));
    }
  }
  // This has to be tested before the starting game is added below, since from then on the first
  // list is never empty.
  if (games.empty() && user_games.empty() && is_enhanced_edition(game))
    log_and_print("No saved games in [%s] or [%s]\n", parents[0].path.c_str(),
                  parents[1].path.c_str());
  log_and_print("Patching starting baldur.gam (for new games)...\n");
  LoadedResource starting = load_resource(game, SearchDirs::Include, "BALDUR", "GAM");
  // The starting game is patched even when there are no saved games, and the result goes to the
  // override folder wherever the resource was loaded from.
  games.emplace_back("override/baldur.gam", patched_game_file(starting.path, [&] {
                       return tables::starting_game_with_creature(starting.contents, patch);
                     }));
  // Saved games belong to the player, not to the component: they are written
  // without backup, each whole before it replaces the old file.
  for (const auto& [path, bytes] : games) write_game_file(path, bytes, Backup::Skip);
  for (const auto& [path, bytes] : user_games) replace_saved_game(path, bytes);
  return buffer;
}

}  // namespace orvex
