// The entry point hands the arguments and the environment root the executable was built with to
// the launcher, and returns its outcome unchanged as the exit status.
#include <memory>
#include <string>
#include <vector>

#include "launcher/invocation.h"
#include "launcher/run_launcher.h"

#ifndef LAUNCHER_ENV_ROOT
#error "LAUNCHER_ENV_ROOT must be set by the build"
#endif

namespace {

// The root of the Python environment the detection script runs in.
constexpr const wchar_t* ENV_ROOT = L"" LAUNCHER_ENV_ROOT;

}  // namespace

#ifdef _WIN32

int wmain(int argc, wchar_t** argv) {
  const std::unique_ptr<Console> console = CreateNativeConsole();
  try {
    const std::unique_ptr<HostSystem> host = CreateNativeHostSystem(argc > 0 ? argv[0] : L"");
    return RunLauncher(argc, argv, ENV_ROOT, *host, *console);
  } catch (...) {
    return EndWithLauncherFailure(*console, IsInteractive(argc));
  }
}

#else

#include <exception>

#include "launcher/terminate_handler.h"
#include "platform/utf8_escaped.h"

int main(int argc, char** argv) {
  // The C++ run time is shared here, so its handler is replaced at run time rather than at link.
  (void)std::set_terminate(EndTerminatedRun);
  const std::unique_ptr<Console> console = CreateNativeConsole();
  try {
    // Arguments arrive as bytes; each becomes the wide text Python would decode it to.
    std::vector<std::wstring> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
      arguments.push_back(DecodeUtf8Escaped(argv[i]));
    }
    std::vector<const wchar_t*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (const std::wstring& argument : arguments) {
      pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    const std::unique_ptr<HostSystem> host =
        CreateNativeHostSystem(argc > 0 ? pointers.front() : L"");
    return RunLauncher(argc, pointers.data(), ENV_ROOT, *host, *console);
  } catch (...) {
    // The arguments could not even be read: memory ran out before the run began.
    return EndWithLauncherFailure(*console, IsInteractive(argc));
  }
}

#endif
