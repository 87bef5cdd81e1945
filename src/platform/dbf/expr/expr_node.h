#pragma once
// The compiled form of an expression: a tree of typed nodes. Each node evaluates in its
// own type without building Values, so that keys are made quickly over many records.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/expr/expr.h"

namespace tav::dbf::expr {

class Node {
 public:
  Node(char type, int width) : type_(type), width_(width) {}
  virtual ~Node() = default;
  char type() const { return type_; }
  int width() const { return width_; }
  // Decimals of a numeric result when known (fields), for str() without a width.
  virtual int fieldWidth() const { return -1; }
  virtual int fieldDecimals() const { return -1; }
  // A constant node knows its value at compile time.
  virtual bool constant() const { return false; }

  virtual void text(const EvalContext& ctx, std::string& out) const;
  virtual double num(const EvalContext& ctx) const;
  virtual std::int32_t jd(const EvalContext& ctx) const;
  virtual bool log(const EvalContext& ctx) const;

  // The parts of a join (+), or null for any other node.
  virtual const std::vector<std::shared_ptr<const Node>>* joined() const { return nullptr; }
  // Describes the node as a part read straight from the evaluated record (TextPart Field
  // or Date) when it is one.
  virtual bool direct(TextPart&) const { return false; }
  // The offset of a date field of the evaluated record (8 bytes), when the node is one.
  virtual bool dateField(std::uint32_t&) const { return false; }

 private:
  char type_;
  int width_;
};

using NodePtr = std::shared_ptr<const Node>;

// Builds the node of a function call; throws RuntimeError for an unknown function, a
// wrong argument count or argument types.
NodePtr makeFunction(const std::string& upperName, std::vector<NodePtr> args);

// Errors of the expression language, as the xBase runtime reports them.
[[noreturn]] void argumentError(const std::string& operation);
[[noreturn]] void syntaxError(const std::string& text);

// Fast decoding of stored field values.
double parseNumber(const char* p, std::size_t len);
std::int32_t parseDate(const char* p);

}  // namespace tav::dbf::expr
