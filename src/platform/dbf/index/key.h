#pragma once
// Index keys. On disk a character key is the raw CP852 text, blank padded; numeric and
// date keys are 8-byte IEEE doubles stored big-endian with the sign bit flipped (negative
// numbers inverted), dates as their Julian day number.
//
// In memory every key is held in its "sort form", in which plain byte order is index
// order: character keys have each byte replaced by its weight in the run's Polish
// collation (a permutation of the bytes, so the raw key comes back exactly); numeric and
// date keys are already in sort form. The trailing pad (blank or NUL) keeps its byte.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/expr/expr.h"
#include "platform/dbf/value.h"

namespace tav::dbf::index {

enum class KeyType : char { Character = 'C', Numeric = 'N', Date = 'D' };

// The byte that pads a key of this type (and that the leaf pages' trail count stands for).
inline char padByte(KeyType t) { return t == KeyType::Character ? ' ' : '\0'; }

// Raw <-> sort form of a character key, in place. `collated` false keeps bytes as they are
// (the tag directory, whose tag names are ordered by plain bytes).
void rawToSort(char* p, std::size_t n, bool collated);
void sortToRaw(char* p, std::size_t n, bool collated);
// sortToRaw of `from` written to `to`.
void sortToRawCopy(char* to, const char* from, std::size_t n, bool collated);

// Character keys whose expression reads fields of the record (a field, upper() of one,
// dtos() of a date, and joins of these with anything else) are made straight from the
// record into the key; with this off every key goes through the general evaluation (for
// comparing the two). Taken when a KeyMaker is made.
void setDirectKeys(bool on);

void encodeNumber(double n, char out[8]);
double decodeNumber(const char in[8]);

// How the keys of one tag are made from records.
class KeyMaker {
 public:
  KeyMaker() = default;
  // The key expression decides the type: C, N or D (a logical key is the text "T"/"F").
  // The length of a character key is the expression's width, or, when that depends on the
  // values, the width it gives for `sample` (a record of blanks when null); 1..240.
  KeyMaker(Expression key, const char* sample);

  KeyType type() const { return type_; }
  // A file written elsewhere may hold character keys of another length: keys follow it.
  void setLength(int n) { length_ = n; }
  int length() const { return length_; }
  const Expression& expression() const { return key_; }
  // Keys are made straight from the record (see setDirectKeys).
  bool direct() const { return !parts_.empty(); }

  // Appends the sort form of the record's key (exactly length() bytes) to `out`.
  void append(const EvalContext& ctx, std::string& out) const;
  std::string make(const EvalContext& ctx) const {
    std::string s;
    append(ctx, s);
    return s;
  }
  // The sort form of a sought value: a text may be shorter than the key (a prefix) and is
  // cut to the key length; numbers and dates must match the key type (else RuntimeError).
  std::string seekKey(const Value& v) const;

 private:
  // A part of a character key made straight from the record: bytes copied through `map`
  // (the collation weights, after upper() or lower() for such a part).
  struct Part {
    TextPart::Kind kind;
    std::uint32_t offset = 0, length = 0;
    std::array<unsigned char, 256> map{};
    Expression eval;
  };
  void appendDirect(const EvalContext& ctx, std::string& out) const;

  std::vector<Part> parts_;  // empty: the general evaluation
  Expression key_;
  KeyType type_ = KeyType::Character;
  int length_ = 0;
  bool logical_ = false;
};

}  // namespace tav::dbf::index
