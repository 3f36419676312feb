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
#include "tp_run.h"
#include "util.h"
#include "util_files.h"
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

std::string baf_to_bcs(Game& game, std::string_view baf) {
  GameLink link(game);
  dc::install_baf_string_hooks(game);
  Script script;
  {
    ContextScope context(patched_name("script.baf"));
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
    const int fd = ::mkstemp(path_.data());
    if (fd < 0 || !(stream_ = ::fdopen(fd, "wb"))) {
      if (fd >= 0) ::close(fd);
      throw Failure(format("cannot make a temporary file [%s]", path_.c_str()));
    }
  }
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
    std::optional<size_t> at = find_dialogue(table, name);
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

std::string decompile_and_patch(PatchRun& patching, const std::string& buffer,
                                const tp2::DecompileAndPatch& p) {
  Game& game = patching.game;
  if (is_bcs(buffer))
    return baf_to_bcs(game, patch_pass(patching, bcs_to_baf(game, buffer), p.patches));
  if (is_dlg(buffer)) return d_to_dlg(game, patch_pass(patching, dlg_to_d(game, buffer), p.patches));
  throw Failure("DECOMPILE_AND_PATCH takes a compiled script (BCS) or a dialogue (DLG)");
}

std::string convert(Game& game, const std::string& buffer, tp2::ScriptForm form) {
  switch (form) {
    case tp2::ScriptForm::BcsToBaf: return bcs_to_baf(game, buffer);
    case tp2::ScriptForm::BafToBcs: return baf_to_bcs(game, buffer);
    case tp2::ScriptForm::DlgToD: return dlg_to_d(game, buffer);
    case tp2::ScriptForm::DToDlg: return d_to_dlg(game, buffer);
  }
  return buffer;
}

}  // namespace

bool run_decompile_patch(PatchRun& patching, std::string& buffer, const TpPatch& patch) {
  if (const auto* d = std::get_if<tp2::DecompileAndPatch>(&patch.node)) {
    buffer = decompile_and_patch(patching, buffer, *d);
  } else if (const auto* c = std::get_if<tp2::ConvertScript>(&patch.node)) {
    buffer = convert(patching.game, buffer, c->form);
  } else {
    return false;
  }
  return true;
}

}  // namespace orvex
