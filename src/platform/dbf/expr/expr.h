#pragma once
// Key and condition expressions of the table layer: compiled once against a table's
// layout, evaluated per record. The language is the xBase one that index tags store:
// field names (any case), alias->field, literals, + - * / %, comparisons, .AND. .OR.
// .NOT., and the functions dtos, upper, lower, strzero, str, descend, left, right, substr,
// val, iif, trim, rtrim, ltrim, alltrim, recno, deleted.
// Types follow xBase: C+C joins, N+N adds, any other mix is an error at compile time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/dbf/value.h"

namespace tav::dbf {

// The record an expression is evaluated on: its buffer (deletion byte first) and number.
struct EvalContext {
  const char* record = nullptr;
  std::uint32_t recno = 0;
};

// Fields of other work areas (alias->field): the workspace answers by alias.
class AliasResolver {
 public:
  struct Field {
    FieldDesc desc;
    // The buffer of that table's current record at the time of evaluation; empty when the
    // alias is the evaluated table's own (the field is then read from the evaluated record).
    std::function<const char*()> record;
  };
  virtual ~AliasResolver() = default;
  virtual std::optional<Field> resolveField(std::string_view alias, std::string_view name) = 0;
};

// What names mean in an expression: the evaluated table's fields and alias, and the
// workspace for the fields of other aliases.
struct ExprScope {
  const Layout* layout = nullptr;
  std::string alias;                  // own alias: alias->field reads the evaluated record
  AliasResolver* resolver = nullptr;  // may be null: other aliases are then unknown
};

namespace expr {
class Node;
}

struct TextPart;

class Expression {
 public:
  Expression() = default;
  // Compiles; throws RuntimeError for a syntax error, an unknown field, alias or function,
  // and mismatched types.
  static Expression compile(std::string_view text, const ExprScope& scope);

  bool valid() const { return root_ != nullptr; }
  const std::string& text() const { return text_; }
  // 'C', 'N', 'D' or 'L'.
  char type() const;
  // The width of a text result when it does not depend on the values (-1 otherwise).
  int width() const;
  // Width and decimals of a plain numeric field (-1 for anything else).
  int fieldWidth() const;
  int fieldDecimals() const;

  Value evaluate(const EvalContext& ctx) const;
  // Typed evaluation without building a Value; the type must be the expression's.
  void appendText(const EvalContext& ctx, std::string& out) const;
  double number(const EvalContext& ctx) const;
  std::int32_t julian(const EvalContext& ctx) const;
  bool logical(const EvalContext& ctx) const;

  // The parts a text result is joined from (+), so that it can be made straight from the
  // record; empty when the result is not a text.
  std::vector<TextPart> textParts() const;

 private:
  std::shared_ptr<const expr::Node> root_;
  std::string text_;
};

// A part of a text result: a field of the evaluated record, as it is or through a byte map
// (upper(), lower()); dtos() of a date field of the evaluated record (its 8 bytes when they
// are a valid date, else 8 blanks); or anything else, evaluated as an expression of its own.
struct TextPart {
  enum class Kind : char { Field, Date, Eval };
  Kind kind = Kind::Eval;
  std::uint32_t offset = 0;            // Field, Date: in the record
  std::uint32_t length = 0;            // Field
  const unsigned char* map = nullptr;  // Field: the byte map, or null for none
  Expression eval;                     // Eval
};

// Upper case of CP852 text: a-z and the nine Polish letters.
std::string upperCp852(std::string_view s);
// descend() of a text: each byte b becomes 256-b (0 stays 0).
void descendBytes(std::string& s, std::size_t from = 0);

}  // namespace tav::dbf
