// A table and its memo file from the input (two parts), opened exclusively and shared.
#include "fuzz_support.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "table_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  auto p = fuzz::parts(data, size, 2);
  for (bool exclusive : {false, true}) {
    fuzz::put("t.dbf", p[0]);
    fuzz::put("t.fpt", p[1]);
    fuzz::runtimeErrorsOnly([&] {
      auto t = dbf::openTable("F:\\t.dbf", exclusive, false);
      fuzz::exercise(*t);
      t->close();
    });
  }
  return 0;
}
