#pragma once
// Test fixtures for the mod authors' tools: items, spells, effect files, creatures,
// stores and areas laid out byte by byte, and small games holding them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support_game.h"

namespace orvex::test {

struct EffectLayout {
  int opcode = 0;
  int32_t param1 = 0;
  int32_t param2 = 0;
};

// A 48-byte ITM/SPL effect block.
std::string effect_block(const EffectLayout& e);

// An ITM or SPL file ("ITM V1  ", "SPL V1  ") of a 0x72-byte header whose effect
// blocks follow it; fields are (offset, 32-bit value) pairs set in the header.
std::string item_bytes(const std::string& signature, const std::vector<EffectLayout>& effects,
                       const std::vector<std::pair<size_t, int32_t>>& fields = {});

// An EFF V2.0 file of 0x110 bytes holding one effect.
std::string eff_bytes(const EffectLayout& e, const std::string& signature = "EFF V2.0");

// A file of size bytes that starts with the signature, with the given 32-bit fields.
std::string record_bytes(const std::string& signature, size_t size,
                         const std::vector<std::pair<size_t, int32_t>>& fields);

// An area ("AREAV1.0" or "AREAV9.1") whose regions show the given string indices.
std::string area_bytes(const std::string& signature, const std::vector<int32_t>& region_texts);

// A game with an empty index, the male table of the texts (and a female one when
// given) and the files below the game folder.
test::FixtureGame tools_game(const std::vector<std::string>& texts,
                                const std::vector<std::pair<std::string, std::string>>& files,
                                const std::vector<std::string>* female_texts = nullptr);

// The COPY line automate writes for a file: "\nCOPY ~SOURCE~ ~override/ENTRY~\n", both
// names padded with blanks to 30 characters.
std::string copy_line(const std::string& source, const std::string& entry);

// What every run on such a game prints before its jobs: the banner and the tables.
std::string game_loaded(size_t male_entries, bool with_female = false);

}  // namespace orvex::test
