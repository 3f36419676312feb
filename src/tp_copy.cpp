#include "tp_copy.h"

#include "util.h"

namespace orvex {

namespace {

[[noreturn]] void not_available(const char* what) {
  throw Failure(format("%s is not available in this build of Orvex", what));
}

}  // namespace

void copy_files(TpRun&, const CopySpec& spec) {
  not_available(spec.regexp ? "COPY_EXISTING_REGEXP" : spec.from_game ? "COPY_EXISTING" : "COPY");
}
void copy_random(TpRun&, const tp2::CopyRandom&) { not_available("COPY_RANDOM"); }
void random_seed(int32_t) { not_available("RANDOM_SEED"); }
void extend_top(TpRun&, const tp2::ExtendTop&) { not_available("EXTEND_TOP"); }
void extend_bottom(TpRun&, const tp2::ExtendBottom&) { not_available("EXTEND_BOTTOM"); }

}  // namespace orvex
