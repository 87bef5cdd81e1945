#pragma once
// The measured installation times of the workstations (the database's str\nazwy.dbf, one
// duration field per speed class at position 3 + class) and the estimate shown before an
// upgrade, with the speed class taken from the kit's str\speed.dbf.
#include <string>
#include <string_view>

namespace tav::engine {

// POKAZ_CZAS: false only when an estimate was shown and not confirmed.
bool POKAZ_CZAS(std::string_view dataDir, std::string_view programVersion);

// ZAPISZ_PREDKOSC: stores durationSeconds seconds in this workstation's record under the class
// nWskaznik (single-try record lock; nothing stored on any failure). A negative duration is
// one that passed midnight: the day is added.
void ZAPISZ_PREDKOSC(double durationSeconds, std::string_view dataDir);

// The speed class of an upgrade from programVersion: the largest `speed` of the kit's rows whose
// `wersja` is above programVersion, at least 1.
int speedClass(std::string_view programVersion);

// The duration text of the estimate (CP852): the duration split into days, hours, minutes
// and seconds (fraction kept), then "N dni ", "N godz. ", "N min. ", "N sek. " for each part
// above the tolerance, the seconds written to the nearest whole number.
std::string durationText(double seconds);

// Seconds from `start` to `now` (both seconds since midnight), across midnight.
double elapsedSeconds(double start, double now);

}  // namespace tav::engine
