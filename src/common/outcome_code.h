// The launcher's outcome: its exit status and the number on its "ErrorCode: " line. Every value
// but these is the detection script's own result. What each outcome shows is decided in one
// table of the launch sequence (launcher/end_of_run.cpp).
#pragma once

#include <cstdint>

using OutcomeCode = std::int32_t;

inline constexpr OutcomeCode OUTCOME_SCRIPT_MISSING = 103;
inline constexpr OutcomeCode OUTCOME_ENTRY_MISSING = 104;
inline constexpr OutcomeCode OUTCOME_IMPORT_FAILED = 105;
inline constexpr OutcomeCode OUTCOME_DICOM_PATH_MISSING = 201;
// The script's main raised or returned no int, or the launcher itself failed.
inline constexpr OutcomeCode OUTCOME_UNEXPECTED = 999;
// An int outside the signed 32-bit range, as a failed conversion of a 32-bit C long gives.
inline constexpr OutcomeCode OUTCOME_OUT_OF_RANGE = -1;
