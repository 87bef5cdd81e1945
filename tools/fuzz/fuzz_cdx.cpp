// A structural index from the input beside a sound table (which names it in its header).
#include "fuzz_support.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "table_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  const auto& seed = fuzz::seedFiles();
  for (bool exclusive : {false, true}) {
    fuzz::put("t.dbf", seed.dbf);
    fuzz::put("t.fpt", seed.fpt);
    fuzz::put("t.cdx", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::runtimeErrorsOnly([&] {
      auto t = dbf::openTable("F:\\t.dbf", exclusive, false);
      fuzz::exercise(*t);
      t->close();
    });
  }
  return 0;
}
