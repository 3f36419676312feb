// The DLG reader on arbitrary bytes, and the saver and emitter on what it reads: a
// damaged file is a Failure; a loaded dialogue must always save and print.
#include <cstdint>
#include <cstdio>
#include <string>

#include "dlg_d.h"
#include "util_files.h"

namespace {

std::string reprint_unchanged(const std::string& action, const orvex::StrrefFormatter& number) {
  return action + number(0);
}

}  // namespace

// The reader reports on the console; keep the fuzzer's output readable.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  orvex::dlg::reset();
  orvex::Dialogue d;
  try {
    d = orvex::load_dlg("fuzz", bytes);
  } catch (const orvex::Failure&) {
    return 0;
  }
  orvex::Dialogue copy = d;
  std::string saved = orvex::marshal_dlg(copy);
  if (orvex::load_dlg("fuzz", saved).states.size() != d.states.size()) __builtin_trap();

  orvex::TlkTable male(4, orvex::TlkEntry{0, "S", 0, 0, "text"});
  std::optional<orvex::TlkTable> female;
  orvex::OutFile d_out(std::tmpfile(), "fuzz.d");
  orvex::OutFile tra_out(std::tmpfile(), "fuzz.tra");
  orvex::emit_d(d, "fuzz.d", orvex::EmitTables{male, female}, d_out, &tra_out, std::nullopt,
                reprint_unchanged);
  return 0;
}
