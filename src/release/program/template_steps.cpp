// The template steps L26_01_*: the templates a release renewed are copied from the kit over the
// program folder's copies and the database's own copies deleted; some steps then clean the
// database's template list or its text logs.
#include "release/program/template_steps.h"

#include "library/fileops.h"
#include "platform/core/ascii.h"
#include "platform/dbf/table.h"
#include "release/program/framework.h"
#include "tables/table_access.h"

namespace tav::release::program {
namespace {

// Marks deleted the records of str\wzorce.dbf whose `plik`, trimmed and in lower case, is one
// of `names`; a record another workstation holds locked stays.
void cleanTemplateList(const std::string& dataDir, std::span<const std::string_view> names) {
  if (!tables::S_OTWORZ(dataDir + "str\\", "wzorce.dbf", "wzorce")) return;
  dbf::Table* t = &tables::aliasTable("wzorce");
  for (; !t->eof(); t->skip(1)) {
    const std::string plik = ascii::lower(trimView(t->get("plik").text()));
    bool listed = false;
    for (std::string_view n : names) listed = listed || plik == n;
    if (!listed || !t->rlock()) continue;
    t->deleteRecord();
    t->commit();
    t->unlockRecord(t->recNo());
  }
  tables::ZAMKNIJ("wzorce");
}

}  // namespace

void runTemplateStep(const TemplateStep& step, const std::string& programDir, const std::string& dataDir,
                     TemplateParts parts, library::CopyFailures* failures) {
  if (step.cleanup == Cleanup::Obsolete) {
    L26_01_001(programDir, dataDir, parts, failures);
    return;
  }
  for (std::string_view name : step.templates) {
    const std::string source = std::string(kKit) + "txt\\" + std::string(name);
    const std::string target = programDir + "txt\\" + std::string(name);
    if (parts.program) library::FCOPY(source, target, failures);
    if (parts.database) library::DEL_FILE(dataDir + "txt\\" + std::string(name));
  }
  if (!parts.database) return;
  if (step.cleanup == Cleanup::TemplateList) cleanTemplateList(dataDir, step.templates);
  if (step.cleanup == Cleanup::Logs) library::DEL_KAT(dataDir + "logs\\", "*.txt");
}

void runTemplateSteps(const std::string& programDir, const std::string& dataDir, engine::Version programFolder,
                      engine::Version database, library::CopyFailures* failures) {
  for (const TemplateStep& step : templateSteps()) {
    const TemplateParts parts{programFolder < step.version, database < step.version};
    if (parts.program || parts.database) runTemplateStep(step, programDir, dataDir, parts, failures);
  }
}

}  // namespace tav::release::program
