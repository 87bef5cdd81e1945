#include "platform/win/shell_link.h"

#include <cstdint>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/win/file.h"

namespace tav::win {

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kHasName = 0x4;
constexpr std::uint32_t kHasRelativePath = 0x8;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;

// LinkInfoFlags
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;

constexpr std::uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kShowNormal = 1;

void put16(std::string& out, std::uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void set32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

bool isDrivePath(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}
bool isUncPath(std::string_view p) { return p.starts_with("\\\\"); }

std::string linkInfo(std::string_view target) {
  std::string info(kLinkInfoHeaderSize, '\0');
  set32(info, 4, kLinkInfoHeaderSize);
  if (isDrivePath(target)) {
    set32(info, 8, kVolumeIdAndLocalBasePath);
    set32(info, 12, std::uint32_t(info.size()));  // VolumeID
    put32(info, 0x11);                            // VolumeIDSize: 16 + empty label
    put32(info, kDriveFixed);
    put32(info, 0);     // DriveSerialNumber
    put32(info, 0x10);  // VolumeLabelOffset
    info += '\0';
    set32(info, 16, std::uint32_t(info.size()));  // LocalBasePath
    info.append(target);
    info += '\0';
    set32(info, 24, std::uint32_t(info.size()));  // CommonPathSuffix
    info += '\0';
  } else {
    // \\server\share is the net name; what follows is the path suffix.
    std::size_t server = target.find('\\', 2);
    std::size_t share = server == std::string_view::npos ? server : target.find('\\', server + 1);
    std::string_view net = target.substr(0, share);
    std::string_view suffix =
        share == std::string_view::npos ? std::string_view() : target.substr(share + 1);
    set32(info, 8, kCommonNetworkRelativeLinkAndPathSuffix);
    set32(info, 20, std::uint32_t(info.size()));  // CommonNetworkRelativeLink
    put32(info, std::uint32_t(0x14 + net.size() + 1));
    put32(info, 0);     // CommonNetworkRelativeLinkFlags: no device, no provider type
    put32(info, 0x14);  // NetNameOffset
    put32(info, 0);     // DeviceNameOffset
    put32(info, 0);     // NetworkProviderType
    info.append(net);
    info += '\0';
    set32(info, 24, std::uint32_t(info.size()));  // CommonPathSuffix
    info.append(suffix);
    info += '\0';
  }
  set32(info, 0, std::uint32_t(info.size()));
  return info;
}

bool putString(std::string& out, std::string_view ansi) {
  if (ansi.size() > 0xFFFF) return false;
  put16(out, std::uint32_t(ansi.size()));
  for (unsigned char c : ansi) put16(out, cp::cp1250ToUnicode(c));
  return true;
}

class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  std::uint32_t u16(std::size_t at) const {
    return std::uint32_t(byte(at)) | (std::uint32_t(byte(at + 1)) << 8);
  }
  std::uint32_t u32(std::size_t at) const { return u16(at) | (u16(at + 2) << 16); }
  // A zero-terminated ANSI text at `at`, within `end`.
  std::optional<std::string> cstr(std::size_t at, std::size_t end) const {
    std::size_t z = b_.find('\0', at);
    if (at >= end || z == std::string_view::npos || z >= end) return std::nullopt;
    return std::string(b_.substr(at, z - at));
  }
  std::string_view bytes() const { return b_; }

 private:
  unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(b_[at]); }
  std::string_view b_;
};

// The target named by a LinkInfo at `at`; nullopt when malformed.
std::optional<std::string> readLinkInfo(const Reader& r, std::size_t at, std::size_t& size) {
  if (!r.has(at, kLinkInfoHeaderSize)) return std::nullopt;
  size = r.u32(at);
  std::uint32_t headerSize = r.u32(at + 4);
  if (size < kLinkInfoHeaderSize || headerSize < kLinkInfoHeaderSize || !r.has(at, size))
    return std::nullopt;
  const std::size_t end = at + size;
  std::uint32_t flags = r.u32(at + 8);
  std::string suffix;
  if (std::uint32_t off = r.u32(at + 24)) {
    auto s = r.cstr(at + off, end);
    if (!s) return std::nullopt;
    suffix = *s;
  }
  if (flags & kVolumeIdAndLocalBasePath) {
    auto base = r.cstr(at + r.u32(at + 16), end);
    if (!base) return std::nullopt;
    return *base + suffix;
  }
  if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
    std::size_t link = at + r.u32(at + 20);
    if (!r.has(link, 0x14) || link + 0x14 > end) return std::nullopt;
    auto net = r.cstr(link + r.u32(link + 8), end);
    if (!net) return std::nullopt;
    return suffix.empty() ? *net : *net + "\\" + suffix;
  }
  return std::string();
}

}  // namespace

std::optional<std::string> encodeShellLink(const ShellLink& link) {
  const bool info = isDrivePath(link.target) || isUncPath(link.target);
  std::uint32_t flags = kIsUnicode;
  if (info) flags |= kHasLinkInfo;
  if (!link.description.empty()) flags |= kHasName;
  if (!info && !link.target.empty()) flags |= kHasRelativePath;
  if (!link.workingDir.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.iconLocation.empty()) flags |= kHasIconLocation;

  std::string out;
  put32(out, kHeaderSize);
  out.append(reinterpret_cast<const char*>(kLinkClsid), sizeof kLinkClsid);
  put32(out, flags);
  put32(out, 0);                     // FileAttributes
  out.append(24, '\0');              // creation, access and write times
  put32(out, 0);                     // FileSize
  put32(out, std::uint32_t(link.iconIndex));
  put32(out, kShowNormal);
  out.append(12, '\0');              // HotKey, reserved
  if (info) out += linkInfo(link.target);

  bool ok = true;
  if (flags & kHasName) ok &= putString(out, link.description);
  if (flags & kHasRelativePath) ok &= putString(out, link.target);
  if (flags & kHasWorkingDir) ok &= putString(out, link.workingDir);
  if (flags & kHasArguments) ok &= putString(out, link.arguments);
  if (flags & kHasIconLocation) ok &= putString(out, link.iconLocation);
  if (!ok) return std::nullopt;
  put32(out, 0);  // TerminalBlock
  return out;
}

std::optional<ShellLink> decodeShellLink(std::string_view bytes) {
  Reader r(bytes);
  if (!r.has(0, kHeaderSize) || r.u32(0) != kHeaderSize ||
      bytes.substr(4, 16) != std::string_view(reinterpret_cast<const char*>(kLinkClsid), 16))
    return std::nullopt;
  const std::uint32_t flags = r.u32(20);
  ShellLink link;
  link.iconIndex = int(r.u32(56));
  std::size_t pos = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    if (!r.has(pos, 2)) return std::nullopt;
    pos += 2 + r.u16(pos);
  }
  if (flags & kHasLinkInfo) {
    std::size_t size = 0;
    auto target = readLinkInfo(r, pos, size);
    if (!target) return std::nullopt;
    link.target = *target;
    pos += size;
  }
  auto text = [&](std::string& field) {
    if (!r.has(pos, 2)) return false;
    std::size_t n = r.u16(pos);
    pos += 2;
    const std::size_t width = (flags & kIsUnicode) ? 2 : 1;
    if (!r.has(pos, n * width)) return false;
    field.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (width == 1) {
        field += bytes[pos + i];
      } else {
        int b = cp::unicodeToCp1250(r.u16(pos + 2 * i));
        field += b < 0 ? '?' : char(b);
      }
    }
    pos += n * width;
    return true;
  };
  std::string relative;
  if ((flags & kHasName) && !text(link.description)) return std::nullopt;
  if ((flags & kHasRelativePath) && !text(relative)) return std::nullopt;
  if ((flags & kHasWorkingDir) && !text(link.workingDir)) return std::nullopt;
  if ((flags & kHasArguments) && !text(link.arguments)) return std::nullopt;
  if ((flags & kHasIconLocation) && !text(link.iconLocation)) return std::nullopt;
  if (link.target.empty()) link.target = relative;
  return link;
}

bool createShellLink(std::string_view linkFile, const ShellLink& link) {
  auto bytes = encodeShellLink(link);
  if (!bytes) return false;
  return guarded([&] {
    File f = File::open(linkFile, Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways);
    f.writeAt(0, bytes->data(), bytes->size());
    f.close();
  });
}

std::optional<ShellLink> readShellLink(std::string_view linkFile) {
  std::string bytes;
  bool read = guarded([&] {
    File f = File::open(linkFile, Access::Read, Share::Shared);
    bytes.resize(std::size_t(f.size()));
    bytes.resize(f.readAt(0, bytes.data(), bytes.size()));
  });
  if (!read) return std::nullopt;
  return decodeShellLink(bytes);
}

}  // namespace tav::win
