// The whole-upgrade crash harness on a database of the size asked for:
//   upgrade_crash [--firms N] [--records M] [--points P] [--timed T] [--work DIR]
//                 [--firm FIRM] [--journal-points J]
// Builds the kit and an installation of release 25.12 (as mkkit does), runs the upgrade once
// uninterrupted, then kills it at P changes of files spread over every part of the run (0: at
// every stretch's first, middle and last change), with --firm (as firma1) at every change of
// each table swap of that firm's steps, around the commit of its journal and at J changes of
// its journal (0: all; 20 by default), and T times from outside, reruns each to its
// end and compares the program and database folders with the uninterrupted run. Also fails a
// firm on a table held by another process and stops a run once its database part is done.
// Prints each kill point with what differed and keeps the folders of those runs in the work
// folder (DIR/killN, DIR/timedN, ...); exits 1 when any differed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/upgrade_harness.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return tav::harness::childMain();
  tav::harness::Setup setup;
  setup.firms = 20;
  setup.records = 2000;
  setup.jobs = 4;
  setup.keep = true;
  setup.withoutRate = true;  // each firm has a report to write
  std::size_t points = 0;
  int timed = 10;
  std::string work = "/tmp/upgrade_crash";
  std::string firm;
  std::size_t journalPoints = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--firms") setup.firms = std::atoi(argv[i + 1]);
    else if (a == "--records") setup.records = std::atol(argv[i + 1]);
    else if (a == "--points") points = std::size_t(std::atol(argv[i + 1]));
    else if (a == "--timed") timed = std::atoi(argv[i + 1]);
    else if (a == "--work") work = argv[i + 1];
    else if (a == "--firm") firm = argv[i + 1];
    else if (a == "--journal-points") journalPoints = std::size_t(std::atol(argv[i + 1]));
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  tav::harness::Harness h(work, {{argv[0], "--child"}}, setup);
  if (std::string e = h.prepare(); !e.empty()) {
    std::fprintf(stderr, "%s\n", e.c_str());
    return 2;
  }
  std::printf("uninterrupted run: %d ms, %ld changes of files\n", h.runMs(), h.changes());
  int bad = 0, total = 0;
  auto report = [&](const tav::harness::Outcome& o) {
    ++total;
    std::printf("%s %s (first run %d, rerun %d)\n", o.equal() ? "same " : "DIFF ", o.point.c_str(),
                o.firstExit, o.rerunExit);
    for (const std::string& d : o.differences) std::printf("      %s\n", d.c_str());
    bad += !o.equal();
    std::fflush(stdout);
  };
  for (long n : h.killPoints(points)) report(h.killAt(n));
  if (!firm.empty())
    for (long n : h.firmPoints(firm, {}, journalPoints)) report(h.killAt(n));
  for (int i = 1; i <= timed; ++i) report(h.killAfter(h.runMs() * i / (timed + 1)));
  report(h.driverThenRerun());
  report(h.holdThenRerun("C:\\TAVDANE\\firma1\\v_oss.dbf"));
  std::printf("%d of %d runs differ from the uninterrupted one\n", bad, total);
  return bad ? 1 : 0;
}
