// An NTX index from the input opened with a sound table.
#include "fuzz_support.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "table_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  const auto& seed = fuzz::seedFiles();
  std::string dbf = seed.dbf;
  dbf[28] = 0;  // no structural index: the NTX is the only order
  for (bool exclusive : {false, true}) {
    fuzz::put("t.dbf", dbf);
    fuzz::put("t.fpt", seed.fpt);
    fuzz::put("t.ntx", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::runtimeErrorsOnly([&] {
      auto t = dbf::openTable("F:\\t.dbf", exclusive, false);
      t->openIndex("F:\\t.ntx");
      t->setOrder("seed");
      fuzz::exercise(*t);
      t->close();
    });
  }
  return 0;
}
