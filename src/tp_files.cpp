#include "tp_files.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "arch.h"
#include "biff.h"
#include "key.h"
#include "latin1.h"
#include "regex.h"
#include "tp_builtin.h"
#include "tp_eval.h"
#include "tp_journal.h"
#include "util.h"
#include "util_bytes.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

// ---- Paths ------------------------------------------------------------------------

std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool exists_on_disk(const std::string& path) {
  return ::access(arch::resolve_path(path_to_read(path)).c_str(), F_OK) == 0;
}

// Every file under a folder (its sub-folders' too), in byte order of their names at
// each level, and the folders themselves, deepest first.
void walk_folder(const std::string& folder, std::vector<std::string>& files,
                 std::vector<std::string>& folders) {
  std::vector<std::string> entries = list_directory(folder);
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (entry == "." || entry == "..") continue;
    const std::string path = folder + "/" + entry;
    if (is_directory(path))
      walk_folder(path, files, folders);
    else
      files.push_back(path);
  }
  folders.push_back(folder);
}

// A folder whose files go when the component's files go into place stays, emptied
// then.
void remove_empty_folder(const std::string& folder) {
  check_inside_game_folder(folder);
  if (::rmdir(arch::resolve_path(folder).c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
    throw Failure(format("cannot delete [%s]: %s", folder.c_str(), std::strerror(errno)));
}

// Renames a file inside the game folder; the target's folders are made when missing.
void rename_file(const std::string& from, const std::string& to) {
  check_inside_game_folder(from);
  check_inside_game_folder(to);
  place_component_files();
  make_directories(parent_of(to));
  const std::string source = arch::resolve_path(from);
  const arch::PathForWriting target = arch::resolve_for_writing(to);
  if (std::rename(source.c_str(), target.native.c_str()) != 0)
    throw Failure(
        format("cannot move [%s] to [%s]: %s", from.c_str(), to.c_str(), std::strerror(errno)));
  arch::note_created(target.native, target.parent);
}

// ---- MOVE and DELETE --------------------------------------------------------------

// Backed up, a move is the target written and the source removed as every write of
// a component is made, so that both change together when its files go into place.
void move_one_file(const std::string& from, const std::string& to, bool backup) {
  if (backup) {
    check_inside_game_folder(from);
    check_inside_game_folder(to);
    make_directories(parent_of(to));
    backup_file(from);
    write_game_file(to, load_file(from), Backup::First);
    remove_for_installing(from, Backup::First);
  } else {
    rename_file(from, to);
  }
  log_or_print("Moved [%s] to [%s]\n", from.c_str(), to.c_str());
}

// The paths as the files are spelled on disk, so that uninstalling puts a file back
// under its own name whatever spelling the mod used.
void move_path(const std::string& written_from, const std::string& destination, bool backup) {
  if (!exists_on_disk(written_from))
    throw Failure(format("MOVE: [%s] does not exist", written_from.c_str()));
  const std::string from = arch::resolve_path(written_from);
  const std::string to = arch::resolve_path(
      is_directory(destination) ? destination + "/" + base_name(from) : destination);
  if (!is_directory(from)) {
    move_one_file(from, to, backup);
    return;
  }
  std::vector<std::string> files;
  std::vector<std::string> folders;
  walk_folder(from, files, folders);
  for (const std::string& file : files) move_one_file(file, to + file.substr(from.size()), backup);
  for (const std::string& folder : folders) remove_empty_folder(folder);
}

void delete_one_file(const std::string& path, bool backup) {
  check_inside_game_folder(path);
  remove_for_installing(path, backup ? Backup::First : Backup::Skip);
  log_or_print("Deleted [%s]\n", path.c_str());
}

void delete_path(const std::string& written, bool backup) {
  if (!exists_on_disk(written)) {
    log_or_print("Not deleting [%s]: it is not there\n", written.c_str());
    return;
  }
  const std::string path = arch::resolve_path(written);
  if (!is_directory(path)) {
    delete_one_file(path, backup);
    return;
  }
  std::vector<std::string> files;
  std::vector<std::string> folders;
  walk_folder(path, files, folders);
  for (const std::string& file : files) delete_one_file(file, backup);
  for (const std::string& folder : folders) remove_empty_folder(folder);
}

// ---- CREATE -----------------------------------------------------------------------

std::string padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// The resources that mods make from nothing, each with the one version they use: the
// header's size and the fields that hold the offset of a table that follows it
// (empty, so at the header's end).
struct NewResource {
  std::string_view type;
  std::string_view version;
  size_t size;
  std::vector<size_t> table_offset_fields;
  bool signature_twice;  // an effect file repeats its signature for its one effect
};

const std::vector<NewResource>& new_resources() {
  // A new spell is 0x72 bytes with its abilities (0x64) and effects (0x6A) at its
  // end (david-resources' add_basic_spell_ability relies on both); an item has the
  // same header layout; an effect file is 0x110 bytes, its signature again at 8.
  static const std::vector<NewResource> table = {
      {"ITM", "V1", 0x72, {0x64, 0x6A}, false},
      {"SPL", "V1", 0x72, {0x64, 0x6A}, false},
      {"EFF", "V2.0", 0x110, {}, true},
  };
  return table;
}

const NewResource* find_new_resource(std::string_view type, std::string_view version) {
  for (const NewResource& r : new_resources())
    if (r.type == type && (version.empty() || r.version == version)) return &r;
  return nullptr;
}

// ---- APPEND_OUTER -----------------------------------------------------------------

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

std::string with_line_appended(std::string_view old, std::string_view text, bool keep_line_ends) {
  if (old.empty()) return std::string(text) + "\r\n";
  std::string out;
  if (keep_line_ends) {
    out = old;
    if (!is_line_break(out.back())) out += "\r\n";
  } else {
    // Every run of line breaks becomes one CR LF, as APPEND writes game tables.
    for (size_t i = 0; i < old.size();) {
      if (is_line_break(old[i])) {
        while (i < old.size() && is_line_break(old[i])) ++i;
        out += "\r\n";
      } else {
        out += old[i++];
      }
    }
    if (!out.ends_with("\r\n")) out += "\r\n";
  }
  out += text;
  out += "\r\n";
  return out;
}

// ---- The index --------------------------------------------------------------------

// CHITIN.KEY of the game folder as spelled on disk, the one file the index is written to.
std::string key_path(const Game& game) {
  return arch::resolve_path(game.game_dir.empty() || game.game_dir == "."
                                ? "CHITIN.KEY"
                                : game.game_dir + "/CHITIN.KEY");
}

void write_key(Game& game, KeyIndex index) {
  write_game_file(key_path(game), key::marshal_key(index), Backup::First);
  log_or_print("KEY saved (%d biffs, %d resources)\n", static_cast<int>(index.archives.size()),
               static_cast<int>(index.resources.size()));
  game.key = key::make_key_index(std::move(index.archives), std::move(index.resources));
}

// The files of a folder whose names the pattern (letter case ignored) matches from
// their start, in byte order.
std::vector<std::string> biff_sources(const std::string& folder, const std::string& pattern) {
  const regex::Regex re(pattern, regex::Case::Insensitive);
  std::vector<std::string> entries = list_directory(folder);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    const std::string path = folder + "/" + entry;
    if (!is_directory(path) && re.matches_start(entry)) out.push_back(path);
  }
  return out;
}

// The index without the resources of an archive of that path (a MAKE_BIFF of a name
// made before, by this mod or another): the file is about to be replaced, and its old
// entries would name files of the new one. The archive's entry stays, so that no other
// archive changes its number.
KeyIndex without_archive(const KeyIndex& index, const std::string& archive) {
  const std::string stored = upcase(biff::stored_archive_name(archive));
  std::vector<KeyResourceEntry> kept;
  for (const KeyResourceEntry& r : index.resources) {
    const auto at = static_cast<size_t>(r.archive_index);
    if (at >= index.archives.size() || upcase(index.archives[at].name) != stored) kept.push_back(r);
  }
  if (kept.size() != index.resources.size())
    log_or_print("[%s] replaces the archive of that name the index lists\n", archive.c_str());
  return key::make_key_index(index.archives, std::move(kept));
}

// ---- Buffers ----------------------------------------------------------------------

size_t checked_region(const char* patch, int32_t offset, int32_t length, size_t size) {
  if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > static_cast<int64_t>(size))
    throw PatchRangeError(format("%s of %d bytes at %d is outside the %zu-byte file", patch, length,
                                 offset, size));
  return static_cast<size_t>(offset);
}

std::string appended(std::string buffer, const std::string& bytes) {
  if (buffer.size() + bytes.size() > max_patched_size)
    throw PatchRangeError(format("APPEND_FILE would grow the %zu-byte file past %zu MiB",
                                 buffer.size(), max_patched_size >> 20));
  buffer += bytes;
  return buffer;
}

}  // namespace

// ---- Actions ----------------------------------------------------------------------

void run_file_action(TpRun&, const tp2::MoveFiles& action) {
  for (const tp2::FilePair& pair : action.pairs)
    move_path(text_value(pair.from), text_value(pair.to), action.backup);
}

void run_file_action(TpRun&, const tp2::DeleteFiles& action) {
  for (const tp2::Text& file : action.files) delete_path(text_value(file), action.backup);
}

std::string new_resource_bytes(std::string_view type, std::string_view version) {
  const std::string wanted_type = upcase(trimmed(type));
  const std::string wanted_version = upcase(trimmed(version));
  const NewResource* r = find_new_resource(wanted_type, wanted_version);
  if (!r)
    throw Failure(format("CREATE cannot make a new %s%s%s", wanted_type.c_str(),
                         wanted_version.empty() ? "" : " of version ", wanted_version.c_str()));
  std::string signature = padded(r->type, 4) + padded(r->version, 4);
  std::string bytes(r->size, '\0');
  bytes.replace(0, 8, signature);
  if (r->signature_twice) bytes.replace(8, 8, signature);
  for (size_t field : r->table_offset_fields) write_int(bytes, field, static_cast<int32_t>(r->size));
  return bytes;
}

void run_file_action(TpRun& run, const tp2::Create& action) {
  const std::string type = text_value(action.type);
  const std::string resource = text_value(action.resource);
  check_resource_name(resource);
  std::string bytes = new_resource_bytes(type, action.version ? text_value(*action.version) : "");
  const std::string target = "override/" + resource + "." + trimmed(type);
  PatchRun patching{run.game, PatchOrder::AsWritten, &run};
  try {
    bytes = patch_bytes(patching, target, std::move(bytes), action.patches);
  } catch (const std::exception& e) {
    log_and_print("ERROR: [%s] Patching Failed (CREATE) (%s)\n", target.c_str(), e.what());
    throw;
  }
  write_game_file(target, bytes, Backup::First);
  log_only("Created [%s]\n", target.c_str());
}

void run_file_action(TpRun&, const tp2::AppendOuter& action) {
  const std::string file = text_value(action.file);
  const std::string text = text_value(action.text);
  const std::string old = file_size(file) > 0 ? load_file(file) : std::string();
  write_game_file(file, with_line_appended(old, text, action.keep_line_ends),
                  action.backup ? Backup::First : Backup::Skip);
  log_or_print("Appended text to [%s]\n", file.c_str());
}

void run_file_action(TpRun& run, const tp2::DisableFromKey& action) {
  KeyIndex index = run.game.key;
  bool changed = false;
  for (const tp2::Text& resource : action.resources) {
    const std::string name = text_value(resource);
    // A pair, not a structured binding: clang 14 cannot capture a binding in a lambda.
    const std::pair<std::string, std::string> parts = split_resource_name(upcase(name));
    const std::string& base = parts.first;
    const std::optional<int> type = key::find_type_of_ext(parts.second);
    auto listed = [&](const KeyResourceEntry& e) {
      return type && e.type == *type && upcase(e.name) == base;
    };
    const auto kept_end = std::remove_if(index.resources.begin(), index.resources.end(), listed);
    if (kept_end == index.resources.end()) {
      log_or_print("[%s] is not in the index\n", name.c_str());
      continue;
    }
    index.resources.erase(kept_end, index.resources.end());
    changed = true;
    log_or_print("[%s] taken out of the index\n", name.c_str());
  }
  if (changed) write_key(run.game, std::move(index));
}

void run_file_action(TpRun& run, const tp2::MakeBiff& action) {
  const std::string name = text_value(action.name);
  check_resource_name(name);
  std::vector<std::string> sources;
  for (const tp2::FilePair& source : action.sources)
    for (std::string& file : biff_sources(text_value(source.from), text_value(source.to)))
      sources.push_back(std::move(file));
  const std::string archive = "data/" + name + ".bif";
  check_inside_game_folder(archive);
  make_directories("data");
  backup_file(archive);
  KeyIndex index =
      biff::make_biff(without_archive(run.game.key, archive), archive, sources,
                      [](const std::string& path) { return open_for_installing(path, Backup::First); });
  // An archive of that name opened earlier in the run is not the one now written.
  run.game.archive_cache.erase(archive);
  write_key(run.game, std::move(index));
}

void run_file_action(TpRun& run, const tp2::AtNow& action) {
  if (action.interactive_only && !run.interactive) return;
  const std::string written = text_value(action.command);
  const std::string command =
      action.exact ? written : arch::to_native_path(arch::native_view_command(written));
  int status = 0;
  if (run_builtin_command(run, command)) {
    log_or_print("Did the step of [%s] built in\n", command.c_str());
  } else if (runs_windows_program(command)) {
    log_and_print("ERROR: [%s] runs a Windows program, which Orvex does not run\n", command.c_str());
    throw Failure(format("AT_NOW ~%s~: a Windows program", command.c_str()));
  } else {
    // The command sees the component's files in place, and may change any file.
    place_component_files();
    log_or_print("Executing: [%s]\n", command.c_str());
    flush_all_output();
    status = arch::run_shell_command(command);
    log_or_print("[%s] ended with status %d\n", command.c_str(), status);
  }
  if (action.status_variable) set_var(text_value(*action.status_variable), std::to_string(status));
}

bool runs_windows_program(std::string_view command) {
  size_t start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  command.remove_prefix(start);
  const char quote = command.front() == '"' ? '"' : ' ';
  if (quote == '"') command.remove_prefix(1);
  const size_t end = command.find_first_of(quote == '"' ? "\"" : " \t");
  const std::string word = upcase(command.substr(0, end));
  if (word == "CALL" || word == "START") return true;
  for (const char* suffix : {".EXE", ".COM", ".BAT", ".CMD"})
    if (word.ends_with(suffix)) return true;
  return false;
}

// ---- Patches ----------------------------------------------------------------------

std::string run_file_patch(PatchRun&, std::string buffer, const tp2::AppendFile& patch) {
  std::string bytes = load_file(text_value(patch.file));
  if (patch.evaluate) bytes = substitute_once(bytes);
  if (patch.text && !buffer.empty() && buffer.back() != '\n') bytes.insert(0, "\r\n");
  return appended(std::move(buffer), bytes);
}

namespace {

// The region a zlib patch replaces and its third value (the level, or the size the
// stream inflates to).
struct ZlibRegion {
  size_t at = 0;
  size_t length = 0;
  int32_t third = 0;
};

template <tp2::Zlib Z>
ZlibRegion zlib_region(PatchRun& patching, const std::string& buffer,
                       const tp2::ReplaceZlib<Z>& patch) {
  const char* name =
      Z == tp2::Zlib::Compress ? "COMPRESS_REPLACE_FILE" : "DECOMPRESS_REPLACE_FILE";
  InstallerEval eval(patching.game, &buffer);
  const int32_t offset = eval_expr(patch.offset, &eval);
  const int32_t length = eval_expr(patch.length, &eval);
  const int32_t third = eval_expr(patch.level_or_size, &eval);
  return {checked_region(name, offset, length, buffer.size()), static_cast<size_t>(length), third};
}

}  // namespace

std::string run_file_patch(PatchRun& patching, std::string buffer,
                           const tp2::CompressReplaceFile& patch) {
  const ZlibRegion r = zlib_region(patching, buffer, patch);
  if (r.third < 0 || r.third > 9)
    throw Failure(format("COMPRESS_REPLACE_FILE: level %d is not 0 to 9", r.third));
  return zlib_compress(std::string_view(buffer).substr(r.at, r.length), r.third);
}

std::string run_file_patch(PatchRun& patching, std::string buffer,
                           const tp2::DecompressReplaceFile& patch) {
  const ZlibRegion r = zlib_region(patching, buffer, patch);
  if (r.third < 0 || static_cast<size_t>(r.third) > max_patched_size)
    throw Failure(format("DECOMPRESS_REPLACE_FILE: cannot inflate to %d bytes", r.third));
  return zlib_inflate(std::string_view(buffer).substr(r.at, r.length),
                      static_cast<size_t>(r.third));
}

std::string run_file_patch(PatchRun& patching, std::string buffer,
                           const tp2::DecompressIntoVar& patch) {
  InstallerEval eval(patching.game, &buffer);
  const int32_t offset = eval_expr(patch.offset, &eval);
  const int32_t length = eval_expr(patch.length, &eval);
  const int32_t size = eval_expr(patch.size, &eval);
  const size_t at = checked_region("DECOMPRESS_INTO_VAR", offset, length, buffer.size());
  if (size < 0 || static_cast<size_t>(size) > max_patched_size)
    throw Failure(format("DECOMPRESS_INTO_VAR: cannot inflate to %d bytes", size));
  set_var(text_value(patch.variable),
          zlib_inflate(std::string_view(buffer).substr(at, static_cast<size_t>(length)),
                       static_cast<size_t>(size)));
  return buffer;
}

// ---- zlib -------------------------------------------------------------------------

std::string zlib_compress(std::string_view bytes, int level) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(bytes.data()),
                               static_cast<uLong>(bytes.size()), level);
  if (status != Z_OK) throw Failure(format("zlib could not compress the data (%d)", status));
  out.resize(size);
  return out;
}

std::string zlib_inflate(std::string_view stream, size_t size) {
  std::string out(size, '\0');
  // One byte of room past the size tells a stream that inflates to more from one that
  // fills the size exactly.
  out.push_back('\0');
  uLongf inflated = static_cast<uLongf>(out.size());
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &inflated,
                                reinterpret_cast<const Bytef*>(stream.data()),
                                static_cast<uLong>(stream.size()));
  if (status == Z_BUF_ERROR && inflated == out.size())
    throw Failure(format("the compressed data inflate to more than %zu bytes", size));
  if (status != Z_OK) throw Failure("the compressed data are damaged");
  if (inflated != size)
    throw Failure(format("the compressed data inflate to %lu bytes, not %zu",
                         static_cast<unsigned long>(inflated), size));
  out.resize(size);
  return out;
}

}  // namespace orvex
