/*
 * Tests the Windows shell-link writer and reader. Each sample link is created as a .lnk file on a
 * temporary drive, read back and compared field by field; the same files also go to the external
 * lnkinfo tool as an independent reader. The byte-level encoder and decoder are tested directly on
 * truncated and altered data. sampleLinks supplies the inputs shared by the tests, and expectSame
 * does the field comparison for the round trips.
 */
#include "platform/win/shell_link.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/core/codepage.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"

namespace tav::win {
namespace {

std::string ansi(const char* utf8) { return cp::utf8ToCp1250(utf8); }

// The four links grow sparser in turn: a full local link, one with cp1250 text and a nonzero icon
// index, a network path with empty fields, and a relative target with nothing else set.
std::vector<ShellLink> sampleLinks() {
  return {
      {"C:\\Quendris\\Tav\\2026\\tav.exe", "/NKASA_1", "C:\\Quendris\\Tav\\2026\\",
       " Program TAV na rok 2026", "C:\\Quendris\\Tav\\2026\\tav.exe", 0},
      {ansi("D:\\Księgowość\\Tav\\tav.exe"), ansi("/NŁÓDŹ_2"), ansi("D:\\Księgowość\\Tav\\"),
       ansi(" Zażółć gęślą jaźń"), "C:\\Windows\\system32\\shell32.dll", 21},
      {"\\\\serwer\\dane\\Tav\\tav.exe", "", "\\\\serwer\\dane\\Tav\\", "", "", 0},
      {".\\tav.exe", "", "", "", "", 0},
  };
}

void expectSame(const ShellLink& got, const ShellLink& want) {
  EXPECT_EQ(got.target, want.target);
  EXPECT_EQ(got.arguments, want.arguments);
  EXPECT_EQ(got.workingDir, want.workingDir);
  EXPECT_EQ(got.description, want.description);
  EXPECT_EQ(got.iconLocation, want.iconLocation);
  EXPECT_EQ(got.iconIndex, want.iconIndex);
}

TEST(ShellLink, WrittenLinksReadBack) {
  test::TempDrive drive('L');
  int n = 0;
  for (const ShellLink& link : sampleLinks()) {
    SCOPED_TRACE(link.target);
    // Names are numbered from 1, so the first link lands in "Tav 1.lnk", which the replacement
    // check below reuses.
    const std::string file = drive.win("Tav " + std::to_string(++n) + ".lnk");
    ASSERT_TRUE(createShellLink(file, link));
    auto back = readShellLink(file);
    ASSERT_TRUE(back);
    expectSame(*back, link);
  }
  // A second creation replaces the link.
  ShellLink other = sampleLinks()[0];
  other.target = "C:\\Other\\tav.exe";
  ASSERT_TRUE(createShellLink(drive.win("Tav 1.lnk"), other));
  // The read uses an upper-case spelling of the name, so the drive is expected to match file names
  // regardless of case.
  EXPECT_EQ(readShellLink(drive.win("TAV 1.LNK"))->target, "C:\\Other\\tav.exe");
  EXPECT_FALSE(readShellLink(drive.win("missing.lnk")));
}

TEST(ShellLink, AReadOnlyFolderRefusesTheLink) {
  test::TempDrive drive('L');
  drive.makeDir("Pulpit");
  testhooks::ReadOnlyFolder lock(drive.win("Pulpit"));
  EXPECT_FALSE(createShellLink(drive.win("Pulpit\\Tav 2026.lnk"), sampleLinks()[0]));
  EXPECT_FALSE(drive.has("Pulpit/Tav 2026.lnk"));
}

TEST(ShellLink, MalformedBytesAreNoLink) {
  std::string good = *encodeShellLink(sampleLinks()[0]);
  std::string wrongClsid = good;
  // In the shell-link format the class identifier fills bytes 4 to 19 of the 0x4C-byte header, so
  // flipping a bit of byte 5 keeps the size but spoils the identifier.
  wrongClsid[5] ^= 1;
  // The cases are no bytes, fewer than the 0x4C header bytes, an altered identifier, a tail cut by
  // 30 bytes, and a cut 20 bytes past the header.
  for (const std::string& bytes : {std::string(), std::string(good, 0, 60), wrongClsid,
                                   std::string(good, 0, good.size() - 30),
                                   std::string(good, 0, 0x4C + 20)})
    EXPECT_FALSE(decodeShellLink(bytes)) << bytes.size();
  // 70000 characters do not fit the 16-bit count the format stores before each string, so encoding
  // refuses.
  EXPECT_FALSE(encodeShellLink({"C:\\x.exe", std::string(70000, 'a'), "", "", "", 0}));
}

// lnkinfo (liblnk-utils) as an independent reader of the files.
std::map<std::string, std::string> lnkinfo(const std::string& hostFile) {
  std::map<std::string, std::string> fields;
  std::string cmd = "lnkinfo -c windows-1250 '" + hostFile + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return fields;
  std::array<char, 4096> line;
  while (fgets(line.data(), int(line.size()), p.get())) {
    std::string s(line.data());
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // The line is split at the first ": ", so a value that contains the separator stays whole. A
    // repeated key keeps its last value.
    std::size_t colon = s.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = s.substr(0, colon);
    key.erase(0, key.find_first_not_of('\t'));
    key.erase(key.find_last_not_of('\t') + 1);
    fields[key] = s.substr(colon + 2);
  }
  return fields;
}

TEST(ShellLink, LnkinfoReadsTheSameSettings) {
  if (std::system("command -v lnkinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "lnkinfo missing";
  test::TempDrive drive('L');
  int n = 0;
  for (const ShellLink& link : sampleLinks()) {
    SCOPED_TRACE(link.target);
    const std::string name = "link" + std::to_string(++n) + ".lnk";
    ASSERT_TRUE(createShellLink(drive.win(name), link));
    auto f = lnkinfo(drive.host(name));
    ASSERT_FALSE(f.empty()) << "lnkinfo could not read the link";
    auto utf8 = [](const std::string& s) { return cp::cp1250ToUtf8(s); };
    const bool unc = link.target.starts_with("\\\\");
    const bool local = link.target.size() > 1 && link.target[1] == ':';
    // A drive letter and colon make a local path, a leading double backslash a network path, and
    // anything else, such as ".\\tav.exe", a relative path.
    const char* targetField = local ? "Local path" : unc ? "Network path" : "Relative path";
    EXPECT_EQ(f[targetField], utf8(link.target));
    auto expectField = [&](const char* field, const std::string& value) {
      // An empty setting must be absent from lnkinfo's output rather than printed empty.
      if (value.empty()) {
        EXPECT_EQ(f.count(field), 0u) << field;
      }
      else EXPECT_EQ(f[field], utf8(value)) << field;
    };
    expectField("Working directory", link.workingDir);
    expectField("Command line arguments", link.arguments);
    expectField("Icon location", link.iconLocation);
    expectField("Description", link.description);
    EXPECT_EQ(f["Icon index"], std::to_string(link.iconIndex));
  }
}

}  // namespace
}  // namespace tav::win
