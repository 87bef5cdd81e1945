#include "release/program/program_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/builder.h"
#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"

namespace tav::test {

ProgramFixture::ProgramFixture() : kit(d.win("kit\\")), prog(d.win("prog\\")), data(d.win("baza\\")) {
  dbf::workspace().closeAll();
  fixtures::buildKit(kit);
  fixtures::InstallOptions o;
  o.firms = 0;
  fixtures::buildInstallation(prog, data, o);
  win::setCurrentFolder(kit);
}

ProgramFixture::~ProgramFixture() { dbf::workspace().closeAll(); }

engine::UpgradeContext ProgramFixture::context() {
  engine::UpgradeContext ctx;
  ctx.programDir = prog;
  ctx.dataDir = data;
  return ctx;
}

std::map<std::string, std::string> ProgramFixture::snapshot(const std::string& rel) const {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  const fs::path root = d.host(rel);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files[fs::relative(e.path(), root).string()] = s.str();
  }
  return files;
}

std::string field(const std::string& table, const std::string& name) {
  auto t = dbf::openTable(table, false, true);
  t->goTop();
  dbf::Value v = t->get(name);
  if (v.isDate()) return v.date().dtos();
  return v.text();
}

}  // namespace tav::test
