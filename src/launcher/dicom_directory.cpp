#include "launcher/dicom_directory.h"

#include "common/console_lines.h"

namespace {

constexpr std::wstring_view DIRECTORY_PROMPT = L"DICOM directory: ";
constexpr std::wstring_view DIRECTORY_ECHO_LABEL = L"DICOM 경로: ";

std::wstring ReadInputLine(Console& console) {
  std::wstring line;
  wchar_t character = 0;
  while (console.ReadInputChar(character) && character != L'\n') {
    line.push_back(character);
  }
  return line;
}

}  // namespace

std::wstring AcquireDicomDirectory(const Invocation& invocation, Console& console) {
  if (invocation.passedFolder == nullptr) {
    console.WriteOutput(DIRECTORY_PROMPT);
    std::wstring typed = ReadInputLine(console);
    WriteLine(console, L"");
    return typed;
  }
  std::wstring passed(invocation.passedFolder);
  std::wstring echo(DIRECTORY_ECHO_LABEL);
  echo += passed;
  WriteLine(console, echo);
  return passed;
}
