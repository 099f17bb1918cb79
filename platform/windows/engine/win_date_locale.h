// halvex-win's date locale: Windows date and time patterns in the engine's
// "%" format language.
#pragma once

#include <string>

// A date pattern (M, d, y runs) and a time pattern (H, h, m, s, t runs);
// quoted text is copied without its quotes.
std::u16string KvWinConvertDatePattern(const std::u16string &pattern);
std::u16string KvWinConvertTimePattern(const std::u16string &pattern);
