#include <cxxabi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "platform/abrupt_end.h"

namespace {

void WriteAllTo(int descriptor, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written <= 0 && errno != EINTR) {
      return;
    }
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }
}

}  // namespace

// Worded as the GNU run time's own handler words it, which a plain interpreter shows for the
// same exception. The run time is shared here, so its demangler costs the launcher nothing.
void DescribeCurrentException() noexcept {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    WriteAllTo(STDERR_FILENO, "terminate called without an active exception\n");
    return;
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  WriteAllTo(STDERR_FILENO, "terminate called after throwing an instance of '");
  WriteAllTo(STDERR_FILENO, demangled != nullptr ? demangled : type->name());
  WriteAllTo(STDERR_FILENO, "'\n");
  std::free(demangled);
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& error) {
    WriteAllTo(STDERR_FILENO, "  what():  ");
    WriteAllTo(STDERR_FILENO, error.what());
    WriteAllTo(STDERR_FILENO, "\n");
  } catch (...) {
    // Not a std::exception: its type is all there is to say.
  }
}

void EndProcessAbruptly(std::string_view asciiText, int status) noexcept {
  WriteAllTo(STDOUT_FILENO, asciiText);
  _exit(status);
}
