// What the launcher looks for and calls in the detection script.
#pragma once

inline constexpr const char* SCRIPT_MODULE_NAME = "Landmark_detect";
inline constexpr const char* SCRIPT_ENTRY_NAME = "main";
// The file names in the executable's folder, joined to it with "/".
inline constexpr const wchar_t* SCRIPT_COMPILED_FILE = L"Landmark_detect.pyc";
inline constexpr const wchar_t* SCRIPT_SOURCE_FILE = L"Landmark_detect.py";
