#pragma once
// De minimis aid of an amount repaid in equal instalments.
#include "library/dates.h"

namespace tav::library {

// OBLICZ_DE_MINIMIS: the aid value of `kwota` repaid in instalments of `procRaty` percent
// of it, charged `proc` percent a year, granted on `data`: the one-year charge on the
// whole amount (rounded to grosze) less the charges on the instalments, each discounted
// by the base rate in force on `data` plus the margin, never below 0. The margin is 4 %
// when `stala`, otherwise the grid value at row `wiersz` (1..5), column `kolumna` (1..3).
// Refused (0): a date before 2008-07-01, an amount below 10, an instalment percentage or
// a yearly percentage below 1, an instalment below 1, a grid position outside the grid.
double OBLICZ_DE_MINIMIS(double kwota, double procRaty, double proc, Date data, int kolumna,
                       int wiersz, bool stala);

}  // namespace tav::library
