// The functions of the expression language.
#include <array>
#include <cmath>

#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/dbf/expr/expr_node.h"

namespace tav::dbf {

namespace {
const std::array<unsigned char, 256>& upperTable() {
  static const std::array<unsigned char, 256> t = [] {
    std::array<unsigned char, 256> u{};
    for (int b = 0; b < 256; ++b) u[b] = static_cast<unsigned char>(ascii::upper(static_cast<char>(b)));
    // The nine Polish letter pairs: ą ć ę ł ń ó ś ź ż.
    static const char32_t kPairs[][2] = {{0x105, 0x104}, {0x107, 0x106}, {0x119, 0x118},
                                         {0x142, 0x141}, {0x144, 0x143}, {0xF3, 0xD3},
                                         {0x15B, 0x15A}, {0x17A, 0x179}, {0x17C, 0x17B}};
    for (const auto& p : kPairs)
      u[static_cast<unsigned char>(cp::unicodeToCp852(p[0]))] =
          static_cast<unsigned char>(cp::unicodeToCp852(p[1]));
    return u;
  }();
  return t;
}

const std::array<unsigned char, 256>& lowerTable() {
  static const std::array<unsigned char, 256> t = [] {
    std::array<unsigned char, 256> l{};
    for (int b = 0; b < 256; ++b) l[b] = static_cast<unsigned char>(b);
    const auto& u = upperTable();
    for (int b = 0; b < 256; ++b)
      if (u[b] != b) l[u[b]] = static_cast<unsigned char>(b);
    return l;
  }();
  return t;
}
}  // namespace

std::string upperCp852(std::string_view s) {
  std::string out(s);
  const auto& u = upperTable();
  for (auto& c : out) c = static_cast<char>(u[static_cast<unsigned char>(c)]);
  return out;
}

void descendBytes(std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    s[i] = static_cast<char>(b == 0 ? 0 : 256 - b);
  }
}

namespace expr {

namespace {

EvalContext kBlank{};

// A numeric argument that must be a constant, for widths; -1 when it is not one.
// A whole-number argument (a width, a position, a count): a number that is not one counts as
// 0, and one past any text a table holds is held there, so that no conversion overflows.
constexpr long long kArgLimit = 1LL << 30;
long long wholeArg(double v) {
  if (!(v > -double(kArgLimit))) return v != v ? 0 : -kArgLimit;
  if (!(v < double(kArgLimit))) return kArgLimit;
  return static_cast<long long>(v);
}

// The longest text str() makes: no field, key or record is longer.
constexpr long long kMaxTextWidth = 65535;

int constantInt(const NodePtr& n) {
  if (!n->constant() || n->type() != 'N') return -1;
  return static_cast<int>(wholeArg(n->num(kBlank)));
}

class Dtos : public Node {
 public:
  explicit Dtos(NodePtr a) : Node('C', 8), a_(std::move(a)) {}
  void text(const EvalContext& c, std::string& out) const override {
    const Date d{a_->jd(c)};
    if (d.empty()) {
      out.append(8, ' ');
      return;
    }
    int y, m, day;
    d.toYmd(y, m, day);
    const char digits[8] = {char('0' + y / 1000 % 10), char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                            char('0' + y % 10),        char('0' + m / 10),        char('0' + m % 10),
                            char('0' + day / 10),      char('0' + day % 10)};
    out.append(digits, 8);
  }
  bool direct(TextPart& part) const override {
    std::uint32_t offset;
    if (!a_->dateField(offset)) return false;
    part.kind = TextPart::Kind::Date;
    part.offset = offset;
    return true;
  }

 private:
  NodePtr a_;
};

class CaseMap : public Node {
 public:
  CaseMap(NodePtr a, const std::array<unsigned char, 256>& table)
      : Node('C', a->width()), a_(std::move(a)), t_(table) {}
  void text(const EvalContext& c, std::string& out) const override {
    std::size_t from = out.size();
    a_->text(c, out);
    for (std::size_t i = from; i < out.size(); ++i)
      out[i] = static_cast<char>(t_[static_cast<unsigned char>(out[i])]);
  }
  bool direct(TextPart& part) const override {
    if (!a_->direct(part) || part.kind != TextPart::Kind::Field || part.map) return false;
    part.map = t_.data();
    return true;
  }

 private:
  NodePtr a_;
  const std::array<unsigned char, 256>& t_;
};

// formatNumber(n, w, 0) without the C library's formatting, for the common whole numbers:
// halves rounded away from zero, as numbers are stored in fields.
std::string wholeNumber(double n, int w) {
  const double r = std::round(n);
  if (!(std::fabs(r) < 1e15)) return formatNumber(n, w, 0);
  long long v = static_cast<long long>(r);
  const bool neg = v < 0;
  unsigned long long u = neg ? static_cast<unsigned long long>(-v) : static_cast<unsigned long long>(v);
  char buf[24];
  int i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) buf[--i] = '-';
  const int len = static_cast<int>(sizeof buf) - i;
  if (len > w) return std::string(static_cast<std::size_t>(w), '*');
  std::string s(static_cast<std::size_t>(w - len), ' ');
  s.append(buf + i, static_cast<std::size_t>(len));
  return s;
}

// str(n[, width[, decimals]]) and strzero(): a numeric field without a width keeps its
// own width and decimals; any other number takes 10 and no decimals.
class Str : public Node {
 public:
  Str(bool zero, std::vector<NodePtr> args)
      : Node('C', staticWidth(args)), zero_(zero), args_(std::move(args)) {}
  void text(const EvalContext& c, std::string& out) const override {
    double n = args_[0]->num(c);
    long long w = args_.size() > 1 ? wholeArg(args_[1]->num(c))
                                   : (args_[0]->fieldWidth() > 0 ? args_[0]->fieldWidth() : 10);
    long long d = args_.size() > 2 ? wholeArg(args_[2]->num(c))
                                   : (args_.size() == 1 && args_[0]->fieldDecimals() >= 0 ? args_[0]->fieldDecimals() : 0);
    if (d < 0) d = 0;
    if (w <= 0) return;
    // A width no text can have (an expression from a damaged index) is an argument error,
    // not gigabytes of blanks.
    if (w > kMaxTextWidth || d > kMaxTextWidth) argumentError(zero_ ? "STRZERO" : "STR");
    std::string s = d == 0 ? wholeNumber(n, static_cast<int>(w)) : formatNumber(n, static_cast<int>(w), static_cast<int>(d));
    if (zero_ && s[0] != '*') {
      bool neg = false;
      for (auto& ch : s) {
        if (ch == ' ') ch = '0';
        else if (ch == '-') {
          ch = '0';
          neg = true;
        } else {
          break;
        }
      }
      if (neg) s[0] = '-';
    }
    out += s;
  }

 private:
  static int staticWidth(const std::vector<NodePtr>& a) {
    if (a.size() > 1) return constantInt(a[1]);
    return a[0]->fieldWidth() > 0 ? a[0]->fieldWidth() : 10;
  }
  bool zero_;
  std::vector<NodePtr> args_;
};

// descend() of a text stores each byte complemented, as the xBase runtime does, and the
// index compares the complemented bytes by the collation like any other key bytes. For
// digits (the month texts that the firm tables descend on) that is exactly the reverse
// order, because the digits and their complements keep byte order in the collation; for
// letters it is not the reverse of the Polish order.
class DescendText : public Node {
 public:
  explicit DescendText(NodePtr a) : Node('C', a->width()), a_(std::move(a)) {}
  void text(const EvalContext& c, std::string& out) const override {
    std::size_t from = out.size();
    a_->text(c, out);
    descendBytes(out, from);
  }

 private:
  NodePtr a_;
};

class DescendOther : public Node {
 public:
  explicit DescendOther(NodePtr a) : Node(a->type() == 'L' ? 'L' : 'N', -1), a_(std::move(a)) {}
  double num(const EvalContext& c) const override {
    // A date descends as a number counting down from the end of the calendar.
    return a_->type() == 'D' ? 5231808.0 - a_->jd(c) : -a_->num(c);
  }
  bool log(const EvalContext& c) const override { return !a_->log(c); }

 private:
  NodePtr a_;
};

// left(), right(), substr(): a part of a text.
class Part : public Node {
 public:
  enum Kind { Left, Right, Substr };
  Part(Kind k, std::vector<NodePtr> args) : Node('C', staticWidth(k, args)), k_(k), args_(std::move(args)) {}
  void text(const EvalContext& c, std::string& out) const override {
    std::string s;
    args_[0]->text(c, s);
    long long n = static_cast<long long>(s.size());
    long long from = 0, count = 0;
    if (k_ == Left) {
      count = wholeArg(args_[1]->num(c));
    } else if (k_ == Right) {
      count = wholeArg(args_[1]->num(c));
      if (count > n) count = n;
      from = n - (count < 0 ? 0 : count);
    } else {
      long long start = wholeArg(args_[1]->num(c));
      if (start < 0) start = n + start + 1;
      if (start < 1) start = 1;
      from = start - 1;
      count = args_.size() > 2 ? wholeArg(args_[2]->num(c)) : n - from;
    }
    if (from >= n || count <= 0) return;
    if (from + count > n) count = n - from;
    out.append(s, static_cast<std::size_t>(from), static_cast<std::size_t>(count));
  }

 private:
  static int staticWidth(Kind k, const std::vector<NodePtr>& a) {
    int w = a[0]->width();
    if (k == Substr) {
      int start = constantInt(a[1]);
      if (a.size() > 2) {
        int len = constantInt(a[2]);
        if (w < 0 || start < 1 || len < 0) return -1;
        return std::max(0, std::min(len, w - start + 1));
      }
      return (w < 0 || start < 1) ? -1 : std::max(0, w - start + 1);
    }
    int n = constantInt(a[1]);
    if (w < 0 || n < 0) return -1;
    return std::min(n, w);
  }
  Kind k_;
  std::vector<NodePtr> args_;
};

class Val : public Node {
 public:
  explicit Val(NodePtr a) : Node('N', -1), a_(std::move(a)) {}
  double num(const EvalContext& c) const override {
    std::string s;
    a_->text(c, s);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t e = i;
    if (e < s.size() && (s[e] == '-' || s[e] == '+')) ++e;
    bool dot = false;
    while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || (s[e] == '.' && !dot))) {
      if (s[e] == '.') dot = true;
      ++e;
    }
    return parseNumber(s.data() + i, e - i);
  }

 private:
  NodePtr a_;
};

class Iif : public Node {
 public:
  Iif(NodePtr c, NodePtr a, NodePtr b)
      : Node(a->type(), (a->width() >= 0 && a->width() == b->width()) ? a->width() : -1),
        c_(std::move(c)), a_(std::move(a)), b_(std::move(b)) {}
  void text(const EvalContext& c, std::string& out) const override { pick(c)->text(c, out); }
  double num(const EvalContext& c) const override { return pick(c)->num(c); }
  std::int32_t jd(const EvalContext& c) const override { return pick(c)->jd(c); }
  bool log(const EvalContext& c) const override { return pick(c)->log(c); }

 private:
  const Node* pick(const EvalContext& c) const { return c_->log(c) ? a_.get() : b_.get(); }
  NodePtr c_, a_, b_;
};

class Trim : public Node {
 public:
  Trim(NodePtr a, bool left, bool right) : Node('C', -1), a_(std::move(a)), l_(left), r_(right) {}
  void text(const EvalContext& c, std::string& out) const override {
    std::string s;
    a_->text(c, s);
    std::size_t b = 0, e = s.size();
    if (l_) while (b < e && s[b] == ' ') ++b;
    if (r_) while (e > b && s[e - 1] == ' ') --e;
    out.append(s, b, e - b);
  }

 private:
  NodePtr a_;
  bool l_, r_;
};

class Recno : public Node {
 public:
  Recno() : Node('N', -1) {}
  double num(const EvalContext& c) const override { return c.recno; }
};

class Deleted : public Node {
 public:
  Deleted() : Node('L', -1) {}
  bool log(const EvalContext& c) const override { return c.record && c.record[0] == '*'; }
};

void need(bool ok, const std::string& name) {
  if (!ok) argumentError(name);
}

bool types(const std::vector<NodePtr>& a, std::string_view want) {
  if (a.size() != want.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i]->type() != want[i]) return false;
  return true;
}

}  // namespace

NodePtr makeFunction(const std::string& name, std::vector<NodePtr> a) {
  const std::size_t n = a.size();
  if (name == "DTOS") {
    need(types(a, "D"), name);
    return std::make_shared<Dtos>(a[0]);
  }
  if (name == "UPPER" || name == "LOWER") {
    need(types(a, "C"), name);
    return std::make_shared<CaseMap>(a[0], name == "UPPER" ? upperTable() : lowerTable());
  }
  if (name == "STR" || name == "STRZERO") {
    need(n >= 1 && n <= 3, name);
    for (const auto& x : a) need(x->type() == 'N', name);
    return std::make_shared<Str>(name == "STRZERO", std::move(a));
  }
  if (name == "DESCEND") {
    need(n == 1, name);
    if (a[0]->type() == 'C') return std::make_shared<DescendText>(a[0]);
    return std::make_shared<DescendOther>(a[0]);
  }
  if (name == "LEFT" || name == "RIGHT") {
    need(types(a, "CN"), name);
    return std::make_shared<Part>(name == "LEFT" ? Part::Left : Part::Right, std::move(a));
  }
  if (name == "SUBSTR") {
    need(types(a, "CN") || types(a, "CNN"), name);
    return std::make_shared<Part>(Part::Substr, std::move(a));
  }
  if (name == "VAL") {
    need(types(a, "C"), name);
    return std::make_shared<Val>(a[0]);
  }
  if (name == "IIF" || name == "IF") {
    need(n == 3 && a[0]->type() == 'L' && a[1]->type() == a[2]->type(), name);
    return std::make_shared<Iif>(a[0], a[1], a[2]);
  }
  if (name == "TRIM" || name == "RTRIM" || name == "LTRIM" || name == "ALLTRIM") {
    need(types(a, "C"), name);
    return std::make_shared<Trim>(a[0], name == "LTRIM" || name == "ALLTRIM", name != "LTRIM");
  }
  if (name == "RECNO") {
    need(n == 0, name);
    return std::make_shared<Recno>();
  }
  if (name == "DELETED") {
    need(n == 0, name);
    return std::make_shared<Deleted>();
  }
  RuntimeError e("Undefined function", name, "", 14, 0, "BASE");
  e.subCode = 1001;
  throw e;
}

}  // namespace expr
}  // namespace tav::dbf
