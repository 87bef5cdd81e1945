#include "shell/xbpreg.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_drive.h"

namespace tav::shell {
namespace {

using win::HKEY_CURRENT_USER;
using win::Registry;

constexpr const char* kProduct = "HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\2026";

// Raw access to the store under the class.
struct Raw {
  Registry& r;
  win::HKey key(std::string_view path) {
    win::HKey k = 0;
    EXPECT_EQ(r.createKey(HKEY_CURRENT_USER, path, win::KEY_ALL_ACCESS, &k), 0);
    return k;
  }
  bool exists(std::string_view path) {
    win::HKey k = 0;
    return r.openKey(HKEY_CURRENT_USER, path, win::KEY_READ, &k) == 0;
  }
  void set(std::string_view path, std::string_view name, std::uint32_t type, std::string_view data) {
    ASSERT_EQ(r.setValue(key(path), name, type, reinterpret_cast<const unsigned char*>(data.data()),
                         std::uint32_t(data.size())), 0);
  }
  std::pair<std::uint32_t, std::string> get(std::string_view path, std::string_view name) {
    std::uint32_t type = 0, size = 4096;
    std::string data(size, '\0');
    EXPECT_EQ(r.queryValue(key(path), name, &type, reinterpret_cast<unsigned char*>(data.data()),
                           &size), 0);
    data.resize(size);
    return {type, data};
  }
};

class XbpRegTest : public ::testing::Test {
 protected:
  std::unique_ptr<Registry> store = Registry::inMemory(false);
  win::ScopedRegistry scoped{store.get()};
  Raw raw{*store};
};

TEST_F(XbpRegTest, ProductKeyIsCreatedAndWritten) {
  XbpReg reg(kProduct);
  EXPECT_FALSE(reg.status());
  EXPECT_FALSE(raw.exists("Software\\Quendris\\Tav\\2026"));
  EXPECT_EQ(reg.keyName(), kProduct);
  reg.create();
  EXPECT_TRUE(reg.status());
  EXPECT_TRUE(raw.exists("Software\\Quendris\\Tav\\2026"));

  EXPECT_EQ(reg.setValue("Rok", "2026"), 0);
  EXPECT_EQ(raw.get("Software\\Quendris\\Tav\\2026", "Rok"),
            std::make_pair(win::REG_SZ, std::string("2026\0", 5)));
  EXPECT_EQ(reg.setValue("NoModify", 1), 0);
  EXPECT_EQ(raw.get("Software\\Quendris\\Tav\\2026", "NoModify"),
            std::make_pair(win::REG_DWORD, std::string("\1\0\0\0", 4)));
  EXPECT_EQ(reg.standard("Parametry instalacyjne TAV"), RegValue("Parametry instalacyjne TAV"));
  EXPECT_EQ(reg.standard(), RegValue("Parametry instalacyjne TAV"));
  EXPECT_EQ(reg.getValue("Rok"), RegValue("2026"));
  EXPECT_EQ(reg.getValue("NoModify"), RegValue(1));

  // Made with lCreate, a missing key is created at once.
  EXPECT_TRUE(XbpReg("HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\2027", true).status());
  EXPECT_TRUE(raw.exists("Software\\Quendris\\Tav\\2027"));
}

TEST(XbpRegStore, KeyWrittenByOneProcessIsReadByTheNext) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  const std::string binary("\x00\x01\x7F\x80\xFF", 5);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto store = Registry::atFile(file);
    win::ScopedRegistry scoped(store.get());
    XbpReg reg(kProduct);
    reg.create();
    int failures = !reg.status();
    failures += reg.setValue("Program", "C:\\Quendris\\Tav\\2026\\") != 0;
    failures += reg.setValue("NoModify", 1) != 0;
    failures += reg.setValue("Minus", -2) != 0;
    reg.saveStringType("B");
    failures += reg.setValue("Klucz", binary) != 0;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto store = Registry::atFile(file);
  win::ScopedRegistry scoped(store.get());
  XbpReg reg(kProduct);
  ASSERT_TRUE(reg.status());
  EXPECT_EQ(reg.getValue("Program"), RegValue("C:\\Quendris\\Tav\\2026\\"));
  EXPECT_EQ(reg.getValue("NoModify"), RegValue(1));
  EXPECT_EQ(reg.getValue("Minus"), RegValue(-2));
  reg.readBinType("C");
  EXPECT_EQ(reg.getValue("Klucz"), RegValue(binary));
  auto names = reg.valueList(false);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].first, "Klucz");
}

TEST_F(XbpRegTest, PathsNameTheirRootByHowTheyBegin) {
  raw.key("Software");
  struct Case {
    const char* path;
    bool create;
    bool status;
    const char* keyName;
  } cases[] = {
      {"\\HKEY_CURRENT_USER\\Software", false, true, "HKEY_CURRENT_USER\\Software"},
      {"HKEY_CURRENT_USER", false, true, "HKEY_CURRENT_USER"},
      {"HKEY_CURRENT_USERX\\Software", false, true, "HKEY_CURRENT_USER\\Software"},
      {"hkey_current_user\\Nowy", true, false, "\\"},
      {"", true, false, "\\"},
      {"HKEY_CURRENT_USER\\Missing", false, false, "HKEY_CURRENT_USER\\Missing"},
      {"HKEY_CURRENT_CONFIG\\System\\Tav", true, true, "HKEY_CURRENT_CONFIG\\System\\Tav"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    XbpReg reg(c.path, c.create);
    EXPECT_EQ(reg.status(), c.status);
    EXPECT_EQ(reg.keyName(), c.keyName);
  }
  EXPECT_FALSE(raw.exists("Nowy"));
  EXPECT_FALSE(raw.exists("Missing"));

  XbpReg root("HKEY_CURRENT_USER");
  EXPECT_FALSE(root.moveUp());
  EXPECT_EQ(root.keyName(), "HKEY_CURRENT_USER");
  XbpReg lower("hkey_current_user\\Nowy");
  lower.create();
  EXPECT_FALSE(lower.status());
  EXPECT_FALSE(raw.exists("Nowy"));
  EXPECT_FALSE(lower.setValue("x", "y") == 0);
  EXPECT_TRUE(lower.getValue("x").isNil());

  XbpReg config("HKEY_CURRENT_CONFIG\\System\\Tav");
  EXPECT_TRUE(config.newKey("Sub", false));
  EXPECT_EQ(config.keyName(), "HKEY_CURRENT_CONFIG\\System\\Tav\\Sub");
  EXPECT_TRUE(config.moveUp());
  EXPECT_EQ(config.keyName(), "HKEY_CURRENT_CONFIG\\System\\Tav");
}

TEST_F(XbpRegTest, ValuesAreReadByTheirType) {
  const char* key = "Software\\Types";
  setenv("TAV_T", "C:\\T", 1);
  unsetenv("TAV_UNSET");
  setenv("TAV_SELF", "%TAV_SELF%", 1);
  setenv("TAV_PCT", "50%", 1);
  struct Case {
    const char* name;
    std::uint32_t type;
    std::string data;
    RegValue expected;
  } cases[] = {
      {"Sz", win::REG_SZ, std::string("abc\0", 4), "abc"},
      {"SzNoZero", win::REG_SZ, "abc", "ab"},
      {"SzEmpty", win::REG_SZ, "", ""},
      {"SzZero", win::REG_SZ, std::string(1, '\0'), ""},
      {"Expand", win::REG_EXPAND_SZ, std::string("%TAV_T%\\x\0", 10), "C:\\T\\x"},
      {"Unset", win::REG_EXPAND_SZ, std::string("%TAV_UNSET%\\x\0", 14), "\\x"},
      {"Lone", win::REG_EXPAND_SZ, std::string("50%\0", 4), "50%"},
      {"Double", win::REG_EXPAND_SZ, std::string("a%%b\0", 5), "ab"},
      // One pass: a value that names itself, or brings a "%", is not expanded again.
      {"Self", win::REG_EXPAND_SZ, std::string("%TAV_SELF%!\0", 12), "%TAV_SELF%!"},
      {"Pct", win::REG_EXPAND_SZ, std::string("%TAV_PCT%x%y\0", 13), "50%x%y"},
      {"Dword", win::REG_DWORD, std::string("\x07\0\0\0", 4), 7},
      {"Minus", win::REG_DWORD, "\xFF\xFF\xFF\xFF", -1},
      {"Multi", win::REG_MULTI_SZ, std::string("a\0b\0\0", 5), RegValue()},
      {"Qword", win::REG_QWORD, std::string(8, '\1'), RegValue()},
      {"None", win::REG_NONE, "", RegValue()},
  };
  for (auto& c : cases) raw.set(key, c.name, c.type, c.data);
  XbpReg reg("HKEY_CURRENT_USER\\Software\\Types");
  for (auto& c : cases) EXPECT_EQ(reg.getValue(c.name), c.expected) << c.name;
  EXPECT_TRUE(reg.getValue("Missing").isNil());

  // Binary data by the read setting.
  raw.set(key, "Bin", win::REG_BINARY, "\xFE\xFF\xFF\xFF");
  struct Bin {
    RegValue setting;
    const char* now;
    RegValue expected;
  } bins[] = {{"C", "C", "\xFE\xFF\xFF\xFF"}, {"N", "N", -2}, {7, "N", -2},
              {"A", "A", RegValue()},           {"Q", "Q", RegValue()}};
  for (auto& b : bins) {
    EXPECT_EQ(reg.readBinType(b.setting), b.now);
    EXPECT_EQ(reg.getValue("Bin"), b.expected) << b.now;
  }

  // The buffer follows the key: a value longer than all before reads in full.
  const std::string longText(3000, 'x');
  raw.set(key, "Long", win::REG_SZ, longText + '\0');
  EXPECT_EQ(reg.getValue("Long"), RegValue(longText));
  unsetenv("TAV_T");
  unsetenv("TAV_SELF");
  unsetenv("TAV_PCT");
}

TEST_F(XbpRegTest, ValuesAreWrittenByTheirType) {
  XbpReg reg(kProduct, true);
  const char* key = "Software\\Quendris\\Tav\\2026";
  struct Case {
    const char* save;
    RegValue data;
    std::uint32_t type;
    std::string stored;
  } cases[] = {
      {"C", "abc", win::REG_SZ, std::string("abc\0", 4)},
      {"B", "abc", win::REG_BINARY, "abc"},
      {"X", "abc", win::REG_NONE, ""},
      {"C", 1, win::REG_DWORD, std::string("\1\0\0\0", 4)},
      {"C", 2.9, win::REG_DWORD, std::string("\2\0\0\0", 4)},
      {"C", -1, win::REG_DWORD, "\xFF\xFF\xFF\xFF"},
      {"C", true, win::REG_NONE, ""},
      {"C", RegValue(), win::REG_NONE, ""},
  };
  for (auto& c : cases) {
    reg.saveStringType(c.save);
    EXPECT_EQ(reg.setValue("V", c.data), 0);
    EXPECT_EQ(raw.get(key, "V"), std::make_pair(c.type, c.stored)) << c.save;
  }
  EXPECT_EQ(reg.saveStringType(5), "C");  // only a text changes the setting

  // An array comes back as it was written.
  const RegValue array(RegValue::Array{"tekst", 12.5, true, RegValue(), RegValue::Array{"x", -3}});
  EXPECT_EQ(reg.setValue("Tablica", array), 0);
  EXPECT_EQ(raw.get(key, "Tablica").first, win::REG_BINARY);
  EXPECT_EQ(reg.getValue("Tablica"), array);
}

TEST(XbpRegStore, SetValueReportsTheWritesOwnResult) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  auto store = Registry::atFile(file);
  win::ScopedRegistry scoped(store.get());
  XbpReg reg(kProduct, true);
  ASSERT_TRUE(reg.status());
  std::filesystem::create_directory(file + ".tmp");  // the store cannot be written
  EXPECT_EQ(reg.setValue("Rok", "2026"), win::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(reg.getValue("Rok").isNil());
  std::filesystem::remove(file + ".tmp");
  EXPECT_EQ(reg.setValue("Rok", "2026"), 0);
  EXPECT_EQ(XbpReg("HKEY_CURRENT_USER\\Missing").setValue("Rok", "2026"),
            win::ERROR_FILE_NOT_FOUND);
}

TEST_F(XbpRegTest, ListsAreSortedByUpperCaseName) {
  for (const char* k : {"b", "A", "c"}) raw.key(std::string("Software\\L\\") + k);
  raw.set("Software\\L", "zeta", win::REG_SZ, std::string("z\0", 2));
  raw.set("Software\\L", "Alfa", win::REG_DWORD, std::string("\5\0\0\0", 4));
  raw.set("Software\\L", "exp", win::REG_EXPAND_SZ, std::string("x\0", 2));
  XbpReg reg("HKEY_CURRENT_USER\\Software\\L");
  EXPECT_EQ(reg.keyList(), (std::vector<std::string>{"A", "b", "c"}));
  using List = std::vector<std::pair<std::string, RegValue>>;
  EXPECT_EQ(reg.valueList(), (List{{"Alfa", 5}, {"exp", RegValue()}, {"zeta", "z"}}));
  EXPECT_EQ(reg.valueList(false), (List{{"Alfa", RegValue()}, {"exp", RegValue()}, {"zeta", RegValue()}}));
  EXPECT_EQ(reg.getValue("exp"), RegValue("x"));

  XbpReg leaf("HKEY_CURRENT_USER\\Software\\L\\A");
  EXPECT_TRUE(leaf.keyList().empty());
  XbpReg missing("HKEY_CURRENT_USER\\Software\\Nothing");
  EXPECT_TRUE(missing.keyList().empty());
  EXPECT_TRUE(missing.valueList().empty());
}

TEST_F(XbpRegTest, MovesBetweenKeysAndDeletes) {
  raw.key("Software\\Quendris\\Tav\\2026");
  XbpReg reg(kProduct);
  EXPECT_FALSE(reg.moveDown("2026"));  // no such sub-key: stays
  EXPECT_TRUE(reg.status());
  EXPECT_EQ(reg.keyName(), kProduct);
  EXPECT_FALSE(reg.moveDown());

  EXPECT_TRUE(reg.newKey("2026"));
  EXPECT_EQ(reg.keyName(), kProduct);
  EXPECT_TRUE(raw.exists("Software\\Quendris\\Tav\\2026\\2026"));
  EXPECT_TRUE(reg.moveDown("2026"));
  EXPECT_EQ(reg.keyName(), std::string(kProduct) + "\\2026");
  EXPECT_TRUE(reg.moveUp());
  EXPECT_EQ(reg.keyName(), kProduct);

  reg.setValue("Rok", "2026");
  EXPECT_TRUE(reg.delValue("Rok"));
  EXPECT_FALSE(reg.delValue("Rok"));
  EXPECT_TRUE(reg.delKey("2026"));
  EXPECT_FALSE(reg.delKey("2026"));
  EXPECT_FALSE(raw.exists("Software\\Quendris\\Tav\\2026\\2026"));

  XbpReg software("HKEY_CURRENT_USER\\Software");
  EXPECT_TRUE(software.moveUp());
  EXPECT_EQ(software.keyName(), "HKEY_CURRENT_USER");
}

TEST(XbpRegAtNum, FindsTheNthOccurrence) {
  struct Case {
    const char* search;
    const char* text;
    int count;
    int expected;
  } cases[] = {{"%", "a%b%c", 2, 4}, {"%", "a%b%c", 1, 2}, {"aa", "aaaa", 2, 2},
               {"aa", "aaaa", 3, 3}, {"aa", "aaaa", 4, 0}, {"x", "abc", 1, 0},
               {"a", "abc", 0, 0},   {"a", "abc", -1, -1}};
  for (auto& c : cases)
    EXPECT_EQ(atNum(c.search, c.text, c.count), c.expected) << c.search << " " << c.text << " " << c.count;
}

TEST(XbpRegEncoding, ForeignBinaryDataDecodesToNothing) {
  for (const std::string& data :
       {std::string(), std::string("\x01\x02"), std::string("C\x05\0\0\0ab", 7),
        encodeRegValue(RegValue("x")) + "tail", std::string(100000, 'A')})
    EXPECT_TRUE(decodeRegValue(data).isNil()) << data.size();
}

}  // namespace
}  // namespace tav::shell
