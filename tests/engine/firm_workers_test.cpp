// The number of firm workers a database upgrade uses: the processors this process may run on
// (its affinity, not the machine's count), at most kMaxFirmWorkers.
#include "engine/firm_workers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <vector>

namespace tav::engine {
namespace {

// Runs `body` with the calling thread allowed the first `count` of the processors it may
// run on now; the affinity is restored after.
template <class Body>
void withProcessors(const cpu_set_t& all, int count, Body body) {
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  ASSERT_EQ(taken, count);
  ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
  body();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(FirmWorkers, CountTheProcessorsThisProcessMayUse) {
  setFirmWorkers(0);
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  std::vector<int> counts = {1, 2, 3, allowed};
  for (int count : counts) {
    if (count > allowed) continue;
    SCOPED_TRACE(count);
    withProcessors(all, count, [&] { EXPECT_EQ(firmWorkers(), std::min(count, kMaxFirmWorkers)); });
  }
}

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
