#pragma once
// Whole parts and rounding of numbers, as the whole system uses them for amounts,
// counts and time measurement.

namespace tav::library {

// The whole part of n (toward zero), except that a value short of the next whole number
// away from zero by no more than 0.0000001 counts as that number: 2.99999995 -> 3,
// 2.9999998 -> 2, -2.99999995 -> -3.
double C_INT(double n);

// n rounded to `decimals` decimals, halves away from zero, after its magnitude is raised
// by 0.000000000001: 1.005 -> 1.01, -1.005 -> -1.01. The rounding works on the decimal
// value the number stands for, so a half stays a half also for amounts of 1e5 and above,
// where the raise is below the resolution of a double.
double ROUND2(double n, int decimals = 2);

// n rounded up (toward plus infinity) to `decimals` decimals (no decimals for 0 or
// fewer); a scaled value above a whole number by no more than 0.000000000001 counts as
// that number: 0.07 -> 0.07, 1.231 -> 1.24, -1.239 -> -1.23.
double ROUND_WGORE(double n, int decimals = 2);

}  // namespace tav::library
