#pragma once
// The remaining-time estimate of the firm loop and the time sums of the progress window.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tav::engine {

// OBLICZ_CZAS, set form: stores the total of items (nCalosc); the result is "".
std::string OBLICZ_CZAS(double total);
// OBLICZ_CZAS, estimate form: the remaining time hh:mm:ss after itemsDone of the total items
// took now - startTime seconds; "00:00:00" while itemsDone is below 1 or no total was set. An
// elapsed time that passed midnight counts the day in. Seconds are rounded before the
// carries, so no part shows 60.
std::string OBLICZ_CZAS(double startTime, double now, double itemsDone);

// G1_P_G2: the sum of two times of day hh:mm:ss, modulo 24 hours; a part that does not
// begin with a digit counts as 0 (so "?" is 00:00:00).
std::string G1_P_G2(std::string_view time1, std::string_view time2);

// Seconds as hh:mm:ss: hours, minutes and the seconds rounded to a whole number with the
// carries after the rounding; the hours are not limited.
std::string secondsToTime(double seconds);

// OBLICZ: {number of selected entries, sum of their sizes}.
struct SelectionEntry {
  bool selected = false;
  double size = 0;
};
std::pair<int, double> OBLICZ(const std::vector<SelectionEntry>& selection);

// The text WYPIS shows (CP852): CR "Dane potrzebują.........: " MB " Mb" CR
// "Ilość zaznaczonych firm:: " count.
std::string wypisText(const std::pair<int, double>& totals, double extraBytes);

}  // namespace tav::engine

namespace tav::gui {
class Static;
}

namespace tav::engine {
// WYPIS: replaces the text of label by wypisText.
void WYPIS(gui::Static* label, const std::pair<int, double>& totals, double extraBytes);
}  // namespace tav::engine
