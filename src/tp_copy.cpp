/*
 * Expands copy actions into source and destination pairs, then loads, patches and writes each
 * file; it also shuffles a set of files among their own names and adds compiled blocks to game
 * scripts. A copy passes from expanded_pairs through files_of to copy_one, which sets the path
 * variables, has patched_copy run the patches and conditions, and decides whether to write. The
 * run's `later` flag selects how variables are substituted and whether conditions come before or
 * after the patches. Shuffles draw from one shared generator state, so a seed affects just the
 * draws made after it. A patching error is logged and rethrown, leaving files already written in
 * place.
 */
#include "tp_copy.h"

#include <algorithm>
#include <random>
#include <unordered_set>
#include <utility>

#include "arch.h"
#include "dc.h"
#include "regex.h"
#include "stats.h"
#include "tp_eval.h"
#include "util.h"
#include "util_files.h"
#include "util_output.h"
#include "var.h"

namespace orvex {

namespace copy {

State& state() {
  static State s;
  return s;
}
// Forgets the seed as well as the position, so the next draw takes a new seed from the system
// unless random_seed runs first.
void reset() { state() = State{}; }

uint64_t next_random() {
  // A reference, so that both the first seeding and each step below persist in the shared state.
  std::optional<uint64_t>& s = state().random_state;
  if (!s) s = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  // SplitMix64: a step of the golden-ratio increment, then two multiply-xorshift rounds.
  *s += 0x9E3779B97F4A7C15ull;
  uint64_t z = *s;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Rejects the lowest 2^64 mod bound draws so that the number of accepted values is a multiple of
// bound. For bound 6 that remainder is 4: draws 0 to 3 are drawn again and each result has equally
// many draws behind it. For a power of two nothing is rejected. A bound of 0 would divide by zero.
uint64_t random_below(uint64_t bound) {
  // Draws below the largest multiple of bound that fits are uniform modulo bound.
  const uint64_t rejected_below = (0 - bound) % bound;
  for (;;) {
    const uint64_t r = next_random();
    if (r >= rejected_below) return r % bound;
  }
}

// Lists of 0 or 1 entries use no draws; longer ones use at least n-1, so the length of one shuffle
// affects the results of the next under the same seed.
std::vector<size_t> random_permutation(size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Fisher-Yates from the last position down.
  for (size_t i = n; i > 1; --i) std::swap(order[i - 1], order[random_below(i)]);
  return order;
}

}  // namespace copy

// Goes through uint32_t so that a negative seed is not sign-extended: -1 gives the state
// 4294967295.
void random_seed(int32_t seed) { copy::state().random_state = static_cast<uint32_t>(seed); }

namespace {

// ---- Sources ----------------------------------------------------------------------

// Where the game's resource names come from: the index, or (GLOB) the index and then
// the files of override that it does not list.
enum class ResourceNames { Indexed, IndexedAndOverride };

// The game's resource names, NAME.EXT in key order, that the case-insensitive pattern
// matches from their start.
std::vector<std::string> matching_resources(const Game& game, const std::string& pattern,
                                            ResourceNames from = ResourceNames::Indexed) {
  const regex::Regex re(pattern, regex::Case::Insensitive);
  std::vector<std::string> names;
  std::unordered_set<std::string> indexed;
  // With GLOB, each indexed name is recorded whether it matches or not, in upper case, so that a
  // loose file differing just in case is not listed a second time.
  for (const KeyResourceEntry& r : game.key.resources) {
    std::string name = r.name + "." + key::ext_of_type(r.type);
    if (from == ResourceNames::IndexedAndOverride) indexed.insert(upcase(name));
    if (re.matches_start(name)) names.push_back(std::move(name));
  }
  if (from == ResourceNames::Indexed) return names;
  std::vector<std::string> loose = list_directory("override");
  // Sorting keeps the result independent of the order in which the directory is listed.
  std::sort(loose.begin(), loose.end());
  for (std::string& file : loose)
    if (!indexed.contains(upcase(file)) && !is_directory("override/" + file) &&
        re.matches_start(file))
      names.push_back(std::move(file));
  return names;
}

std::vector<CopyPair> glob_pairs(const std::vector<CopyPair>& pairs) {
  std::vector<CopyPair> out;
  for (const CopyPair& pair : pairs) {
    log_only("Calling Arch.glob: %s\n", pair.source.c_str());
    arch::glob(pair.source, [&](const std::string& match) {
      log_only("Callback from Arch.glob: %s\n", match.c_str());
      out.push_back({match, pair.destination});
    });
    log_only("Arch.glob returned.\n");
  }
  // The whole list is reversed, not each pair's matches: pairs A and B matching a1, a2 and b1 give
  // b1, a2, a1. When several matches end up at one target, the last in this order wins.
  return {out.rbegin(), out.rend()};
}

// Pairs keep their order while the matches within each are reversed, and each match gets its own
// name under the destination.
std::vector<CopyPair> regexp_pairs(const Game& game, const std::vector<CopyPair>& pairs,
                                   ResourceNames from) {
  std::vector<CopyPair> out;
  for (const CopyPair& pair : pairs) {
    const std::vector<std::string> names = matching_resources(game, pair.source, from);
    // A pattern without matches stays as a literal source, so copy_one still handles it and either
    // skips it under IF_EXISTS or tries to load it.
    if (names.empty()) out.push_back(pair);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      out.push_back({*it, pair.destination + "/" + *it});
  }
  return out;
}

// REGEXP takes precedence: together with GLOB, the latter just widens the names searched to loose
// override files, and arch::glob is not used.
std::vector<CopyPair> expanded_pairs(const Game& game, const CopySpec& spec) {
  if (spec.regexp)
    return regexp_pairs(game, spec.pairs,
                        spec.glob ? ResourceNames::IndexedAndOverride : ResourceNames::Indexed);
  if (spec.glob) return glob_pairs(spec.pairs);
  return spec.pairs;
}

// A source that is a directory stands for the files in it (not the directories). In a
// later file the source names the directory once its variables are substituted
// (Beyond_the_Law's COPY ~%MOD_FOLDER%/lang/%LANGUAGE%~ ~...~); its files' names are
// then given substituted.
std::vector<CopyPair> files_of(const CopyPair& pair, bool later) {
  const std::string folder = later ? substitute_once(pair.source) : pair.source;
  // A pair that is no directory goes back unsubstituted, since copy_one does the substitution
  // itself. An empty directory yields no pairs and so no copies.
  if (!is_directory(folder)) return {pair};
  std::vector<CopyPair> out;
  for (const std::string& entry : list_directory(folder)) {
    std::string source = folder + "/" + entry;
    if (!is_directory(source)) out.push_back({std::move(source), pair.destination + "/" + entry});
  }
  return out;
}

// "." for a name without a directory, so that "%SOURCE_DIRECTORY%/x" stays relative.
std::string directory_part(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// IF_EXISTS: a game resource the lookup finds, a file on disk (or inlined) with bytes.
bool source_exists(Game& game, const CopySpec& spec, const std::string& source) {
  return spec.from_game ? exists_in_game(game, source) : file_size(source) > 0;
}

std::string game_resource(Game& game, const std::string& file) {
  auto [name, ext] = split_resource_name(file);
  return load_resource(game, SearchDirs::Include, name, ext).contents;
}

// ---- Writing ----------------------------------------------------------------------

PatchRun patching(TpRun& run) {
  // The one place where the language decides the patch order; copies, shuffles and script
  // extensions all get their PatchRun here.
  return PatchRun{run.game, run.tp.later ? PatchOrder::AsWritten : PatchOrder::ReadsFirst, &run};
}

// The path variables of the later language: the file's path as written, its name,
// its resource name and its extension.
void set_path_variables(const std::string& prefix, const std::string& path) {
  const std::string file = base_name(path);
  auto [res, ext] = split_resource_name(file);
  set_var(prefix + "_FILESPEC", path);
  set_var(prefix + "_FILE", file);
  set_var(prefix + "_RES", res);
  set_var(prefix + "_EXT", ext);
}

// The early order: the read pass and the conditions on the bytes as read, then the
// patches. The later order: the patches as written, then the conditions, which see
// the bytes as read and the variables the patches set.
std::optional<std::string> patched_copy(TpRun& run, const CopySpec& spec, const std::string& source,
                                        const std::string& destination, std::string bytes) {
  // An empty result means that a condition failed and nothing may be written; it is not an error.
  PatchRun p = patching(run);
  if (p.order == PatchOrder::ReadsFirst) {
    read_pass(bytes, spec.patches);
    if (!conditions_hold(bytes, spec.conditions, source, destination)) return std::nullopt;
    return patch_pass(p, std::move(bytes), spec.patches);
  }
  std::optional<std::string> as_read;
  // Must be copied before patch_pass takes the bytes by move. Without conditions the copy is
  // spared, and the check below is skipped.
  if (!spec.conditions.empty()) as_read = bytes;
  std::string patched = patch_pass(p, std::move(bytes), spec.patches);
  if (as_read && !conditions_hold(*as_read, spec.conditions, source, destination)) return std::nullopt;
  return patched;
}

void copy_one(TpRun& run, const CopySpec& spec, const CopyPair& pair) {
  const std::string source = run.tp.later ? substitute_once(pair.source) : pair.source;
  // Set before the destination is substituted, because the destination may itself refer to
  // %SOURCE_DIRECTORY%.
  set_var("SOURCE_DIRECTORY", directory_part(source));
  const std::string destination =
      run.tp.later ? substitute_once(pair.destination) : substitute_vars(pair.destination);
  if (spec.if_exists && !source_exists(run.game, spec, source)) {
    log_only("Not copying [%s] to [%s] because it does not exist\n", source.c_str(),
             destination.c_str());
    return;
  }
  std::string bytes = spec.from_game ? game_resource(run.game, source) : load_file(source);
  // These variables have to be in place before patched_copy, whose patches and conditions can read
  // them.
  if (run.tp.later) {
    set_path_variables("SOURCE", source);
    set_var("SOURCE_SIZE", std::to_string(bytes.size()));
    const std::string target =
        is_directory(destination) ? destination + "/" + base_name(source) : destination;
    set_var("DEST_DIRECTORY", directory_part(target));
    set_path_variables("DEST", target);
  }
  // Kept apart because the lambda below moves the bytes away, after which they can no longer be
  // compared with the result.
  const std::optional<std::string> as_read =
      spec.only_if_changed ? std::optional<std::string>(bytes) : std::nullopt;
  std::optional<std::string> patched;
  try {
    patched = naming_file(source, [&]() -> std::optional<std::string> {
      return patched_copy(run, spec, source, destination, std::move(bytes));
    });
  } catch (const std::exception& e) {
    log_and_print("ERROR: [%s] -> [%s] Patching Failed (COPY) (%s)\n", source.c_str(),
                  destination.c_str(), e.what());
    throw;
  }
  if (!patched) return;
  // Checked after patching, so a copy that writes nothing still has the effects of its patches,
  // such as the variables they set.
  if (!spec.write) {
    log_only("Patched [%s] and wrote nothing (COPY -)\n", source.c_str());
    return;
  }
  if (as_read && *patched == *as_read) {
    log_only("Not copying [%s] to [%s] because it did not change\n", source.c_str(),
             destination.c_str());
    return;
  }
  const std::string target =
      is_directory(destination) ? destination + "/" + base_name(source) : destination;
  try {
    write_game_file(target, *patched, spec.backup ? Backup::First : Backup::Skip);
  } catch (const std::exception&) {
    log_and_print("ERROR: COPY ~%s~ ~%s~ FAILED: cannot open target\n", source.c_str(),
                  target.c_str());
    throw;
  }
  if (spec.backup)
    log_only("Copied [%s] to [%s]\n", source.c_str(), target.c_str());
  else
    log_only("Copied [%s] to [%s] (NO BACKUP MADE!)\n", source.c_str(), target.c_str());
}

// ---- Scripts ----------------------------------------------------------------------

template <tp2::ExtendPlace P>
void extend(TpRun& run, const tp2::Extend<P>& action) {
  log_and_print("Extending game scripts ...\n");
  std::vector<std::string> targets;
  if (action.regexp) targets = matching_resources(run.game, action.target);
  // Covers both a plain target and a pattern that matched nothing: the text is then used as a
  // script name.
  if (targets.empty()) targets.push_back(action.target);
  // Lives to the end of the function, so the translations loaded next are in force while the
  // source is compiled.
  TranslationScope scope(TranslationScope::Start::CopyOfCurrent);
  for (const std::string& tra : action.using_tra) run.callbacks.load_tra(in_language_directory(run, tra));
  const std::string& source = action.source;
  std::string text;
  try {
    // Patches come before the substitution, so variables named in text that a patch inserts are
    // substituted too.
    PatchRun p = patching(run);
    text = patch_bytes(p, source, load_file(source), action.patches);
    if (action.evaluate) text = substitute_once(text);
  } catch (const std::exception&) {
    log_and_print("ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n", source.c_str(),
                  action.target.c_str());
    throw;
  }
  // Compiled once and before any target is touched: a source that does not compile leaves every
  // script as it was, and each target receives the same blocks.
  const Script added = time_section("extending scripts: compiling the new blocks", [&] {
    GameLink link(run.game);
    return run.callbacks.read_script(source, text);
  });
  for (const std::string& target : targets) {
    Script script = time_section("extending scripts: reading the game's scripts", [&] {
      return run.callbacks.read_script(target, game_resource(run.game, upcase(target)));
    });
    std::vector<ConditionResponse>& blocks = script.blocks;
    // The added blocks keep their own order in both places: x, y put on top of a, b gives x, y, a,
    // b, and at the bottom a, b, x, y.
    if (P == tp2::ExtendPlace::Top)
      blocks.insert(blocks.begin(), added.blocks.begin(), added.blocks.end());
    else
      blocks.insert(blocks.end(), added.blocks.begin(), added.blocks.end());
    time_section("extending scripts: writing", [&] {
      // The script is saved to memory first, so a failure while saving happens before the target
      // file is opened for writing.
      std::string bytes;
      save_bcs(run.game, ToBuffer{&bytes}, script);
      write_game_file("override/" + target, bytes, Backup::First);
    });
    log_or_print("Extended script [%s] with [%s]\n", target.c_str(), source.c_str());
  }
}

}  // namespace

void copy_files(TpRun& run, const CopySpec& spec) {
  // Counts the pairs as written in the action; patterns and directories can make the number of
  // files copied differ.
  log_and_print("Copying %d file(s) ...\n", static_cast<int>(spec.pairs.size()));
  // Patterns are expanded once, before the first copy, so files written by this action do not join
  // the matches. Directories are listed only when their pair's turn comes.
  for (const CopyPair& pair : expanded_pairs(run.game, spec))
    for (const CopyPair& file : files_of(pair, run.tp.later))
      time_section("copying files", [&] { copy_one(run, spec, file); });
}

void copy_random(TpRun& run, const tp2::CopyRandom& action) {
  const std::vector<std::string>& files = action.files;
  log_and_print("Randomizing %d file(s) ...\n", static_cast<int>(files.size()));
  std::vector<std::string> contents;
  // Everything is read before anything is written, because the destinations are the sources' own
  // names and an early write could replace a file still to be read.
  for (const std::string& file : files) contents.push_back(game_resource(run.game, file));
  const std::vector<size_t> order = copy::random_permutation(files.size());
  TimingScope copying("copying files");
  for (size_t i = 0; i < files.size(); ++i) {
    // Entry i supplies the bytes and order[i] the name. For files A, B, C and order 2, 0, 1, A's
    // contents go to C, B's to A and C's to B. A file may also keep its own name.
    const std::string destination = "override/" + files[order[i]];
    std::string bytes;
    try {
      PatchRun p = patching(run);
      bytes = patch_bytes(p, files[i], std::move(contents[i]), action.patches);
    } catch (const std::exception& e) {
      log_and_print("ERROR: [%s] -> [%s] Patching Failed (COPY_RANDOM) (%s)\n", files[i].c_str(),
                    destination.c_str(), e.what());
      throw;
    }
    write_game_file(destination, bytes, Backup::First);
    log_only("Copied [%s] to [%s]\n", files[i].c_str(), destination.c_str());
  }
}

// The place is part of the action's type, from which the compiler deduces P, so both wrappers
// share one body.
void extend_top(TpRun& run, const tp2::ExtendTop& action) { extend(run, action); }
void extend_bottom(TpRun& run, const tp2::ExtendBottom& action) { extend(run, action); }

}  // namespace orvex
