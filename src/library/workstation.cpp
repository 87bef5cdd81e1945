#include "library/workstation.h"

#include <algorithm>
#include <array>

#include "library/texts.h"
#include "platform/core/codepage.h"
#include "platform/core/settings.h"
#include "platform/win/environment.h"

namespace tav::library {

namespace {

std::string g_identifier;
std::string g_computerName;

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Replacements of CP852 capitals: the Polish letters (applied first) and the other
// accented capitals.
using Table = std::array<const char*, 256>;

constexpr Table makeTable(std::initializer_list<std::pair<unsigned char, const char*>> pairs) {
  Table t{};
  for (auto& [code, text] : pairs) t[code] = text;
  return t;
}

constexpr Table kPolish = makeTable({{164, "A"}, {143, "C"}, {168, "E"}, {157, "L"}, {227, "N"},
                                     {224, "O"}, {151, "S"}, {189, "Z"}, {141, "Z"}});
constexpr Table kAccented = makeTable(
    {{181, "A"}, {142, "A"}, {172, "C"}, {128, "C"}, {211, "E"}, {183, "E"}, {144, "E"},
     {214, "J"}, {153, "OE"}, {138, "O"}, {252, "R"}, {230, "S"}, {184, "S"}, {155, "T"},
     {154, "UE"}, {233, "U"}, {222, "U"}, {237, "Y"}, {166, "Z"}});

std::string mapped(std::string_view s, const Table& table) {
  std::string out;
  for (char c : s) {
    const char* r = table[static_cast<unsigned char>(c)];
    if (r) out += r;
    else out += c;
  }
  return out;
}

std::string removed(std::string_view s, std::string_view chars) {
  std::string out;
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

std::string normalised(std::string_view source) {
  std::string s = upper852(source);
  std::replace(s.begin(), s.end(), '_', ' ');
  s = USUN_SPACJE(s);
  std::replace(s.begin(), s.end(), ' ', '_');
  s = removed(s, "./\\-:;,\"'");
  s = mapped(s, kPolish);
  s = removed(s, "<>=!@+");
  return mapped(s, kAccented);
}

std::string padded20(std::string s) {
  s.resize(20, ' ');
  return s;
}

}  // namespace

std::string NERKA(bool pad, bool reset) {
  if (reset) {
    g_identifier.clear();
    return {};
  }
  if (g_identifier.empty()) {
    std::string source = upper852(trim(settings().nazwa_sieciowa));
    if (blank(source)) source = cp::cp1250ToCp852(win::getEnv("ORV_NAME"));
    if (blank(source)) source = NETNAME();
    if (blank(source)) source = "BEZ_NAZWY";
    g_identifier = normalised(source);
  }
  return pad ? padded20(g_identifier) : g_identifier;
}

std::string NETNAME() {
  if (g_computerName.empty())
    g_computerName = QUERYREGISTRY(win::HKEY_LOCAL_MACHINE,
                                   "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                   "ComputerName");
  return g_computerName;
}

void workstationModuleStart() {
  g_identifier.clear();
  g_computerName.clear();
}

std::string QUERYREGISTRY(win::HKey root, std::string_view subKey, std::string_view valueName) {
  win::HKey key = 0;
  if (regOpenKeyExA(root, subKey, 0, win::KEY_QUERY_VALUE, key) != win::ERROR_SUCCESS) return {};
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  std::string result;
  regQueryValueExA(key, valueName, 0, type, result, size);
  if (size > 0) {
    // A buffer of the full reported size; the terminating zero is dropped afterwards.
    result.assign(size, ' ');
    if (regQueryValueExA(key, valueName, 0, type, result, size) == win::ERROR_SUCCESS) {
      result.resize(std::min<std::size_t>(size, result.size()));
      if (!result.empty() && result.back() == '\0') result.pop_back();
    }
  }
  regCloseKey(key);
  return result;
}

long regOpenKeyExA(win::HKey key, std::string_view subKey, std::uint32_t options,
                   std::uint32_t access, win::HKey& result) {
  return win::registry().openKey(key, subKey, access, &result);
}

long regQueryValueExA(win::HKey key, std::string_view valueName, std::uint32_t reserved,
                      std::uint32_t& type, std::string& data, std::uint32_t& size) {
  if (data.empty()) return win::registry().queryValue(key, valueName, &type, nullptr, &size);
  size = std::min<std::uint32_t>(size, std::uint32_t(data.size()));
  return win::registry().queryValue(key, valueName, &type,
                                    reinterpret_cast<unsigned char*>(data.data()), &size);
}

long regCloseKey(win::HKey key) { return win::registry().closeKey(key); }

}  // namespace tav::library
