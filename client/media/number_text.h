// Numbers read from and written into the texts of media facts, presets and options, the same
// whatever locale the process runs in.
#pragma once

#include <string>

namespace media {

// The leading decimal digits as an integer: 0 for none; saturates instead of overflowing.
long long LeadingInteger(const std::wstring& text);
// The leading decimal number (blanks, a sign, digits, a "." and digits; no exponent): 0 for
// none ("1.422x" gives 1.422, ".5" gives 0.5, "x1" gives 0); at most 1e18 either way.
double LeadingReal(const std::wstring& text);
// Fixed notation with `decimals` digits after a ".", padded on the left with "0" to at least
// `width` characters (FixedText(8, 2, 4) gives "8.00").
std::wstring FixedText(double value, int decimals, std::size_t width = 0);
// The stream's default notation: at most six significant digits, no trailing zeros
// (128 gives "128", 127.999 "127.999", 0.2 * 1000 "200").
std::wstring DefaultNumberText(double value);

}  // namespace media
