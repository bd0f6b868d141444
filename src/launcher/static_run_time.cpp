// Where the GNU C++ run time is linked in, the launcher gives its own form of the few parts it
// uses that would bring much more with them: the default terminate handler prints the
// exception's demangled type name, which links the whole demangler in, and the run time's
// throwing helpers build their exceptions' messages as strings, which links in every string
// instantiation of the library. Together they were more than a third of the executable, mapped
// into every run and shipped in every package.
#include <exception>
#include <new>

#include "launcher/terminate_handler.h"

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl58-cpp): the run time's own names.
namespace __cxxabiv1 {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::terminate_handler __terminate_handler = EndTerminatedRun;
}  // namespace __cxxabiv1

namespace __gnu_cxx {
void __verbose_terminate_handler() { EndTerminatedRun(); }
}  // namespace __gnu_cxx

// The launcher meets each of these only when a size is beyond what memory can hold or when its
// own code is wrong, and handles every exception of its own alike: the run ends with 999.
namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_alloc(); }
void __throw_length_error(const char* /*what*/) { throw bad_alloc(); }
void __throw_logic_error(const char* /*what*/) { throw exception(); }
void __throw_out_of_range_fmt(const char* /*format*/, ...) { throw exception(); }
}  // namespace std
// NOLINTEND(bugprone-reserved-identifier,cert-dcl58-cpp)
