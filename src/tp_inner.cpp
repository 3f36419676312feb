#include "tp_inner.h"

#include <array>
#include <optional>
#include <utility>

#include "tp_eval.h"
#include "tp_text.h"
#include "util.h"
#include "var.h"

namespace orvex {

namespace {

// The variables a COPY sets for the file it patches. An INNER_ACTION's own COPY sets
// them for its files; the patch around it goes on with the file it was patching.
constexpr std::array copy_variables = {
    "SOURCE_DIRECTORY", "SOURCE_FILESPEC", "SOURCE_FILE", "SOURCE_RES", "SOURCE_EXT", "SOURCE_SIZE",
    "DEST_DIRECTORY",   "DEST_FILESPEC",   "DEST_FILE",   "DEST_RES",   "DEST_EXT",
};

class CopyVariablesKept {
 public:
  CopyVariablesKept() {
    for (size_t k = 0; k < copy_variables.size(); ++k) saved_[k] = find_var(copy_variables[k]);
  }
  CopyVariablesKept(const CopyVariablesKept&) = delete;
  CopyVariablesKept& operator=(const CopyVariablesKept&) = delete;
  ~CopyVariablesKept() {
    for (size_t k = 0; k < copy_variables.size(); ++k) {
      if (saved_[k])
        set_var(copy_variables[k], *saved_[k]);
      else
        unset_var(copy_variables[k]);
    }
  }

 private:
  std::array<std::optional<std::string>, copy_variables.size()> saved_;
};

// The patches over a buffer of their own; a range error names what the buffer holds.
std::string patched_buffer(PatchRun& patching, const std::string& what, std::string bytes,
                           const std::vector<TpPatch>& patches) {
  if (bytes.size() > max_patched_size)
    throw Failure(format("%s is %zu bytes, more than the %zu MiB a patched buffer may hold",
                         what.c_str(), bytes.size(), max_patched_size >> 20));
  return naming_file(what, [&] { return patch_pass(patching, std::move(bytes), patches); });
}

std::string inner_patch(PatchRun& patching, const std::string& outer, const tp2::InnerPatch& p) {
  std::string patched = patched_buffer(patching, "the text of an inner patch", text_value(p.text), p.patches);
  if (p.save) store_value(patching, outer, *p.save, patched);
  return patched;
}

void inner_patch_file(PatchRun& patching, const tp2::InnerPatchFile& p) {
  const std::string resource = text_value(p.resource);
  auto [name, ext] = split_resource_name(resource);
  std::string bytes = load_resource(patching.game, SearchDirs::Include, name, ext).contents;
  patched_buffer(patching, resource, std::move(bytes), p.patches);
}

// The file being patched is not written until the patch around it ends: the actions
// see the game as it was before that file's COPY, and a file they write under the
// same name is then replaced by the patched one.
void inner_action(PatchRun& patching, const tp2::InnerAction& a) {
  if (!patching.run) throw Failure("INNER_ACTION runs only while a TP2 file is installed");
  CopyVariablesKept kept;
  for (const TpAction& action : a.actions) run_action(*patching.run, action);
}

}  // namespace

bool run_inner_patch(PatchRun& patching, std::string& buffer, const TpPatch& patch) {
  if (const auto* p = std::get_if<tp2::InnerPatch>(&patch.node)) {
    inner_patch(patching, buffer, *p);
  } else if (const auto* f = std::get_if<tp2::InnerPatchFile>(&patch.node)) {
    inner_patch_file(patching, *f);
  } else if (const auto* a = std::get_if<tp2::InnerAction>(&patch.node)) {
    inner_action(patching, *a);
  } else {
    return false;
  }
  return true;
}

bool run_inner_action(TpRun& run, const TpAction& action) {
  const auto* p = std::get_if<tp2::InnerPatch>(&action.node);
  if (!p) return false;
  PatchRun patching{run.game, PatchOrder::AsWritten, &run};
  inner_patch(patching, "", *p);
  return true;
}

}  // namespace orvex
