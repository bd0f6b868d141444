// POSIX stand-ins for the Windows operations: the process environment for PATH, /proc/self/exe
// for the own path, dlopen for libraries.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host_system.h"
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

 private:
  void* handle_;
};

class PosixHostSystem final : public HostSystem {
 public:
  void RaisePriority() override {
    // Without the privilege this fails, as SetPriorityClass may; the run goes on either way.
    (void)setpriority(PRIO_PROCESS, 0, HIGH_PRIORITY_NICE);
  }

  // A running POSIX process cannot add folders to its loader's search, so there is nothing to
  // register; PATH still gets the folders.
  void SetLibraryDirectory(const std::wstring& /*folder*/) override {}
  void RegisterLibraryFolder(const std::wstring& /*folder*/) override {}

  std::optional<std::wstring> ReadEnvironment(const std::wstring& name) override {
    const char* value = std::getenv(EncodeUtf8Escaped(name).c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return DecodeUtf8Escaped(value);
  }

  void WriteEnvironment(const std::wstring& name, const std::wstring& value) override {
    (void)setenv(EncodeUtf8Escaped(name).c_str(), EncodeUtf8Escaped(value).c_str(), 1);
  }

  void RemoveEnvironment(const std::wstring& name) override {
    (void)unsetenv(EncodeUtf8Escaped(name).c_str());
  }

  std::wstring DefaultCommandSearch() override {
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    if (size == 0) {
      return std::wstring();
    }
    std::string value(size, '\0');
    (void)confstr(_CS_PATH, value.data(), size);
    value.resize(size - 1);
    return DecodeUtf8Escaped(value);
  }

  PathListStyle PathListStyleOfPlatform() const override { return {L':', false}; }

  void PrepareStandardStreams() override {
    // The streams carry UTF-8 here. A reader that has gone must not kill the launcher before
    // it hands back its outcome: a failed write only fails.
    (void)std::signal(SIGPIPE, SIG_IGN);
    // A standard descriptor that was closed at start would be handed to the next file the
    // script opens, and the launcher's lines or tracebacks would land in that file.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
        (void)open("/dev/null", O_RDWR);
      }
    }
  }

  void SetConsoleCodePagesUtf8() override {}

  std::wstring OwnExecutablePath() override {
    std::vector<char> buffer(256);
    for (;;) {
      const ssize_t length = readlink(OWN_EXECUTABLE_LINK, buffer.data(), buffer.size());
      if (length < 0) {
        // The kernel names no path longer than a page. An empty path would send the search to
        // the root folder; /proc/self never holds the script, so the run ends with 103.
        return DecodeUtf8Escaped(OWN_EXECUTABLE_LINK);
      }
      if (static_cast<std::size_t>(length) < buffer.size()) {
        return DecodeUtf8Escaped(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  bool PathExists(const std::wstring& path) override {
    struct stat status {};
    return stat(EncodeUtf8Escaped(path).c_str(), &status) == 0;
  }

  void PutRuntimeEnvironment(const char* assignment) override {
    const std::string text(assignment);
    const std::size_t equals = text.find('=');
    (void)setenv(text.substr(0, equals).c_str(),
                 equals == std::string::npos ? "" : text.c_str() + equals + 1, 1);
  }

  LibraryLoad LoadLibraryFrom(const std::wstring& folder, const std::wstring& fileName) override {
    LibraryLoad load;
    // Extension modules take the interpreter's symbols from the global scope.
    std::wstring inFolder = folder;
    inFolder += L'/';
    inFolder += fileName;
    for (const std::wstring& candidate : {inFolder, fileName}) {
      void* handle = dlopen(EncodeUtf8Escaped(candidate).c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (handle != nullptr) {
        load.library = std::make_unique<PosixLibrary>(handle);
        return load;
      }
      const char* reason = dlerror();
      load.failure += DecodeUtf8Escaped(reason == nullptr ? "not loaded" : reason);
      load.failure += L"\n";
    }
    return load;
  }

  InterpreterHostNeeds InterpreterHostNeedsOfPlatform() const override {
    // Names are bytes here: a folder name that is not UTF-8 must still print as its own bytes.
    return {true, true, L"/lib", L"libpython3.10.so.1.0", "PYTHONIOENCODING=utf-8:surrogateescape",
            L""};
  }
};

}  // namespace

std::unique_ptr<HostSystem> CreateNativeHostSystem() { return std::make_unique<PosixHostSystem>(); }
