#include "util.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(LittleEndian, ReadsAndWritesAreBoundsChecked) {
  std::string s = int_bytes(-2) + short_bytes(0xBEEF);
  EXPECT_EQ(read_int(s, 0), -2);
  EXPECT_EQ(read_uint(s, 0), 0xFFFFFFFEu);
  EXPECT_EQ(read_short(s, 4), 0xBEEF);
  EXPECT_THROW(read_int(s, 3), Failure);
  EXPECT_THROW(read_short(s, 5), Failure);
  EXPECT_THROW(read_byte(s, static_cast<size_t>(-1)), Failure);
  write_byte(s, 0, -1);
  EXPECT_EQ(read_byte(s, 0), 255);
  EXPECT_EQ(pad_string("abcdefghij", 8), "abcdefgh");
  EXPECT_EQ(pad_string("ab", 4), std::string("ab\0\0", 4));
  EXPECT_EQ(read_cstring(std::string("ab\0cd", 5), 0, 5), "ab");
}

TEST(SplitResourceName, LastDotOfFinalComponent) {
  EXPECT_EQ(split_resource_name("foo.bar.baf"), std::make_pair(std::string("foo.bar"), std::string("baf")));
  EXPECT_EQ(split_resource_name("dir.x/file"), std::make_pair(std::string("dir.x/file"), std::string()));
}

TEST(Upcase, Latin1) {
  EXPECT_EQ(upcase("abz\xe0\xf6\xf7\xf8\xfe\xff"), "ABZ\xc0\xd6\xf7\xd8\xde\xff");
}

}  // namespace
}  // namespace orvex
