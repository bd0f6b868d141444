// Starts a copy of this test executable in one of its child roles, with pipes for standard
// input and output, so that the real console calls can be watched from outside.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
  std::string out;  // the raw bytes of standard output
  std::string err;  // the raw bytes of standard error
  unsigned long exitCode = 0;
};

// The path of the running test executable.
std::wstring OwnExecutablePath();

// An empty folder of that name under the temporary folder.
std::filesystem::path FreshFolder(const std::wstring& name);

// A fresh folder holding a copy of `launcher` as landmark-launcher.exe; the copy's path.
std::filesystem::path PlaceLauncher(const std::wstring& launcher, const std::wstring& folderName);

// Standard error empty when `has` is, holding `has` otherwise.
void ExpectStandardError(const std::string& err, const std::string& has);

// Runs `executable` with `input` on its standard input. When it cannot, throws
// std::runtime_error naming the program, its command line, the error code and the system's words.
// Each "name=value" of `spelledEntries` replaces, at the end of the child's block, every entry
// whose name matches in any case: the only way a block holds one name in two spellings.
ChildResult RunChild(const std::wstring& executable, const std::vector<std::wstring>& arguments,
                     const std::string& input,
                     const std::vector<std::wstring>& spelledEntries = {});

// A child's "name=value" lines, from its UTF-16LE standard output; a line without "=" is a name
// with an empty value.
std::map<std::wstring, std::wstring> ChildFields(const std::string& out);

// UTF-16LE bytes of a wide text, and back.
std::string Utf16Bytes(const std::wstring& text);
std::wstring FromUtf16Bytes(const std::string& bytes);

// Runs a child role and returns its exit status; -1 when `role` names none.
int RunChildRole(const std::wstring& role, int argc, wchar_t** argv);
