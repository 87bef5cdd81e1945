#pragma once
// Run-wide settings, held in one place: start-up sets them, the table layer and the
// text comparisons read them, and routines that need other values switch them for
// their own work and back.
#include <string>

namespace tav {

struct RunSettings {
  bool deletedHidden = true;   // records marked deleted are skipped by every movement
  bool exact = true;           // exact equality of texts
  bool softSeek = true;        // a failed seek stops on the next greater key
  bool exclusive = true;       // default open mode
  bool century = true;         // four-digit years
  std::string dateFormat = "yyyy.mm.dd";
  int decimals = 0;
  int typeAhead = 100;
  std::string roczek;          // working year, four digits (third command-line argument)
  // Workstation-name override (`nazwa_sieciowa`): "" at start; the database upgrade driver
  // sets it from the first token of the program folder's setings\ns.cfg.
  std::string nazwa_sieciowa;
};

RunSettings& settings();

// Sets one flag for the lifetime of the guard and restores the old value.
class ScopedFlag {
 public:
  ScopedFlag(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
  ~ScopedFlag() { flag_ = old_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace tav
