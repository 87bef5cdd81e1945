/*
 * Checks NIP and PESEL by weighted check digits computed over their digits only. It also builds a
 * micro-account number from a valid identifier, with IBAN-style MOD 97-10 check digits.
 */
#include "library/tax_ids.h"

#include "library/texts.h"

namespace tav::library {

namespace {

int weightedSum(std::string_view digits, const int* weights, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += (digits[i] - '0') * weights[i];
  return sum;
}

}  // namespace

bool NIP_OK(std::string_view nip, bool strict) {
  const std::string d = ONLY_NUM(nip);
  if (d.empty()) return !strict;
  if (d.size() != 10) return false;
  static constexpr int kWeights[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  // The tenth digit must equal the weighted sum of the first nine modulo 11.
  const int r = weightedSum(d, kWeights, 9) % 11;
  // No NIP is issued whose remainder is 10.
  return r != 10 && r == d[9] - '0';
}

bool PESEL_OK(std::string_view pesel, bool strict) {
  const std::string d = ONLY_NUM(pesel);
  if (d.empty()) return !strict;
  if (d.size() != 11) return false;
  static constexpr int kWeights[10] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
  // The check digit completes the weighted sum to a multiple of 10. A sum already ending in 0
  // needs check 0, which is why the outer % 10 is there.
  const int c = (10 - weightedSum(d, kWeights, 10) % 10) % 10;
  return c == d[10] - '0';
}

std::string GEN_MIKROBANK(std::string_view kind, std::string_view id) {
  const std::string d = ONLY_NUM(id);
  std::string account;
  if (kind == "N") {
    if (d.size() != 10 || !NIP_OK(d)) return {};
    account = "101000712222" + d + "00";
  } else if (kind == "P") {
    if (d.size() != 11 || !PESEL_OK(d)) return {};
    account = "101000712221" + d + "0";
  } else {
    return {};
  }
  // ISO 7064 MOD 97-10 as in an IBAN: the account, then "PL" as 2521, then 00.
  int r = 0;
  // The digits are folded in one at a time modulo 97, so no big integer is needed. Because r is at
  // most 96, the check is two digits from 02 to 98.
  for (char c : account + "252100") r = (r * 10 + (c - '0')) % 97;
  const int check = 98 - r;
  return std::string{char('0' + check / 10), char('0' + check % 10)} + account;
}

}  // namespace tav::library
