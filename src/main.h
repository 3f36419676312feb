#pragma once
// The driver: the option parser and the fixed run order.
//
// Every job of a run is one entry of the run-order table of main.cpp ({name, wanted,
// run}), done in a fixed order that does not depend on the order of the arguments.
// The units that own a job implement it in a main_*.cpp file of their own and read
// the run's settings through `settings()` (main_settings.h).

#include <string>

#include "main_settings.h"

namespace orvex {


// Prints "Executing: [%s]\n", converts the command for the system and runs it
// through the shell, ignoring its result.
void run_exit_command(const std::string& command);

}  // namespace orvex
