// The launcher's outcome: its exit status and the number on its "ErrorCode: " line. Every
// value but these is the detection script's own result.
#pragma once

#include <cstdint>

using OutcomeCode = std::int32_t;

inline constexpr OutcomeCode OUTCOME_SCRIPT_MISSING = 103;
inline constexpr OutcomeCode OUTCOME_ENTRY_MISSING = 104;
inline constexpr OutcomeCode OUTCOME_IMPORT_FAILED = 105;
inline constexpr OutcomeCode OUTCOME_DICOM_PATH_MISSING = 201;
inline constexpr OutcomeCode OUTCOME_UNEXPECTED = 999;
