#include "tables/area_guard.h"

#include "platform/dbf/index_bag.h"
#include "platform/dbf/workarea/workspace.h"

namespace tav::tables {

AreaGuard::AreaGuard(bool withRecord) : selected_(dbf::workspace().selected()) {
  save(selected_, withRecord);
}

void AreaGuard::save(int area, bool withRecord) {
  dbf::Table* t = dbf::workspace().tableAt(area);
  if (!t) return;
  for (const Kept& k : kept_)
    if (k.area == area) return;  // the first save holds
  kept_.push_back(Kept{area, t, t->order() ? t->order()->tagName() : std::string(), withRecord, t->recNo()});
}

dbf::Table& AreaGuard::keep(std::string_view alias, bool withRecord) {
  dbf::Workspace& ws = dbf::workspace();
  dbf::Table& t = ws.get(alias);
  save(ws.areaOf(alias), withRecord);
  return t;
}

AreaGuard::~AreaGuard() {
  dbf::Workspace& ws = dbf::workspace();
  // In reverse, so that an area kept twice ends as it was first saved.
  for (auto k = kept_.rbegin(); k != kept_.rend(); ++k) {
    dbf::Table* t = ws.tableAt(k->area);
    if (t != k->table) continue;  // closed or replaced meanwhile
    try {
      t->setOrder(k->order);
      if (k->withRecord) t->goTo(k->recno);
    } catch (...) {
      // A tag that is gone leaves the order as it is; the destructor never raises.
    }
  }
  ws.select(selected_);
}

}  // namespace tav::tables
