// The launcher's outcome: its exit status and the number on its "ErrorCode: " line. Every value
// but these is the detection script's own result. A new outcome is one constant here and, when
// the launcher writes an "[ERROR " line for it, one row of OUTCOME_MESSAGES.
#pragma once

#include <cstdint>
#include <string_view>

using OutcomeCode = std::int32_t;

inline constexpr OutcomeCode OUTCOME_SCRIPT_MISSING = 103;
inline constexpr OutcomeCode OUTCOME_ENTRY_MISSING = 104;
inline constexpr OutcomeCode OUTCOME_IMPORT_FAILED = 105;
inline constexpr OutcomeCode OUTCOME_DICOM_PATH_MISSING = 201;
// The script's main raised or returned no int, or the launcher itself failed.
inline constexpr OutcomeCode OUTCOME_UNEXPECTED = 999;
// An int outside the signed 32-bit range, as a failed conversion of a 32-bit C long gives.
inline constexpr OutcomeCode OUTCOME_OUT_OF_RANGE = -1;

struct OutcomeMessage {
  OutcomeCode code;
  // What follows the number on the "[ERROR " line; each message begins with "] ".
  std::wstring_view message;
};

inline constexpr OutcomeMessage OUTCOME_MESSAGES[] = {
    {OUTCOME_SCRIPT_MISSING, L"] 스크립트 없음: "},
    {OUTCOME_ENTRY_MISSING, L"] main() 함수 없음"},
    {OUTCOME_IMPORT_FAILED, L"] 모듈 임포트 실패"},
    {OUTCOME_DICOM_PATH_MISSING, L"] DICOM 경로 없음"},
};

// The line written instead of an "[ERROR " line when the launcher itself failed.
inline constexpr std::wstring_view UNEXPECTED_FAILURE_LINE = L"Unknown error occurred";

// The message of a code's "[ERROR " line; "] " for a code the table lacks.
constexpr std::wstring_view ErrorMessageOf(OutcomeCode code) {
  for (const OutcomeMessage& entry : OUTCOME_MESSAGES) {
    if (entry.code == code) {
      return entry.message;
    }
  }
  return L"] ";
}
