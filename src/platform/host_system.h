// What the launcher needs of the operating system and the C runtime, behind one interface so
// that its own code never sees which platform it runs on. Each platform has one file that
// implements it: host_system_win32.cpp and host_system_posix.cpp; the console likewise.
#pragma once

#include <memory>
#include <optional>
#include <string>

// How a platform joins folders into PATH.
struct PathListStyle {
  wchar_t separator;
  // Windows keeps the separator in front of an empty old value; on POSIX an empty entry would
  // mean the working directory, so nothing is appended there.
  bool separatorBeforeEmptyValue;
};

// What the embedded interpreter needs from its host on this platform.
struct InterpreterHostNeeds {
  // The interpreter's file-system encoding must be UTF-8 whatever the locale.
  bool utf8Mode;
  // The default module search lacks the executable's folder and it must be added.
  bool executableFolderOnModuleSearch;
  // The interpreter library's folder below the environment root ("" for the root itself) and
  // its file name.
  const wchar_t* libraryFolder;
  const wchar_t* libraryFile;
  // The C runtime assignment for the encoding of the interpreter's standard streams.
  const char* ioEncodingAssignment;
  // The environment's interpreter executable below the root, for child interpreters; "" where
  // the embedded interpreter already names it.
  const wchar_t* childInterpreter;
};

// A library mapped into the process. It stays mapped until the process ends: after the
// interpreter has stopped, daemon threads and exit handlers may still run its code.
class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;
  // The address of an exported function or variable; null when the library has none.
  virtual void* FindSymbol(const char* name) const = 0;
};

struct LibraryLoad {
  std::unique_ptr<LoadedLibrary> library;
  // When nothing was loaded: each place tried and the system's reason.
  std::wstring failure;
};

class HostSystem {
 public:
  virtual ~HostSystem() = default;

  // The whole process in the high priority class.
  virtual void RaisePriority() = 0;

  // Libraries loaded later are looked for in these folders too.
  virtual void SetLibraryDirectory(const std::wstring& folder) = 0;
  virtual void RegisterLibraryFolder(const std::wstring& folder) = 0;

  // The operating system's environment of the process; nullopt when the variable is unset.
  virtual std::optional<std::wstring> ReadEnvironment(const std::wstring& name) = 0;
  virtual void WriteEnvironment(const std::wstring& name, const std::wstring& value) = 0;
  // Removed from both the operating system's and the C runtime's environment.
  virtual void RemoveEnvironment(const std::wstring& name) = 0;
  // What the system searches for commands when PATH is unset.
  virtual std::wstring DefaultCommandSearch() = 0;
  // An assignment "NAME=value" in the C runtime's own environment.
  virtual void PutRuntimeEnvironment(const char* assignment) = 0;
  virtual PathListStyle PathListStyleOfPlatform() const = 0;

  // Unicode text on standard output and input.
  virtual void PrepareStandardStreams() = 0;
  // UTF-8 code pages on the console the process shares with its starter.
  virtual void SetConsoleCodePagesUtf8() = 0;

  // The executable's whole path, however long.
  virtual std::wstring OwnExecutablePath() = 0;
  // True when anything of that name exists.
  virtual bool PathExists(const std::wstring& path) = 0;

  // `fileName` from `folder` first, then through the system's own library search, which never
  // takes the working directory.
  virtual LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) = 0;
  virtual InterpreterHostNeeds InterpreterHostNeedsOfPlatform() const = 0;
};

// The operations of the platform the launcher was built for.
std::unique_ptr<HostSystem> CreateNativeHostSystem();
