#include "tp_decompile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "bafparser.h"
#include "bcs_baf.h"
#include "bcsparser.h"
#include "dc.h"
#include "dc_compile.h"
#include "dlg.h"
#include "dlg_d.h"
#include "dparser_d.h"
#include "lexing.h"
#include "regex.h"
#include "tp_eval.h"
#include "tp_run.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace {

// The name parse errors and messages give the text: the file being copied.
std::string patched_name(const char* fallback) {
  return find_var("SOURCE_FILE").value_or(fallback);
}

std::string bcs_to_baf(Game& game, std::string_view bcs) {
  const std::string name = patched_name("script.bcs");
  Script script;
  {
    ContextScope context(name);
    script = parse_bcs(bcs);
  }
  std::string baf;
  print_baf(game, ToBuffer{&baf}, WholeScript{script}, BafComments::Skip);
  return baf;
}

// The caller gives the name because the text has two origins: the buffer being patched, or a BAF
// file that script_block_of has loaded and names by its path.
std::string baf_to_bcs(Game& game, std::string_view baf, const std::string& name) {
  GameLink link(game);
  dc::install_baf_string_hooks(game);
  Script script;
  {
    ContextScope context(name);
    script = parse_baf_script(game, baf);
  }
  std::string bcs;
  save_bcs(game, ToBuffer{&bcs}, script);
  return bcs;
}

// The dialogue's name: the resource being copied, else the one D text says.
std::string dialogue_name() {
  return find_var("SOURCE_RES").value_or("DIALOGUE");
}

// A file of the system's temporary folder for the lifetime of the object.
class TemporaryFile {
 public:
  TemporaryFile() {
    path_ = (std::filesystem::temp_directory_path() / "orvex-XXXXXX").string();
    // mkstemp writes the unique name over the six X characters in place, so path_ names the real
    // file from here on.
    const int fd = ::mkstemp(path_.data());
    if (fd < 0 || !(stream_ = ::fdopen(fd, "wb"))) {
      if (fd >= 0) ::close(fd);
      throw Failure(format("cannot make a temporary file [%s]", path_.c_str()));
    }
  }
  // A copy would hold the same path, and the first of the two destroyed would delete the file
  // under the other.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { std::remove(path_.c_str()); }
  // The open stream, handed over once.
  std::FILE* take_stream() { return std::exchange(stream_, nullptr); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* stream_ = nullptr;
};

// The D text of a dialogue, its strings as string-table numbers and its actions as the
// dialogue holds them.
std::string dlg_to_d(Game& game, std::string_view dlg) {
  const std::string name = dialogue_name();
  Dialogue dialogue = load_dlg(name, dlg);
  TemporaryFile file;
  OutFile out(file.take_stream(), name + ".D");
  emit_d(dialogue, name + ".D", EmitTables{game.dialog, game.dialogf}, out, nullptr, std::nullopt,
         [](const std::string& action, const StrrefFormatter&) { return action; });
  return load_file(file.path());
}

// The dialogue that D text creates, compiled on its own: the compiler's queue and
// table of the component's COMPILE actions are put aside meanwhile.
std::string d_to_dlg(Game& game, std::string_view d) {
  GameLink link(game);
  const std::string name = dialogue_name();
  CompilerState& compiler = compiler_state();
  // The reference still names the global state, which is now empty, so the table read below holds
  // just the dialogues of this text.
  CompilerState aside = std::exchange(compiler, CompilerState{});
  std::string bytes;
  try {
    std::vector<DAction> actions;
    {
      ContextScope context(name + ".D");
      actions = parse_d_text(game, d, dc::text_hooks());
    }
    process_d_actions(game, std::move(actions));
    DialogueTable& table = compiler.dialogue_table;
    if (table.dialogues.empty()) throw Failure("the D text creates no dialogue");
    // The dialogue with the resource's name is taken, else the first one. For a resource FOO and a
    // text that creates only BAR, nothing is found and entry 0, BAR, is written.
    std::optional<size_t> at = find_dialogue(table, name);
    // Marshalled before the state is put back, since table refers into compiler and its contents
    // go with that assignment.
    bytes = marshal_dlg(table.dialogues[at.value_or(0)]);
  } catch (...) {
    compiler = std::move(aside);
    throw;
  }
  compiler = std::move(aside);
  return bytes;
}

bool is_bcs(std::string_view bytes) { return bytes.starts_with("SC\n") || bytes.starts_with("SC\r\n"); }
bool is_dlg(std::string_view bytes) { return bytes.starts_with("DLG V1.0"); }

// The opening bytes of the buffer decide between script and dialogue; the file's name plays no
// part.
std::string decompile_and_patch(PatchRun& patching, const std::string& buffer,
                                const tp2::DecompileAndPatch& p) {
  Game& game = patching.game;
  if (is_bcs(buffer))
    return baf_to_bcs(game, patch_pass(patching, bcs_to_baf(game, buffer), p.patches),
                      patched_name("script.baf"));
  if (is_dlg(buffer)) return d_to_dlg(game, patch_pass(patching, dlg_to_d(game, buffer), p.patches));
  throw Failure("DECOMPILE_AND_PATCH takes a compiled script (BCS) or a dialogue (DLG)");
}

// Here the patch states the form and the buffer's signature is not looked at, so bytes of another
// kind are left for the parser to deal with.
std::string convert(Game& game, const std::string& buffer, tp2::ScriptForm form) {
  switch (form) {
    case tp2::ScriptForm::BcsToBaf: return bcs_to_baf(game, buffer);
    case tp2::ScriptForm::BafToBcs: return baf_to_bcs(game, buffer, patched_name("script.baf"));
    case tp2::ScriptForm::DlgToD: return dlg_to_d(game, buffer);
    case tp2::ScriptForm::DToDlg: return d_to_dlg(game, buffer);
  }
  // Reached only by a form with no case above; the bytes then pass through unchanged.
  return buffer;
}

// The block text of a file REPLACE_BCS_BLOCK names: a BAF source is compiled first.
std::string script_block_of(Game& game, const std::string& file, bool evaluate) {
  std::string text = load_file(file);
  // Substitution comes before the extension is looked at, so a BAF source is compiled from the
  // substituted text, while a compiled script has its own bytes substituted.
  if (evaluate) text = substitute_once(text);
  if (upcase(split_resource_name(base_name(file)).second) == "BAF") text = baf_to_bcs(game, text, file);
  return bcs_block_text(text);
}

std::string replace_script_block(Game& game, const std::string& buffer, const tp2::ReplaceScriptBlock& r) {
  const std::string old_file = text_value(r.old_file);
  const std::string old_block = script_block_of(game, old_file, r.evaluate);
  const std::string new_block = script_block_of(game, text_value(r.new_file), r.evaluate);
  // Quoting makes the block match literally; otherwise brackets or dots in a script would act as
  // pattern characters.
  const regex::Regex pattern(regex::quote(old_block),
                             r.search.ignore_case ? regex::Case::Insensitive : regex::Case::Sensitive);
  // An empty old block would "occur" between every two bytes of the script.
  if (old_block.empty() || !pattern.found_in(buffer)) {
    log_and_print("WARNING: cannot find block matching [%s]\n", old_file.c_str());
    return buffer;
  }
  std::string out = pattern.replace_all_with(buffer, [&](const regex::Match&) { return new_block; });
  // A longer block grows the script once for each match: three matches of 100 bytes replaced by
  // 150 add 150 bytes. A result of exactly max_patched_size still passes.
  if (out.size() > max_patched_size)
    throw PatchRangeError(format("REPLACE_BCS_BLOCK would grow the %zu-byte file past %zu MiB",
                                 buffer.size(), max_patched_size >> 20));
  return out;
}

}  // namespace

bool run_decompile_patch(PatchRun& patching, std::string& buffer, const TpPatch& patch) {
  if (const auto* d = std::get_if<tp2::DecompileAndPatch>(&patch.node)) {
    buffer = decompile_and_patch(patching, buffer, *d);
  } else if (const auto* r = std::get_if<tp2::ReplaceScriptBlock>(&patch.node)) {
    buffer = replace_script_block(patching.game, buffer, *r);
  } else if (const auto* c = std::get_if<tp2::ConvertScript>(&patch.node)) {
    buffer = convert(patching.game, buffer, c->form);
  } else {
    return false;
  }
  return true;
}

}  // namespace orvex
