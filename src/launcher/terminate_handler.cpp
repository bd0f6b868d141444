// The GNU C++ run time's default terminate handler prints the exception's demangled type name,
// which links the whole demangler into the launcher: a third of its code, mapped into every
// run. Defining the handler's variable here keeps that default out, and a run the run time has
// to stop still ends with the launcher's failure lines and 999.
#include <exception>
#include <string_view>

#include "common/outcome_code.h"
#include "platform/abrupt_end.h"

namespace {

constexpr std::string_view TERMINATED_RUN_LINES = "Unknown error occurred\nErrorCode: 999\n";

[[noreturn]] void EndTerminatedRun() noexcept {
  EndProcessAbruptly(TERMINATED_RUN_LINES, OUTCOME_UNEXPECTED);
}

}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier): the run time's own name for its handler.
namespace __cxxabiv1 {
// NOLINTNEXTLINE(bugprone-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)
std::terminate_handler __terminate_handler = EndTerminatedRun;
}  // namespace __cxxabiv1
