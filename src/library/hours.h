#pragma once
// Hours.minutes values: the whole part counts hours, the first two decimals minutes
// (7.30 is 7 hours 30 minutes). A value is normal when its minutes are below 60; 7.75
// means 7 hours 75 minutes.
#include <initializer_list>

namespace tav::library {

// Minutes of an hours.minutes value; a third decimal gives a fraction of a minute.
double minuteCount(double g);

// The normal sum of the values (0 for none); fractions of a minute are dropped.
double G1_PLUS_G2(std::initializer_list<double> values);

// The normal difference first minus second, negative when the first stands for fewer
// minutes than the second.
double G1_MINUS_G2(double first, double second);

// Minutes of 60 or more carried into the hours; a value with minutes below 60 (negative
// values included) is returned unchanged: 7.75 -> 8.15.
double G_NORM(double g);

// The decimal number of hours: 7.30 -> 7.5 (fractions of a minute dropped).
double G_TO_N(double g);

// The hours.minutes value of a decimal number of hours, minutes rounded: 7.5 -> 7.30;
// minutes that round to 60 stay .60 (7.999 -> 7.60).
double N_TO_G(double n);

}  // namespace tav::library
