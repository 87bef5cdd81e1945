#pragma once
// Dates, month periods and Polish working days.
//
// A period is a text of six characters YYYYMM (202604 is April 2026); the empty period
// is six blanks. A bare month number means a month of the working year
// (settings().roczek), read at each call.
#include <string>
#include <string_view>

#include "platform/dbf/value.h"

namespace tav::library {

using Date = dbf::Date;

// --- The date value ------------------------------------------------------------------
struct Ymd {
  int year = 0, month = 0, day = 0;  // all 0 for the empty date
};
Ymd ymdOf(Date d);
// The date `days` later (earlier when negative); the empty date stays empty, and so does
// a date moved outside the years 1..9999.
Date addDays(Date d, int days);
// Weekday: 1 Sunday, 2 Monday .. 7 Saturday; 0 for the empty date.
int dow(Date d);

// A date as text in the run's date format (settings().dateFormat, "yyyy.mm.dd"; two-digit
// years when the century is off): 2026.01.15. The empty date shows the separators
// between blanks.
std::string dtoc(Date d);
// A text in the run's date format read back into a date; leading and trailing blanks are
// ignored; a text that names no day gives the empty date. A two-digit year means 19yy.
Date ctod(std::string_view text);

// --- Holidays and working days -------------------------------------------------------
// Easter Sunday by Gauss's rule with the constants of 1900..2099 (used for every year).
Date easterSunday(int year);
// A Polish public holiday: 1 January, 1 and 3 May, 15 August, 1 and 11 November, 25 and
// 26 December, 6 January from 2011, 24 December from 2025, Easter Sunday and Monday,
// Pentecost Sunday and Corpus Christi.
bool isHoliday(Date d);
// OK_DAY: false for a Saturday, a Sunday, a holiday and the empty date.
bool OK_DAY(Date d);

// RMC_TERMIN: the due date moved off Saturdays, Sundays and holidays, forward, or
// backward when `backward`. A Sunday goes to Monday (forward) or Friday (backward), a
// Saturday likewise; a holiday moves one day and the tests start again.
// With a date, its day is used. With a month number: below 1 counts as 1, 1..12 is that
// month of the working year, 13 or more January of the following year. With a period,
// that month. A day that the month lacks gives the empty date.
Date RMC_TERMIN(Date d, bool backward = false);
Date RMC_TERMIN(int month, int day, bool backward = false);
Date RMC_TERMIN(std::string_view period, int day, bool backward = false);

// --- Periods -------------------------------------------------------------------------
// PLUS_RMC: the period moved by `months` (negative goes back).
std::string PLUS_RMC(std::string_view period, int months = 1);
// R_LAST_DAY: the last day of the period.
Date R_LAST_DAY(std::string_view period);
// LAST_DAY: the last day of the month of a date; of a text YYYYMMDD (its year and month),
// a period YYYYMM or a two-character month number; of a month number of the working
// year (0 is December of the year before). Anything else, and a month that does not
// exist, gives the empty date.
Date LAST_DAY(Date d);
Date LAST_DAY(std::string_view text);
Date LAST_DAY(int month);
// FIRST_DAY: the first day of the month of a date; of a period YYYYMM or a two-character
// month number; of a month number of the working year, wrapped once (13 is January of
// the next year, 0 December and -1 November of the year before). Anything else (an
// eight-character text too) and a month that still does not exist give the empty date.
Date FIRST_DAY(Date d);
Date FIRST_DAY(std::string_view text);
Date FIRST_DAY(int month);
// MAXDAY: the number of days of the month that LAST_DAY finds; 0 for none.
int MAXDAY(Date d);
int MAXDAY(std::string_view text);
int MAXDAY(int month);
// D_TORMC: the period of a date; six blanks for the empty date.
std::string D_TORMC(Date d);

// --- Reading typed dates -------------------------------------------------------------
// IS_DATA: an eight-character text read as YYYYMMDD, or else as DDMMYYYY, each reading
// accepted when its year is from 1950 to the working year + 3, its month 01..12 and its
// day 01..31; an accepted reading that names no day, and a text that fits no reading,
// give the empty date. A date is returned unchanged.
Date IS_DATA(Date d);
Date IS_DATA(std::string_view text);
// NAPIS_TO_D: the date that a typed text names, whatever its separators: six digits as
// YYMMDD, then DDMMYY (years 2000 to 20yy of the working year + 3, and 1950..1999); seven
// digits as a one-digit day; eight digits through IS_DATA. Otherwise the empty date.
Date NAPIS_TO_D(std::string_view text);

}  // namespace tav::library
