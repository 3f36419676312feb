#pragma once
// Driver steps and services for compiled scripts: BCS/BS arguments to BAF files, and
// reading a script held in memory as BCS or BAF.

#include <string>
#include <string_view>
#include <vector>

#include "bcs.h"

namespace orvex {

// Parses script text in memory: as BAF when the upper-cased extension of name is "BAF"
// ("parsing .baf files"), else as BCS ("parsing .bcs files"). On error prints
// "ERROR: parsing [%s]: %s\n" and rethrows.
Script parse_script_buffer(const std::string& name, std::string_view text);

// Decompiles every BCS file (a file on disk, else a game resource) into
// output_dir/BASE.BAF; a failing file is reported and the run goes on.
void decompile_bcs_files(const std::vector<std::string>& files, const std::string& output_dir,
                         bool with_comments);

}  // namespace orvex
