#include "library/vat.h"

namespace tav::library {

namespace {

bool isOtherRate(std::string_view code) {
  return code == "NP" || code == "OO" || code == "O3" || code == "O8" || code == "U3" ||
         code == "U8";
}

}  // namespace

int KTORY_PTU(std::string_view code) {
  for (std::size_t i = 0; i < kPtu.size(); ++i)
    if (kPtu[i].code == code) return static_cast<int>(i) + 1;
  return 0;
}

VatTotals SUMUJ_STAWKI(const std::vector<VatRow>& rows, PerRate* perRate) {
  VatTotals t{};
  for (const VatRow& r : rows) {
    int pos = KTORY_PTU(r.p1);
    bool other = isOtherRate(r.p1);
    if (pos == 0 && !other) continue;
    if (pos > 0 && perRate) {
      PerRateRow& e = (*perRate)[pos - 1];
      e[3] += r.kn;
      e[4] += r.kb;
      e[5] += r.kv;
    }
    t[0] += r.kn;
    t[1] += r.kb;
    t[2] += r.kv;
    if (r.p1 == "ZW")
      t[4] += r.kn;
    else if (other)
      t[5] += r.kn;
    else
      t[3] += r.kn;
  }
  return t;
}

}  // namespace tav::library
