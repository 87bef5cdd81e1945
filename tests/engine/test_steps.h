#pragma once
// A table of firm steps for the driver tests, with the versions of release 26.01: each one
// repeats its version guard, adds 1 to kwota1 of every record of ks_dok (a change in place,
// which running twice would show), and stamps the firm (016 stamps 017). Step 012 uses the
// firm's ks_ref first and fails where it is missing, as the release's does.
#include <span>
#include <string>

#include "engine/upgrade_context.h"

namespace tav::engine::testing {

std::span<const FirmStep> testFirmSteps();

// Writes the firm's stamp: baza, wariant and nr of its wersja.dbf.
void stampFirm(const std::string& firmDir, const Version& v);

// The EU codes the steps saw last (kraje_ue of their context), kept in a file of the host.
void recordKrajeUeIn(const std::string& hostFile);
std::string lastKrajeUe();

// Makes the first process whose step `step` reaches half of a firm's ks_dok end abruptly
// (exit code 9), once: it creates the host file `hostMark` holding the firm's folder. 0: never.
void letAWorkerDieInStep(int step, const std::string& hostMark);

// Makes every step take `microseconds` more per record of ks_dok (a long firm); 0: not.
void slowSteps(int microseconds);

// Crash points for the kill tests: when the environment names a step (TAV_DIE_IN_STEP=012)
// the upgrade's process group is killed after half of ks_dok of the first firm reaching
// that step is changed. When TAV_STEP_PAUSE_MS is set each record update is committed and
// pauses that long.
void readCrashPoints();

}  // namespace tav::engine::testing
