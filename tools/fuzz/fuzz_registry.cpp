// A registry store file from the input: read, walked, changed and written back.
#include <vector>

#include "fuzz_support.h"
#include "platform/win/registry.h"

namespace {
using namespace tav::win;

// Visits a key and then its subkeys recursively, going no deeper than depth 8 and reading at most
// 64 values and 64 subkeys per key, so the work stays bounded whatever the store holds.
void walk(Registry& r, HKey key, int depth) {
  if (depth > 8) return;
  RegKeyInfo info{};
  r.queryInfoKey(key, &info);
  for (std::uint32_t i = 0; i < 64; ++i) {
    char name[512];
    std::uint32_t len = sizeof name;
    std::uint32_t type = 0;
    unsigned char data[1024];
    std::uint32_t dataLen = sizeof data;
    // The lengths are reset before each call because the call writes into them; the first index
    // that fails ends the list.
    if (r.enumValue(key, i, name, &len, &type, data, &dataLen) != ERROR_SUCCESS) break;
  }
  for (std::uint32_t i = 0; i < 64; ++i) {
    char name[512];
    std::uint32_t len = sizeof name;
    if (r.enumKey(key, i, name, &len) != ERROR_SUCCESS) break;
    HKey sub = 0;
    // The subkey is opened by the length enumKey returned rather than up to a terminating zero.
    if (r.openKey(key, std::string_view(name, len), 0xF003F, &sub) == ERROR_SUCCESS) {
      walk(r, sub, depth + 1);
      r.closeKey(sub);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  fuzz::put("store.reg", std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::runtimeErrorsOnly([&] {
    auto r = Registry::atFile(fuzz::scratch() + "/store.reg");
    for (HKey root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS}) walk(*r, root, 0);
    HKey k = 0;
    // After the read-only walk comes the write path: create a key, set and delete a value, then
    // close and delete the key.
    if (r->createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tav\\Fuzz", 0xF003F, &k) == ERROR_SUCCESS) {
      const unsigned char v[] = "wartość";
      r->setValue(k, "Nazwa", REG_SZ, v, sizeof v);
      r->deleteValue(k, "Nazwa");
      r->closeKey(k);
      r->deleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tav\\Fuzz");
    }
  });
  return 0;
}
