#pragma once
// The measured installation times of the workstations (the database's str\nazwy.dbf, one
// duration field per speed class at position 3 + class) and the estimate shown before an
// upgrade, with the speed class taken from the kit's str\speed.dbf.
#include <string>
#include <string_view>

namespace tav::engine {

// POKAZ_CZAS: false only when an estimate was shown and not confirmed.
bool POKAZ_CZAS(std::string_view cDataDir, std::string_view cWerTav);

// ZAPISZ_PREDKOSC: stores nCzas seconds in this workstation's record under the class
// nWskaznik (single-try record lock; nothing stored on any failure). A negative duration is
// one that passed midnight: the day is added.
void ZAPISZ_PREDKOSC(double nCzas, std::string_view cDataDir);

// The speed class of an upgrade from cWerTav: the largest `speed` of the kit's rows whose
// `wersja` is above cWerTav, at least 1.
int speedClass(std::string_view cWerTav);

// The duration text of the estimate (CP852): the duration rounded to whole seconds, then
// "N dni ", "N godz. ", "N min. ", "N sek. " for each part above the tolerance.
std::string durationText(double seconds);

// Seconds from `start` to `now` (both seconds since midnight), across midnight.
double elapsedSeconds(double start, double now);

}  // namespace tav::engine
