#pragma once
// The version record of an Orvex build (util.h) read out of a program file, so that
// setup copies learn each other's version without running one another.

#include <optional>
#include <string_view>

namespace orvex {

// The version of the Orvex build that a program file holds, read from its bytes:
// nothing when no version record lies in what the system loads of it (the file is
// no Orvex build); -1 when the text after the mark is no version number.
std::optional<int> orvex_build_version(std::string_view program_file);

}  // namespace orvex
