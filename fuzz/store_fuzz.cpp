// Fuzz target for ADD_STORE_ITEM and REMOVE_STORE_ITEM over any store bytes: the first
// input byte picks the flags, "+", the place (LAST, FIRST, AFTER, BEFORE the item's own
// name) and whether the item is removed instead, the next eight are the item's name,
// the rest is the store. ADD fails with a Failure or gives the store unchanged, with an
// entry overwritten, or 28 bytes longer; REMOVE fails or gives it shorter by a whole
// number of entries.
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
  orvex::tp2::AddStoreItem item;
  item.overwrite = (data[0] & 4) != 0;
  item.item = orvex::read_cstring(bytes, 1, 8);
  item.a = 1;
  item.b = 2;
  item.c = 3;
  item.flags = flag_names[data[0] & 3];
  item.d = 4;
  item.place = static_cast<orvex::tp2::StorePlace>((data[0] >> 3) & 3);
  item.place_items = "X " + item.item;
  std::string store(bytes.substr(9));
  try {
    if (data[0] & 0x20) {
      std::string out = orvex::tables::store_without_items(store, {item.item});
      if (out.size() > store.size() || (store.size() - out.size()) % 28 != 0) std::abort();
    } else {
      std::string out = orvex::tables::store_with_item(store, item);
      if (out.size() != store.size() && out.size() != store.size() + 28) std::abort();
    }
  } catch (const orvex::Failure&) {
  }
  return 0;
}
