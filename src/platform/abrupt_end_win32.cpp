#include <windows.h>

#include <array>
#include <cstring>
#include <exception>

#include "platform/abrupt_end.h"

namespace {

constexpr std::size_t LONGEST_TEXT = 256;

void WriteToStandardError(const char* text) noexcept {
  DWORD written = 0;
  (void)::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
                    &written, nullptr);
}

}  // namespace

// The run time is linked in here: its type names would bring the demangler with them, so only
// what() is said.
void DescribeCurrentException() noexcept {
  const std::exception_ptr current = std::current_exception();
  if (current == nullptr) {
    WriteToStandardError("terminate called without an active exception\r\n");
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    WriteToStandardError("terminate called after throwing an exception\r\n  what():  ");
    WriteToStandardError(error.what());
    WriteToStandardError("\r\n");
  } catch (...) {
    WriteToStandardError("terminate called after throwing an exception\r\n");
  }
}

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
