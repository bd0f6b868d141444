// Starts a copy of this test executable in one of its child roles, with pipes for standard
// input and output, so that the real console calls can be watched from outside.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
  std::string out;  // the raw bytes of standard output
  std::string err;  // the raw bytes of standard error
  unsigned long exitCode = 0;
};

// The path of the running test executable.
std::wstring OwnExecutablePath();

ChildResult RunChild(const std::wstring& executable, const std::vector<std::wstring>& arguments,
                     const std::string& input);

// UTF-16LE bytes of a wide text, and back.
std::string Utf16Bytes(const std::wstring& text);
std::wstring FromUtf16Bytes(const std::string& bytes);

// Runs a child role and returns its exit status; -1 when `role` names none.
int RunChildRole(const std::wstring& role, int argc, wchar_t** argv);
