// I_26_01_015: the eight new fields of ksef_p and the fourteen category counters of
// ksef_nip, recounted from the booking lines of the purchase invoices taken into the ledger.
#include <string>

#include "release/firm/framework.h"
#include "release/firm/ksef_p_fields.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

struct Category {
  std::string_view code;
  int field;   // position of its counter in ksef_nip
  int amount;  // added per line
};
constexpr Category kCategories[] = {
    {"STS", 16, 2}, {"STI", 17, 2}, {"STA", 18, 1}, {"TOW", 19, 2}, {"UBO", 20, 2},
    {"INN", 21, 2}, {"PAL", 22, 2}, {"LEA", 23, 2}, {"PZU", 24, 2}, {"MTZ", 25, 2},
    {"MTP", 26, 2}, {"MRU", 27, 2}, {"MRL", 28, 2}, {"MAG", 29, 2}};

const Category* categoryOf(const std::string& code) {
  for (const Category& c : kCategories)
    if (code == c.code) return &c;
  return nullptr;
}

}  // namespace

bool I_26_01_015(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(15);
  if (isDone(ctx, kOwn)) return true;

  // A firm without ksef_p.dbf is given none.
  addFields(ctx, "ksef_p", kKsefPFieldCount, ksefPFields(), /*missingIsNone=*/true);
  for (std::string_view t : {"ksef_nip", "ksef_bz", "ksef_bzb"}) reindex(ctx, t);

  StepTable knip(ctx, "ksef_nip", "knip", "nip");
  StepTable bz(ctx, "ksef_bz", "bz", "lpp");
  StepTable bzb(ctx, "ksef_bzb", "bzb");

  for (knip->goTop(); !knip->eof(); knip->skip())
    for (int pos = 16; pos <= 29; ++pos) knip->put(pos, dbf::Value(0.0));
  const int nipWidth = knip->field(knip->fieldPos("nip")).length;
  auto appendNip = [&](const std::string& nip) {
    if (!knip->appendBlank()) fail("Append error", "APPEND", knip->path());
    knip->put("nip", dbf::Value(nip));
  };
  if (knip->lastRec() < 1) appendNip("0000000000");

  for (bzb->goTop(); !bzb->eof(); bzb->skip()) {
    if (bzb->get("kas").text() == "T") continue;
    const Category* cat = categoryOf(bzb->get("dekret").text());
    if (!cat) continue;
    if (!bz->seek(bzb->get("lppf"), false)) continue;
    if (bz->get("is_k").text() != "1") continue;
    const std::string nip = trim(bz->get("nip").text());
    if (nip.empty()) continue;
    // The NIP is sought at the field's full width: a shorter NIP never lands on a longer
    // one that begins with it.
    std::string key = nip;
    if (static_cast<int>(key.size()) < nipWidth) key.append(nipWidth - key.size(), ' ');
    if (!knip->seek(dbf::Value(key), false)) appendNip(nip);
    knip->put(cat->field, dbf::Value(knip->get(cat->field).number() + cat->amount));
  }
  knip.close();
  bz.close();
  bzb.close();

  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
