#include "tp_tables.h"

#include "util.h"

namespace orvex {

namespace {

[[noreturn]] void not_available(const char* what) {
  throw Failure(format("%s is not available in this build of Orvex", what));
}

}  // namespace

void append_lines(TpRun&, const tp2::Append&) { not_available("APPEND"); }
void append_columns(TpRun&, const tp2::AppendCol&) { not_available("APPEND_COL"); }
void set_column(TpRun&, const tp2::SetCol&) { not_available("setting a 2DA column"); }
void add_kit(TpRun&, const tp2::AddKit&) { not_available("ADD_KIT"); }
void add_music(TpRun&, const tp2::AddMusic&) { not_available("ADD_MUSIC"); }
void string_set(TpRun&, const tp2::StringSet&) { not_available("STRING_SET"); }
std::string set_2da_entry(std::string, const tp2::Set2daEntry&) { not_available("SET_2DA_ENTRY"); }
std::string add_store_item(std::string, const tp2::AddStoreItem&) {
  not_available("ADD_STORE_ITEM");
}
std::string patch_gam(Game&, std::string, const tp2::PatchGam&) { not_available("PATCH_GAM"); }

}  // namespace orvex
