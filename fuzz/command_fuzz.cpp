// Fuzz target for the reader of the .bat files mods run for their conversion steps:
// any text gives the steps of its lines or a Failure naming the first line that is
// none, and every step has what it acts on. Nothing is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tp_builtin.h"
#include "util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const orvex::CommandStep& step : orvex::batch_steps(text, "fuzz.bat")) {
      if (step.kind != orvex::CommandStep::Kind::Delete && step.paths.empty()) std::abort();
      if (step.output && step.paths.size() != 1) std::abort();
    }
  } catch (const orvex::Failure&) {
  }
  return 0;
}
