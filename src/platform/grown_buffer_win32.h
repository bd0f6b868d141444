// The Windows calls that write a text into the caller's buffer and say, when it did not fit,
// that it did not: each is called again with a larger buffer until it fits.
#pragma once

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

// `write(buffer, size)` returns what the call returns: 0 for a failure, less than `size` for
// the length of what fits, else the size it needs or `size` itself where it only says it cut.
// Nullopt for a failure.
template <typename Write>
std::optional<std::wstring> GrownUntilItFits(DWORD firstSize, Write write) {
  std::wstring buffer(firstSize, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = write(buffer.data(), size);
    if (length == 0) {
      return std::nullopt;
    }
    if (length < size) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(std::max<std::size_t>(std::size_t{size} * 2, std::size_t{length} + 1), L'\0');
  }
}
