#pragma once
// Test support: the program's run-wide state back to the start of a run.

namespace orvex::test {

// Empties every unit's run-wide state: the parsing contexts, the loaded game, the IDS
// cache, the script compiler's string hooks, the translation scopes and pending
// strings, the D parser's and the dialogue compiler's state, the dialogue emitter's
// switches and tables, the variables, the installer's switches and the timings.
void reset_run_state();

}  // namespace orvex::test
