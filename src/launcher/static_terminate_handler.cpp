// Where the GNU C++ run time is linked in, its default terminate handler prints the exception's
// demangled type name, which links the whole demangler into the launcher: a third of its code,
// mapped into every run. Defining the handler's variable here keeps that default out.
#include <exception>

#include "launcher/terminate_handler.h"

// NOLINTNEXTLINE(bugprone-reserved-identifier): the run time's own name for its handler.
namespace __cxxabiv1 {
// NOLINTNEXTLINE(bugprone-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)
std::terminate_handler __terminate_handler = EndTerminatedRun;
}  // namespace __cxxabiv1
