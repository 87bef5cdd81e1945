// The table of firm steps: ascending versions with names that match them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixtures/layouts.h"
#include "release/firm/steps.h"

using namespace tav;

TEST(FirmStepsTable, AscendsByVersionWithMatchingNames) {
  auto steps = release::firm::firmSteps();
  ASSERT_FALSE(steps.empty());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    EXPECT_EQ(std::string(s.name), "I_26_01_" + s.version.wariant());
    EXPECT_EQ(s.version.year(), 26);
    EXPECT_EQ(s.version.month(), 1);
    EXPECT_NE(s.run, nullptr) << s.name;
    EXPECT_NE(std::find(s.tables.begin(), s.tables.end(), "wersja"), s.tables.end()) << s.name;
    if (i > 0) EXPECT_LT(steps[i - 1].version, s.version) << s.name;
  }
}
