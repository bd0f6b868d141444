// What the launcher needs of the operating system, behind one interface so that its own code
// never sees which system it runs on. Each system implements it in one file of its own:
// host_system_win32.cpp and host_system_linux.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_family.h"

// A library mapped into the process. It stays mapped until the process ends: after the
// interpreter has stopped, daemon threads and exit handlers may still run its code.
class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;
  // The address of an exported function or variable; null when the library has none.
  virtual void* FindSymbol(const char* name) const = 0;
  // The file the loader mapped, as it resolved it.
  virtual std::wstring FilePath() const = 0;
};

struct LibraryLoad {
  std::unique_ptr<LoadedLibrary> library;
  // When nothing was loaded: each place tried and the system's reason.
  std::wstring failure;
};

class HostSystem {
 public:
  virtual ~HostSystem() = default;

  // How the system reads paths and lists of them (platform/paths.h).
  virtual SystemFamily Family() const = 0;

  // Puts the whole process, with every thread it starts later, into the high priority class.
  virtual void RaiseProcessPriority() = 0;
  // False in a copy of the process that the script forked: only the process that was started
  // reports an outcome and waits.
  virtual bool IsTheStartedProcess() const = 0;
  // Once the interpreter has stopped, the script's time is over: a timer it left armed (alarm,
  // setitimer) is cancelled, and its signal ignored, since the interpreter's shutdown put that
  // signal's action back to ending the process, which would end it at the pause.
  virtual void EndScriptTimers() = 0;

  // Makes libraries loaded later findable in these folders, in this order; the first one also
  // becomes the process's own library folder. Registrations are never removed.
  virtual void RegisterLibraryFolders(const std::vector<std::wstring>& folders) = 0;

  // The process's environment; nullopt when the variable is unset.
  virtual std::optional<std::wstring> ReadEnvironment(const std::wstring& name) = 0;
  // Sets the variable, or removes it with nullopt, in the operating system's environment of the
  // process and in the C runtime's own copy of it alike: the interpreter reads one, the library
  // loader and child processes the other. Where names ignore case, every spelling the caller
  // left is replaced: each copy holds the name once afterwards, or not at all.
  virtual void SetEnvironment(const std::wstring& name,
                              const std::optional<std::wstring>& value) = 0;
  // What the system searches for commands when PATH is unset.
  virtual std::wstring DefaultCommandSearch() = 0;

  // The running executable's whole path, however long.
  virtual std::wstring OwnExecutablePath() = 0;
  // True when anything of that name exists; "/" separates also where the system would take the
  // name unparsed.
  virtual bool PathExists(const std::wstring& path) = 0;

  // `fileName` from `folder`. On Windows from nowhere else; on Linux then through the loader's
  // default search (the caller's LD_LIBRARY_PATH, the system's folders). Never from the working
  // directory.
  virtual LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) = 0;
};

// The operations of the system the launcher was built for. `invocationName` is the program's
// name as it was started (its argument 0), for systems where the executable's path may have to
// be found from it.
std::unique_ptr<HostSystem> CreateNativeHostSystem(const wchar_t* invocationName);
