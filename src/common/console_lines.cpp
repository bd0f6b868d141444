#include "common/console_lines.h"

#include <string>

namespace {

constexpr std::wstring_view ERROR_LINE_START = L"[ERROR ";
constexpr std::wstring_view UNKNOWN_ERROR_TEXT = L"Unknown error occurred";
constexpr std::wstring_view OUTCOME_LABEL = L"ErrorCode: ";
constexpr std::wstring_view PAUSE_PROMPT = L"아무 키나 누르세요...";

}  // namespace

void WriteLine(Console& console, std::wstring_view text) {
  console.WriteOutput(text);
  console.WriteOutput(L"\n");
  console.FlushOutput();
}

void WriteErrorLine(Console& console, OutcomeCode code, std::wstring_view message) {
  std::wstring line(ERROR_LINE_START);
  line += std::to_wstring(code);
  line += message;
  WriteLine(console, line);
}

void WriteUnknownError(Console& console) { WriteLine(console, UNKNOWN_ERROR_TEXT); }

void ReportOutcome(Console& console, OutcomeCode outcome, bool interactive) {
  std::wstring line(OUTCOME_LABEL);
  line += std::to_wstring(outcome);
  WriteLine(console, line);
  if (!interactive) {
    return;
  }
  console.WriteOutput(PAUSE_PROMPT);
  WaitForKey(console);
}

void WaitForKey(Console& console) {
  wchar_t discarded = 0;
  (void)console.ReadInputChar(discarded);
}
