/*
 * Reads and writes the per-workstation installation durations kept in str\nazwy.dbf under the
 * alias "nn". POKAZ_CZAS first checks the kit's speed.dbf, opens "nn" and finds or adds this
 * workstation's record. It then asks speedClass, which opens and closes "sp". Next it reselects
 * "nn" to read the field at 3 + class and offers the estimate. ZAPISZ_PREDKOSC writes to the same
 * record, at 3 + nWskaznik.
 */
#include "engine/timing.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/module_values.h"
#include "library/rounding.h"
#include "library/texts.h"
#include "library/workstation.h"
#include "platform/core/codepage.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "shell/alarm.h"
#include "tables/table_access.h"

namespace tav::engine {

using namespace tav::literals;

namespace {

using library::trim;

// Finds this workstation's record in the selected timing table, appending one when it has
// none; false when there is none and none could be added.
bool workstationRecord(dbf::Table& t, const std::string& id) {
  // With no field "nazwa", pos is 0, so both searches are skipped and a fresh record is always
  // appended.
  int pos = t.fieldPos("nazwa");
  t.goTop();
  if (pos > 0 && t.locate([&] { return trim(t.get(pos).text()) == id; })) return true;
  // A record appended by a run stopped before it was named is the workstation's.
  if (pos > 0 && !id.empty() && t.locate([&] { return trim(t.get(pos).text()).empty(); }) && t.rlock()) {
    t.put(pos, dbf::Value(id));
    t.commit();
    t.unlockRecord(t.recNo());
    return true;
  }
  // This is reached when no named or blank record was found, or when the blank one could not be
  // locked.
  if (!tables::REK_ADD()) return false;
  if (pos > 0) t.put(pos, dbf::Value(id));
  t.commit();
  return true;
}

std::string wholeText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

double elapsedSeconds(double start, double now) {
  double e = now - start;
  return e < 0 ? e + 86400 : e;
}

int speedClass(std::string_view programVersion) {
  std::vector<std::pair<std::string, double>> rows;
  if (tables::OTWORZ(".\\str\\", "speed.dbf", "sp")) {
    dbf::Table& t = dbf::workspace().table();
    int w = t.fieldPos("wersja"), s = t.fieldPos("speed");
    // The rows are copied out first so that the table can be closed before they are compared.
    for (t.goTop(); !t.eof(); t.skip())
      rows.emplace_back(w ? t.get(w).text() : "", s ? t.get(s).number() : 0);
    tables::ZAMKNIJ("sp");
  }
  int cls = 1;
  for (const auto& [wersja, speed] : rows)
    if (std::string(programVersion) < wersja && cls < speed) cls = int(speed);
  return cls;
}

std::string durationText(double seconds) {
  // Split as it stands: each part shown when above the tolerance, the seconds rounded only
  // as they are written (59.6 s shows "60 sek. ", 0.4 s "0 sek. ").
  double days = library::C_INT(seconds / 86400);
  // The day count is taken off before the hours, so hours stay under 24 and minutes under 60. What
  // remains below a minute is kept fractional for the tolerance test.
  double rest = seconds - days * 24 * 3600;
  double hours = library::C_INT(rest / 3600);
  rest -= hours * 3600;
  double minutes = library::C_INT(rest / 60);
  double secs = rest - minutes * 60;
  std::string t;
  if (isPositive(days)) t += wholeText(days) + " dni ";
  if (isPositive(hours)) t += wholeText(hours) + " godz. ";
  if (isPositive(minutes)) t += wholeText(minutes) + " min. ";
  if (isPositive(secs)) t += wholeText(std::floor(secs + 0.5)) + " sek. ";
  return t;
}

bool POKAZ_CZAS(std::string_view dataDir, std::string_view programVersion) {
  // With no speed table in the kit, there is nothing to estimate and the installation may go on.
  if (!win::exists(".\\str\\speed.dbf")) return true;
  const std::string dir = std::string(dataDir) + "str\\";
  if (!tables::S_OTWORZ(dir, "nazwy.dbf", "nn")) return true;
  const std::string id = library::NERKA();
  dbf::Table* nn = &dbf::workspace().table();
  // Without this workstation's record there is nothing to show, so the installation goes on
  // unasked.
  if (!workstationRecord(*nn, id)) {
    tables::ZAMKNIJ("nn");
    return true;
  }
  const int cls = speedClass(programVersion);
  // speedClass opened and closed "sp", which changes the selected area. For that reason "nn" is
  // selected again and its table pointer taken afresh.
  dbf::workspace().select("nn");
  nn = &dbf::workspace().table();
  double duration = 0;
  // A class whose field lies past the last field of nazwy.dbf leaves the duration at 0, and then
  // no estimate is shown.
  if (3 + cls <= nn->fieldCount()) duration = nn->get(3 + cls).number();
  tables::ZAMKNIJ("nn");
  if (isNotPositive(duration)) return true;
  std::string title = std::string("Czas instalacji (wskaźnik="_852) + std::to_string(cls) + ")";
  std::string text = std::string("Instalacja potrwa w przybliżeniu;"_852) + durationText(duration);
  int answer = shell::ALARM(shell::AlarmWhere::app(), "4", title, text,
                            std::vector<std::string>{std::string("Potwierdź"_852),
                                                     std::string("Zrezygnuj")});
  // Button 1 is "Potwierdź". Any other answer, including a closed box, stops the installation.
  return answer == 1;
}

void ZAPISZ_PREDKOSC(double durationSeconds, std::string_view dataDir) {
  if (durationSeconds < 0) durationSeconds += 86400;  // measured across midnight
  const std::string id = library::NERKA();
  if (!tables::S_OTWORZ(std::string(dataDir) + "str\\", "nazwy.dbf", "nn")) return;
  dbf::Table& nn = dbf::workspace().table();
  if (workstationRecord(nn, id)) {
    const int pos = 3 + moduleValues().nWskaznik;
    // The position is checked against the field count, and the lock is tried once. If either
    // fails, the record is left unchanged and the table is still closed.
    if (pos <= nn.fieldCount() && nn.rlock()) {
      nn.put(pos, dbf::Value(durationSeconds));
      nn.commit();
      nn.unlockRecord(nn.recNo());
    }
  }
  tables::ZAMKNIJ("nn");
}

}  // namespace tav::engine
