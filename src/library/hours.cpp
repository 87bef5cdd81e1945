/*
 * Turns hours.minutes values into minute counts with minuteCount, adds or subtracts those counts,
 * and turns the minutes back into hours plus minutes over 100 through C_INT.
 */
#include "library/hours.h"

#include <cmath>

#include "library/rounding.h"

namespace tav::library {

double minuteCount(double g) {
  double h = C_INT(g);
  // 7.30 gives 7 * 60 + 30 = 450 minutes.
  return h * 60 + (g - h) * 100;
}

double G1_PLUS_G2(std::initializer_list<double> values) {
  double sum = 0;
  for (double g : values) sum += minuteCount(g);
  double m = C_INT(std::fmod(sum, 60));
  if (std::fabs(m - 60) < 0.000001) m = 0;
  // 7.45 and 1.30 give 465 + 90 = 555 minutes, that is 9 hours and 15 minutes left over: 9.15.
  return C_INT(sum / 60) + m / 100;
}

double G1_MINUS_G2(double first, double second) {
  double a = minuteCount(first), b = minuteCount(second);
  // The sign follows the minutes, not the raw numbers: 7.75 (8 h 15 min) is more than 8.10.
  double sign = a < b ? -1 : 1;
  double d = std::fabs(a - b);
  double m = C_INT(std::fmod(d, 60));
  if (std::fabs(m - 60) < 0.00001) m = 0;
  // Adding 0.0 turns a negative zero, from -1 times a zero result, into 0.
  return sign * (C_INT(d / 60) + m / 100) + 0.0;
}

double G_NORM(double g) {
  double h = C_INT(g);
  double m = C_INT((g - h) * 100);
  if (m < 60) return g;
  double x = C_INT(m / 60);
  double r = std::fmax(m - 60 * x, 0);
  return h + x + r / 100;
}

double G_TO_N(double g) {
  double h = C_INT(g);
  return h + C_INT((g - h) * 100) / 60;
}

double N_TO_G(double n) {
  double h = C_INT(n);
  return h + ROUND2((n - h) * 60 / 100);
}

}  // namespace tav::library
