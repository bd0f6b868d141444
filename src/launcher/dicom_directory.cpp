#include "launcher/dicom_directory.h"

#include "launcher/console_report.h"

namespace {

constexpr std::wstring_view DIRECTORY_PROMPT = L"DICOM directory: ";
constexpr std::wstring_view DIRECTORY_ECHO_LABEL = L"DICOM 경로: ";

std::wstring ReadInputLine(PlatformOps& ops) {
  std::wstring line;
  wchar_t character = 0;
  while (ops.ReadInputChar(character) && character != L'\n') {
    line.push_back(character);
  }
  return line;
}

}  // namespace

std::wstring AcquireDicomDirectory(int argc, const wchar_t* const* argv, PlatformOps& ops) {
  if (argc <= 1) {
    ops.WriteOutput(DIRECTORY_PROMPT);
    std::wstring typed = ReadInputLine(ops);
    WriteLine(ops, L"");
    return typed;
  }
  std::wstring passed(argv[1]);
  std::wstring echo(DIRECTORY_ECHO_LABEL);
  echo += passed;
  WriteLine(ops, echo);
  return passed;
}
