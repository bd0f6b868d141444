#include "common/console_lines.h"

#include <string>

namespace {

constexpr std::wstring_view ERROR_LINE_START = L"[ERROR ";
constexpr std::wstring_view OUTCOME_LABEL = L"ErrorCode: ";
constexpr std::wstring_view PAUSE_PROMPT = L"아무 키나 누르세요...";

// Plain signed decimal, without std::to_wstring's detour through the C library's wide printf.
void AppendDecimal(std::wstring& text, OutcomeCode value) {
  // Widened first: the magnitude of the most negative value does not fit the type.
  long long magnitude = value;
  if (magnitude < 0) {
    text += L'-';
    magnitude = -magnitude;
  }
  wchar_t digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) {
    text += digits[--count];
  }
}

}  // namespace

void WriteLine(Console& console, std::wstring_view text) {
  console.WriteOutput(text);
  console.WriteOutput(L"\n");
  console.FlushOutput();
}

void WriteErrorLine(Console& console, OutcomeCode code, std::wstring_view detail) {
  std::wstring line(ERROR_LINE_START);
  AppendDecimal(line, code);
  line += ErrorMessageOf(code);
  line += detail;
  WriteLine(console, line);
}

void WriteUnknownError(Console& console) { WriteLine(console, UNEXPECTED_FAILURE_LINE); }

void ReportOutcome(Console& console, OutcomeCode outcome, bool interactive) {
  std::wstring line(OUTCOME_LABEL);
  AppendDecimal(line, outcome);
  WriteLine(console, line);
  if (!interactive) {
    return;
  }
  console.WriteOutput(PAUSE_PROMPT);
  WaitForKey(console);
}

void WaitForKey(Console& console) { console.TakeKeyPress(); }
