#include "library/hours.h"

#include <cmath>

#include "library/rounding.h"

namespace tav::library {

double minuteCount(double g) {
  double h = cInt(g);
  return h * 60 + (g - h) * 100;
}

double g1PlusG2(std::initializer_list<double> values) {
  double sum = 0;
  for (double g : values) sum += minuteCount(g);
  double m = cInt(std::fmod(sum, 60));
  if (std::fabs(m - 60) < 0.000001) m = 0;
  return cInt(sum / 60) + m / 100;
}

double g1MinusG2(double first, double second) {
  double a = minuteCount(first), b = minuteCount(second);
  // The sign follows the minutes, not the raw numbers: 7.75 (8 h 15 min) is more than 8.10.
  double sign = a < b ? -1 : 1;
  double d = std::fabs(a - b);
  double m = cInt(std::fmod(d, 60));
  if (std::fabs(m - 60) < 0.00001) m = 0;
  return sign * (cInt(d / 60) + m / 100) + 0.0;
}

double gNorm(double g) {
  double h = cInt(g);
  double m = cInt((g - h) * 100);
  if (m < 60) return g;
  double x = cInt(m / 60);
  double r = std::fmax(m - 60 * x, 0);
  return h + x + r / 100;
}

double gToN(double g) {
  double h = cInt(g);
  return h + cInt((g - h) * 100) / 60;
}

double nToG(double n) {
  double h = cInt(n);
  return h + round2((n - h) * 60 / 100);
}

}  // namespace tav::library
