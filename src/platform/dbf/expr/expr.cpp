/*
 * Compiles xBase key and condition expressions into a tree of Node objects and evaluates it
 * against a record buffer. Parser keeps one token of lookahead and descends by precedence from
 * .OR. down to primaries, checking operand types while it builds, so evaluation does no type
 * checks. Each node overrides only the typed method (text, num, jd, log) of its own type.
 * Expression holds the root, and textParts splits a text root joined with + into parts that can be
 * copied straight from the record.
 */
#include "platform/dbf/expr/expr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/core/ascii.h"
#include "platform/core/collation.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/expr/expr_node.h"

namespace tav::dbf {

namespace expr {

// Defaults for the four typed evaluators: asking a node for a type it does not override raises an
// argument error naming the wanted kind.
void Node::text(const EvalContext&, std::string&) const { argumentError("text"); }
double Node::num(const EvalContext&) const { argumentError("number"); }
std::int32_t Node::jd(const EvalContext&) const { argumentError("date"); }
bool Node::log(const EvalContext&) const { argumentError("logical"); }

void argumentError(const std::string& operation) {
  RuntimeError e("Argument error", operation, "", 1, 0, "BASE");
  e.subCode = 1081;
  throw e;
}

void syntaxError(const std::string& text) {
  RuntimeError e("Syntax error", text, "", 1, 0, "BASE");
  e.subCode = 1449;
  throw e;
}

// Fast reader for numeric field text. It skips leading blanks, takes a sign, gathers digits into
// an integer mantissa and counts decimals after the point. Example: "  -12.50" gives mant 1250,
// scale 2, result -12.5.
double parseNumber(const char* p, std::size_t len) {
  std::size_t i = 0;
  while (i < len && p[i] == ' ') ++i;
  bool neg = false;
  if (i < len && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
  std::uint64_t mant = 0;
  int digits = 0, scale = 0;
  bool dot = false;
  for (; i < len; ++i) {
    char c = p[i];
    if (c >= '0' && c <= '9') {
      // Stopping at 18 significant digits or 18 decimals keeps mant within 64 bits and kPow10
      // within its 19 entries; the digit left unread then sends the text to the general reader.
      if (digits >= 18 || scale >= 18) break;
      mant = mant * 10 + static_cast<unsigned>(c - '0');
      // Leading zeros are not counted, so "0000000000000000000001" still takes the fast path.
      if (mant) ++digits;
      if (dot) ++scale;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  // Only blanks may follow the number on the fast path; any other byte, such as an exponent or a
  // second point, goes to the general reader, given at most 63 bytes.
  if (i < len && p[i] != ' ') {
    // Anything unusual (exponents, more than 18 digits or decimals): the general reader.
    return tav::parseNumber(std::string_view(p, len < 63 ? len : 63));
  }
  static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  double v = static_cast<double>(mant) / kPow10[scale];
  // A zero result is never negated, so "-0" and "-0.00" both give plain 0.
  return neg && v != 0 ? -v : v;
}

// Reads exactly 8 bytes in dtos form, so the caller must have 8 bytes there.
std::int32_t parseDate(const char* p) { return Date::fromDtos(std::string_view(p, 8)).jd; }

namespace {

// ---- leaves ---------------------------------------------------------------------------

class FieldNode : public Node {
 public:
  // Offset, length and decimals are copied from the descriptor at compile time; evaluation reads
  // the same bytes of whatever record the context supplies.
  FieldNode(const FieldDesc& f, char type, int width)
      : Node(type, width), off_(f.offset), len_(static_cast<std::size_t>(f.length)),
        width_(f.length), dec_(f.decimals) {}
  int fieldWidth() const override { return width_; }
  int fieldDecimals() const override { return dec_; }
  void text(const EvalContext& c, std::string& out) const override {
    // Appends the raw field bytes, trailing blanks included.
    out.append(rec(c) + off_, len_);
  }
  double num(const EvalContext& c) const override { return parseNumber(rec(c) + off_, len_); }
  std::int32_t jd(const EvalContext& c) const override {
    // A date field shorter than 8 bytes evaluates to julian 0.
    return len_ >= 8 ? parseDate(rec(c) + off_) : 0;
  }
  bool log(const EvalContext& c) const override {
    // Only the first byte counts: T, t, Y and y are true; anything else, a blank included, is
    // false.
    char b = rec(c)[off_];
    return b == 'T' || b == 't' || b == 'Y' || b == 'y';
  }
  // Lets textParts copy a character field straight from the record; fields of any other type
  // answer false and are evaluated instead.
  bool direct(TextPart& part) const override {
    if (type() != 'C') return false;
    part.kind = TextPart::Kind::Field;
    part.offset = off_;
    part.length = static_cast<std::uint32_t>(len_);
    part.map = nullptr;
    return true;
  }
  bool dateField(std::uint32_t& offset) const override {
    if (type() != 'D' || len_ < 8) return false;
    offset = off_;
    return true;
  }

 protected:
  // The record to read from; overridden so that fields of other aliases read that table's buffer.
  virtual const char* rec(const EvalContext& c) const { return c.record; }

 private:
  std::uint32_t off_;
  std::size_t len_;
  int width_, dec_;
};

class ExternalFieldNode : public FieldNode {
 public:
  ExternalFieldNode(const AliasResolver::Field& f, char type, int width)
      : FieldNode(f.desc, type, width), record_(f.record) {}

  // TextPart offsets are positions in the evaluated record, and this field lives in another
  // table's record, so it is never a direct part or date field.
  bool direct(TextPart&) const override { return false; }
  bool dateField(std::uint32_t&) const override { return false; }

 protected:
  const char* rec(const EvalContext&) const override {
    // The function is called at each evaluation, so the node follows that table's current record;
    // a null buffer is an argument error.
    const char* r = record_();
    if (!r) argumentError("->");
    return r;
  }

 private:
  std::function<const char*()> record_;
};

class TextLiteral : public Node {
 public:
  // The width is the literal's length, so a join with fixed-width fields keeps a known width.
  explicit TextLiteral(std::string s) : Node('C', static_cast<int>(s.size())), s_(std::move(s)) {}
  bool constant() const override { return true; }
  void text(const EvalContext&, std::string& out) const override { out += s_; }

 private:
  std::string s_;
};

class NumberLiteral : public Node {
 public:
  // Width -1: only text nodes report a width.
  explicit NumberLiteral(double n) : Node('N', -1), n_(n) {}
  bool constant() const override { return true; }
  double num(const EvalContext&) const override { return n_; }

 private:
  double n_;
};

class LogicalLiteral : public Node {
 public:
  explicit LogicalLiteral(bool b) : Node('L', -1), b_(b) {}
  bool constant() const override { return true; }
  bool log(const EvalContext&) const override { return b_; }

 private:
  bool b_;
};

// ---- operators ------------------------------------------------------------------------

class Concat : public Node {
 public:
  explicit Concat(std::vector<NodePtr> parts) : Node('C', sumWidth(parts)), parts_(std::move(parts)) {}
  void text(const EvalContext& c, std::string& out) const override {
    for (const auto& p : parts_) p->text(c, out);
  }
  // Exposes the joined pieces so that textParts can split the result.
  const std::vector<NodePtr>* joined() const override { return &parts_; }

 private:
  // Example: a 10-byte field + "X" gives 11; any piece of unknown width makes the whole -1.
  static int sumWidth(const std::vector<NodePtr>& parts) {
    int w = 0;
    for (const auto& p : parts) {
      if (p->width() < 0) return -1;
      w += p->width();
    }
    return w;
  }
  std::vector<NodePtr> parts_;
};

class Arith : public Node {
 public:
  Arith(char op, NodePtr a, NodePtr b) : Node('N', -1), op_(op), a_(std::move(a)), b_(std::move(b)) {}
  double num(const EvalContext& c) const override {
    // Both sides are evaluated before the operator is looked at, even when the division then
    // fails.
    double x = a_->num(c), y = b_->num(c);
    switch (op_) {
      case '+': return x + y;
      case '-': return x - y;
      case '*': return x * y;
      case '/':
        if (y == 0) {
          RuntimeError e("Zero divisor", "/", "", 5, 0, "BASE");
          e.subCode = 1340;
          throw e;
        }
        return x / y;
      // Only % reaches the default; a zero divisor gives 0 here, where / throws.
      default: return y == 0 ? 0 : std::fmod(x, y);
    }
  }

 private:
  char op_;
  NodePtr a_, b_;
};

class Negate : public Node {
 public:
  explicit Negate(NodePtr a) : Node('N', -1), a_(std::move(a)) {}
  double num(const EvalContext& c) const override { return -a_->num(c); }

 private:
  NodePtr a_;
};

enum class Cmp { Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains };

class Compare : public Node {
 public:
  Compare(Cmp op, NodePtr a, NodePtr b) : Node('L', -1), op_(op), a_(std::move(a)), b_(std::move(b)) {}
  bool log(const EvalContext& c) const override {
    int d = 0;
    // The parser builds a Compare only from two sides of one type, so the left side's type decides
    // how both are read.
    switch (a_->type()) {
      case 'C': {
        std::string x, y;
        a_->text(c, x);
        b_->text(c, y);
        // $ is true when the left text occurs in the right; an empty left text is found in
        // anything.
        if (op_ == Cmp::Contains) return x.empty() || y.find(x) != std::string::npos;
        if (op_ == Cmp::ExactEq) return x == y;
        if (op_ == Cmp::Eq || op_ == Cmp::Ne) {
          bool eq = textEquals(x, y);
          return op_ == Cmp::Eq ? eq : !eq;
        }
        // With exact off, orderings compare only as much of the left as the right has: "ABC" <
        // "AB" compares "AB" with "AB" and is false.
        if (!settings().exact && x.size() > y.size()) x.resize(y.size());
        d = collation::compare(x, y);
        break;
      }
      case 'N': {
        double x = a_->num(c), y = b_->num(c);
        d = x < y ? -1 : (x > y ? 1 : 0);
        break;
      }
      case 'D': {
        auto x = a_->jd(c), y = b_->jd(c);
        d = x < y ? -1 : (x > y ? 1 : 0);
        break;
      }
      // Logicals compare as 0 and 1; the parser allows only =, == and <> on them.
      default: d = int(a_->log(c)) - int(b_->log(c)); break;
    }
    switch (op_) {
      case Cmp::Eq:
      case Cmp::ExactEq: return d == 0;
      case Cmp::Ne: return d != 0;
      case Cmp::Lt: return d < 0;
      case Cmp::Le: return d <= 0;
      case Cmp::Gt: return d > 0;
      case Cmp::Ge: return d >= 0;
      default: return false;
    }
  }

 private:
  // '=' of the run: with exact comparison on, equal when they agree in full (trailing
  // blanks not counted); otherwise the left text need only begin with the right one.
  static bool textEquals(const std::string& x, const std::string& y) {
    if (settings().exact) return collation::equals(x, y);
    // Example: "ABCD" = "AB" is true, "AB" = "ABCD" is false, and an empty right text matches any
    // left.
    return x.compare(0, y.size(), y) == 0 && x.size() >= y.size();
  }
  Cmp op_;
  NodePtr a_, b_;
};

class Logic : public Node {
 public:
  Logic(bool isAnd, NodePtr a, NodePtr b) : Node('L', -1), and_(isAnd), a_(std::move(a)), b_(std::move(b)) {}
  bool log(const EvalContext& c) const override {
    // Uses C++ short-circuiting, so the right side is skipped once the left decides.
    return and_ ? (a_->log(c) && b_->log(c)) : (a_->log(c) || b_->log(c));
  }

 private:
  bool and_;
  NodePtr a_, b_;
};

class Not : public Node {
 public:
  explicit Not(NodePtr a) : Node('L', -1), a_(std::move(a)) {}
  bool log(const EvalContext& c) const override { return !a_->log(c); }

 private:
  NodePtr a_;
};

// ---- lexer and parser -----------------------------------------------------------------

enum class Tok { End, Ident, Number, String, LParen, RParen, Comma, Arrow, Op, True, False, And, Or, Not };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier (upper case), operator, string contents
  double number = 0;
};

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

class Parser {
 public:
  // Reads the first token at once; tok_ always holds the current token, not yet consumed.
  Parser(std::string_view src, const ExprScope& scope) : src_(src), scope_(scope) { next(); }

  NodePtr parse() {
    NodePtr n = orExpr();
    // Tokens left after a complete expression are a syntax error reporting the whole source text.
    if (tok_.kind != Tok::End) fail();
    return n;
  }

 private:
  [[noreturn]] void fail() { syntaxError(std::string(src_)); }

  void next() {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
    tok_ = Token{};
    if (pos_ >= src_.size()) return;
    char c = src_[pos_];
    if (identStart(c)) {
      std::size_t b = pos_;
      while (pos_ < src_.size() && identChar(src_[pos_])) ++pos_;
      tok_.kind = Tok::Ident;
      // Identifiers are stored in upper case, so field, alias and function names match regardless
      // of case.
      for (std::size_t i = b; i < pos_; ++i) tok_.text += ascii::upper(src_[i]);
      return;
    }
    // A number starts with a digit, or with a point followed by a digit, so that .5 is a number
    // while .T. stays a keyword.
    if ((c >= '0' && c <= '9') || (c == '.' && pos_ + 1 < src_.size() && src_[pos_ + 1] >= '0' &&
                                   src_[pos_ + 1] <= '9')) {
      std::size_t b = pos_;
      while (pos_ < src_.size() && ((src_[pos_] >= '0' && src_[pos_] <= '9') || src_[pos_] == '.')) ++pos_;
      tok_.kind = Tok::Number;
      tok_.number = parseNumber(src_.data() + b, pos_ - b);
      return;
    }
    // Strings end at the first matching closing quote or bracket, with no escapes; an unclosed
    // string is a syntax error.
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      std::size_t e = src_.find(close, pos_ + 1);
      if (e == std::string_view::npos) fail();
      tok_.kind = Tok::String;
      tok_.text = std::string(src_.substr(pos_ + 1, e - pos_ - 1));
      pos_ = e + 1;
      return;
    }
    if (c == '.') {
      // .T. .F. .AND. .OR. .NOT.
      std::size_t e = src_.find('.', pos_ + 1);
      if (e == std::string_view::npos) fail();
      std::string w;
      for (std::size_t i = pos_ + 1; i < e; ++i) w += ascii::upper(src_[i]);
      pos_ = e + 1;
      // .Y. and .N. are accepted as true and false alongside .T. and .F.
      if (w == "T" || w == "Y") tok_.kind = Tok::True;
      else if (w == "F" || w == "N") tok_.kind = Tok::False;
      else if (w == "AND") tok_.kind = Tok::And;
      else if (w == "OR") tok_.kind = Tok::Or;
      else if (w == "NOT") tok_.kind = Tok::Not;
      else fail();
      return;
    }
    // The position moves past c first, so the two-character checks below look at the following
    // byte.
    ++pos_;
    switch (c) {
      case '(': tok_.kind = Tok::LParen; return;
      case ')': tok_.kind = Tok::RParen; return;
      case ',': tok_.kind = Tok::Comma; return;
      case '-':
        if (pos_ < src_.size() && src_[pos_] == '>') {
          ++pos_;
          tok_.kind = Tok::Arrow;
          return;
        }
        break;
      case '!':
        if (pos_ < src_.size() && src_[pos_] == '=') {
          ++pos_;
          // !=, # and <> all become the same <> operator.
          tok_ = Token{Tok::Op, "<>"};
          return;
        }
        // A lone ! is .NOT.
        tok_.kind = Tok::Not;
        return;
      case '=':
        if (pos_ < src_.size() && src_[pos_] == '=') {
          ++pos_;
          tok_ = Token{Tok::Op, "=="};
          return;
        }
        // A single = becomes the Op "=" through the shared code after the switch, as do lone < >
        // and - below.
        break;
      case '<':
        if (pos_ < src_.size() && (src_[pos_] == '=' || src_[pos_] == '>')) {
          tok_ = Token{Tok::Op, std::string("<") + src_[pos_++]};
          return;
        }
        break;
      case '>':
        if (pos_ < src_.size() && src_[pos_] == '=') {
          ++pos_;
          tok_ = Token{Tok::Op, ">="};
          return;
        }
        break;
      case '#':
        tok_ = Token{Tok::Op, "<>"};
        return;
      case '+': case '*': case '/': case '%': case '$': break;
      default: fail();
    }
    tok_.kind = Tok::Op;
    tok_.text = std::string(1, c);
  }

  bool isOp(const char* s) const { return tok_.kind == Tok::Op && tok_.text == s; }

  // Precedence from loosest: .OR., .AND., .NOT., one comparison, + and -, * / %, unary sign,
  // primary. Both sides must be logical.
  NodePtr orExpr() {
    NodePtr a = andExpr();
    while (tok_.kind == Tok::Or) {
      next();
      NodePtr b = andExpr();
      needType(a, 'L', ".OR.");
      needType(b, 'L', ".OR.");
      a = std::make_shared<Logic>(false, a, b);
    }
    return a;
  }

  NodePtr andExpr() {
    NodePtr a = notExpr();
    while (tok_.kind == Tok::And) {
      next();
      NodePtr b = notExpr();
      needType(a, 'L', ".AND.");
      needType(b, 'L', ".AND.");
      a = std::make_shared<Logic>(true, a, b);
    }
    return a;
  }

  NodePtr notExpr() {
    if (tok_.kind == Tok::Not) {
      next();
      NodePtr a = notExpr();
      needType(a, 'L', ".NOT.");
      return std::make_shared<Not>(a);
    }
    return comparison();
  }

  NodePtr comparison() {
    NodePtr a = additive();
    // Only one comparison is taken per level, so "a < b < c" leaves the second < unread and parse
    // fails.
    if (tok_.kind != Tok::Op) return a;
    static const struct { const char* s; Cmp op; } kOps[] = {
        {"=", Cmp::Eq}, {"==", Cmp::ExactEq}, {"<>", Cmp::Ne}, {"<", Cmp::Lt},
        {"<=", Cmp::Le}, {">", Cmp::Gt}, {">=", Cmp::Ge}, {"$", Cmp::Contains}};
    for (const auto& o : kOps) {
      if (tok_.text == o.s) {
        std::string opText = tok_.text;
        next();
        NodePtr b = additive();
        // Both sides must share a type; $ needs text, and logicals allow only =, == and <>.
        if (a->type() != b->type() || (o.op == Cmp::Contains && a->type() != 'C') ||
            (a->type() == 'L' && o.op != Cmp::Eq && o.op != Cmp::ExactEq && o.op != Cmp::Ne))
          argumentError(opText);
        return std::make_shared<Compare>(o.op, a, b);
      }
    }
    return a;
  }

  NodePtr additive() {
    NodePtr a = multiplicative();
    // Runs of text + text gather into one flat Concat instead of nested nodes, so textParts sees
    // every piece: A+B+C becomes one Concat of three parts.
    std::vector<NodePtr> parts;
    while (isOp("+") || isOp("-")) {
      char op = tok_.text[0];
      next();
      NodePtr b = multiplicative();
      if (op == '+' && a->type() == 'C' && b->type() == 'C') {
        if (parts.empty()) parts.push_back(a);
        parts.push_back(b);
        continue;
      }
      // A - or a non-text operand ends the run: the collected text becomes one Concat, which the
      // type check below then rejects.
      if (!parts.empty()) {
        a = std::make_shared<Concat>(std::move(parts));
        parts.clear();
      }
      // Any other mix, text - text included, is an argument error at compile time.
      if (a->type() != 'N' || b->type() != 'N') argumentError(std::string(1, op));
      a = std::make_shared<Arith>(op, a, b);
    }
    if (!parts.empty()) a = std::make_shared<Concat>(std::move(parts));
    return a;
  }

  NodePtr multiplicative() {
    NodePtr a = unary();
    while (isOp("*") || isOp("/") || isOp("%")) {
      char op = tok_.text[0];
      next();
      NodePtr b = unary();
      if (a->type() != 'N' || b->type() != 'N') argumentError(std::string(1, op));
      a = std::make_shared<Arith>(op, a, b);
    }
    return a;
  }

  NodePtr unary() {
    // Unary + checks for a number but adds no node.
    if (isOp("+")) {
      next();
      NodePtr a = unary();
      needType(a, 'N', "+");
      return a;
    }
    if (tok_.kind == Tok::Op && tok_.text == "-") {
      next();
      NodePtr a = unary();
      needType(a, 'N', "-");
      return std::make_shared<Negate>(a);
    }
    return primary();
  }

  NodePtr primary() {
    switch (tok_.kind) {
      case Tok::Number: {
        double n = tok_.number;
        next();
        return std::make_shared<NumberLiteral>(n);
      }
      case Tok::String: {
        std::string s = tok_.text;
        next();
        return std::make_shared<TextLiteral>(std::move(s));
      }
      case Tok::True:
      case Tok::False: {
        bool b = tok_.kind == Tok::True;
        next();
        return std::make_shared<LogicalLiteral>(b);
      }
      case Tok::LParen: {
        next();
        NodePtr n = orExpr();
        if (tok_.kind != Tok::RParen) fail();
        next();
        return n;
      }
      case Tok::Ident: {
        std::string name = tok_.text;
        next();
        // An identifier followed by ( is a function call, by -> an alias field, and otherwise a
        // field of the evaluated table.
        if (tok_.kind == Tok::LParen) return call(name);
        if (tok_.kind == Tok::Arrow) {
          next();
          if (tok_.kind != Tok::Ident) fail();
          std::string field = tok_.text;
          next();
          return aliasField(name, field);
        }
        return localField(name);
      }
      default: fail();
    }
  }

  // The argument list may be empty; each argument is a full expression, and makeFunction checks
  // name and arguments.
  NodePtr call(const std::string& name) {
    next();  // (
    std::vector<NodePtr> args;
    if (tok_.kind != Tok::RParen) {
      for (;;) {
        args.push_back(orExpr());
        if (tok_.kind == Tok::Comma) {
          next();
          continue;
        }
        break;
      }
    }
    if (tok_.kind != Tok::RParen) fail();
    next();
    return makeFunction(name, std::move(args));
  }

  // N and F fields evaluate as numbers, D and L as dates and logicals, every other type as text
  // with the field length as its fixed width; a memo field raises an argument error.
  static NodePtr fieldNode(const FieldDesc& f, const AliasResolver::Field* ext) {
    char type;
    int width = -1;
    switch (f.type) {
      case 'N':
      case 'F': type = 'N'; break;
      case 'D': type = 'D'; break;
      case 'L': type = 'L'; break;
      case 'M': argumentError(f.name);
      default:
        type = 'C';
        width = f.length;
    }
    if (ext) return std::make_shared<ExternalFieldNode>(*ext, type, width);
    return std::make_shared<FieldNode>(f, type, width);
  }

  [[noreturn]] static void unknownVariable(const std::string& name) {
    RuntimeError e("Variable does not exist", name, "", 14, 0, "BASE");
    e.subCode = 1003;
    throw e;
  }

  NodePtr localField(const std::string& name) {
    if (scope_.layout) {
      int i = scope_.layout->find(name);
      if (i >= 0) return fieldNode(scope_.layout->field(i), nullptr);
    }
    // A name that is not a field of the layout, or any name when there is no layout, is an unknown
    // variable.
    unknownVariable(name);
  }

  NodePtr aliasField(const std::string& alias, const std::string& field) {
    // The parsed alias is already upper case and the scope's alias is upper-cased byte by byte, so
    // the own alias matches in any case and reads the evaluated record.
    bool own = scope_.layout && !scope_.alias.empty() && alias.size() == scope_.alias.size();
    for (std::size_t i = 0; own && i < alias.size(); ++i) own = alias[i] == ascii::upper(scope_.alias[i]);
    if (own) return localField(field);
    if (scope_.resolver) {
      if (auto f = scope_.resolver->resolveField(alias, field))
        return fieldNode(f->desc, f->record ? &*f : nullptr);
    }
    throw aliasError(alias);
  }

  static void needType(const NodePtr& n, char t, const char* op) {
    if (n->type() != t) argumentError(op);
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  const ExprScope& scope_;
  Token tok_;
};

}  // namespace

}  // namespace expr

Expression Expression::compile(std::string_view text, const ExprScope& scope) {
  std::string_view t = text;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
  if (t.empty()) expr::syntaxError(std::string(text));
  Expression e;
  e.root_ = expr::Parser(t, scope).parse();
  e.text_ = std::string(t);
  return e;
}

// A never-compiled Expression reports type 'U' and widths of -1.
char Expression::type() const { return root_ ? root_->type() : 'U'; }
int Expression::width() const { return root_ ? root_->width() : -1; }
int Expression::fieldWidth() const { return root_ ? root_->fieldWidth() : -1; }
int Expression::fieldDecimals() const { return root_ ? root_->fieldDecimals() : -1; }

// Calls the root's method for its type, and any type other than C, N or D is read as logical. The
// expression must be compiled, since root_ is used without a check.
Value Expression::evaluate(const EvalContext& ctx) const {
  switch (root_->type()) {
    case 'C': {
      std::string s;
      root_->text(ctx, s);
      return Value(std::move(s));
    }
    case 'N': return Value(root_->num(ctx));
    case 'D': return Value(Date{root_->jd(ctx)});
    default: return Value::logical(root_->log(ctx));
  }
}

void Expression::appendText(const EvalContext& ctx, std::string& out) const { root_->text(ctx, out); }
double Expression::number(const EvalContext& ctx) const { return root_->num(ctx); }
std::int32_t Expression::julian(const EvalContext& ctx) const { return root_->jd(ctx); }
bool Expression::logical(const EvalContext& ctx) const { return root_->log(ctx); }

std::vector<TextPart> Expression::textParts() const {
  std::vector<TextPart> parts;
  // Empty for an expression that is not compiled or not text.
  if (!root_ || root_->type() != 'C') return parts;
  auto add = [&](const expr::NodePtr& n) {
    TextPart p;
    // A piece that cannot be read straight from the record becomes an Eval part sharing that
    // subtree; the part is reset first so that no field values stay set.
    if (!n->direct(p)) {
      p = TextPart{};
      p.eval.root_ = n;
    }
    parts.push_back(std::move(p));
  };
  // A Concat root gives one part per joined piece; any other text root is a single part.
  if (const auto* joined = root_->joined())
    for (const auto& n : *joined) add(n);
  else
    add(root_);
  return parts;
}

}  // namespace tav::dbf
