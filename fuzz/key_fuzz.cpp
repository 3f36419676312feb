// Fuzz target for the KEY reader: any input loads or fails with a Failure, and what
// loads writes back to an index that reads the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "key.h"

namespace {
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quiet;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    orvex::KeyIndex index = orvex::key::load_key("fuzz.key", bytes);
    for (const orvex::KeyBiffEntry& a : index.archives)
      if (a.name.size() >= 65535) return 0;  // longer than the name-length field can say
    if (orvex::key::load_key("again.key", orvex::key::marshal_key(index)) != index) std::abort();
    orvex::key::list_archive_contents(index, {"DATA\\AREA.BIF"});
    for (const orvex::KeyResourceEntry& r : index.resources) {
      try {
        orvex::key::resource_location(index, r.name, orvex::key::ext_of_type(r.type));
      } catch (const orvex::Failure&) {
      }
    }
  } catch (const orvex::Failure&) {
  }
  return 0;
}
