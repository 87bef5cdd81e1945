// The table of firm steps: ascending versions, names that match them, and every earlier
// layout of a firm table in the fixtures brought by a step of the table that names it.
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
    if (i > 0) {
      EXPECT_LT(steps[i - 1].version, s.version) << s.name;
    }
  }
}

TEST(FirmStepsTable, EveryOldLayoutNamesAStep) {
  auto steps = release::firm::firmSteps();
  for (const fixtures::TableDef& t : fixtures::tableDefs()) {
    if (t.place != fixtures::Place::Firm) continue;
    for (const fixtures::OlderForm& o : t.older) {
      auto v = engine::Version::parse(o.replacedBy);
      ASSERT_TRUE(v) << o.replacedBy;
      auto step = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.version == *v; });
      ASSERT_NE(step, steps.end()) << t.name << " " << o.replacedBy;
      EXPECT_NE(std::find(step->tables.begin(), step->tables.end(), t.name), step->tables.end())
          << t.name << " is not among the tables of " << step->name;
    }
  }
}
