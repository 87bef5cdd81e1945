#include "library/workstation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/codepage.h"
#include "platform/core/settings.h"

namespace tav::library {
namespace {

using namespace tav::literals;

constexpr const char* kComputerNameKey =
    "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";

class WorkstationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workstationModuleStart();
    settings().nazwa_sieciowa.clear();
    unsetenv("ORV_NAME");
  }
  void TearDown() override {
    workstationModuleStart();
    settings().nazwa_sieciowa.clear();
    unsetenv("ORV_NAME");
  }
  void setComputerName(std::string_view name) {
    win::HKey k = 0;
    ASSERT_EQ(store->createKey(win::HKEY_LOCAL_MACHINE, kComputerNameKey, win::KEY_ALL_ACCESS, &k), 0);
    std::string data = std::string(name) + '\0';
    ASSERT_EQ(store->setValue(k, "ComputerName", win::REG_SZ,
                              reinterpret_cast<const unsigned char*>(data.data()),
                              std::uint32_t(data.size())), 0);
  }

  std::unique_ptr<win::Registry> store = win::Registry::inMemory(false);
  win::ScopedRegistry scoped{store.get()};
};

TEST_F(WorkstationTest, IdentifierIsNormalisedFromTheFirstSource) {
  struct Case {
    std::string override852;
    const char* orvNameUtf8;
    const char* computer;
    std::string expected;
  } cases[] = {
      {" kasa  1 ", nullptr, nullptr, "KASA_1"},
      {"", "A - B", nullptr, "A__B"},
      {std::string("KRAKÓW.2"_852), nullptr, nullptr, "KRAKOW2"},
      {"", nullptr, "biuro-1", "BIURO1"},
      {"", nullptr, nullptr, "BEZ_NAZWY"},
      {"   ", "   ", "biuro-2", "BIURO2"},  // blank sources count as empty
      {"", "Łódź", "x", "LODZ"},
      {std::string("ÍÖÜ ÁÄČÇËĚÉŐŘŠŞŤÚŮÝŽ"_852), nullptr, nullptr, "JOEUE_AACCEEEORSSTUUYZ"},
      {std::string("ąćęłńóśżź"_852), nullptr, nullptr, "ACELNOSZZ"},
      {"a_b  __c", nullptr, nullptr, "A_B_C"},
      {"<x>=!@+y/\\:;,\"'", nullptr, nullptr, "XY"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.expected);
    workstationModuleStart();
    store = win::Registry::inMemory(false);
    win::ScopedRegistry fresh(store.get());
    settings().nazwa_sieciowa = c.override852;
    if (c.orvNameUtf8) setenv("ORV_NAME", c.orvNameUtf8, 1);
    else unsetenv("ORV_NAME");
    if (c.computer) setComputerName(c.computer);
    EXPECT_EQ(NERKA(), c.expected);
  }
}

TEST_F(WorkstationTest, IdentifierIsKeptForTheRun) {
  setComputerName("biuro-1");
  EXPECT_EQ(NERKA(), "BIURO1");
  settings().nazwa_sieciowa = "kasa";
  EXPECT_EQ(NERKA(), "BIURO1");  // worked out at the first call
  EXPECT_EQ(NERKA(true), "BIURO1              ");
  EXPECT_EQ(NERKA(true, true), "");  // a reset, even when padding is asked for
  EXPECT_EQ(NERKA(), "KASA");

  NERKA(false, true);
  settings().nazwa_sieciowa = "stanowisko numer dwadziescia jeden";
  EXPECT_EQ(NERKA(true), "STANOWISKO_NUMER_DWA");
  EXPECT_EQ(NERKA(), "STANOWISKO_NUMER_DWADZIESCIA_JEDEN");

  // A source that the normalisation empties is worked out again at the next call.
  NERKA(false, true);
  settings().nazwa_sieciowa = "...";
  EXPECT_EQ(NERKA(), "");
  settings().nazwa_sieciowa = "k2";
  EXPECT_EQ(NERKA(), "K2");
}

TEST_F(WorkstationTest, ComputerNameIsReadOnceFound) {
  EXPECT_EQ(NETNAME(), "");  // not found: read again next time
  setComputerName("biuro-1");
  EXPECT_EQ(NETNAME(), "biuro-1");
  setComputerName("inny");
  EXPECT_EQ(NETNAME(), "biuro-1");
}

TEST_F(WorkstationTest, QueryRegistryReadsTheWholeValue) {
  win::HKey k = 0;
  ASSERT_EQ(store->createKey(win::HKEY_CURRENT_USER, "Software\\Q", win::KEY_ALL_ACCESS, &k), 0);
  auto set = [&](const char* name, std::string data) {
    store->setValue(k, name, win::REG_SZ, reinterpret_cast<const unsigned char*>(data.data()),
                    std::uint32_t(data.size()));
  };
  set("WithZero", std::string("abc\0", 4));
  set("NoZero", "abc");
  set("Empty", "");
  struct Case {
    const char* key;
    const char* name;
    const char* expected;
  } cases[] = {{"Software\\Q", "WithZero", "abc"}, {"Software\\Q", "NoZero", "abc"},
               {"Software\\Q", "Empty", ""},       {"Software\\Q", "Missing", ""},
               {"Software\\Nothing", "WithZero", ""}};
  for (auto& c : cases)
    EXPECT_EQ(QUERYREGISTRY(win::HKEY_CURRENT_USER, c.key, c.name), c.expected) << c.name;

  // The query wrapper never lets the registry write past the buffer it is given.
  std::uint32_t type = 0, size = 4;
  std::string buffer(3, ' ');
  EXPECT_EQ(regQueryValueExA(k, "WithZero", 0, type, buffer, size), win::ERROR_MORE_DATA);
  EXPECT_EQ(buffer, "   ");
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(regCloseKey(k), 0);
  EXPECT_EQ(regCloseKey(k), win::ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace tav::library
