// The version record read out of arbitrary program files: every loaded range lies
// inside the file, and the answer is nothing, -1 or a version.
#include <cstdint>
#include <optional>
#include <string_view>

#include "arch.h"
#include "util.h"
#include "util_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  for (std::string_view part : orvex::arch::elf_loaded_bytes(file))
    if (part.data() < file.data() || part.data() + part.size() > file.data() + file.size())
      __builtin_trap();
  std::optional<int> version = orvex::orvex_build_version(file);
  if (version && *version < -1) __builtin_trap();
  return 0;
}
