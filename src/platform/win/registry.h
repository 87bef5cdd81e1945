#pragma once
// The registry: a Win32-like API (the ANSI forms: names and string data in CP1250) over a
// store of keys and typed values.
//
// The store is kept in the regedit export text format ("Windows Registry Editor Version
// 5.00", UTF-16LE with a byte-order mark, CRLF), in the file named by the environment
// variable TAV_REGISTRY, by default $XDG_DATA_HOME/tav/registry.reg (~/.local/share/tav/...).
// Every change re-reads the file, is written to
// "<file>.tmp" and renamed over the file, all under an exclusive lock of "<file>.lock".
// A file that cannot be read or parsed is never overwritten: every call then fails with
// ERROR_REGISTRY_CORRUPT (or ERROR_ACCESS_DENIED when it cannot be read at all). A file
// without a byte-order mark is read as UTF-8 when it is well-formed UTF-8 and otherwise as
// ANSI text; a file whose text its own encoding does not allow counts as corrupt.
//
// Names and string data cross the ANSI boundary as Windows converts them: every CP1250 byte,
// the five that the code page leaves undefined included (as the C1 code points of their
// numbers), reads back as it was written. A key or value name holding a zero, a carriage
// return or a line feed, which the line-based file cannot carry, is refused with
// ERROR_INVALID_PARAMETER.
//
// Key and value names compare case-insensitively, as on Windows. String data (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) is held as UTF-16LE, as Windows holds it, and converted at
// the ANSI boundary byte for byte, so a string written without its terminating zero reads
// back without it. Sizes that queryInfoKey reports are those of the stored data.
//
// Values that Windows answers by itself come from the host, unless the store holds a value
// of the same name:
//   HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\ComputerName\ComputerName,
//     value ComputerName: the host name up to its first dot, upper-cased;
//   HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders,
//     values Desktop "C:\Users\<login>\Desktop" and Programs
//     "C:\Users\<login>\AppData\Roaming\Microsoft\Windows\Start Menu\Programs"
//     (the C: drive's user folders; the folders themselves are not created here).
// Host values are never written to the file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tav::win {

using HKey = std::uint32_t;

inline constexpr HKey HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKey HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKey HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKey HKEY_USERS = 0x80000003;
inline constexpr HKey HKEY_CURRENT_CONFIG = 0x80000005;
inline constexpr HKey HKEY_DYN_DATA = 0x80000006;

// Result codes (Windows error codes).
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_MORE_DATA = 234;
inline constexpr long ERROR_NO_MORE_ITEMS = 259;
inline constexpr long ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr long ERROR_KEY_DELETED = 1018;

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// Access rights that the store checks on a handle (predefined root handles have all).
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x1;         // queryValue, queryInfoKey, enumValue
inline constexpr std::uint32_t KEY_SET_VALUE = 0x2;           // setValue, deleteValue
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x4;      // createKey below the handle
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x8;  // enumKey
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// createKey's disposition.
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

struct RegKeyInfo {
  std::uint32_t subKeys = 0;
  std::uint32_t maxSubKeyLen = 0;     // characters
  std::uint32_t maxClassLen = 0;      // always 0: keys have no class texts here
  std::uint32_t values = 0;
  std::uint32_t maxValueNameLen = 0;  // characters
  std::uint32_t maxValueLen = 0;      // bytes
  std::uint32_t securityDescriptorLen = 0;
  std::uint64_t lastWriteTime = 0;    // FILETIME: 100 ns since 1601-01-01
};

class Registry {
 public:
  // A store of this process only. hostValues: whether the host answers ComputerName and the
  // shell folders.
  static std::unique_ptr<Registry> inMemory(bool hostValues = true);
  // A store kept in the file at hostFile (UTF-8 host path).
  static std::unique_ptr<Registry> atFile(std::string hostFile);
  // TAV_REGISTRY, or the default file.
  static std::string defaultFile();

  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Win32 semantics: a name buffer's length goes in as its size in characters (room for the
  // terminating zero included) and comes out as the name's length; a data length goes in as
  // the buffer's size and comes out as the data's size. A buffer too small gives
  // ERROR_MORE_DATA with the needed size; a null data pointer asks only for the size.
  long openKey(HKey key, std::string_view subKey, std::uint32_t access, HKey* result);
  long createKey(HKey key, std::string_view subKey, std::uint32_t access, HKey* result,
                 std::uint32_t* disposition = nullptr);
  long queryInfoKey(HKey key, RegKeyInfo* info);
  long enumKey(HKey key, std::uint32_t index, char* name, std::uint32_t* nameLen,
               std::uint64_t* lastWriteTime = nullptr);
  long enumValue(HKey key, std::uint32_t index, char* name, std::uint32_t* nameLen,
                 std::uint32_t* type, unsigned char* data, std::uint32_t* dataLen);
  long queryValue(HKey key, std::string_view name, std::uint32_t* type, unsigned char* data,
                  std::uint32_t* dataLen);
  long setValue(HKey key, std::string_view name, std::uint32_t type, const unsigned char* data,
                std::uint32_t dataLen);
  // An empty subKey deletes the key of the handle itself. A key with sub-keys is refused
  // (ERROR_ACCESS_DENIED), as RegDeleteKey refuses it.
  long deleteKey(HKey key, std::string_view subKey);
  long deleteValue(HKey key, std::string_view name);
  long closeKey(HKey key);

  // Makes the calls that `body` makes on this store one change: they run under the store's
  // lock over the file as it is, see each other's changes, and the file is written once at
  // the end, when any of them changed something. Returns the store's state when it cannot
  // be read (then `body` does not run), ERROR_ACCESS_DENIED when the write fails (every
  // change of the batch is then undone), otherwise ERROR_SUCCESS; the results of the single
  // calls are theirs. An exception from `body` undoes the batch's changes and passes on.
  // A batch inside a batch is part of it.
  long batch(const std::function<void()>& body);

  // The store's state, read afresh: ERROR_SUCCESS when its file can be read or does not
  // exist yet, ERROR_REGISTRY_CORRUPT when it cannot be parsed, ERROR_ACCESS_DENIED when it
  // cannot be read. Start-up asks once and tells the user of a store it cannot use.
  long state();
  // The host path of the store's file; "" for a store in memory.
  std::string location() const;

  struct Impl;

 private:
  explicit Registry(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The store in force: the file store of Registry::defaultFile() unless one is installed.
Registry& registry();
// Installs `r` (nullptr: the default store) and returns the previous one (nullptr when the
// default was in force).
Registry* setRegistry(Registry* r);

class ScopedRegistry {
 public:
  explicit ScopedRegistry(Registry* r) : prev_(setRegistry(r)) {}
  ~ScopedRegistry() { setRegistry(prev_); }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  Registry* prev_;
};

// Windows' case-insensitive equality of two ANSI (CP1250) names.
bool namesEqualIgnoreCase(std::string_view a, std::string_view b);

}  // namespace tav::win
