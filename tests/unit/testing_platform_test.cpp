#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using namespace tl::key;

// A script has to be played out: a check that the program never reaches
// fails the test, unless the script says that the program ends before it.
TEST(TestingPlatformDeathTest, UnreachedChecksFailTheTest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](bool endsHere) {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(2, 59), tltest::DefaultOptions());
    platform.Keys({kEsc});  // the viewer without a menu: Esc ends the program
    if (endsHere) platform.EndsHere();
    platform.Check([] {});
    tltest::Run(platform);
  };
  EXPECT_DEATH(run(false), "1 scripted check\\(s\\) never reached");
  run(true);
}

TEST(TestingPlatformDeathTest, AProgramGoingOnWhereTheScriptSaysItEndsFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(2, 59), tltest::DefaultOptions());
    platform.Keys({kDown});
    platform.EndsHere();
    tltest::Run(platform);
  };
  EXPECT_DEATH(run(), "where the script says it ends");
}

}  // namespace
