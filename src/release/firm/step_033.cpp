// I_26_01_033: fills the empty totals of the KSeF invoices from their lines, then brings
// ksef_bz and ksef_bs to the structure of their templates through the firm's bak\ folder. Its
// full path stamps 026.01.032. When both tables already have the new structure (a firm whose
// tables step 007 renewed on this release's templates) it empties the KSeF work folders, fills
// the empty totals on that structure and stamps 033: the same invoices get the same totals
// whichever version the firm comes from.
//
// The restructured table is copied back over the firm's .dbf and .fpt, and both copies are
// checked against the work table. Until they are, the work files stay in bak\, marked
// complete ("bz.ok", "bs.ok"); a run that finds such a mark copies the work table back
// before anything else, so a firm never keeps a new .dbf beside an old memo file. The work
// files go only after the new tables are indexed: a run that finds any of them left takes
// the full path again, never the early exit.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "library/fileops.h"
#include "platform/win/fileops.h"
#include "release/firm/framework.h"
#include "release/firm/invoice_totals.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

struct WorkTable {
  std::string_view table;  // the firm's table
  std::string_view work;   // the work name of its template copy in bak\ (also its alias)
};
constexpr WorkTable kPurchases{"ksef_bz", "bz"};
constexpr WorkTable kSales{"ksef_bs", "bs"};

std::string bak(const FirmContext& ctx) { return ctx.firmDir + "bak\\"; }
std::string file(const std::string& dir, std::string_view name, std::string_view ext) {
  return dir + std::string(name) + "." + std::string(ext);
}
std::string completeMark(const FirmContext& ctx, const WorkTable& w) { return file(bak(ctx), w.work, "ok"); }

// The work files of the step, in the order they are deleted, the marks last.
std::vector<std::string> workFiles(const FirmContext& ctx) {
  std::vector<std::string> v;
  for (const WorkTable& w : {kSales, kPurchases})
    for (std::string_view name : {w.table, w.work})
      for (std::string_view ext : {"dbf", "fpt"}) v.push_back(file(bak(ctx), name, ext));
  for (const WorkTable& w : {kSales, kPurchases}) v.push_back(completeMark(ctx, w));
  return v;
}

bool exists(const std::string& path) { return win::exists(path) && !win::isFolder(path); }

bool sameContent(const std::string& a, const std::string& b) {
  const auto x = library::READ_FILE(a, true), y = library::READ_FILE(b, true);
  return x && y && *x == *y;
}

// Copies `from` over `to` when `from` exists, else removes a `to` left from another run.
void copyIfThere(const std::string& from, const std::string& to) {
  if (exists(from)) copyFile(from, to);
  else if (exists(to)) deleteFile(to);
}

// The filled work table over the firm's table, .dbf and .fpt, each copy checked.
void copyBack(const FirmContext& ctx, const WorkTable& w) {
  for (std::string_view ext : {"dbf", "fpt"}) {
    const std::string from = file(bak(ctx), w.work, ext), to = file(ctx.firmDir, w.table, ext);
    if (ext == "fpt" && !exists(from)) continue;  // a template without memo fields
    copyFile(from, to);
    if (!sameContent(from, to)) fail("Copy error", "FCOPY", to);
  }
  deleteFile(completeMark(ctx, w));
}

void restructure(const FirmContext& ctx, const WorkTable& w) {
  const std::string dir = bak(ctx);
  // The firm's table into the work folder.
  copyFile(file(ctx.firmDir, w.table, "dbf"), file(dir, w.table, "dbf"));
  copyIfThere(file(ctx.firmDir, w.table, "fpt"), file(dir, w.table, "fpt"));
  // The template under the work name.
  const tables::TablePath tpl = templateOf(ctx, w.table);
  copyFile(tpl.dbf(), file(dir, w.work, "dbf"));
  copyIfThere(tpl.fpt(), file(dir, w.work, "fpt"));
  // Every record the run shows, fields by name.
  {
    StepTable robo(dir, w.work, w.work);
    dbf::CopyScope scope;
    scope.forCondition = [](dbf::Table& source) { return !source.deleted(); };
    robo->appendFrom(file(dir, w.table, "dbf"), scope);
    robo.close();
  }
  if (!library::WRITEFILE(completeMark(ctx, w), "")) fail("Write error", "WRITEFILE", completeMark(ctx, w));
  // Back over the firm's table.
  copyBack(ctx, w);
}

}  // namespace

bool I_26_01_033(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(33);
  if (isDone(ctx, kOwn)) return true;
  emptyKsefFolders(ctx);

  // Work files of an earlier run that did not finish; first a copy back it left undone.
  bool unfinished = false;
  for (const std::string& f : workFiles(ctx)) unfinished = unfinished || exists(f);
  for (const WorkTable& w : {kPurchases, kSales})
    if (exists(completeMark(ctx, w))) copyBack(ctx, w);

  auto count = [&](std::string_view table) {
    const std::optional<int> n = fieldCount(ctx, table);
    if (!n) fail("Open error", "OTWORZ", firmTable(ctx, table).dbf());
    return *n;
  };
  const int purchases = count(kPurchases.table);
  const int sales = count(kSales.table);

  // The passes read the lines in the order of their tag lpf.
  auto fillTotals = [&] {
    reindex(ctx, "ksef_bza");
    reindex(ctx, "ksef_bsa");
    purchaseTotals(ctx);
    salesTotals(ctx);
  };
  if (!unfinished && sales > 175 && purchases > 205) {
    fillTotals();
    stamp(ctx, kOwn);
    return true;
  }

  library::MKDIR(ctx.firmDir + "bak");
  fillTotals();
  if (purchases < 215) restructure(ctx, kPurchases);
  if (sales < 176) restructure(ctx, kSales);

  reindex(ctx, "ksef_bz");
  reindex(ctx, "ksef_bzb");
  reindex(ctx, "ksef_bs");
  for (const std::string& f : workFiles(ctx)) library::DEL_FILE(f);
  stamp(ctx, stepVersion(32));
  return true;
}

}  // namespace tav::release::firm
