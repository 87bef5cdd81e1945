#pragma once
// The values that the upgrade engine and the release steps share for the whole run: the
// speed class of the next stored installation time, the zero tolerance with its four strict
// tests, and the total of the remaining-time estimate. One owner, reached through
// moduleValues(); a test sets and resets it.
#include <cmath>
#include <optional>

namespace tav::engine {

inline constexpr double kEpsilon = 0.000001;  // nEpsilon

// The four tests against the zero tolerance; all four are strict, so exactly kEpsilon
// passes none of them.
inline bool isZero(double v) { return std::fabs(v) < kEpsilon; }
inline bool isNonZero(double v) { return std::fabs(v) > kEpsilon; }
inline bool isPositive(double v) { return v > kEpsilon; }
inline bool isNotPositive(double v) { return v < kEpsilon; }

struct ModuleValues {
  int nWskaznik = 2;               // speed class of the next measured upgrade
  std::optional<double> nCalosc;   // total of the remaining-time estimate
};

ModuleValues& moduleValues();
// Back to the start values (tests, and nothing else).
void resetModuleValues();

}  // namespace tav::engine
