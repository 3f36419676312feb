#include <gtest/gtest.h>

#include "support.h"

namespace orvex::test {
namespace {

TEST(Driver, BannerNamesTheProgramAndVersion) {
  TempDir dir;
  RunResult r = run_orvex(dir, {"--nogame"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[" + orvex_binary() + "] Orvex version 139\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace orvex::test
