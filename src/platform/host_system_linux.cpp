// The operating system on Linux. Linux-only: /proc/self/exe names the executable; elsewhere
// (macOS: _NSGetExecutablePath) only OwnExecutablePath's first step changes. The rest is POSIX.
#include <dlfcn.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_system.h"
#include "platform/paths.h"
#include "platform/utf8_escaped.h"

namespace {

// nice -14 is the usual equivalent of the high priority class.
constexpr int HIGH_PRIORITY_NICE = -14;
constexpr const char* OWN_EXECUTABLE_LINK = "/proc/self/exe";

// The handle is never closed: see LoadedLibrary.
class PosixLibrary final : public LoadedLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  void* FindSymbol(const char* name) const override { return dlsym(handle_, name); }
  std::wstring FilePath() const override {
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
      return {};
    }
    return DecodeUtf8Escaped(map->l_name);
  }

 private:
  void* handle_;
};

std::optional<std::string> ReadLink(const char* link) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(link, buffer.data(), buffer.size());
    if (length < 0) {
      return std::nullopt;
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> WorkingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) {
    return std::nullopt;
  }
  return std::string(buffer.data());
}

bool IsExecutableFile(const std::wstring& path) {
  const std::string bytes = EncodeUtf8Escaped(path);
  struct stat status {};
  return stat(bytes.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(bytes.c_str(), X_OK) == 0;
}

std::string ConfiguredCommandSearch() {
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) {
    return std::string();
  }
  std::string value(size, '\0');
  (void)confstr(_CS_PATH, value.data(), size);
  value.resize(size - 1);
  return value;
}

// The name found on the command search, as a shell or CPython would find it; the name itself
// when no folder holds it.
std::wstring SearchCommand(const std::wstring& name, const std::wstring& search) {
  for (const std::wstring_view folder : PathListFolders(search, SystemFamily::kPosix)) {
    std::wstring candidate = JoinPath(folder, name);
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
  }
  return name;
}

class LinuxHostSystem final : public HostSystem {
 public:
  // The caller's PATH is kept as it was: the launcher puts its folders in front of it before it
  // may need to search it for its own name.
  explicit LinuxHostSystem(std::wstring invocationName)
      : invocationName_(std::move(invocationName)) {
    const char* path = std::getenv("PATH");
    callerPath_ =
        DecodeUtf8Escaped(path != nullptr ? std::string(path) : ConfiguredCommandSearch());
  }

  SystemFamily Family() const override { return SystemFamily::kPosix; }

  void RaiseProcessPriority() override {
    // Without the privilege this fails, as SetPriorityClass may; the run goes on either way.
    (void)setpriority(PRIO_PROCESS, 0, HIGH_PRIORITY_NICE);
  }

  bool IsTheStartedProcess() const override { return getpid() == startedProcess_; }

  // alarm() and ITIMER_REAL are one timer, and SIGALRM its signal.
  void EndScriptTimers() override {
    const itimerval cancelled{};
    (void)setitimer(ITIMER_REAL, &cancelled, nullptr);
    (void)std::signal(SIGALRM, SIG_IGN);
  }

  // A running process cannot add folders to the dynamic loader's search here; PATH still gets
  // them.
  void RegisterLibraryFolders(const std::vector<std::wstring>& /*folders*/) override {}

  std::optional<std::wstring> ReadEnvironment(const std::wstring& name) override {
    const char* value = std::getenv(EncodeUtf8Escaped(name).c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return DecodeUtf8Escaped(value);
  }

  // The C library's environment is the process's only one here.
  void SetEnvironment(const std::wstring& name, const std::optional<std::wstring>& value) override {
    const std::string variable = EncodeUtf8Escaped(name);
    if (value.has_value()) {
      (void)setenv(variable.c_str(), EncodeUtf8Escaped(*value).c_str(), 1);
    } else {
      (void)unsetenv(variable.c_str());
    }
  }

  std::wstring DefaultCommandSearch() override {
    return DecodeUtf8Escaped(ConfiguredCommandSearch());
  }

  std::wstring OwnExecutablePath() override {
    const std::optional<std::string> linked = ReadLink(OWN_EXECUTABLE_LINK);
    return linked.has_value() ? DecodeUtf8Escaped(*linked) : ExecutableFromInvocation();
  }

  bool PathExists(const std::wstring& path) override {
    struct stat status {};
    return stat(EncodeUtf8Escaped(path).c_str(), &status) == 0;
  }

  LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) override {
    LibraryLoad load;
    const std::wstring inFolder = JoinPath(folder, fileName);
    for (const std::wstring& candidate : {inFolder, fileName}) {
      // Extension modules take the interpreter's symbols from the global scope.
      void* handle = dlopen(EncodeUtf8Escaped(candidate).c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (handle != nullptr) {
        load.library = std::make_unique<PosixLibrary>(handle);
        return load;
      }
      // The loader names the object it could not open, which is the library's own dependency
      // where the library is there: the line names the library tried in front of it.
      const char* reason = dlerror();
      const std::wstring said = DecodeUtf8Escaped(reason == nullptr ? "not loaded" : reason);
      if (!said.starts_with(candidate + L":")) {
        load.failure += candidate + L": ";
      }
      load.failure += said + L"\n";
    }
    return load;
  }

 private:
  // Without /proc (a chroot, a sandbox), the executable is found from the name it was started
  // by, as CPython finds its own: a name with a separator is a path, made absolute against the
  // working directory; a bare name was found on the caller's PATH. Links are resolved, as the
  // kernel's own name for the executable is. What cannot be resolved stays as it was given.
  std::wstring ExecutableFromInvocation() const {
    std::wstring path = LastSeparator(invocationName_, SystemFamily::kPosix) == std::wstring::npos
                            ? SearchCommand(invocationName_, callerPath_)
                            : invocationName_;
    std::unique_ptr<char, decltype(&std::free)> resolved(
        realpath(EncodeUtf8Escaped(path).c_str(), nullptr), &std::free);
    if (resolved != nullptr) {
      return DecodeUtf8Escaped(resolved.get());
    }
    if (path.empty() || IsAbsolutePath(path, SystemFamily::kPosix)) {
      return path;
    }
    const std::optional<std::string> workingDirectory = WorkingDirectory();
    return workingDirectory.has_value() ? JoinPath(DecodeUtf8Escaped(*workingDirectory), path)
                                        : path;
  }

  std::wstring invocationName_;
  std::wstring callerPath_;
  pid_t startedProcess_ = getpid();
};

}  // namespace

std::unique_ptr<HostSystem> CreateNativeHostSystem(const wchar_t* invocationName) {
  return std::make_unique<LinuxHostSystem>(std::wstring(invocationName));
}
