// The update stamp of the database: public\pub_dat.dbf records the installation of a version.
#include <cstdio>
#include <string>

#include "platform/core/services.h"
#include "platform/dbf/table.h"
#include "release/program/program.h"
#include "tables/table_access.h"

namespace tav::release::program {

void DATA_AKTUALIZACJI(const std::string& dataDir, std::string_view versionText) {
  using dbf::Value;
  if (!tables::S_OTWORZ(dataDir + "public\\", "pub_dat.dbf", "pdat")) return;
  dbf::Table* t = &tables::aliasTable("pdat");
  // A table without a record gets none: the stamp only ever rewrites the first one.
  if (!t->eof() && tables::REK_LOCK()) {
    const std::tm now = localNow();
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    t->put("nv_d_check", Value(dbf::Date::fromYmd(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday)));
    t->put("nv_t_check", Value(std::string(time)));
    t->put("nv_r_check", Value("Zainstalowano: " + std::string(versionText)));
    t->put("nv_d_down0", Value(dbf::Date{}));
    t->put("nv_t_down0", Value(""));
    t->put("nv_d_down1", Value(dbf::Date{}));
    t->put("nv_t_down1", Value(""));
    t->commit();
    t->unlock();
  }
  tables::ZAMKNIJ("pdat");
}

}  // namespace tav::release::program
