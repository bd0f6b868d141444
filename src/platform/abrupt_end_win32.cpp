#include <windows.h>

#include <array>

#include "platform/abrupt_end.h"

namespace {

constexpr std::size_t LONGEST_TEXT = 256;

}  // namespace

void EndProcessAbruptly(std::string_view asciiText, int status) noexcept {
  // UTF-16 with CR LF, as the launcher's lines go out on Windows, built without allocating.
  std::array<wchar_t, LONGEST_TEXT * 2> units{};
  std::size_t count = 0;
  for (const char character : asciiText.substr(0, LONGEST_TEXT)) {
    if (character == '\n') {
      units[count++] = L'\r';
    }
    units[count++] = static_cast<wchar_t>(static_cast<unsigned char>(character));
  }
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(output, &mode) != 0) {
    (void)::WriteConsoleW(output, units.data(), static_cast<DWORD>(count), &written, nullptr);
  } else {
    (void)::WriteFile(output, units.data(), static_cast<DWORD>(count * sizeof(wchar_t)), &written,
                      nullptr);
  }
  ::ExitProcess(static_cast<UINT>(status));
}
