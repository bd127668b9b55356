#include "client/media/number_text.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace media {

long long LeadingInteger(const std::wstring& text) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    const int digit = c - L'0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

double LeadingReal(const std::wstring& text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) ++at;
  double sign = 1;
  if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) {
    if (text[at] == L'-') sign = -1;
    ++at;
  }
  double value = 0;
  constexpr double kLargest = 1e18;  // beyond any fact or option; keeps every result finite
  for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
    value = std::min(value * 10 + (text[at] - L'0'), kLargest);
  }
  if (at < text.size() && text[at] == L'.') {
    double scale = 0.1;
    for (++at; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
      value += (text[at] - L'0') * scale;
      scale /= 10;
    }
  }
  return sign * value;
}

std::wstring FixedText(double value, int decimals, std::size_t width) {
  std::wostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(decimals) << value;
  std::wstring text = out.str();
  if (text.size() < width) text.insert(0, width - text.size(), L'0');
  return text;
}

std::wstring DefaultNumberText(double value) {
  std::wostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

}  // namespace media
