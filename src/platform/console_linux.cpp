// The standard streams on Linux: UTF-8 text, with bytes that are not UTF-8 kept as escapes.
// Linux-only: tee() looks into a pipe without taking from it; elsewhere a pipe would be read a
// byte at a time, as a terminal is. The rest is POSIX.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/utf8_escaped.h"

namespace {

constexpr std::size_t STREAM_BUFFER_SIZE = std::size_t{64} * 1024;
constexpr std::size_t LONGEST_UTF8_SEQUENCE = 4;

// Writes all of `bytes`, however many writes it takes; false once the descriptor fails. A
// non-blocking stream that is full for the moment (a caller's shared or event-loop pipe) is
// waited for, not given up on.
bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t result = write(descriptor, bytes.data(), bytes.size());
    if (result > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(result));
      continue;
    }
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{descriptor, POLLOUT, 0};
      if (poll(&writable, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    return false;
  }
  return true;
}

// Which open file a descriptor leads to; two descriptors of one pipe, file or terminal agree.
struct StreamIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const StreamIdentity&) const = default;
};

std::optional<StreamIdentity> IdentityOf(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    return std::nullopt;
  }
  return StreamIdentity{status.st_dev, status.st_ino};
}

class LinuxConsole final : public Console {
 public:
  LinuxConsole() = default;
  ~LinuxConsole() override {
    // A copy that the script closed may carry one of the script's files by now.
    if (outputCopy_ >= 0 && IdentityOf(outputCopy_) == outputIdentity_) {
      (void)close(outputCopy_);
    }
    for (const int descriptor : {peekRead_, peekWrite_}) {
      if (descriptor >= 0) {
        (void)close(descriptor);
      }
    }
  }
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  void ConfigureConsole() override {
    // The streams carry UTF-8 already. A reader that has gone must not kill the launcher before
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

  void WriteOutput(std::wstring_view text) override {
    if (outputFailed_) {
      return;
    }
    AppendUtf8Escaped(pendingOutput_, text);
    if (pendingOutput_.size() >= STREAM_BUFFER_SIZE) {
      FlushOutput();
    }
  }

  void FlushOutput() override {
    // The script's own C-level output (ctypes, extension modules) may still wait in the C
    // library's buffer, which the launcher never writes to; it was written first.
    (void)std::fflush(stdout);
    const int descriptor = OutputDescriptor();
    if (!outputFailed_ && descriptor >= 0) {
      outputFailed_ = !WriteAll(descriptor, pendingOutput_);
    }
    pendingOutput_.clear();
  }

  void TakeKeyPress() override {
    wchar_t key = 0;
    if (!ReadInputChar(key) || key == L'\n' || !InputIsLineTerminal()) {
      return;
    }
    // A terminal in canonical mode hands over a whole line: the rest of it belongs to this key
    // press, or the shell that reads the terminal next would take it as a command.
    while (ReadInputChar(key) && key != L'\n') {
    }
  }

  void WriteDiagnostic(std::wstring_view text) override {
    (void)WriteAll(STDERR_FILENO, EncodeUtf8Escaped(text));
  }

  bool ReadInputChar(wchar_t& character) override {
    FlushOutput();
    if (!TakeDecodedChar(character)) {
      return false;
    }
    // Text mode, as on Windows: a carriage return in front of a line feed is dropped.
    if (character == L'\r' && FillInput(1) && input_[inputStart_] == '\n') {
      ++inputStart_;
      character = L'\n';
    }
    return true;
  }

 private:
  // Makes at least `wanted` unread bytes available unless the input ends first.
  bool FillInput(std::size_t wanted) {
    while (input_.size() - inputStart_ < wanted && !inputEnded_) {
      input_.erase(0, inputStart_);
      inputStart_ = 0;
      const std::size_t kept = input_.size();
      input_.resize(kept + STREAM_BUFFER_SIZE);
      const ssize_t result = ReadWithinLine(input_.data() + kept, STREAM_BUFFER_SIZE);
      const int readError = errno;
      input_.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(result, 0)));
      if (result < 0 && readError == EINTR) {
        continue;
      }
      if (result <= 0) {
        inputEnded_ = true;
      }
    }
    return input_.size() - inputStart_ >= wanted;
  }

  enum class InputKind { kUnknown, kFile, kPipe, kOther };

  // Reads into `buffer`, never past the first line feed: what follows the folder's line belongs
  // to the script. A file is read in chunks and set back to just after the line feed; a pipe is
  // looked into with tee() before exactly that much is taken; anything else (a terminal hands
  // over a line at a time anyway) is read a byte at a time.
  ssize_t ReadWithinLine(char* buffer, std::size_t size) {
    if (inputKind_ == InputKind::kUnknown) {
      inputKind_ = KindOfInput();
    }
    if (inputKind_ == InputKind::kFile) {
      const ssize_t got = read(STDIN_FILENO, buffer, size);
      const std::size_t wanted = LineLength(buffer, got);
      if (got > 0 && wanted < static_cast<std::size_t>(got) &&
          lseek(STDIN_FILENO, static_cast<off_t>(wanted) - got, SEEK_CUR) >= 0) {
        return static_cast<ssize_t>(wanted);
      }
      return got;
    }
    if (inputKind_ == InputKind::kPipe) {
      const ssize_t peeked = tee(STDIN_FILENO, peekWrite_, size, 0);
      if (peeked <= 0) {
        return peeked;
      }
      std::size_t drained = 0;
      while (drained < static_cast<std::size_t>(peeked)) {
        const ssize_t got =
            read(peekRead_, buffer + drained, static_cast<std::size_t>(peeked) - drained);
        if (got <= 0) {
          return -1;
        }
        drained += static_cast<std::size_t>(got);
      }
      return read(STDIN_FILENO, buffer, LineLength(buffer, peeked));
    }
    return read(STDIN_FILENO, buffer, 1);
  }

  // The bytes up to and including the first line feed, or all of them.
  static std::size_t LineLength(const char* buffer, ssize_t size) {
    if (size <= 0) {
      return 0;
    }
    const void* lineFeed = std::memchr(buffer, '\n', static_cast<std::size_t>(size));
    return lineFeed == nullptr
               ? static_cast<std::size_t>(size)
               : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - buffer) + 1;
  }

  InputKind KindOfInput() {
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0) {
      return InputKind::kOther;
    }
    if (S_ISREG(status.st_mode)) {
      return InputKind::kFile;
    }
    int peek[2];
    if (S_ISFIFO(status.st_mode) && pipe2(peek, O_CLOEXEC) == 0) {
      peekRead_ = peek[0];
      peekWrite_ = peek[1];
      return InputKind::kPipe;
    }
    return InputKind::kOther;
  }

  bool TakeDecodedChar(wchar_t& character) {
    if (!FillInput(1)) {
      return false;
    }
    for (;;) {
      const std::string_view unread = std::string_view(input_).substr(inputStart_);
      const Utf8Step step = DecodeUtf8Step(unread, inputEnded_);
      if (step.consumed > 0) {
        character = step.character;
        inputStart_ += step.consumed;
        return true;
      }
      FillInput(std::min(unread.size() + 1, LONGEST_UTF8_SEQUENCE));
    }
  }

  // The launcher's lines go to the standard output it was started with, even after a script
  // closed descriptor 1 or put another file there: through a copy taken at the first write, once
  // the streams are set up, which no child inherits. A script may close the copy too (closing
  // every inherited descriptor, as daemon code does) and open a file that takes its number; the
  // lines then go to descriptor 1 if that still is the stream, and otherwise nowhere.
  int OutputDescriptor() {
    if (!outputTaken_) {
      outputTaken_ = true;
      outputIdentity_ = IdentityOf(STDOUT_FILENO);
      outputCopy_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    }
    if (!outputIdentity_.has_value()) {
      return -1;
    }
    if (outputCopy_ >= 0 && IdentityOf(outputCopy_) == outputIdentity_) {
      return outputCopy_;
    }
    return IdentityOf(STDOUT_FILENO) == outputIdentity_ ? STDOUT_FILENO : -1;
  }

  bool InputIsLineTerminal() const {
    termios settings{};
    return tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
  }

  std::string pendingOutput_;
  bool outputTaken_ = false;
  int outputCopy_ = -1;
  std::optional<StreamIdentity> outputIdentity_;
  bool outputFailed_ = false;
  std::string input_;
  std::size_t inputStart_ = 0;
  bool inputEnded_ = false;
  InputKind inputKind_ = InputKind::kUnknown;
  int peekRead_ = -1;
  int peekWrite_ = -1;
};

}  // namespace

std::unique_ptr<Console> CreateNativeConsole() { return std::make_unique<LinuxConsole>(); }
