#pragma once
// The COPY family of installer actions, COPY_RANDOM, RANDOM_SEED, the script
// extensions EXTEND_TOP and EXTEND_BOTTOM, and the patch pipeline that changes each
// copied file on its way: the read pass on the bytes as read, the conditions, then
// every patch in order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tp.h"
#include "tp_patch.h"

namespace orvex {

// COPY, COPY_EXISTING and COPY_EXISTING_REGEXP.
void copy_files(TpRun& run, const CopySpec& spec);
void copy_random(TpRun& run, const tp2::CopyRandom& action);
// Seeds the generator of COPY_RANDOM.
void random_seed(int32_t seed);
void extend_top(TpRun& run, const tp2::ExtendTop& action);
void extend_bottom(TpRun& run, const tp2::ExtendBottom& action);

}  // namespace orvex
