// The number of firm workers a database upgrade uses: at most kMaxFirmWorkers.
#include "engine/firm_workers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tav::engine {
namespace {

TEST(FirmWorkers, AreAtMostTheMostAnyRunHas) {
  // The work folders a stopped run may have left are numbered up to kMaxFirmWorkers: no run
  // has more workers, whatever it is told.
  for (int asked : {1, kMaxFirmWorkers, kMaxFirmWorkers + 1, 64}) {
    setFirmWorkers(asked);
    EXPECT_EQ(firmWorkers(), std::min(asked, kMaxFirmWorkers)) << asked;
  }
  setFirmWorkers(0);
}

}  // namespace
}  // namespace tav::engine
