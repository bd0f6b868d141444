// UTF-8 as POSIX hands it over: bytes that are not valid UTF-8 become the lone surrogates
// U+DC80..U+DCFF and go back to the same bytes, the way Python decodes file names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The result of decoding the first character of a byte run.
struct Utf8Step {
  wchar_t character;
  // Bytes taken; 0 when the run ends inside a sequence that more bytes could complete.
  std::size_t consumed;
};

// Decodes the first character of `bytes` (never empty). With `atEnd`, a cut sequence gives its
// lead byte as an escape instead of asking for more.
Utf8Step DecodeUtf8Step(std::string_view bytes, bool atEnd);

std::wstring DecodeUtf8Escaped(std::string_view bytes);
std::string EncodeUtf8Escaped(std::wstring_view text);
// Encodes as EncodeUtf8Escaped does, appending to `bytes`.
void AppendUtf8Escaped(std::string& bytes, std::wstring_view text);
