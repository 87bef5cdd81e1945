/*
 * Turns records and sought values into index keys in sort form, and turns sort form back into raw
 * bytes. Character bytes go through the collation weights or their inverse. Numbers and dates go
 * through an 8-byte encoding that keeps their order. A KeyMaker fixes the key type and length when
 * it is made. When direct keys are on and some part is not a general evaluation, it precomputes a
 * byte map per part so that append writes keys straight from the record bytes; otherwise append
 * evaluates the expression and converts the text.
 */
#include "platform/dbf/index/key.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/core/collation.h"
#include "platform/core/error.h"

namespace tav::dbf::index {

namespace {
// Built once on first use as t[weight] = byte, so sortToRaw undoes rawToSort as long as the
// weights are a permutation.
const std::array<unsigned char, 256>& inverseWeights() {
  static const std::array<unsigned char, 256> inv = [] {
    std::array<unsigned char, 256> t{};
    const auto& w = collation::weights();
    for (int b = 0; b < 256; ++b) t[w[b]] = static_cast<unsigned char>(b);
    return t;
  }();
  return inv;
}

std::atomic<bool> directKeys{true};

[[noreturn]] void keyError(const char* what) {
  RuntimeError e(what, "INDEX", "", 20, 0, "DBFCDX");
  e.subCode = 1026;
  throw e;
}
}  // namespace

void setDirectKeys(bool on) { directKeys = on; }

void rawToSort(char* p, std::size_t n, bool collated) {
  if (!collated) return;
  const auto& w = collation::weights();
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(w[static_cast<unsigned char>(p[i])]);
}

void sortToRaw(char* p, std::size_t n, bool collated) {
  if (!collated) return;
  const auto& inv = inverseWeights();
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(inv[static_cast<unsigned char>(p[i])]);
}

void sortToRawCopy(char* to, const char* from, std::size_t n, bool collated) {
  if (!collated) {
    std::memcpy(to, from, n);
    return;
  }
  const auto& inv = inverseWeights();
  for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<char>(inv[static_cast<unsigned char>(from[i])]);
}

void encodeNumber(double n, char out[8]) {
  if (n == 0) n = 0;  // -0 sorts as 0
  std::uint64_t bits;
  std::memcpy(&bits, &n, 8);
  // A negative double has the sign bit set, and its remaining bits grow as the value falls, so
  // inverting every bit reverses their order and puts it below all non-negatives, which get the
  // sign bit set instead. Example: 1.0 is 0x3FF0000000000000 and becomes 0xBFF0000000000000, while
  // -1.0 is 0xBFF0000000000000 and becomes 0x400FFFFFFFFFFFFF, which sorts lower.
  if (bits >> 63) bits = ~bits;
  else bits |= std::uint64_t(1) << 63;
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

double decodeNumber(const char in[8]) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(in[i]);
  // A set top bit marks a non-negative number whose sign bit was added; any other value had every
  // bit inverted.
  if (bits >> 63) bits &= ~(std::uint64_t(1) << 63);
  else bits = ~bits;
  double n;
  std::memcpy(&n, &bits, 8);
  return n;
}

KeyMaker::KeyMaker(Expression key, const char* sample) : key_(std::move(key)) {
  switch (key_.type()) {
    case 'N':
      type_ = KeyType::Numeric;
      length_ = 8;
      return;
    case 'D':
      type_ = KeyType::Date;
      length_ = 8;
      return;
    case 'L':
      type_ = KeyType::Character;
      length_ = 1;
      logical_ = true;
      return;
    default: break;
  }
  type_ = KeyType::Character;
  int w = key_.width();
  // A width below zero depends on the values; with no sample it stays negative and is rejected
  // below as an invalid length.
  if (w < 0 && sample) {
    std::string s;
    key_.appendText(EvalContext{sample, 0}, s);
    w = static_cast<int>(s.size());
  }
  if (w <= 0 || w > 240) keyError(w <= 0 ? "Invalid key length" : "Key too long");
  length_ = w;

  if (!directKeys) return;
  std::vector<TextPart> parts = key_.textParts();
  // If every part is a general evaluation, or there are no parts, parts_ stays empty and append
  // takes the general path.
  if (std::none_of(parts.begin(), parts.end(), [](const TextPart& p) { return p.kind != TextPart::Kind::Eval; }))
    return;
  const auto& weights = collation::weights();
  for (TextPart& p : parts) {
    Part& k = parts_.emplace_back();
    k.kind = p.kind;
    k.offset = p.offset;
    k.length = p.length;
    // Folds the part's own map (from upper() or lower()) and the collation weights into one table,
    // so each byte costs one lookup.
    for (int b = 0; b < 256; ++b) k.map[b] = weights[p.map ? p.map[b] : b];
    k.eval = std::move(p.eval);
  }
}

// As the general evaluation followed by rawToSort: the parts joined, cut or blank padded to
// the key length, each byte as its weight. Every evaluated part is evaluated, also past the
// key length, so that a part that fails fails as it does there.
void KeyMaker::appendDirect(const EvalContext& ctx, std::string& out) const {
  const auto& weights = collation::weights();
  const std::size_t from = out.size();
  // The key is sized once up front and nothing below appends to out, so p stays valid while the
  // parts write through it.
  out.resize(from + static_cast<std::size_t>(length_));
  unsigned char* p = reinterpret_cast<unsigned char*>(out.data() + from);
  std::size_t room = static_cast<std::size_t>(length_);
  const unsigned char* rec = reinterpret_cast<const unsigned char*>(ctx.record);
  for (const Part& part : parts_) {
    std::size_t n = 0;
    switch (part.kind) {
      case TextPart::Kind::Field: {
        n = std::min<std::size_t>(part.length, room);
        const unsigned char* s = rec + part.offset;
        for (std::size_t i = 0; i < n; ++i) p[i] = part.map[s[i]];
        break;
      }
      case TextPart::Kind::Date: {
        n = std::min<std::size_t>(8, room);
        const char* s = ctx.record + part.offset;
        // A date field that reads as an empty date becomes n blank weights instead of its stored
        // bytes.
        if (Date::fromDtos(std::string_view(s, 8)).empty())
          std::memset(p, weights[' '], n);
        else
          for (std::size_t i = 0; i < n; ++i) p[i] = part.map[static_cast<unsigned char>(s[i])];
        break;
      }
      case TextPart::Kind::Eval: {
        // One reused buffer per thread instead of an allocation per key; a part met with no room
        // left is still evaluated, with n ending up 0.
        thread_local std::string text;
        text.clear();
        part.eval.appendText(ctx, text);
        n = std::min(text.size(), room);
        for (std::size_t i = 0; i < n; ++i) p[i] = part.map[static_cast<unsigned char>(text[i])];
        break;
      }
    }
    p += n;
    room -= n;
  }
  // Pads whatever room the parts left (0 when they filled the key) with the weight of a blank, as
  // the general path pads with raw blanks.
  std::memset(p, weights[' '], room);
}

void KeyMaker::append(const EvalContext& ctx, std::string& out) const {
  std::size_t from = out.size();
  switch (type_) {
    case KeyType::Numeric:
    case KeyType::Date: {
      char b[8];
      encodeNumber(type_ == KeyType::Numeric ? key_.number(ctx) : double(key_.julian(ctx)), b);
      out.append(b, 8);
      return;
    }
    case KeyType::Character:
      if (!parts_.empty()) return appendDirect(ctx, out);
      if (logical_) out += key_.logical(ctx) ? 'T' : 'F';
      else key_.appendText(ctx, out);
      // Cuts a long text or blank-pads a short one before conversion, so the key is exactly
      // length_ bytes.
      out.resize(from + static_cast<std::size_t>(length_), ' ');
      rawToSort(out.data() + from, static_cast<std::size_t>(length_), true);
      return;
  }
}

std::string KeyMaker::seekKey(const Value& v) const {
  char b[8];
  switch (type_) {
    case KeyType::Numeric:
      if (!v.isNumber()) keyError("Data type mismatch");
      encodeNumber(v.number(), b);
      return std::string(b, 8);
    case KeyType::Date:
      if (!v.isDate()) keyError("Data type mismatch");
      encodeNumber(double(v.date().jd), b);
      return std::string(b, 8);
    case KeyType::Character: break;
  }
  std::string s;
  if (v.isText()) s = v.text();
  else if (v.isLogical() && logical_) s.assign(1, v.logicalValue() ? 'T' : 'F');
  else keyError("Data type mismatch");
  // Cut but never padded, so a short text stays a prefix: "AB" sought on a 10-byte key stays 2
  // bytes.
  if (s.size() > static_cast<std::size_t>(length_)) s.resize(static_cast<std::size_t>(length_));
  rawToSort(s.data(), s.size(), true);
  return s;
}

}  // namespace tav::dbf::index
