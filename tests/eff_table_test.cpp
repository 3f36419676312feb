/*
 * Checks how effects are read from item and EFF data built in memory, and how opcodes turn into
 * names. Bad data is answered in two ways: the item reader prints errors and returns an empty
 * list, while the EFF reader and the name lookup throw Failure. Messages are compared whole, so
 * rewording one breaks a test.
 */
#include "eff_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support_game.h"
#include "support_tools.h"

namespace orvex {
namespace {

using test::le16;
using test::le32;
using testing::ThrowsMessage;

TEST(EffectNames, TheTableCoversOpcodesZeroTo319) {
  EXPECT_EQ(effect_name(0), "Bonus to AC");
  EXPECT_EQ(effect_name(101), "Immunity to effect");
  EXPECT_EQ(effect_name(139), "Display string");
  EXPECT_EQ(effect_name(187), "Set local variable");
  EXPECT_EQ(effect_name(309), "Set local variable");
  EXPECT_EQ(effect_name(319), "Unknown (13F)");
  // Just below the table, just above it, and the largest 16-bit opcode.
  for (int outside : {-1, 320, 65535})
    EXPECT_THAT([outside] { effect_name(outside); },
                ThrowsMessage<Failure>("unknown effect opcode " + std::to_string(outside)));
}

TEST(ItemEffects, EveryFieldOfEachBlockWithItsFileOffset) {
  // Target 3 at block offset 2 and byte 13 = 0xFE; the second block has param1 -2.
  std::string block = le16(0x8B) + std::string("\x03\x00", 2) + le32(7) + le32(-9) +
                      std::string(1, '\0') + "\xFE" + std::string(34, 'z');
  // Both blocks are 48 bytes long (2+2+4+4+1+1+34 and 2+2+4+40) and follow the header directly,
  // hence the expected offsets 0x72 and 0x72 + 48.
  std::string item = test::item_bytes("ITM V1  ", {}) + block + le16(5) +
                     std::string(2, '\0') + le32(-2) + std::string(40, '\0');
  std::vector<EffectRecord> effects = read_item_effects(item);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0], (EffectRecord{139, 3, 7, -9, 0xFE, 0x72}));
  EXPECT_EQ(effects[1], (EffectRecord{5, 0, -2, 0, 0, 0x72 + 48}));
}

TEST(ItemEffects, UnreadableContentsGiveNoEffects) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(read_item_effects("SPL V2  " + std::string(200, '\0')).empty());
  EXPECT_TRUE(read_item_effects("ITM").empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: not a valid SPL/ITM file (wrong sig)\n"
            "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n"
            "ERROR: not a valid SPL/ITM file (wrong sig)\n"
            "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n");
}

TEST(EffEffect, TheOneEffectOfTheHeaderAndItsSignature) {
  std::string eff = test::eff_bytes({233, -4, 77});
  EXPECT_EQ(read_eff_effect(eff), (EffectRecord{233, 1, -4, 77, 0, 0}));
  EXPECT_THAT(
      [] {
        read_eff_effect(test::eff_bytes({1, 0, 0}, "EFF V1.0"));
      },
      ThrowsMessage<Failure>("not a valid EFF v2.0 file (wrong sig)"));
  // With 8 + 20 = 28 bytes the signature passes, and the first read to fail is the one that starts
  // right at the end.
  EXPECT_THAT(
      [] { read_eff_effect("EFF V2.0" + std::string(20, '\0')); },
      ThrowsMessage<Failure>("read of 4 bytes at offset 28 is outside the 28 bytes of data"));
}

}  // namespace
}  // namespace orvex
