#include "shell/xbpreg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/texts.h"
#include "platform/core/collation.h"
#include "platform/win/environment.h"

namespace tav::shell {

namespace {

struct Root {
  const char* name;
  win::HKey handle;
};
// Tested in this order, by how the path begins (case matters).
constexpr Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", win::HKEY_LOCAL_MACHINE}, {"HKEY_CLASSES_ROOT", win::HKEY_CLASSES_ROOT},
    {"HKEY_USERS", win::HKEY_USERS},                 {"HKEY_CURRENT_USER", win::HKEY_CURRENT_USER},
    {"HKEY_CURRENT_CONFIG", win::HKEY_CURRENT_CONFIG}, {"HKEY_DYN_DATA", win::HKEY_DYN_DATA},
};

constexpr std::uint32_t kKeyQueryValue = 0x1;
constexpr std::uint32_t kKeyCreateSubKey = 0x4;
constexpr std::uint32_t kKeyWriteAndQuery = 0x20007;

std::int32_t signed32(std::string_view data) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
    n |= std::uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
  return std::int32_t(n);
}

template <class T, class Name>
void sortByUpperName(std::vector<T>& list, Name name) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
    return collation::compare(library::upper852(name(a)), library::upper852(name(b))) < 0;
  });
}

// %NAME% references replaced by the environment, in one pass from the left: a substituted
// value is not searched again, so a value that names itself cannot make the expansion endless.
std::string expandReferences(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::string_view rest = text.substr(pos);
    int s = atNum("%", rest, 1);
    int e = s ? atNum("%", rest, 2) : 0;
    if (e == 0) break;
    out.append(rest.substr(0, std::size_t(s - 1)));
    out += win::getEnv(rest.substr(std::size_t(s), std::size_t(e - s - 1)));
    pos += std::size_t(e);
  }
  out.append(text.substr(pos));
  return out;
}

// ---- Value encoding of arrays ---------------------------------------------------------
// One tag byte, then: U nothing; L one byte; N an IEEE double, little-endian; C a 32-bit
// length and the bytes; A a 32-bit count and the elements.

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

void encodeInto(std::string& out, const RegValue& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) { out += 'U'; }
    void operator()(bool b) {
      out += 'L';
      out += char(b ? 1 : 0);
    }
    void operator()(double d) {
      out += 'N';
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      put32(out, std::uint32_t(bits));
      put32(out, std::uint32_t(bits >> 32));
    }
    void operator()(const std::string& s) {
      out += 'C';
      put32(out, std::uint32_t(s.size()));
      out += s;
    }
    void operator()(const RegValue::Array& a) {
      out += 'A';
      put32(out, std::uint32_t(a.size()));
      for (auto& e : a) encodeInto(out, e);
    }
  };
  std::visit(Visitor{out}, value.v);
}

constexpr int kMaxDepth = 256;

bool decodeFrom(std::string_view data, std::size_t& pos, RegValue& out, int depth) {
  auto u32 = [&](std::uint32_t& v) {
    if (data.size() - pos < 4) return false;
    v = std::uint32_t(signed32(data.substr(pos, 4)));
    pos += 4;
    return true;
  };
  if (pos >= data.size() || depth > kMaxDepth) return false;
  char tag = data[pos++];
  std::uint32_t n = 0;
  switch (tag) {
    case 'U':
      out = RegValue();
      return true;
    case 'L':
      if (pos >= data.size()) return false;
      out = RegValue(data[pos++] != 0);
      return true;
    case 'N': {
      std::uint32_t lo, hi;
      if (!u32(lo) || !u32(hi)) return false;
      std::uint64_t bits = lo | (std::uint64_t(hi) << 32);
      double d;
      std::memcpy(&d, &bits, 8);
      out = RegValue(d);
      return true;
    }
    case 'C':
      if (!u32(n) || data.size() - pos < n) return false;
      out = RegValue(std::string(data.substr(pos, n)));
      pos += n;
      return true;
    case 'A': {
      if (!u32(n)) return false;
      RegValue::Array a;
      for (std::uint32_t i = 0; i < n; ++i) {
        RegValue e;
        if (!decodeFrom(data, pos, e, depth + 1)) return false;
        a.push_back(std::move(e));
      }
      out = RegValue(std::move(a));
      return true;
    }
  }
  return false;
}

}  // namespace

std::string encodeRegValue(const RegValue& value) {
  std::string out;
  encodeInto(out, value);
  return out;
}

RegValue decodeRegValue(std::string_view data) {
  std::size_t pos = 0;
  RegValue v;
  if (!decodeFrom(data, pos, v, 0) || pos != data.size()) return {};
  return v;
}

int atNum(std::string_view search, std::string_view s, int count) {
  if (count < 0) return -1;
  if (search.empty()) return 0;
  std::size_t start = 0;
  int found = 0;
  for (;;) {
    std::size_t at = s.find(search, start);
    if (at == std::string_view::npos) return 0;
    if (++found == count) return int(at + 1);
    start = at + 1;
  }
}

// ---- Registry calls -------------------------------------------------------------------

long XbpReg::regOpenKeyEx(std::string_view subKey, std::uint32_t access) {
  callSuccess_ = 1;
  if (hKey_ != 0) {
    win::HKey h = 0;
    callSuccess_ = win::registry().openKey(hKey_, subKey, access, &h);
    if (callSuccess_ == win::ERROR_SUCCESS) {
      keyHandle_ = h;
      regQueryInfoKey();
    }
  }
  return callSuccess_;
}

long XbpReg::regCreateKeyEx(std::string_view subKey) {
  win::HKey h = 0;
  callSuccess_ = win::registry().createKey(hKey_, subKey, win::KEY_ALL_ACCESS, &h);
  if (callSuccess_ == win::ERROR_SUCCESS) {
    keyHandle_ = h;
    regQueryInfoKey();
    regCloseKey();
  }
  return callSuccess_;
}

long XbpReg::regQueryInfoKey() {
  win::RegKeyInfo info;
  callSuccess_ = win::registry().queryInfoKey(keyHandle_, &info);
  if (callSuccess_ == win::ERROR_SUCCESS) info_ = info;
  return callSuccess_;
}

long XbpReg::regCloseKey() {
  callSuccess_ = win::registry().closeKey(keyHandle_);
  if (callSuccess_ == win::ERROR_SUCCESS) keyHandle_ = 0;
  return callSuccess_;
}

std::string XbpReg::regEnumKeyEx(std::uint32_t index) {
  std::string name(info_.maxSubKeyLen + 1, ' ');
  std::uint32_t len = std::uint32_t(name.size());
  std::uint64_t time = 0;
  callSuccess_ = win::registry().enumKey(keyHandle_, index, name.data(), &len, &time);
  if (callSuccess_ != win::ERROR_SUCCESS) return {};
  info_.lastWriteTime = time;
  return library::rtrim(name.substr(0, len));
}

std::vector<RegValue> XbpReg::regEnumValue(std::uint32_t index, bool decodeData) {
  std::string name(info_.maxValueNameLen + 1, ' ');
  std::uint32_t nameLen = std::uint32_t(name.size());
  std::string data(info_.maxValueLen + 1, ' ');
  std::uint32_t dataLen = std::uint32_t(data.size());
  std::uint32_t type = 0;
  value_ = RegValue();
  callSuccess_ = win::registry().enumValue(keyHandle_, index, name.data(), &nameLen, &type,
                                           reinterpret_cast<unsigned char*>(data.data()),
                                           &dataLen);
  if (callSuccess_ != win::ERROR_SUCCESS) return {};
  if (decodeData) value_ = decode(type, std::string_view(data).substr(0, dataLen), false);
  return {RegValue(library::rtrim(name.substr(0, nameLen))), value_};
}

RegValue XbpReg::decode(std::uint32_t type, std::string_view data, bool expand) {
  switch (type) {
    case win::REG_SZ:
      return RegValue(data.size() <= 1 ? std::string() : std::string(data.substr(0, data.size() - 1)));
    case win::REG_EXPAND_SZ:
      if (!expand) return {};
      return RegValue(expandReferences(data.size() <= 1 ? std::string_view()
                                                         : data.substr(0, data.size() - 1)));
    case win::REG_BINARY:
      if (readBinaryTypeAs_ == "A") return decodeRegValue(data);
      if (readBinaryTypeAs_ == "C") return RegValue(std::string(data));
      if (readBinaryTypeAs_ == "N") return RegValue(double(signed32(data)));
      return {};
    case win::REG_DWORD:
      return RegValue(double(signed32(data)));
    default:
      return {};
  }
}

// ---- Exported operations --------------------------------------------------------------

XbpReg::XbpReg(std::string_view keyPath, bool create, bool keepTypes) {
  init(keyPath, create, keepTypes);
}

XbpReg& XbpReg::init(std::string_view keyPath, bool create, bool keepTypes) {
  status_ = false;
  info_ = win::RegKeyInfo{};
  if (!keepTypes) {
    readBinaryTypeAs_ = "A";
    saveStringTypeAs_ = "C";
  }
  if (keyPath.empty()) return *this;
  if (keyPath.front() == '\\') keyPath.remove_prefix(1);
  const std::size_t p = keyPath.find('\\');
  hKey_ = 0;
  for (const Root& r : kRoots)
    if (keyPath.starts_with(r.name)) {
      hKey_ = r.handle;
      break;
    }
  if (hKey_ != 0) {
    key_ = p == std::string_view::npos ? std::string() : std::string(keyPath.substr(p + 1));
    if (regOpenKeyEx(key_, kKeyQueryValue) == win::ERROR_SUCCESS) status_ = true;
    else if (create && regCreateKeyEx(key_) == win::ERROR_SUCCESS) status_ = true;
    regCloseKey();
  }
  return *this;
}

XbpReg& XbpReg::create() {
  if (!status_ && hKey_ != 0) {
    if (regOpenKeyEx(key_, kKeyCreateSubKey) == win::ERROR_SUCCESS) status_ = true;
    else if (regCreateKeyEx(key_) == win::ERROR_SUCCESS) status_ = true;
    regCloseKey();
  }
  return *this;
}

RegValue XbpReg::getValue(std::string_view name) {
  callSuccess_ = 1;
  value_ = RegValue();
  if (regOpenKeyEx(key_, win::KEY_READ) == win::ERROR_SUCCESS) {
    // The buffer follows the largest value that this open reported.
    std::string buffer(std::max<std::uint32_t>(info_.maxValueLen, 1), '\0');
    std::uint32_t len = info_.maxValueLen;
    std::uint32_t type = 0;
    callSuccess_ = win::registry().queryValue(keyHandle_, name, &type,
                                              reinterpret_cast<unsigned char*>(buffer.data()), &len);
    if (callSuccess_ == win::ERROR_SUCCESS)
      value_ = decode(type, std::string_view(buffer).substr(0, len), true);
  }
  regCloseKey();
  return value_;
}

long XbpReg::setValue(std::string_view name, const RegValue& data) {
  callSuccess_ = 1;
  std::uint32_t type = win::REG_NONE;
  std::string bytes;
  if (data.isText()) {
    if (saveStringTypeAs_ == "C") {
      type = win::REG_SZ;
      bytes = data.text();
      bytes += '\0';
    } else if (saveStringTypeAs_ == "B") {
      type = win::REG_BINARY;
      bytes = data.text();
    }
  } else if (data.isNumber()) {
    // A fraction is dropped; the number is taken modulo 2^32.
    double d = data.number();
    std::int64_t n = std::isfinite(d) && std::fabs(d) < 9.0e18 ? std::int64_t(d) : 0;
    type = win::REG_DWORD;
    put32(bytes, std::uint32_t(n));
  } else if (std::holds_alternative<RegValue::Array>(data.v)) {
    type = win::REG_BINARY;
    bytes = encodeRegValue(data);
  }
  if (regOpenKeyEx(key_, kKeyWriteAndQuery) == win::ERROR_SUCCESS)
    callSuccess_ = win::registry().setValue(keyHandle_, name, type,
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            std::uint32_t(bytes.size()));
  const long written = callSuccess_;
  regCloseKey();
  return written;
}

bool XbpReg::removeWith(const std::function<long(win::HKey)>& remove) {
  bool result = false;
  callSuccess_ = 1;
  if (regOpenKeyEx(key_, win::KEY_ALL_ACCESS) == win::ERROR_SUCCESS) {
    callSuccess_ = remove(keyHandle_);
    result = callSuccess_ == win::ERROR_SUCCESS;
  }
  regCloseKey();
  return result;
}

bool XbpReg::delValue(std::string_view name) {
  return removeWith([&](win::HKey k) { return win::registry().deleteValue(k, name); });
}

bool XbpReg::delKey(std::string_view sub) {
  return removeWith([&](win::HKey k) { return win::registry().deleteKey(k, sub); });
}

std::vector<std::string> XbpReg::keyList() {
  std::vector<std::string> list;
  callSuccess_ = 1;
  if (regOpenKeyEx(key_, win::KEY_READ) == win::ERROR_SUCCESS) {
    for (std::int64_t i = info_.subKeys; i >= 0; --i) {
      std::string name = regEnumKeyEx(std::uint32_t(i));
      if (!name.empty()) list.push_back(std::move(name));
    }
  }
  regCloseKey();
  sortByUpperName(list, [](const std::string& s) { return std::string_view(s); });
  return list;
}

std::vector<std::pair<std::string, RegValue>> XbpReg::valueList(bool decodeData) {
  std::vector<std::pair<std::string, RegValue>> list;
  callSuccess_ = 1;
  if (regOpenKeyEx(key_, win::KEY_READ) == win::ERROR_SUCCESS) {
    for (std::int64_t i = info_.values; i >= 0; --i) {
      auto pair = regEnumValue(std::uint32_t(i), decodeData);
      if (!pair.empty()) list.emplace_back(pair[0].text(), pair[1]);
    }
  }
  regCloseKey();
  using Pair = std::pair<std::string, RegValue>;
  sortByUpperName(list, [](const Pair& p) { return std::string_view(p.first); });
  return list;
}

bool XbpReg::moveUp() {
  const std::string name = keyName();
  const std::size_t p = name.rfind('\\');
  if (p == std::string::npos || p == 0) return false;
  init(name.substr(0, p), false, true);
  return status_;
}

bool XbpReg::moveDown(std::string_view sub) {
  if (sub.empty()) return false;
  const std::string old = keyName();
  init(old + "\\" + std::string(sub), false, true);
  if (status_) return true;
  init(old, false, true);
  return false;
}

bool XbpReg::newKey(std::string_view sub, bool back) {
  if (sub.empty()) return false;
  const std::string old = keyName();
  init(old + "\\" + std::string(sub), true, true);
  if (!status_) {
    init(old, false, true);
    return false;
  }
  if (back) init(old, false, true);
  return true;
}

RegValue XbpReg::standard() { return getValue(""); }

RegValue XbpReg::standard(const RegValue& x) {
  if (!x.isNil()) setValue("", x);
  return getValue("");
}

std::string XbpReg::readBinType(const RegValue& x) {
  if (x.isText()) readBinaryTypeAs_ = x.text();
  return readBinaryTypeAs_;
}

std::string XbpReg::saveStringType(const RegValue& x) {
  if (x.isText()) saveStringTypeAs_ = x.text();
  return saveStringTypeAs_;
}

std::string XbpReg::keyName() const {
  std::string name = "\\";
  for (const Root& r : kRoots)
    if (r.handle == hKey_) name = r.name;
  if (!key_.empty()) name += "\\" + key_;
  return name;
}

}  // namespace tav::shell
