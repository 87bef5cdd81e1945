// I_26_01_015: the eight new fields of ksef_p and the fourteen category counters of
// ksef_nip, recounted from the booking lines of the purchase invoices taken into the ledger.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/dbf/field.h"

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

  // The counters zeroed in record order (no tag keys them): the records pass once, in file
  // order, rather than at random in the order of the NIPs.
  const std::string tag = knip->setOrder("");
  for (knip->goTop(); !knip->eof(); knip->skip())
    for (int pos = 16; pos <= 29; ++pos) knip->put(pos, dbf::Value(0.0));
  knip->setOrder(tag);
  const int nipWidth = knip->field(knip->fieldPos("nip")).length;

  // The counters of a NIP record as the lines add to them: its image, in which each sum
  // reads back as the record would hold it, and the last sum of each counter, written to
  // the record once every line is counted (no tag keys a counter).
  struct Counters {
    std::uint32_t recno;
    std::string image;
    std::array<std::optional<double>, 14> last{};
  };
  const dbf::Layout& nipLayout = knip->layout();
  bool memoCounter = false;
  for (int pos = 16; pos <= 29; ++pos) memoCounter = memoCounter || knip->field(pos).type == 'M';
  KeyedRecords<Counters> nips(*knip, [&](const dbf::RecordImage& r) {
    return Counters{r.recno, std::string(r.bytes, nipLayout.recordLength()), {}};
  });
  auto appendNip = [&](const std::string& nip) {
    if (!knip->appendBlank()) fail("Append error", "APPEND", knip->path());
    knip->put("nip", dbf::Value(nip));
  };
  if (knip->lastRec() < 1) appendNip("0000000000");

  // What a line needs of the invoice its lppf finds: taken into the ledger, its NIP.
  struct Invoice {
    bool taken;
    std::string nip;
  };
  const int isK = bz->fieldPos("is_k"), bzNip = bz->fieldPos("nip");
  KeyedRecords<Invoice> invoices(*bz, [&](const dbf::RecordImage& r) {
    if (isK < 1 || bzNip < 1) return Invoice{};
    return Invoice{dbf::decodeField(bz->field(isK), r.bytes).text() == "1",
                   trim(dbf::decodeField(bz->field(bzNip), r.bytes).text())};
  });

  for (bzb->goTop(); !bzb->eof(); bzb->skip()) {
    if (bzb->get("kas").text() == "T") continue;
    const Category* cat = categoryOf(bzb->get("dekret").text());
    if (!cat) continue;
    const Invoice* inv = invoices.find(bzb->get("lppf"));
    if (!inv) continue;
    if (isK < 1 || bzNip < 1) bz->get(isK < 1 ? "is_k" : "nip");  // raises: no such field
    if (!inv->taken) continue;
    const std::string& nip = inv->nip;
    if (nip.empty()) continue;
    // The NIP is sought at the field's full width: a shorter NIP never lands on a longer
    // one that begins with it.
    std::string key = nip;
    if (static_cast<int>(key.size()) < nipWidth) key.append(nipWidth - key.size(), ' ');
    if (memoCounter) {
      if (!knip->seek(dbf::Value(key), false)) appendNip(nip);
      knip->put(cat->field, dbf::Value(knip->get(cat->field).number() + cat->amount));
      continue;
    }
    Counters* c = nips.find(dbf::Value(key));
    if (!c) {
      appendNip(nip);
      c = nips.added(knip->image());
      if (!c) c = nips.find(dbf::Value(key));
    }
    const dbf::FieldDesc& f = nipLayout.field(cat->field - 1);
    const double sum = dbf::decodeField(f, c->image.data()).number() + cat->amount;
    dbf::encodeField(f, c->image.data(), dbf::Value(sum));
    c->last[static_cast<std::size_t>(cat->field - 16)] = sum;
  }
  // The sums, record by record in record order.
  std::map<std::uint32_t, const Counters*> counted;
  nips.forEach([&](const Counters& c) {
    if (std::any_of(c.last.begin(), c.last.end(), [](const auto& v) { return v.has_value(); }))
      counted.emplace(c.recno, &c);
  });
  for (const auto& [recno, c] : counted) {
    knip->goTo(recno);
    for (int pos = 16; pos <= 29; ++pos)
      if (const auto& sum = c->last[static_cast<std::size_t>(pos - 16)]) knip->put(pos, dbf::Value(*sum));
  }
  knip.close();
  bz.close();
  bzb.close();

  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
