#pragma once
// The firm pass of a database upgrade: one loop takes the firms of install.dbf in order and
// hands each to a scheduler - the upgrading process itself, or its worker processes - when
// the scheduler can take it, so that Esc, the progress window and the reports behave the
// same whichever runs the firms.
//
// Before each firm is handed out the window's events run; Esc there, or while firms run,
// asks "Wstrzymanie instalacji" at once. While the question is open no firm is handed out;
// after "Chcę przerwać" none is: the firms in hand finish (a firm is never cut in the
// middle) and the firms not handed out keep their versions. The window shows each firm as it
// starts (the last started one while several run), the frame moves as the firms' steps end,
// and the clock and the remaining time move with every second of the clock while work goes
// on. The remaining time is estimated as the work of each firm ends, from the work done so
// far: the firms whose work is done and the steps done of the firms in hand. The firms'
// outcomes reach the reports in the order of install.dbf.
#include <string>
#include <vector>

#include "engine/progress_window.h"
#include "engine/upgrade_context.h"

namespace tav::engine {

struct PassFirm {
  std::string number;  // the firm's number as its folder name carries it
  std::string dir;     // its folder, ending in "\"
};

enum class FirmPassEnd { Done, Stopped };

// Runs the firms (the caller has restarted the progress frame with their number and set the
// estimate's total). A failed firm appends its entry to `errors` (the first with its error's
// description) and its line to `errorText`; the steps' additions to ctx.tlist come in the
// order of the firms. The workers are firmWorkers(), at most one per firm; one runs the firms
// in this process.
FirmPassEnd runFirmPass(UpgradeContext& ctx, ProgressWindow& w, const std::vector<PassFirm>& firms,
                        std::vector<std::string>& errors, std::string& errorText);

}  // namespace tav::engine
