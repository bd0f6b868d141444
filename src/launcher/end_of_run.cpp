#include "launcher/end_of_run.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>

namespace {

constexpr std::wstring_view ERROR_LINE_START = L"[ERROR ";
constexpr std::wstring_view UNEXPECTED_FAILURE_LINE = L"Unknown error occurred";
constexpr std::wstring_view OUTCOME_LABEL = L"ErrorCode: ";
constexpr std::wstring_view PAUSE_PROMPT = L"아무 키나 누르세요...";

enum class Wait {
  kNone,
  // The key alone, with no prompt before it.
  kKey,
  kPromptAndKey,
};

struct EndRow {
  RunEnd end;
  // The end's own outcome; none where it is the script's (RunOutcome::outcome).
  std::optional<OutcomeCode> outcome;
  Wait wait;
  bool unexpectedFailureLine;
  bool outcomeLine;
  // What follows the outcome on the "[ERROR " line, which is written when this is not empty.
  std::wstring_view errorLineMessage;
  // How the trace names the end.
  std::wstring_view name;
};

// One row for each end, in the order of RunEnd.
constexpr EndRow TABLE_OF_ENDS[] = {
    {RunEnd::kDicomPathMissing, OUTCOME_DICOM_PATH_MISSING, Wait::kKey, false, false,
     L"] DICOM 경로 없음", L"no DICOM folder"},
    {RunEnd::kScriptMissing, OUTCOME_SCRIPT_MISSING, Wait::kNone, false, false,
     L"] 스크립트 없음: ", L"no script"},
    {RunEnd::kImportFailed, OUTCOME_IMPORT_FAILED, Wait::kPromptAndKey, false, true,
     L"] 모듈 임포트 실패", L"the script could not be imported"},
    {RunEnd::kEntryMissing, OUTCOME_ENTRY_MISSING, Wait::kPromptAndKey, false, true,
     L"] main() 함수 없음", L"the script has no callable main"},
    {RunEnd::kScriptResult, std::nullopt, Wait::kPromptAndKey, false, true, L"", L"main's result"},
    {RunEnd::kScriptFailed, OUTCOME_UNEXPECTED, Wait::kPromptAndKey, false, true, L"",
     L"main raised or returned no int"},
    {RunEnd::kLauncherFailed, OUTCOME_UNEXPECTED, Wait::kPromptAndKey, true, true, L"",
     L"the launcher failed"},
    // The interpreter has had the last word.
    {RunEnd::kExitRequested, std::nullopt, Wait::kNone, false, false, L"",
     L"the script asked to exit"},
    // Nothing of the broken run may go on, a wait least of all.
    {RunEnd::kRunTerminated, OUTCOME_UNEXPECTED, Wait::kNone, true, true, L"",
     L"a C++ run time ended the run"},
    // Only the process that was started reports.
    {RunEnd::kForkedChildEnded, std::nullopt, Wait::kNone, false, false, L"",
     L"a process the script forked came back"},
};

constexpr bool HasEveryEndInItsPlace() {
  for (std::size_t at = 0; at < std::size(TABLE_OF_ENDS); ++at) {
    if (TABLE_OF_ENDS[at].end != static_cast<RunEnd>(at)) {
      return false;
    }
  }
  return std::size(TABLE_OF_ENDS) == RUN_END_COUNT;
}
static_assert(HasEveryEndInItsPlace(), "each end of a run has its row, in the order of RunEnd");

constexpr const EndRow& RowOf(RunEnd end) { return TABLE_OF_ENDS[static_cast<std::size_t>(end)]; }

// Plain signed decimal in a buffer of the caller's: no allocation, and no detour through the C
// library's wide printf.
class Decimal {
 public:
  explicit Decimal(OutcomeCode value) {
    // Widened first: the magnitude of the most negative value does not fit the type.
    long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    std::size_t at = digits_.size();
    do {
      digits_[--at] = static_cast<wchar_t>(L'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
      digits_[--at] = L'-';
    }
    text_ = std::wstring_view(digits_.data() + at, digits_.size() - at);
  }

  std::wstring_view Text() const { return text_; }

 private:
  std::array<wchar_t, 12> digits_{};
  std::wstring_view text_;
};

}  // namespace

std::wstring_view NameOfEnd(RunEnd end) { return RowOf(end).name; }

void WriteEndLine(Console& console, RunEnd end, std::wstring_view detail) {
  const EndRow& row = RowOf(end);
  if (row.unexpectedFailureLine) {
    WriteLine(console, UNEXPECTED_FAILURE_LINE);
    return;
  }
  if (row.errorLineMessage.empty()) {
    return;
  }
  console.WriteOutput(ERROR_LINE_START);
  console.WriteOutput(Decimal(row.outcome.value_or(0)).Text());
  console.WriteOutput(row.errorLineMessage);
  WriteLine(console, detail);
}

OutcomeCode OutcomeOf(RunOutcome run) { return RowOf(run.end).outcome.value_or(run.outcome); }

std::wstring LinesOfEnd(RunEnd end) {
  const EndRow& row = RowOf(end);
  const OutcomeCode outcome = OutcomeOf({end});
  std::wstring lines;
  if (row.unexpectedFailureLine) {
    lines.append(UNEXPECTED_FAILURE_LINE).append(L"\n");
  }
  if (row.outcomeLine) {
    lines.append(OUTCOME_LABEL).append(Decimal(outcome).Text()).append(L"\n");
  }
  return lines;
}

void ReportOutcome(Console& console, RunOutcome run, bool interactive) {
  const EndRow& row = RowOf(run.end);
  const OutcomeCode outcome = OutcomeOf(run);
  try {
    if (row.outcomeLine) {
      console.WriteOutput(OUTCOME_LABEL);
      WriteLine(console, Decimal(outcome).Text());
    }
    if (!interactive || row.wait == Wait::kNone) {
      return;
    }
    if (row.wait == Wait::kPromptAndKey) {
      console.WriteOutput(PAUSE_PROMPT);
    }
    console.WaitForKey();
  } catch (...) {
    // Memory ran out even for the wait; the outcome still goes back as the exit status.
    return;
  }
}
