// On Linux a C++ library the script loads brings its own run time, shared or linked into it, and
// an exception of its that nothing catches ends in that run time's terminate, which says what
// escaped and aborts. The abort signal is watched while the end is armed: an abort that comes
// through a C++ terminate path ends the run with the launcher's lines; any other abort (the
// script's os.abort(), a failed assertion, the interpreter's fatal error) stays an abort.
#include <dlfcn.h>
#include <unistd.h>
#include <unwind.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "platform/abrupt_end.h"
#include "platform/abrupt_end_system.h"

namespace {

// Functions of a C++ run time's terminate path, as GNU's and LLVM's run times export them, in a
// shared run time and in a copy linked into a library alike. Parts of the path are hidden, or
// split off as cold code that no symbol names: the throw or the personality routine that met a
// frame no exception may pass, which come before them, are named.
constexpr std::array<const char*, 7> TERMINATE_PATH = {
    "_ZSt9terminatev",                               // std::terminate()
    "_ZN10__cxxabiv111__terminateEPFvvE",            // __cxxabiv1::__terminate(handler)
    "_ZN9__gnu_cxx27__verbose_terminate_handlerEv",  // the default handler, which aborts
    "__cxa_call_terminate",                          // an exception met a noexcept frame
    "__gxx_personality_v0",                          // the same, found while searching
    "__cxa_throw",                                   // nothing would catch the exception
    "__cxa_rethrow",
};
// The terminate path lies a few frames above the signal handler: the signal's own frame, raise,
// abort, the terminate handler, the run time's own steps.
constexpr int FRAMES_LOOKED_AT = 16;

// The signal handler's own state, for the same reason as the armed end's.
struct AbortWatch {
  pid_t armingProcess = 0;
  struct sigaction previous {};
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
constinit AbortWatch abortWatch;

struct FrameSearch {
  int framesLeft = FRAMES_LOOKED_AT;
  bool found = false;
};

bool IsTerminatePath(const char* name) {
  for (const char* known : TERMINATE_PATH) {
    if (std::strcmp(name, known) == 0) {
      return true;
    }
  }
  return false;
}

_Unwind_Reason_Code LookAtFrame(_Unwind_Context* context, void* state) {
  FrameSearch& search = *static_cast<FrameSearch*>(state);
  int beforeInstruction = 0;
  const _Unwind_Ptr address = _Unwind_GetIPInfo(context, &beforeInstruction);
  // A return address may lie past its call's function: the call itself is looked up.
  const _Unwind_Ptr call = beforeInstruction != 0 || address == 0 ? address : address - 1;
  Dl_info symbol{};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): dladdr takes the code address as a pointer.
  if (dladdr(reinterpret_cast<void*>(call), &symbol) != 0 && symbol.dli_sname != nullptr &&
      IsTerminatePath(symbol.dli_sname)) {
    search.found = true;
    return _URC_END_OF_STACK;
  }
  return --search.framesLeft > 0 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Walks this thread's frames with the launcher's own unwinder, which reads the unwind tables of
// every loaded object and the signal's frame, and allocates nothing. The signal comes from
// abort() in this very thread, not at any moment: the unwinder's one-time set-up and the
// loader's lock it takes are safe to enter here, and a run that never aborts pays nothing.
bool CameThroughTerminate() {
  FrameSearch search;
  (void)_Unwind_Backtrace(LookAtFrame, &search);
  return search.found;
}

void OnAbort(int signal) {
  const int savedErrno = errno;
  if (IsArmingProcess() && CameThroughTerminate()) {
    EndProcessAbruptly();
  }
  // Not the launcher's to end: the signal goes on as it would have without the watch, which
  // abort() itself would do too once this handler returns.
  (void)sigaction(SIGABRT, &abortWatch.previous, nullptr);
  (void)raise(signal);
  errno = savedErrno;
}

}  // namespace

const std::string_view LINE_END = "\n";

void ArmSystemAbruptEnd() {
  abortWatch.armingProcess = getpid();
  struct sigaction watch {};
  watch.sa_handler = OnAbort;
  (void)sigemptyset(&watch.sa_mask);
  (void)sigaction(SIGABRT, &watch, &abortWatch.previous);
}

void DisarmSystemAbruptEnd() { (void)sigaction(SIGABRT, &abortWatch.previous, nullptr); }

bool IsArmingProcess() noexcept { return getpid() == abortWatch.armingProcess; }

void WriteToStandardError(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written <= 0 && errno != EINTR) {
      return;
    }
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
}

void ExitAtOnce(int status) noexcept { _exit(status); }

void AbortPlainly() noexcept {
  (void)std::signal(SIGABRT, SIG_DFL);
  std::abort();
}
