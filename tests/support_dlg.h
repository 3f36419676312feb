#pragma once
// Test fixtures for dialogues: DLG V1.0 files written from explicit record layouts
// (never through the writer under test).

#include <cstdint>
#include <string>
#include <vector>

namespace orvex::test {

struct DlgStateLayout {
  int32_t say = 0;
  int32_t first = 0;  // index of the first transition
  int32_t count = 0;  // number of transitions
  int32_t trigger = -1;
};

struct DlgTransitionLayout {
  int32_t flags = 8;
  int32_t reply = 0;
  int32_t journal = 0;
  int32_t trigger = 0;
  int32_t action = 0;
  std::string next;  // zero-padded or cut to 8 bytes
  int32_t state = 0;
};

struct DlgLayout {
  std::vector<DlgStateLayout> states;
  std::vector<DlgTransitionLayout> transitions;
  std::vector<std::string> state_triggers;
  std::vector<std::string> transition_triggers;
  std::vector<std::string> actions;
  int32_t flags = 0;
  bool first_game = false;  // the 48-byte header of the first game, without flags
};

// Header, states, transitions, the three text tables, then the texts in table order.
std::string dlg_bytes(const DlgLayout& layout);

}  // namespace orvex::test
