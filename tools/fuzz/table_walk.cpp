/*
 * Drives a table opened from fuzzed files through reads, seeks, every structural index tag and a
 * few writes. Each action sits in its own runtimeErrorsOnly, so damage that stops one action still
 * lets the others run.
 */
#include "table_walk.h"

#include "fuzz_support.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/table_index.h"

namespace tav::fuzz {

namespace {
constexpr int kSteps = 2000;

void readAll(dbf::Table& t) {
  for (int i = 1; i <= t.fieldCount(); ++i) runtimeErrorsOnly([&] { (void)t.get(i); });
}

void walk(dbf::Table& t) {
  int n = 0;
  // Each direction stops after kSteps records, so an order that cycles cannot hang the target.
  for (t.goTop(); !t.eof() && n < kSteps; t.skip(1), ++n) readAll(t);
  n = 0;
  for (t.goBottom(); !t.bof() && n < kSteps; t.skip(-1), ++n) readAll(t);
  // The seeks use a character key and a numeric key under whatever order is active.
  runtimeErrorsOnly([&] { t.seek(dbf::Value("K5")); });
  runtimeErrorsOnly([&] { t.seek(dbf::Value(12.5), true); });
  runtimeErrorsOnly([&] { t.seek(dbf::Value("K9"), true, true); });
}
}  // namespace

void exercise(dbf::Table& t) {
  ScopedFlag hidden(settings().deletedHidden, true);
  runtimeErrorsOnly([&] { walk(t); });
  std::vector<std::string> tags;
  for (const auto& bag : t.indexes())
    if (auto* cdx = dynamic_cast<dbf::index::CdxIndex*>(bag.get()))
      for (const auto& name : cdx->tagNames()) tags.push_back(name);
  // Tag names are gathered from the CDX indexes first and each tag is walked on its own, so one
  // broken tag does not skip the rest.
  for (const auto& tag : tags)
    runtimeErrorsOnly([&] {
      t.setOrder(tag);
      walk(t);
    });
  if (t.readOnly()) return;
  runtimeErrorsOnly([&] {
    t.setOrder("");
    t.goTop();
    // Overwrites the first field of up to three records, three apart, with A0, A1 and A2.
    for (int i = 0; i < 3 && !t.eof(); ++i) {
      t.put(1, dbf::Value(std::string("A") + char('0' + i)));
      t.skip(3);
    }
  });
  runtimeErrorsOnly([&] {
    // Appends up to 40 records named N0 to N39, with memos of i*13 characters (507 for i=39),
    // deletes 8 of them (i divisible by 5), then commits and walks again.
    for (int i = 0; i < 40; ++i) {
      if (!t.appendBlank()) break;
      t.put(1, dbf::Value("N" + std::to_string(i)));
      for (int f = 2; f <= t.fieldCount(); ++f)
        if (t.field(f).type == 'M') t.put(f, dbf::Value(std::string(std::size_t(i * 13), 'x')));
      if (i % 5 == 0) t.deleteRecord();
    }
    t.commit();
  });
  runtimeErrorsOnly([&] { walk(t); });
}

}  // namespace tav::fuzz
