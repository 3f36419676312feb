#pragma once
// The patch pipeline of the installer: the read pass on the bytes as they were read,
// the conditions of the COPY family, and the patch pass that runs every patch in
// order on the result of the one before. Every offset, width and count is checked
// against the buffer, and a buffer never grows past max_patched_size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dparser_tp2.h"
#include "load.h"

namespace orvex {

// The largest buffer a patch may make: a WHILE loop that grows its file without end
// is stopped here with an error rather than by running out of memory.
constexpr size_t max_patched_size = size_t{256} << 20;

// A patch that read or wrote outside its buffer, or would grow it past
// max_patched_size. The message ends with "file"; the pipeline, which knows the
// file's name, adds it.
struct PatchRangeError : Failure {
  using Failure::Failure;
};

// How the patches of a file run. In the early language every top-level READ first
// reads the bytes as they were read (the read pass), and a READ in a WHILE body reads
// before the body's next patch runs; in the later language every patch, READs too,
// runs where it is written, on the bytes as they stand.
enum class PatchOrder { ReadsFirst, AsWritten };

// Longest a loop of the language may run: a loop that runs on past it is stopped with
// an error rather than hanging the installation.
constexpr int64_t max_loop_passes = 10'000'000;

// A bound on all the work of a run over untrusted input: every pass of a loop and
// every call of a function or macro spends a step, and with a budget set the step past
// it fails ("the run took more than N steps"). The fuzz targets set one, as nested
// loops and recursion under TRY multiply the per-loop bound; an installation sets none
// and runs what a mod writes.
// A TRY does not catch the failure of a spent budget.
void set_step_budget(std::optional<int64_t> steps);
void spend_step();
struct OutOfSteps : Failure {
  using Failure::Failure;
};

struct TpRun;

// What the patches of one file run with.
struct PatchRun {
  Game& game;
  PatchOrder order = PatchOrder::ReadsFirst;
  TpRun* run = nullptr;  // the TP2 run, when the patches belong to one
};

// The first half of the pipeline: every top-level READ patch sets its variable from
// the bytes as they were read.
void read_pass(std::string_view buffer, const std::vector<TpPatch>& patches);
// One patch on the buffer; returns the new buffer.
std::string apply_patch(PatchRun& run, std::string buffer, const TpPatch& patch);
// The same in the early language's order.
std::string apply_patch(Game& game, std::string buffer, const TpPatch& patch);

// The second half: every patch in order, each on the result of the one before.
std::string patch_pass(PatchRun& run, std::string buffer, const std::vector<TpPatch>& patches);

// The patches of the game's tables (run by apply_patch); each returns the new buffer.
std::string set_2da_entry(std::string buffer, const tp2::Set2daEntry& patch);
std::string add_store_item(std::string buffer, const tp2::AddStoreItem& patch);
// Run while a creature file is copied: adds the creature to every saved game (save/*
// and mpsave/*, written without backup) and to the starting game (written to
// override/baldur.gam, also without backup). The creature buffer is returned as it is.
std::string patch_gam(Game& game, std::string buffer, const tp2::PatchGam& patch);

// Runs f, turning a range error it raises into a failure that names the file.
template <class F>
auto naming_file(const std::string& file, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const PatchRangeError& e) {
    throw Failure(format("%s [%s]", e.what(), file.c_str()));
  }
}

// The read pass (in the early order) and then the patch pass over the bytes of `file`.
std::string patch_bytes(PatchRun& run, const std::string& file, std::string bytes,
                        const std::vector<TpPatch>& patches);
std::string patch_bytes(Game& game, const std::string& file, std::string bytes,
                        const std::vector<TpPatch>& patches);

// A patch of the later language's statements (their runner lives with them, tp_lang).
std::string run_later_patch(PatchRun& patching, std::string buffer, const TpPatch& patch);

// A name, a path or a pattern that an action or a patch takes: in the later language
// its variables are substituted once, in the early one it is used as written.
std::string name_text(PatchOrder order, const std::string& text);

// True when every condition holds for the bytes read; the first one that does not
// hold logs why the copy of source to destination is skipped.
bool conditions_hold(std::string_view buffer, const std::vector<TpCondition>& conditions,
                     const std::string& source, const std::string& destination);

// The text between a compiled script's first line and its closing line, without the
// final line end ("" for an empty file or an empty script). Prints "ERROR: not a BCS
// script" and fails for text with no line end or no "S".
std::string bcs_block_text(std::string_view script);

}  // namespace orvex
