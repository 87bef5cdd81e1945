// The process list, the font table and the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/codepage.h"
#include "platform/win/environment.h"
#include "platform/win/fonts.h"
#include "platform/win/processes.h"

namespace tav::win {
namespace {

TEST(Processes, ImageNamesCompareWithoutCase) {
  ScopedProcessList fake(std::vector<std::string>{"explorer.exe", "tav.exe", "Tav.ksef.exe"});
  struct Case {
    const char* name;
    bool running;
  } cases[] = {{"TAV.EXE", true},   {"tav.exe", true},  {"TAV.KSEF.EXE", true},
               {"TAV.EXE.BAK", false}, {"TAV", false}, {"XTAV.EXE", false}};
  for (auto& c : cases) EXPECT_EQ(isProcessRunning(c.name), c.running) << c.name;
  {
    ScopedProcessList none(std::nullopt);
    EXPECT_FALSE(processImageNames());
    EXPECT_FALSE(isProcessRunning("tav.exe"));
  }
  EXPECT_TRUE(isProcessRunning("tav.exe"));  // the outer list is back
}

TEST(Processes, TheHostListHoldsThisProcess) {
  auto names = processImageNames();
  ASSERT_TRUE(names);
  EXPECT_GT(names->size(), 1u);
  EXPECT_TRUE(isProcessRunning("TEST_PLATFORM_WIN"));
}

TEST(Fonts, RemovalReportsWhetherTheFontWasRegistered) {
  EXPECT_FALSE(removeFontResource("C:\\Tav\\czytaj.to\\never.ttf"));
  EXPECT_EQ(addFontResource("C:\\Tav\\czytaj.to\\Arial2.TTF"), 1);
  EXPECT_TRUE(removeFontResource("c:\\tav\\czytaj.to\\arial2.ttf"));
  EXPECT_FALSE(removeFontResource("c:\\tav\\czytaj.to\\arial2.ttf"));
}

TEST(Environment, VariablesComeInTheAnsiCodePage) {
  setenv("TAV_TEST_ORV", "Łódź 1", 1);
  EXPECT_EQ(getEnv("TAV_TEST_ORV"), cp::utf8ToCp1250("Łódź 1"));
  EXPECT_EQ(getEnv("tav_test_orv"), cp::utf8ToCp1250("Łódź 1"));  // names without case
  unsetenv("TAV_TEST_ORV");
  EXPECT_EQ(getEnv("TAV_TEST_ORV"), "");
  EXPECT_EQ(getEnv(""), "");
}

}  // namespace
}  // namespace tav::win
