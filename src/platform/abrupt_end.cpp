#include "platform/abrupt_end.h"

#include <atomic>
#include <exception>

#include "platform/abrupt_end_system.h"

namespace {

// What the armed end writes through and ends with. The one state of the launcher that is not a
// constant: a terminate handler and a signal handler take no argument to find it by.
struct ArmedEnd {
  std::atomic<Console*> console{nullptr};
  std::atomic<int> status{0};
  // An end that fails on its way ends at once rather than begin again.
  std::atomic<bool> ending{false};
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
constinit ArmedEnd armedEnd;

}  // namespace

AbruptEndArmed::AbruptEndArmed(Console& console, std::wstring_view lines, int status) {
  console.PrepareAbruptLines(lines);
  armedEnd.status.store(status);
  armedEnd.console.store(&console);
  ArmSystemAbruptEnd();
}

AbruptEndArmed::~AbruptEndArmed() {
  DisarmSystemAbruptEnd();
  armedEnd.console.store(nullptr);
}

void EndProcessAbruptly() noexcept {
  Console* const console = armedEnd.console.load();
  if (console == nullptr || !IsArmingProcess()) {
    AbortPlainly();
  }
  if (armedEnd.ending.exchange(true)) {
    ExitAtOnce(armedEnd.status.load());
  }
  console->WriteAbruptLines();
  ExitAtOnce(armedEnd.status.load());
}

void DescribeCurrentException() noexcept {
  const std::exception_ptr current = std::current_exception();
  if (current == nullptr) {
    WriteToStandardError("terminate called without an active exception");
    WriteToStandardError(LINE_END);
    return;
  }
  WriteToStandardError("terminate called after throwing an exception");
  WriteToStandardError(LINE_END);
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    WriteToStandardError("  what():  ");
    WriteToStandardError(error.what());
    WriteToStandardError(LINE_END);
  } catch (...) {
    // Not a std::exception: there is nothing more to say of it.
  }
}
