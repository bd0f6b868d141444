#include "platform/utf8_escaped.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr wchar_t ESCAPE_BASE = 0xDC00;

wchar_t Escape(unsigned char byte) { return static_cast<wchar_t>(ESCAPE_BASE + byte); }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The second byte's range depends on the lead, which rules out overlong forms, surrogates and
// code points above U+10FFFF, exactly as Python's strict decoder does.
bool SecondByteFits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return IsContinuation(second);
  }
}

bool IsEscape(char32_t code) { return code >= 0xDC80 && code <= 0xDCFF; }

std::size_t EncodedLength(char32_t code) {
  if (code < 0x80 || IsEscape(code)) {
    return 1;
  }
  if (code < 0x800) {
    return 2;
  }
  return code < 0x10000 ? 3 : 4;
}

// Writes the bytes of one character, an escape as the byte it stands for; returns their count.
std::size_t WriteEncoded(char* out, char32_t code) {
  if (IsEscape(code)) {
    out[0] = static_cast<char>(code - ESCAPE_BASE);
    return 1;
  }
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// How many bytes at the start are ASCII.
std::size_t AsciiPrefixLength(std::string_view bytes) {
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080U;
  std::size_t length = 0;
  while (bytes.size() - length >= sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + length, sizeof word);
    if ((word & HIGH_BITS) != 0) {
      break;
    }
    length += sizeof word;
  }
  while (length < bytes.size() && static_cast<unsigned char>(bytes[length]) < 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

Utf8Step DecodeUtf8Step(std::string_view bytes, bool atEnd) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    return {static_cast<wchar_t>(lead), 1};
  }
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
  } else {
    return {Escape(lead), 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) {
      return atEnd ? Utf8Step{Escape(lead), 1} : Utf8Step{0, 0};
    }
    const auto next = static_cast<unsigned char>(bytes[i]);
    const bool fits = (i == 1) ? SecondByteFits(lead, next) : IsContinuation(next);
    if (!fits) {
      return {Escape(lead), 1};
    }
    code = (code << 6) | (next & 0x3FU);
  }
  return {static_cast<wchar_t>(code), length};
}

std::wstring DecodeUtf8Escaped(std::string_view bytes) {
  // Paths, PATH and typed lines are mostly ASCII, some of them megabytes long: that part is
  // found a word at a time and widened as it is.
  const std::size_t ascii = AsciiPrefixLength(bytes);
  const auto* const first = reinterpret_cast<const unsigned char*>(bytes.data());
  std::wstring text(first, first + ascii);
  bytes.remove_prefix(ascii);
  if (bytes.empty()) {
    return text;
  }
  text.reserve(text.size() + bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = DecodeUtf8Step(bytes, true);
    text.push_back(step.character);
    bytes.remove_prefix(step.consumed);
  }
  return text;
}

void AppendUtf8Escaped(std::string& bytes, std::wstring_view text) {
  // Every start of the launcher converts its lines and paths, mostly ASCII: that part is copied
  // as it is, the rest sized first and written in place.
  std::size_t ascii = 0;
  while (ascii < text.size() && static_cast<char32_t>(text[ascii]) < 0x80) {
    ++ascii;
  }
  std::size_t size = ascii;
  for (const wchar_t character : text.substr(ascii)) {
    size += EncodedLength(static_cast<char32_t>(character));
  }
  std::size_t at = bytes.size();
  bytes.resize(at + size);
  for (std::size_t i = 0; i < ascii; ++i) {
    bytes[at + i] = static_cast<char>(text[i]);
  }
  at += ascii;
  for (const wchar_t character : text.substr(ascii)) {
    at += WriteEncoded(bytes.data() + at, static_cast<char32_t>(character));
  }
}

std::string EncodeUtf8Escaped(std::wstring_view text) {
  std::string bytes;
  AppendUtf8Escaped(bytes, text);
  return bytes;
}
