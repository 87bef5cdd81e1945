#pragma once
// XbpReg: one registry key, named by a path that begins with a root name
// ("HKEY_CURRENT_USER\Software\..."). No key stays open between two calls: every operation
// opens the key, makes its calls and closes it again. Failures are reported by results only.
// Texts pass to and from the registry unchanged (ANSI bytes).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/win/registry.h"

namespace tav::shell {

// A value as the class takes and gives it: nothing, a logical, a number, a text or an array.
struct RegValue {
  using Array = std::vector<RegValue>;
  std::variant<std::monostate, bool, double, std::string, Array> v;

  RegValue() = default;
  RegValue(bool b) : v(b) {}
  RegValue(int n) : v(double(n)) {}
  RegValue(double n) : v(n) {}
  RegValue(const char* s) : v(std::string(s)) {}
  RegValue(std::string_view s) : v(std::string(s)) {}
  RegValue(std::string s) : v(std::move(s)) {}
  RegValue(Array a) : v(std::move(a)) {}

  bool isNil() const { return v.index() == 0; }
  bool isText() const { return std::holds_alternative<std::string>(v); }
  bool isNumber() const { return std::holds_alternative<double>(v); }
  const std::string& text() const { return std::get<std::string>(v); }
  double number() const { return std::get<double>(v); }
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

class XbpReg {
 public:
  // Init: points the object at the key, opening it (creating it when `create`) to set Status.
  explicit XbpReg(std::string_view keyPath = {}, bool create = false, bool keepTypes = false);
  XbpReg& init(std::string_view keyPath = {}, bool create = false, bool keepTypes = false);

  XbpReg& create();                               // opens or creates a key not yet open
  bool newKey(std::string_view sub = {}, bool back = true);
  bool delKey(std::string_view sub);
  RegValue getValue(std::string_view name);       // "" names the default value
  // The write's result code (0 when written); the open's code when the key cannot be opened.
  long setValue(std::string_view name, const RegValue& data);
  bool delValue(std::string_view name);
  std::vector<std::string> keyList();
  bool moveUp();
  bool moveDown(std::string_view sub = {});
  std::vector<std::pair<std::string, RegValue>> valueList(bool decode = true);

  RegValue standard();                            // the default value
  RegValue standard(const RegValue& x);           // writes x unless nil; reads back
  std::string readBinType() const { return readBinaryTypeAs_; }
  std::string readBinType(const RegValue& x);     // a text is stored unchecked
  std::string saveStringType() const { return saveStringTypeAs_; }
  std::string saveStringType(const RegValue& x);
  bool status() const { return status_; }
  std::string keyName() const;

 private:
  long regOpenKeyEx(std::string_view subKey, std::uint32_t access = win::KEY_ALL_ACCESS);
  long regCreateKeyEx(std::string_view subKey);
  long regQueryInfoKey();
  long regCloseKey();
  std::string regEnumKeyEx(std::uint32_t index);
  std::vector<RegValue> regEnumValue(std::uint32_t index, bool decode = true);
  RegValue decode(std::uint32_t type, std::string_view data, bool expand);
  bool removeWith(const std::function<long(win::HKey)>& remove);  // DelValue, DelKey

  win::HKey hKey_ = 0;             // root; 0 when the path named none
  std::string key_;                // path below the root
  win::HKey keyHandle_ = 0;        // open key; 0 once closed
  bool status_ = false;
  long callSuccess_ = 1;           // result of the last registry call; 1: no call made
  RegValue value_;                 // what the last GetValue or enumeration step produced
  win::RegKeyInfo info_;           // key information of the last open
  std::string readBinaryTypeAs_ = "A";
  std::string saveStringTypeAs_ = "C";
};

// ATNUM: the position (from 1) of the count-th occurrence of `search` in `s`, overlapping
// occurrences counted; 0 when there are fewer, or count is 0; -1 for a negative count.
int atNum(std::string_view search, std::string_view s, int count);

// The data of a REG_BINARY value that holds a value written by SetValue (an array), and back.
std::string encodeRegValue(const RegValue& value);
RegValue decodeRegValue(std::string_view data);  // nil when the data is no such encoding

}  // namespace tav::shell
