#include "itn/Int128.h"

#include <algorithm>

namespace tavrin::itn {

std::string toDecimal(Int128 value) {
  if (value == 0) return "0";
  std::string digits;
  const bool negative = value < 0;
  // Work with negative remainders so that the most negative value needs no negation.
  Int128 rest = negative ? value : -value;
  while (rest != 0) {
    digits.push_back(static_cast<char>('0' - static_cast<int>(rest % 10)));
    rest /= 10;
  }
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace tavrin::itn
