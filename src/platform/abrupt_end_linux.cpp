#include <unistd.h>

#include <cerrno>

#include "platform/abrupt_end.h"

void EndProcessAbruptly(std::string_view asciiText, int status) noexcept {
  while (!asciiText.empty()) {
    const ssize_t written = write(STDOUT_FILENO, asciiText.data(), asciiText.size());
    if (written <= 0 && errno != EINTR) {
      break;
    }
    if (written > 0) {
      asciiText.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  _exit(status);
}
