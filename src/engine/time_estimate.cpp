/*
 * Formats the firm loop's progress as hh:mm:ss texts and its selection totals as a caption.
 * OBLICZ_CZAS has two forms that share the module value nCalosc: the set form stores the item
 * total, and the estimate form reads it, so the estimate stays "00:00:00" until the set form has
 * run. The estimate, G1_P_G2 and secondsToTime all pass through split, which carries the rounded
 * seconds into minutes and hours, and then through join.
 */
#include "engine/time_estimate.h"

#include <cmath>
#include <cstdio>

#include "engine/module_values.h"
#include "library/rounding.h"
#include "platform/core/codepage.h"
#include "platform/gui/xbp.h"

namespace tav::engine {

using namespace tav::literals;

namespace {

std::string twoDigits(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld", v);
  return buf;
}

// The number the text at [pos, pos+2) begins with; 0 when it begins with no digit.
long long partAt(std::string_view t, std::size_t pos) {
  // The digits are read up to the first non-digit. In "7:05:00" the part at 0 is 7, and at 3 it is
  // 5.
  long long v = 0;
  for (std::size_t i = pos; i < pos + 2 && i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') break;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

struct Hms {
  long long h = 0, m = 0, s = 0;
};

Hms split(double seconds) {
  if (seconds < 0) seconds = 0;
  Hms r;
  r.h = (long long)library::C_INT(seconds / 3600);
  seconds -= 3600.0 * double(r.h);
  r.m = (long long)library::C_INT(seconds / 60);
  seconds -= 60.0 * double(r.m);
  // The seconds are rounded only after the hours and minutes are taken off. A remainder of 59.6
  // rounds to 60, which becomes 0 with one more minute. A minute carry can in turn reach 60 and
  // carry into the hours.
  r.s = (long long)std::floor(seconds + 0.5);
  if (r.s >= 60) {
    r.s = 0;
    ++r.m;
  }
  if (r.m >= 60) {
    r.m = 0;
    ++r.h;
  }
  return r;
}

std::string join(const Hms& t) { return twoDigits(t.h) + ":" + twoDigits(t.m) + ":" + twoDigits(t.s); }

std::string wholeNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", library::ROUND2(v, 0));
  return buf;
}

}  // namespace

std::string secondsToTime(double seconds) { return join(split(seconds)); }

std::string OBLICZ_CZAS(double total) {
  moduleValues().nCalosc = total;
  return "";
}

std::string OBLICZ_CZAS(double startTime, double now, double itemsDone) {
  // Dividing by itemsDone below 1 would blow up or mean nothing.
  if (itemsDone < 1 || !moduleValues().nCalosc) return "00:00:00";
  double e = now - startTime;
  if (e < 0) e += 86400;  // the loop passed midnight
  // This is a linear projection. With 10 of 40 items done in 20 s, (40-10)*20/10 = 60 s, shown as
  // "00:01:00".
  double s = (*moduleValues().nCalosc - itemsDone) * e / itemsDone;
  return secondsToTime(s);
}

std::string G1_P_G2(std::string_view time1, std::string_view time2) {
  auto secs = [](std::string_view t) {
    return partAt(t, 0) * 3600 + partAt(t, 3) * 60 + partAt(t, 6);
  };
  Hms t = split(double(secs(time1) + secs(time2)));
  // For example, 23:00:00 plus 02:00:00 gives 25 hours, which is shown as 01:00:00.
  t.h %= 24;
  return join(t);
}

std::pair<int, double> OBLICZ(const std::vector<SelectionEntry>& selection) {
  std::pair<int, double> r{0, 0.0};
  for (const SelectionEntry& e : selection)
    if (e.selected) {
      ++r.first;
      r.second += e.size;
    }
  return r;
}

std::string wypisText(const std::pair<int, double>& totals, double extraBytes) {
  std::string t = "\r";
  t += "Dane potrzebują.........: "_852;
  // The sizes are bytes, divided twice by 1024 to give megabytes. For example, 3145728 bytes show
  // "3".
  t += wholeNumber((totals.second + extraBytes) / 1024 / 1024);
  t += " Mb\r";
  t += "Ilość zaznaczonych firm:: "_852;
  t += wholeNumber(totals.first);
  return t;
}

void WYPIS(gui::Static* label, const std::pair<int, double>& totals, double extraBytes) {
  label->setCaption(wypisText(totals, extraBytes));
}

}  // namespace tav::engine
