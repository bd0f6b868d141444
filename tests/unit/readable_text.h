// Wide text as UTF-8, for the messages of failed comparisons: GoogleTest shows a wide string's
// Hangul as escapes ("\xACBD"), and UTF-8 as the text itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Each character in UTF-8, a 16-bit wchar_t's surrogate pairs joined; a unit that is no
// character (a lone surrogate, a value beyond U+10FFFF) shows as U+FFFD.
inline std::string Utf8Text(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto code = static_cast<char32_t>(text[at]);
    if (code >= 0xD800 && code <= 0xDBFF && at + 1 < text.size() &&
        static_cast<char32_t>(text[at + 1]) >= 0xDC00 &&
        static_cast<char32_t>(text[at + 1]) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[++at]) - 0xDC00);
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      bytes += static_cast<char>(0xC0 | (code >> 6));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes += static_cast<char>(0xE0 | (code >> 12));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (code >> 18));
      bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return bytes;
}

// Both sides of a failed comparison of wide texts, as text, each under its own heading.
inline std::string ComparedAsText(std::wstring_view actual, std::wstring_view expected) {
  return "\nactual, as text:\n" + Utf8Text(actual) + "\nexpected, as text:\n" + Utf8Text(expected);
}
