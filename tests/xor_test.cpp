/*
 * Checks both directions of the scrambling against bytes from the test support, and marker
 * detection around its shortest accepted length.
 */
#include "xor.h"

#include <gtest/gtest.h>

#include "support_game.h"

namespace orvex {
namespace {

TEST(Xor, DescramblesWhatTheGamesScramble) {
  std::string text = "IDS V1.0\n0 NONE\n1 HUMAN\n" + std::string(100, 'x');
  std::string stored = test::scrambled(text);
  ASSERT_TRUE(is_scrambled(stored));
  EXPECT_EQ(descramble(stored), text);
  EXPECT_EQ(scramble(text), stored);
}

TEST(Xor, OnlyLongerThanTwoBytesWithTwoMarkersIsScrambled) {
  EXPECT_FALSE(is_scrambled("\xFF\xFF"));
  EXPECT_FALSE(is_scrambled("\xFF"));
  // The hex escape ends before x, so these are three bytes: long enough, but with one marker.
  EXPECT_FALSE(is_scrambled("\xFFxy"));
  EXPECT_TRUE(is_scrambled("\xFF\xFF\x01"));
  // No marker bytes may remain in the result.
  EXPECT_EQ(descramble(test::scrambled(std::string(64, 'a'))).size(), 64u);
}

}  // namespace
}  // namespace orvex
