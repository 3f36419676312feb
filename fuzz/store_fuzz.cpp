// Fuzz target for ADD_STORE_ITEM over any store bytes: the first input byte picks the
// flags and "+", the next eight are the item's name, the rest is the store. The patch
// fails with a Failure or gives the store unchanged, with an entry overwritten, or
// 28 bytes longer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tp_store.h"
#include "util.h"
#include "util_bytes.h"

namespace {
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
constexpr const char* flag_names[] = {"identified", "STOLEN", "unstealable", "other"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  if (size < 9) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  orvex::tp2::AddStoreItem item{
      (data[0] & 4) != 0, orvex::read_cstring(bytes, 1, 8), 1, 2, 3, flag_names[data[0] & 3], 4};
  std::string store(bytes.substr(9));
  try {
    std::string out = orvex::tables::store_with_item(store, item);
    if (out.size() != store.size() && out.size() != store.size() + 28) std::abort();
  } catch (const orvex::Failure&) {
  }
  return 0;
}
