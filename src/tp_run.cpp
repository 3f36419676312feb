/*
 * Ties run-wide changes to the lifetime of objects, so that leaving a block by an exception also
 * undoes them, and gives the installer its shared state and file writing.
 */
#include "tp_run.h"

#include <utility>

#include "dc.h"
#include "util_files.h"

namespace orvex {

namespace tp {
State& state() {
  static State s;
  return s;
}
}  // namespace tp

TranslationScope::TranslationScope(Start start) {
  if (start == Start::Empty)
    dc::push_empty_scope();
  else
    dc::push_copy_scope();
}
TranslationScope::~TranslationScope() { dc::pop_scope(); }

GameLink::GameLink(Game& game) { dc::set_game_link(game); }
GameLink::~GameLink() { dc::clear_game_link(); }

MissingAllowed::MissingAllowed(Game& game, std::vector<std::string> names)
    : game_(game), saved_(game.allowed_missing) {
  // The old names stay allowed behind the new ones; saved_ holds the list to put back, so nested
  // objects must end in reverse order.
  names.insert(names.end(), saved_.begin(), saved_.end());
  game_.allowed_missing = std::move(names);
}
MissingAllowed::~MissingAllowed() { game_.allowed_missing = std::move(saved_); }

std::string in_language_directory(const TpRun& run, const std::string& name) {
  // Without a language "%s/a.tra" stays as it is; with directory "french" it becomes
  // "french/a.tra".
  if (!run.language) return name;
  std::string out;
  size_t start = 0;
  for (size_t at; (at = name.find("%s", start)) != std::string::npos; start = at + 2)
    out += name.substr(start, at - start) + run.language->directory;
  return out + name.substr(start);
}

void write_game_file(const std::string& path, std::string_view bytes, Backup backup) {
  // Checked before the open, which already touches the uninstall list and backup.
  check_inside_game_folder(path);
  OutFile out = open_for_installing(path, backup);
  out.write(bytes);
  out.close();
}

}  // namespace orvex
