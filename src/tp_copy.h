#pragma once
// The COPY family of installer actions, COPY_RANDOM, RANDOM_SEED, the script
// extensions EXTEND_TOP and EXTEND_BOTTOM, and the patch pipeline that changes each
// copied file on its way: the read pass on the bytes as read, the conditions, then
// every patch in order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tp_patch.h"
#include "tp_run.h"

namespace orvex {

// The pseudo-random generator of COPY_RANDOM, a fixed algorithm (SplitMix64) rather
// than the standard library's unspecified engines and shuffles.
namespace copy {
struct State {
  // Seeded by RANDOM_SEED; from the system's random source when first used unseeded.
  std::optional<uint64_t> random_state;
};
State& state();
void reset();
uint64_t next_random();
// Uniform in [0, bound), bound > 0.
uint64_t random_below(uint64_t bound);
// A permutation of 0 .. n-1 drawn from the generator (Fisher-Yates).
std::vector<size_t> random_permutation(size_t n);
}  // namespace copy

// COPY, COPY_EXISTING and COPY_EXISTING_REGEXP.
void copy_files(TpRun& run, const CopySpec& spec);
void copy_random(TpRun& run, const tp2::CopyRandom& action);
// Seeds the generator of COPY_RANDOM, so that a run with the same seed makes the same
// permutations on every platform.
void random_seed(int32_t seed);
void extend_top(TpRun& run, const tp2::ExtendTop& action);
void extend_bottom(TpRun& run, const tp2::ExtendBottom& action);

}  // namespace orvex
