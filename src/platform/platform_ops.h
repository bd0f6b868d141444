// The kernel and C runtime operations the launcher needs, behind one interface so that the
// launcher's own code never sees which platform it runs on. Each platform has one file that
// implements NativePlatformOps: platform_ops_win32.cpp and platform_ops_posix.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// How a platform joins folders into PATH.
struct PathListStyle {
  wchar_t separator;
  // Windows keeps the separator in front of an empty old value; on POSIX an empty entry would
  // mean the working directory, so nothing is appended there.
  bool separatorBeforeEmptyValue;
};

// What the embedded interpreter needs from its host on this platform before and after start.
struct InterpreterHostNeeds {
  // The interpreter's file-system encoding must be UTF-8 whatever the locale.
  bool utf8Mode;
  // The default module search lacks the executable's folder and it must be added.
  bool executableFolderOnModuleSearch;
};

class PlatformOps {
 public:
  virtual ~PlatformOps() = default;

  // GetCurrentProcess, then SetPriorityClass with HIGH_PRIORITY_CLASS.
  virtual void SetPriorityClassHigh() = 0;

  virtual void SetDllDirectoryW(const std::wstring& folder) = 0;
  virtual void AddDllDirectory(const std::wstring& folder) = 0;
  // The whole current value; empty when the variable is unset.
  virtual std::wstring GetEnvironmentVariableW(const std::wstring& name) = 0;
  virtual void SetEnvironmentVariableW(const std::wstring& name, const std::wstring& value) = 0;
  virtual PathListStyle PathListStyleOfPlatform() const = 0;

  // _setmode(_fileno(stdout)), then stdin, with _O_U16TEXT.
  virtual void SetStreamsU16Text() = 0;
  // SetConsoleOutputCP, then SetConsoleCP, with CP_UTF8.
  virtual void SetConsoleCodePagesUtf8() = 0;

  // The executable's whole path, however long.
  virtual std::wstring GetModuleFileNameW() = 0;
  // True when anything of that name exists (GetFileAttributesW != INVALID_FILE_ATTRIBUTES).
  virtual bool FileNameExists(const std::wstring& name) = 0;

  // _putenv with an assignment "NAME=value" in the C runtime's environment.
  virtual void PutEnvironmentAssignment(const char* assignment) = 0;
  virtual InterpreterHostNeeds InterpreterHostNeedsOfPlatform() const = 0;

  // The standard streams in their text mode. A failing write or read only leaves the stream
  // failed; nothing is raised.
  virtual void WriteOutput(std::wstring_view text) = 0;
  virtual void FlushOutput() = 0;
  // One character from standard input, after flushing standard output (the streams are tied).
  // False at the end of input or after a failed read.
  virtual bool ReadInputChar(wchar_t& character) = 0;
};

// The operations of the platform the launcher was built for.
std::unique_ptr<PlatformOps> CreateNativePlatformOps();
