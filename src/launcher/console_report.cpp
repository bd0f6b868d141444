#include "launcher/console_report.h"

#include <string>

namespace {

constexpr std::wstring_view ERROR_LINE_START = L"[ERROR ";
constexpr std::wstring_view OUTCOME_LABEL = L"ErrorCode: ";
constexpr std::wstring_view PAUSE_PROMPT = L"아무 키나 누르세요...";

}  // namespace

void WriteLine(PlatformOps& ops, std::wstring_view text) {
  ops.WriteOutput(text);
  ops.WriteOutput(L"\n");
  ops.FlushOutput();
}

void WriteErrorLine(PlatformOps& ops, OutcomeCode code, std::wstring_view message) {
  std::wstring line(ERROR_LINE_START);
  line += std::to_wstring(code);
  line += message;
  WriteLine(ops, line);
}

void ReportOutcome(PlatformOps& ops, OutcomeCode outcome, bool interactive) {
  std::wstring line(OUTCOME_LABEL);
  line += std::to_wstring(outcome);
  WriteLine(ops, line);
  if (!interactive) {
    return;
  }
  ops.WriteOutput(PAUSE_PROMPT);
  WaitForKey(ops);
}

void WaitForKey(PlatformOps& ops) {
  wchar_t discarded = 0;
  (void)ops.ReadInputChar(discarded);
}
