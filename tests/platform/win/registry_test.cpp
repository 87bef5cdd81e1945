#include "platform/core/ascii.h"
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/codepage.h"
#include "support/replace_counter.h"
#include "support/temp_drive.h"

namespace tav::win {
namespace {

using Bytes = std::string;

std::string readHost(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The store file as UTF-8 text.
std::string storeText(const std::string& path) {
  std::string bytes = readHost(path);
  EXPECT_TRUE(bytes.starts_with("\xFF\xFE")) << "regedit files are UTF-16LE with a BOM";
  std::string out;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    cp::appendUtf8(out, u);
  }
  return out;
}

HKey mustCreate(Registry& r, HKey root, std::string_view path) {
  HKey k = 0;
  EXPECT_EQ(r.createKey(root, path, KEY_ALL_ACCESS, &k), ERROR_SUCCESS) << path;
  return k;
}

long set(Registry& r, HKey k, std::string_view name, std::uint32_t type, std::string_view data) {
  return r.setValue(k, name, type, reinterpret_cast<const unsigned char*>(data.data()),
                    std::uint32_t(data.size()));
}

// The value's type and ANSI data; nullopt when the query fails.
std::optional<std::pair<std::uint32_t, Bytes>> get(Registry& r, HKey k, std::string_view name) {
  std::uint32_t type = 0, size = 0;
  if (r.queryValue(k, name, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  Bytes data(size, '\0');
  if (r.queryValue(k, name, &type, reinterpret_cast<unsigned char*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  return std::make_pair(type, data);
}

std::vector<std::string> subKeys(Registry& r, HKey k) {
  std::vector<std::string> out;
  char name[300];
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t len = sizeof name;
    if (r.enumKey(k, i, name, &len) != ERROR_SUCCESS) break;
    out.emplace_back(name, len);
  }
  return out;
}

TEST(Registry, ResultCodesFollowWindows) {
  auto reg = Registry::inMemory(false);
  Registry& r = *reg;
  HKey k = 0;
  EXPECT_EQ(r.openKey(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ, &k), ERROR_FILE_NOT_FOUND);

  std::uint32_t disposition = 0;
  ASSERT_EQ(r.createKey(HKEY_CURRENT_USER, "Software\\Quendris\\Tav", KEY_ALL_ACCESS, &k,
                        &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  HKey again = 0;
  ASSERT_EQ(r.createKey(HKEY_CURRENT_USER, "SOFTWARE\\quendris\\TAV", KEY_ALL_ACCESS, &again,
                        &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_NE(again, k);

  // Access rights of the handle.
  HKey readOnly = 0;
  ASSERT_EQ(r.openKey(HKEY_CURRENT_USER, "Software\\Quendris", KEY_QUERY_VALUE, &readOnly), 0);
  EXPECT_EQ(set(r, readOnly, "x", REG_SZ, std::string("a\0", 2)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.deleteValue(readOnly, "x"), ERROR_ACCESS_DENIED);
  char name[16];
  std::uint32_t len = sizeof name;
  EXPECT_EQ(r.enumKey(readOnly, 0, name, &len), ERROR_ACCESS_DENIED);
  HKey sub = 0;
  EXPECT_EQ(r.createKey(readOnly, "New", KEY_ALL_ACCESS, &sub), ERROR_ACCESS_DENIED);

  // Buffers: too small gives 234 and the size needed; past the end gives 259.
  ASSERT_EQ(set(r, k, "Rok", REG_SZ, std::string("2026\0", 5)), ERROR_SUCCESS);
  unsigned char buf[4];
  std::uint32_t size = sizeof buf, type = 0;
  EXPECT_EQ(r.queryValue(k, "Rok", &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(r.queryValue(k, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  len = 3;
  EXPECT_EQ(r.enumValue(k, 0, name, &len, &type, nullptr, nullptr), ERROR_MORE_DATA);
  len = sizeof name;
  EXPECT_EQ(r.enumValue(k, 1, name, &len, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  HKey parent = mustCreate(r, HKEY_CURRENT_USER, "Software\\Quendris");
  len = 3;
  EXPECT_EQ(r.enumKey(parent, 0, name, &len), ERROR_MORE_DATA);
  len = sizeof name;
  EXPECT_EQ(r.enumKey(parent, 1, name, &len), ERROR_NO_MORE_ITEMS);

  // Deleting: a key with sub-keys is refused, a missing one is not found.
  EXPECT_EQ(r.deleteKey(HKEY_CURRENT_USER, "Software\\Quendris"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.deleteKey(parent, "Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(r.deleteKey(parent, "Tav"), ERROR_SUCCESS);
  // Handles of a deleted key report it.
  EXPECT_EQ(r.queryValue(k, "Rok", &type, nullptr, &size), ERROR_KEY_DELETED);

  EXPECT_EQ(r.closeKey(k), ERROR_SUCCESS);
  EXPECT_EQ(r.closeKey(k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(r.closeKey(0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(r.closeKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST(Registry, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  auto reg = Registry::inMemory(false);
  Registry& r = *reg;
  // CP1250: "Łódź" and "łÓDŹ".
  const std::string lodz = cp::utf8ToCp1250("Łódź"), lodzOtherCase = cp::utf8ToCp1250("łÓDŹ");
  HKey k = mustCreate(r, HKEY_CURRENT_USER, "Software\\" + lodz);
  ASSERT_EQ(set(r, k, "Rok", REG_SZ, std::string("1\0", 2)), ERROR_SUCCESS);
  ASSERT_EQ(set(r, k, "ROK", REG_SZ, std::string("2\0", 2)), ERROR_SUCCESS);  // the same value

  HKey other = 0;
  ASSERT_EQ(r.openKey(HKEY_CURRENT_USER, "software\\" + lodzOtherCase, KEY_READ, &other), 0);
  auto v = get(r, other, "rok");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->second, std::string("2\0", 2));
  RegKeyInfo info;
  ASSERT_EQ(r.queryInfoKey(other, &info), 0);
  EXPECT_EQ(info.values, 1u);

  char name[32];
  std::uint32_t len = sizeof name, type = 0;
  ASSERT_EQ(r.enumValue(other, 0, name, &len, &type, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(name, len), "Rok");  // the first spelling stays
  HKey software = 0;
  ASSERT_EQ(r.openKey(HKEY_CURRENT_USER, "Software", KEY_READ, &software), 0);
  EXPECT_EQ(subKeys(r, software), std::vector<std::string>{lodz});

  EXPECT_TRUE(namesEqualIgnoreCase(lodz, lodzOtherCase));
  EXPECT_FALSE(namesEqualIgnoreCase("TAV.EXE", "TAV.EXE "));
}

TEST(Registry, SubKeysEnumerateInNameOrderValuesInCreationOrder) {
  auto reg = Registry::inMemory(false);
  Registry& r = *reg;
  HKey k = mustCreate(r, HKEY_CURRENT_USER, "Software\\T");
  for (const char* s : {"b", "A", "c"}) mustCreate(r, k, s);
  EXPECT_EQ(subKeys(r, k), (std::vector<std::string>{"A", "b", "c"}));
  for (const char* s : {"z", "a", "m"}) set(r, k, s, REG_DWORD, std::string(4, '\0'));
  std::vector<std::string> names;
  char name[8];
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t len = sizeof name;
    if (r.enumValue(k, i, name, &len, nullptr, nullptr, nullptr)) break;
    names.emplace_back(name, len);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
}

struct Typed {
  const char* name;
  std::uint32_t type;
  Bytes data;  // ANSI form
};

const std::vector<Typed>& everyKindOfValue() {
  static const std::vector<Typed> values = {
      {"", REG_SZ, std::string("Parametry instalacyjne TAV\0", 27)},
      {"Rok", REG_SZ, std::string("2026\0", 5)},
      {"NoZero", REG_SZ, "abc"},
      {"Empty", REG_SZ, ""},
      {"Quote\"and\\slash", REG_SZ, std::string("C:\\\"x\"\\\0", 8)},
      {"Polish", REG_SZ, cp::utf8ToCp1250("Zażółć gęślą jaźń") + '\0'},
      {"Lines", REG_SZ, std::string("a\r\nb\0", 5)},
      {"Path", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9)},
      {"Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
      {"NoModify", REG_DWORD, std::string("\x01\0\0\0", 4)},
      {"Minus", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"Short", REG_DWORD, std::string("\x01\x02", 2)},
      {"Bin", REG_BINARY, std::string("\x00\x01\xFE\xFF", 4)},
      {"Long", REG_BINARY, std::string(100, '\x5A')},
      {"Q", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"None", REG_NONE, ""},
  };
  return values;
}

TEST(Registry, EveryValueKindSurvivesTheStoreFile) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/sub/registry.reg";
  {
    auto reg = Registry::atFile(file);
    HKey k = mustCreate(*reg, HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2026");
    for (auto& v : everyKindOfValue()) ASSERT_EQ(set(*reg, k, v.name, v.type, v.data), 0) << v.name;
    mustCreate(*reg, HKEY_LOCAL_MACHINE, "Software\\Empty key");
  }
  auto fresh = Registry::atFile(file);
  HKey k = 0;
  ASSERT_EQ(fresh->openKey(HKEY_CURRENT_USER, "software\\quendris\\tav\\2026", KEY_READ, &k), 0);
  for (auto& v : everyKindOfValue()) {
    auto got = get(*fresh, k, v.name);
    ASSERT_TRUE(got) << v.name;
    EXPECT_EQ(got->first, v.type) << v.name;
    EXPECT_EQ(got->second, v.data) << v.name;
  }
  HKey empty = 0;
  EXPECT_EQ(fresh->openKey(HKEY_LOCAL_MACHINE, "Software\\Empty key", KEY_READ, &empty), 0);

  // The file is what regedit exports.
  const std::string text = storeText(file);
  for (const char* line : {
           "Windows Registry Editor Version 5.00\r\n\r\n",
           "\r\n[HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\2026]\r\n",
           "\r\n@=\"Parametry instalacyjne TAV\"\r\n",
           "\r\n\"Rok\"=\"2026\"\r\n",
           "\r\n\"NoZero\"=hex(1):61,00,62,00,63,00\r\n",
           "\r\n\"Quote\\\"and\\\\slash\"=\"C:\\\\\\\"x\\\"\\\\\"\r\n",
           "\r\n\"Polish\"=\"Zażółć gęślą jaźń\"\r\n",
           "\r\n\"NoModify\"=dword:00000001\r\n",
           "\r\n\"Minus\"=dword:ffffffff\r\n",
           "\r\n\"Short\"=hex(4):01,02\r\n",
           "\r\n\"Bin\"=hex:00,01,fe,ff\r\n",
           "\r\n\"Q\"=hex(b):01,02,03,04,05,06,07,08\r\n",
           "\r\n\"None\"=hex(0):\r\n",
           "\r\n[HKEY_LOCAL_MACHINE\\Software\\Empty key]\r\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Long data is wrapped as regedit wraps it.
  EXPECT_NE(text.find("\"Long\"=hex:5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,"
                      "5a,5a,\\\r\n  5a,"),
            std::string::npos);
}

TEST(Registry, ReadsHandWrittenExportFiles) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/hand.reg";
  std::ofstream(file, std::ios::binary)
      << "Windows Registry Editor Version 5.00\n\n"
         "; a comment\n"
         "[HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\2025]\n"
         "\"Program\"=\"C:\\\\Tav\\\\2025\\\\\"\n"
         "\"Data\"=hex:01,02,\\\n"
         "  03,04\n"
         "@=\"default\"\n"
         "\"Count\"=dword:0000000A\n";
  auto reg = Registry::atFile(file);
  HKey k = 0;
  ASSERT_EQ(reg->openKey(HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2025", KEY_READ, &k), 0);
  EXPECT_EQ(get(*reg, k, "Program")->second, std::string("C:\\Tav\\2025\\\0", 13));
  EXPECT_EQ(get(*reg, k, "Data")->second, std::string("\x01\x02\x03\x04"));
  EXPECT_EQ(get(*reg, k, "")->second, std::string("default\0", 8));
  EXPECT_EQ(get(*reg, k, "Count")->second, std::string("\x0A\0\0\0", 4));
}

TEST(Registry, StoresOverOneFileSeeEachOthersWritesAndLoseNone) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  auto a = Registry::atFile(file);
  auto b = Registry::atFile(file);
  HKey ka = mustCreate(*a, HKEY_CURRENT_USER, "Software\\Shared");
  HKey kb = mustCreate(*b, HKEY_CURRENT_USER, "Software\\Shared");
  ASSERT_EQ(set(*a, ka, "FromA", REG_DWORD, std::string(4, '\1')), 0);
  ASSERT_EQ(set(*b, kb, "FromB", REG_DWORD, std::string(4, '\2')), 0);
  EXPECT_TRUE(get(*a, ka, "FromB"));  // a re-reads the file that b changed
  EXPECT_TRUE(get(*b, kb, "FromA"));

  // Processes writing at once: every write is kept.
  constexpr int kChildren = 4, kWrites = 15;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto own = Registry::atFile(file);
      HKey k = 0;
      int failures = own->createKey(HKEY_CURRENT_USER, "Software\\Shared", KEY_ALL_ACCESS, &k) != 0;
      for (int i = 0; i < kWrites; ++i)
        failures += set(*own, k, "c" + std::to_string(c) + "_" + std::to_string(i), REG_DWORD,
                        std::string(4, char(i))) != 0;
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegKeyInfo info;
  ASSERT_EQ(a->queryInfoKey(ka, &info), 0);
  EXPECT_EQ(info.values, std::uint32_t(2 + kChildren * kWrites));
}

TEST(Registry, AWriteStartsFromTheFileEvenWhenItLooksUnchanged) {
  // Two rewrites of one size within one tick of the file clock can leave the file with the
  // inode, size and time it had (ext4 hands the freed inode out again): such a file must
  // still be read before it is changed, or the other process's write is lost.
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  {
    auto setup = Registry::atFile(file);
    HKey k = mustCreate(*setup, HKEY_CURRENT_USER, "Software\\Shared");
    ASSERT_EQ(set(*setup, k, "B", REG_DWORD, std::string("\1\0\0\0", 4)), 0);
  }
  auto a = Registry::atFile(file);
  HKey ka = mustCreate(*a, HKEY_CURRENT_USER, "Software\\Shared");
  ASSERT_EQ(set(*a, ka, "A", REG_DWORD, std::string("\1\0\0\0", 4)), 0);
  struct stat seen;
  ASSERT_EQ(::stat(file.c_str(), &seen), 0);
  const std::string keep = file + ".keep";
  ASSERT_EQ(::link(file.c_str(), keep.c_str()), 0);  // holds the inode a has seen

  {  // Another process sets B to 2.
    auto b = Registry::atFile(file);
    HKey kb = mustCreate(*b, HKEY_CURRENT_USER, "Software\\Shared");
    ASSERT_EQ(set(*b, kb, "B", REG_DWORD, std::string("\2\0\0\0", 4)), 0);
  }
  // The new text goes back into the old inode under the old time.
  const std::string changed = readHost(file);
  ASSERT_EQ(changed.size(), std::size_t(seen.st_size));
  std::ofstream(keep, std::ios::binary | std::ios::trunc) << changed;
  const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, keep.c_str(), times, 0), 0);
  ASSERT_EQ(std::rename(keep.c_str(), file.c_str()), 0);

  ASSERT_EQ(set(*a, ka, "A", REG_DWORD, std::string("\2\0\0\0", 4)), 0);
  auto fresh = Registry::atFile(file);
  HKey k = mustCreate(*fresh, HKEY_CURRENT_USER, "Software\\Shared");
  EXPECT_EQ(get(*fresh, k, "A")->second, std::string("\2\0\0\0", 4));
  EXPECT_EQ(get(*fresh, k, "B")->second, std::string("\2\0\0\0", 4));
}

TEST(Registry, AFileThatCannotBeParsedIsNeverOverwritten) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  const std::string broken = "Windows Registry Editor Version 5.00\n\n[HKEY_NOWHERE\\x]\n";
  std::ofstream(file, std::ios::binary) << broken;
  auto reg = Registry::atFile(file);
  HKey k = 0;
  EXPECT_EQ(reg->openKey(HKEY_CURRENT_USER, "", KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(reg->createKey(HKEY_CURRENT_USER, "Software\\X", KEY_ALL_ACCESS, &k),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(readHost(file), broken);
}

TEST(Registry, AFailedWriteReportsAccessDeniedAndChangesNothing) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  auto reg = Registry::atFile(file);
  HKey k = mustCreate(*reg, HKEY_CURRENT_USER, "Software\\Quendris");
  const std::string before = readHost(file);
  // A folder in place of the temporary file makes the write fail.
  std::filesystem::create_directory(file + ".tmp");
  EXPECT_EQ(set(*reg, k, "Rok", REG_SZ, std::string("2026\0", 5)), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(get(*reg, k, "Rok"));
  EXPECT_EQ(readHost(file), before);
  std::filesystem::remove(file + ".tmp");
  EXPECT_EQ(set(*reg, k, "Rok", REG_SZ, std::string("2026\0", 5)), ERROR_SUCCESS);
}

TEST(Registry, ComputerNameAndShellFoldersComeFromTheHost) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  auto reg = Registry::atFile(file);
  HKey k = 0;
  ASSERT_EQ(reg->openKey(HKEY_LOCAL_MACHINE,
                         "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                         KEY_QUERY_VALUE, &k), 0);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string expected = ascii::upper(std::string(host).substr(0, std::string(host).find('.')));
  EXPECT_EQ(get(*reg, k, "ComputerName")->second, expected + '\0');

  HKey folders = 0;
  ASSERT_EQ(reg->openKey(HKEY_CURRENT_USER,
                         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         KEY_READ, &folders), 0);
  auto desktop = get(*reg, folders, "Desktop");
  auto programs = get(*reg, folders, "Programs");
  ASSERT_TRUE(desktop && programs);
  EXPECT_TRUE(desktop->second.starts_with("C:\\Users\\"));
  EXPECT_TRUE(desktop->second.ends_with(std::string("\\Desktop\0", 9)));
  EXPECT_TRUE(programs->second.ends_with(
      std::string("\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\0", 55)));

  // A stored value takes the host's place and is kept; host values are not written.
  EXPECT_EQ(set(*reg, k, "ComputerName", REG_SZ, "x"), ERROR_ACCESS_DENIED);  // a read handle
  HKey writable = 0;
  ASSERT_EQ(reg->openKey(HKEY_LOCAL_MACHINE,
                         "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                         KEY_WRITE, &writable), 0);
  ASSERT_EQ(set(*reg, writable, "ComputerName", REG_SZ, std::string("biuro-1\0", 8)), 0);
  auto fresh = Registry::atFile(file);
  ASSERT_EQ(fresh->openKey(HKEY_LOCAL_MACHINE,
                           "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                           KEY_QUERY_VALUE, &k), 0);
  EXPECT_EQ(get(*fresh, k, "ComputerName")->second, std::string("biuro-1\0", 8));
  const std::string text = storeText(file);
  EXPECT_NE(text.find("\"ComputerName\"=\"biuro-1\""), std::string::npos);
  EXPECT_EQ(text.find("Desktop"), std::string::npos);

  auto bare = Registry::inMemory(false);
  EXPECT_EQ(bare->openKey(HKEY_LOCAL_MACHINE, "System", KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, NamesTheFileCannotCarryAreRefusedAndEveryOtherNameReadsBack) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  auto reg = Registry::atFile(file);
  HKey k = mustCreate(*reg, HKEY_CURRENT_USER, "Software\\Names");
  ASSERT_EQ(set(*reg, k, "Before", REG_DWORD, std::string(4, '\1')), 0);

  for (std::string bad : {std::string("a\nb"), std::string("a\r"), std::string("x\0y", 3)}) {
    HKey sub = 0;
    EXPECT_EQ(reg->createKey(k, bad, KEY_ALL_ACCESS, &sub), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg->createKey(k, "ok\\" + bad, KEY_ALL_ACCESS, &sub), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(set(*reg, k, bad, REG_DWORD, std::string(4, '\2')), ERROR_INVALID_PARAMETER);
  }
  HKey none = 0;
  EXPECT_EQ(reg->openKey(k, "ok", KEY_READ, &none), ERROR_FILE_NOT_FOUND);

  // Every other byte, the five that CP1250 leaves undefined included, and the characters
  // that mean something in the file's lines.
  std::vector<std::string> names = {"[x]", "]", "@", ";comment", "-minus", " blank ", "\"q\"",
                                    "back\\slash", "=", "a=b", "end\\"};
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n') all += char(b);
  names.push_back(all);
  for (unsigned char b : {0x81, 0x83, 0x88, 0x90, 0x98}) names.push_back(std::string("u") + char(b));
  for (const std::string& n : names) {
    ASSERT_EQ(set(*reg, k, n, REG_SZ, n + '\0'), 0) << n;
    std::string keyName = n;
    std::erase(keyName, '\\');
    if (!keyName.empty()) mustCreate(*reg, k, keyName);
  }

  auto fresh = Registry::atFile(file);
  HKey f = 0;
  ASSERT_EQ(fresh->openKey(HKEY_CURRENT_USER, "Software\\Names", KEY_READ, &f), 0);
  EXPECT_TRUE(get(*fresh, f, "Before"));
  std::vector<std::string> keys = subKeys(*fresh, f);
  for (const std::string& n : names) {
    auto got = get(*fresh, f, n);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(got->second, n + '\0') << n;
    std::string keyName = n;
    std::erase(keyName, '\\');
    if (!keyName.empty()) {
      EXPECT_NE(std::find(keys.begin(), keys.end(), keyName), keys.end()) << keyName;
    }
  }
  std::uint32_t len = 300, type = 0;
  char name[300];
  bool seen = false;
  for (std::uint32_t i = 0; fresh->enumValue(f, i, name, &len, &type, nullptr, nullptr) == 0;
       ++i, len = 300)
    seen |= std::string(name, len) == all;
  EXPECT_TRUE(seen) << "the name enumerates with its own bytes";
}

TEST(Registry, AStoreInAnsiOrWithoutAMarkKeepsItsCharacters) {
  test::TempDrive dir('R');
  const std::string polishAnsi = cp::utf8ToCp1250("Zażółć gęślą jaźń");
  struct Case {
    const char* what;
    std::string prefix;   // byte-order mark
    std::string encode;   // "ansi", "utf8"
  } cases[] = {{"ANSI without a mark", "", "ansi"}, {"UTF-8 without a mark", "", "utf8"},
               {"UTF-8 with its mark", "\xEF\xBB\xBF", "utf8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.hostRoot() + "/store.reg";
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\2026]\r\n"
                       "\"Program\"=\"C:\\\\Zażółć gęślą jaźń\\\\\"\r\n"
                       "\"Źródło\"=dword:00000001\r\n";
    std::string bytes = c.prefix + (c.encode == "ansi" ? cp::utf8ToCp1250(text) : text);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    auto reg = Registry::atFile(file);
    EXPECT_EQ(reg->state(), ERROR_SUCCESS);
    HKey k = 0;
    ASSERT_EQ(reg->openKey(HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2026", KEY_ALL_ACCESS, &k), 0);
    EXPECT_EQ(get(*reg, k, "Program")->second, "C:\\" + polishAnsi + "\\" + '\0');
    EXPECT_TRUE(get(*reg, k, cp::utf8ToCp1250("Źródło")));
    // A rewrite keeps every character of the file.
    ASSERT_EQ(set(*reg, k, "Rok", REG_SZ, std::string("2026\0", 5)), 0);
    const std::string rewritten = storeText(file);
    EXPECT_NE(rewritten.find("\"Program\"=\"C:\\\\Zażółć gęślą jaźń\\\\\""), std::string::npos);
    EXPECT_NE(rewritten.find("\"Źródło\"=dword:00000001"), std::string::npos);
    EXPECT_EQ(rewritten.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
    std::filesystem::remove(file);
  }
}

TEST(Registry, AStoreThatCannotBeReadSaysSoAndIsNeverWritten) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a registry file", "Windows Registry Editor Version 5.00\n\n[HKEY_NOWHERE\\x]\n"},
      {"a lone surrogate after the UTF-16 mark",
       std::string("\xFF\xFE", 2) + std::string("W\0\x00\xD8[\0", 6)},
      {"malformed UTF-8 after its mark", "\xEF\xBB\xBFWindows Registry \xC3\x28"},
      {"a name broken over two lines",
       "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\a\nb]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    auto reg = Registry::atFile(file);
    EXPECT_EQ(reg->state(), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(reg->location(), file);
    HKey k = 0;
    EXPECT_EQ(reg->createKey(HKEY_CURRENT_USER, "Software\\X", KEY_ALL_ACCESS, &k),
              ERROR_REGISTRY_CORRUPT);
    bool ran = false;
    EXPECT_EQ(reg->batch([&] { ran = true; }), ERROR_REGISTRY_CORRUPT);
    EXPECT_FALSE(ran);
    EXPECT_EQ(readHost(file), c.bytes);
  }
  std::filesystem::remove(file);
  EXPECT_EQ(Registry::atFile(file)->state(), ERROR_SUCCESS) << "no file yet: nothing installed";
  EXPECT_EQ(Registry::inMemory()->location(), "");
}

TEST(Registry, ABatchWritesTheFileOnceAndUndoesEverythingWhenTheWriteFails) {
  test::TempDrive dir('R');
  const std::string file = dir.hostRoot() + "/registry.reg";
  auto reg = Registry::atFile(file);
  auto other = Registry::atFile(file);
  mustCreate(*reg, HKEY_CURRENT_USER, "Software");
  test::ReplaceCounter writes(file);

  long inner = -1;
  EXPECT_EQ(reg->batch([&] {
    HKey k = mustCreate(*reg, HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2026");
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(set(*reg, k, "v" + std::to_string(i), REG_DWORD, std::string(4, char(i))), 0);
    inner = reg->batch([&] { set(*reg, k, "nested", REG_SZ, std::string("x\0", 2)); });
    EXPECT_TRUE(get(*reg, k, "v3")) << "the batch sees its own changes";
    reg->closeKey(k);
  }), ERROR_SUCCESS);
  EXPECT_EQ(inner, ERROR_SUCCESS);
  EXPECT_EQ(writes.count(), 1);
  HKey k = 0;
  ASSERT_EQ(other->openKey(HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2026", KEY_READ, &k), 0);
  RegKeyInfo info;
  ASSERT_EQ(other->queryInfoKey(k, &info), 0);
  EXPECT_EQ(info.values, 11u);

  // Nothing changed: nothing written.
  EXPECT_EQ(reg->batch([&] { get(*reg, k, "v1"); }), ERROR_SUCCESS);
  EXPECT_EQ(writes.count(), 1);

  // A write that fails undoes the whole batch.
  const std::string before = readHost(file);
  std::filesystem::create_directory(file + ".tmp");
  EXPECT_EQ(reg->batch([&] {
    HKey w = mustCreate(*reg, HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2027");
    set(*reg, w, "Rok", REG_SZ, std::string("2027\0", 5));
  }), ERROR_ACCESS_DENIED);
  std::filesystem::remove(file + ".tmp");
  EXPECT_EQ(readHost(file), before);
  HKey gone = 0;
  EXPECT_EQ(reg->openKey(HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2027", KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);

  // An exception undoes it too.
  EXPECT_THROW(reg->batch([&] {
    mustCreate(*reg, HKEY_CURRENT_USER, "Software\\Thrown");
    throw std::runtime_error("x");
  }), std::runtime_error);
  EXPECT_EQ(reg->openKey(HKEY_CURRENT_USER, "Software\\Thrown", KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(readHost(file), before);
}

TEST(Registry, TheDefaultStoreIsNamedByTheEnvironment) {
  const char* old = std::getenv("TAV_REGISTRY");
  std::string saved = old ? old : "";
  setenv("TAV_REGISTRY", "/tmp/elsewhere/store.reg", 1);
  EXPECT_EQ(Registry::defaultFile(), "/tmp/elsewhere/store.reg");
  unsetenv("TAV_REGISTRY");
  EXPECT_TRUE(Registry::defaultFile().ends_with("/tav/registry.reg"));
  if (old) setenv("TAV_REGISTRY", saved.c_str(), 1);
}

}  // namespace
}  // namespace tav::win
