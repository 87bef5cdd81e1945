// The number of firm workers a database upgrade uses: the processors this process may run on
// (its affinity, not the machine's count) or the count asked, at most kMaxFirmWorkers (8).
#include "engine/firm_workers.h"

#include <gtest/gtest.h>
#include <sched.h>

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

// asked: what setFirmWorkers is told, 0 (or less) for the default; processors: those this
// process may run on. No run has more than 8 workers, whatever it is told: the work folders
// a stopped run may have left are numbered up to 8.
struct Case {
  int processors, asked, workers;
};
constexpr Case kCases[] = {
    {1, 0, 1},  {2, 0, 2}, {3, 0, 3}, {7, 0, 7}, {8, 0, 8}, {9, 0, 8}, {16, 0, 8},  // the default
    {2, -1, 2}, {1, 1, 1}, {3, 1, 1}, {1, 2, 2}, {8, 5, 5}, {1, 8, 8}, {16, 7, 7},  // a count asked
    {2, 9, 8},  {1, 64, 8}, {16, 16, 8},                                           // more than the most
};

// Every case, whatever the processors of the machine that runs the test.
TEST(FirmWorkers, FollowTheProcessorsOrTheCountAsked) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.processors << " processors, " << c.asked << " asked");
    EXPECT_EQ(firmWorkersFor(c.processors, c.asked), c.workers);
  }
}

// A run takes the processors from this process's affinity, not from the machine's count, and
// the count asked: the cases whose processors this process may be given (the rest are the
// rule's alone, above).
TEST(FirmWorkers, AreThoseOfTheProcessorsThisProcessMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  for (const Case& c : kCases) {
    if (c.processors > allowed) continue;
    SCOPED_TRACE(::testing::Message() << c.processors << " processors, " << c.asked << " asked");
    setFirmWorkers(c.asked);
    withProcessors(all, c.processors, [&] { EXPECT_EQ(firmWorkers(), c.workers); });
  }
  setFirmWorkers(0);
}

}  // namespace
}  // namespace tav::engine
