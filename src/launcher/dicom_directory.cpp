#include "launcher/dicom_directory.h"

#include "platform/console.h"

namespace {

constexpr std::wstring_view DIRECTORY_PROMPT = L"DICOM directory: ";
constexpr std::wstring_view DIRECTORY_ECHO_LABEL = L"DICOM 경로: ";

}  // namespace

std::wstring AcquireDicomDirectory(const Invocation& invocation, Console& console) {
  if (invocation.passedFolder == nullptr) {
    console.WriteOutput(DIRECTORY_PROMPT);
    std::wstring typed;
    // Memory running out on the line leaves the prompt's line to the catch-all's words.
    (void)console.ReadInputLine(typed);
    WriteLine(console, L"");
    return typed;
  }
  std::wstring passed(invocation.passedFolder);
  std::wstring echo(DIRECTORY_ECHO_LABEL);
  echo += passed;
  WriteLine(console, echo);
  return passed;
}
