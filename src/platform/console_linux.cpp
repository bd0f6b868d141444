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
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_stream.h"
#include "platform/utf8_escaped.h"

namespace {

// Room for the launcher's pending lines as UTF-8: up to four bytes a character.
constexpr std::size_t ENCODED_OUTPUT_BYTES = std::size_t{128} * 1024;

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

// A copy of a standard stream that no child inherits, and which stream it was. A script may close
// the copy (closing every inherited descriptor, as daemon code does) and open a file that takes
// its number: such a copy is never used, and the standard descriptor only while it is that stream.
class StreamCopy {
 public:
  StreamCopy() = default;
  ~StreamCopy() {
    if (Intact()) {
      (void)close(copy_);
    }
  }
  StreamCopy(const StreamCopy&) = delete;
  StreamCopy& operator=(const StreamCopy&) = delete;

  void Take(int standard) {
    identity_ = IdentityOf(standard);
    copy_ = fcntl(standard, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  }
  bool Taken() const { return identity_.has_value(); }
  // The descriptor that leads to the stream, or -1 when none does any more.
  int Descriptor(int standard) const {
    if (Intact()) {
      return copy_;
    }
    return Taken() && IdentityOf(standard) == identity_ ? standard : -1;
  }

 private:
  bool Intact() const { return copy_ >= 0 && IdentityOf(copy_) == identity_; }

  int copy_ = -1;
  std::optional<StreamIdentity> identity_;
};

// A terminal out of canonical mode, for one key: a script that left it polling (VMIN 0, the usual
// way to look for a cancel key) would have every read return at once with nothing, which is no
// key. The read waits for one byte, and the terminal's mode is put back as the script left it.
class OneKeyAtATime {
 public:
  explicit OneKeyAtATime(int descriptor) : descriptor_(descriptor) {
    if (tcgetattr(descriptor_, &saved_) != 0 || (saved_.c_lflag & ICANON) != 0 ||
        (saved_.c_cc[VMIN] == 1 && saved_.c_cc[VTIME] == 0)) {
      return;
    }
    termios oneKey = saved_;
    oneKey.c_cc[VMIN] = 1;
    oneKey.c_cc[VTIME] = 0;
    changed_ = tcsetattr(descriptor_, TCSANOW, &oneKey) == 0;
  }
  ~OneKeyAtATime() {
    if (changed_) {
      (void)tcsetattr(descriptor_, TCSANOW, &saved_);
    }
  }
  OneKeyAtATime(const OneKeyAtATime&) = delete;
  OneKeyAtATime& operator=(const OneKeyAtATime&) = delete;

 private:
  int descriptor_;
  termios saved_{};
  bool changed_ = false;
};

class LinuxConsole final : public ConsoleStream {
 public:
  // The lines' own encoding takes its room at the start too.
  LinuxConsole() : ConsoleStream(1, false) { encodedOutput_.reserve(ENCODED_OUTPUT_BYTES); }
  ~LinuxConsole() override = default;
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  void ConfigureConsole() override {
    // The streams carry UTF-8 already. A reader that has gone, or a log file at the caller's
    // file-size limit, must not kill the launcher before it hands back its outcome: a failed
    // write only fails, as it does in the interpreter, which ignores both signals too.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // A standard descriptor that was closed at start would be handed to the next file the
    // script opens, and the launcher's lines or tracebacks would land in that file.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
        (void)open("/dev/null", O_RDWR);
      }
    }
    // Standard input as the launcher was started with it: a script that puts another file on
    // descriptor 0 (os.dup2) leaves the pause reading the person's input.
    inputCopy_.Take(STDIN_FILENO);
  }

  void WriteDiagnostic(std::wstring_view text) override {
    (void)WriteAll(STDERR_FILENO, EncodeUtf8Escaped(text));
  }

 private:
  // The launcher's lines go to the standard output it was started with, even after a script
  // closed descriptor 1 or put another file there: through a copy taken at the first write, once
  // the streams are set up, which no child inherits.
  void CopyStandardOutput() override { outputCopy_.Take(STDOUT_FILENO); }

  bool WriteLines(std::wstring_view lines) override {
    const int descriptor = outputCopy_.Descriptor(STDOUT_FILENO);
    if (descriptor < 0) {
      return true;
    }
    encodedOutput_.clear();
    AppendUtf8Escaped(encodedOutput_, lines);
    return WriteAll(descriptor, encodedOutput_);
  }

  // Before the set-up, descriptor 0 itself.
  bool ReadyInputForRead() override {
    inputDescriptor_ = inputCopy_.Taken() ? inputCopy_.Descriptor(STDIN_FILENO) : STDIN_FILENO;
    return inputDescriptor_ >= 0;
  }

  // A terminal in canonical mode hands over a whole line.
  bool InputIsLineBuffered() override { return InputIsLineTerminal(); }

  // Anything else gives one key: a raw terminal's Enter is one CR, not a CR waiting for an LF.
  void TakeKey() override {
    const OneKeyAtATime mode(inputDescriptor_);
    (void)TakeCharacter(READ_CHUNK_BYTES);
  }

  std::wstring Decode(std::string_view units) const override { return DecodeUtf8Escaped(units); }

  std::size_t CharacterBytes(std::string_view bytes, bool atEnd) const override {
    return DecodeUtf8Step(bytes, atEnd).consumed;
  }

  enum class InputKind { kUnknown, kFile, kPipe, kTerminal, kOther };

  // Reads into `buffer`, never past the first line feed: what follows the folder's line belongs
  // to the script. A file is read in chunks and set back to just after the line feed; a pipe is
  // looked into with tee() before exactly that much is taken; a terminal in canonical mode never
  // hands over more than a line in one read; anything else is read a byte at a time. A stream
  // left non-blocking is waited on rather than taken as ended. Returns what a read returns.
  std::ptrdiff_t ReadWithinLine(char* buffer, std::size_t size) override {
    if (inputKind_ == InputKind::kUnknown) {
      inputKind_ = KindOfInput();
    }
    for (;;) {
      const ssize_t result = ReadOnceWithinLine(buffer, size);
      if (result >= 0) {
        return result;
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd readable{inputDescriptor_, POLLIN, 0};
        if (poll(&readable, 1, -1) >= 0 || errno == EINTR) {
          continue;
        }
      }
      return -1;
    }
  }

  ssize_t ReadOnceWithinLine(char* buffer, std::size_t size) {
    switch (inputKind_) {
      case InputKind::kFile: {
        const ssize_t got = read(inputDescriptor_, buffer, size);
        const std::size_t wanted = LineLength(buffer, got);
        if (got > 0 && wanted < static_cast<std::size_t>(got) &&
            lseek(inputDescriptor_, static_cast<off_t>(wanted) - got, SEEK_CUR) >= 0) {
          return static_cast<ssize_t>(wanted);
        }
        return got;
      }
      case InputKind::kPipe:
        return PeekThenReadPipe(buffer, size);
      case InputKind::kTerminal:
        return read(inputDescriptor_, buffer, InputIsLineTerminal() ? size : 1);
      default:
        return read(inputDescriptor_, buffer, 1);
    }
  }

  // Looks into the pipe through a pipe of the launcher's own, made for this read alone: a script
  // that closes descriptors it did not open cannot leave the launcher writing into its files.
  // Where the pipe cannot be looked into (a sandbox that refuses tee(), no pipe to be had), it
  // is read a byte at a time from then on.
  ssize_t PeekThenReadPipe(char* buffer, std::size_t size) {
    int peek[2];
    if (pipe2(peek, O_CLOEXEC) != 0) {
      return ReadBytesFromNowOn(buffer);
    }
    const ssize_t peeked = tee(inputDescriptor_, peek[1], size, 0);
    const int teeError = errno;
    (void)close(peek[1]);
    ssize_t result = peeked;
    if (peeked > 0) {
      std::size_t drained = 0;
      while (drained < static_cast<std::size_t>(peeked)) {
        const ssize_t got =
            read(peek[0], buffer + drained, static_cast<std::size_t>(peeked) - drained);
        if (got <= 0) {
          break;
        }
        drained += static_cast<std::size_t>(got);
      }
      result = drained == static_cast<std::size_t>(peeked)
                   ? TakeFromPipe(buffer, LineLength(buffer, peeked))
                   : -1;
    }
    const int readError = errno;
    (void)close(peek[0]);
    if (peeked < 0 && teeError != EINTR && teeError != EAGAIN && teeError != EWOULDBLOCK) {
      return ReadBytesFromNowOn(buffer);
    }
    errno = peeked < 0 ? teeError : readError;
    return peeked < 0 ? -1 : result;
  }

  ssize_t ReadBytesFromNowOn(char* buffer) {
    inputKind_ = InputKind::kOther;
    return read(inputDescriptor_, buffer, 1);
  }

  // Takes `count` bytes that were looked at already out of the pipe. They move to /dev/null
  // without being copied again where the system can splice; elsewhere they are read over the
  // copy in `buffer`, which holds the same bytes.
  ssize_t TakeFromPipe(char* buffer, std::size_t count) const {
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::size_t taken = 0;
    while (sink >= 0 && taken < count) {
      const ssize_t moved = splice(inputDescriptor_, nullptr, sink, nullptr, count - taken, 0);
      if (moved <= 0) {
        break;
      }
      taken += static_cast<std::size_t>(moved);
    }
    if (sink >= 0) {
      (void)close(sink);
    }
    if (taken == count) {
      return static_cast<ssize_t>(count);
    }
    const ssize_t got = read(inputDescriptor_, buffer + taken, count - taken);
    return got < 0 ? got : static_cast<ssize_t>(taken) + got;
  }

  // The bytes up to and including the first line feed, or all of them.
  static std::size_t LineLength(const char* buffer, ssize_t size) {
    return size <= 0 ? 0 : ConsoleStream::LineLength({buffer, static_cast<std::size_t>(size)}, 1);
  }

  InputKind KindOfInput() const {
    struct stat status {};
    if (fstat(inputDescriptor_, &status) != 0) {
      return InputKind::kOther;
    }
    if (S_ISREG(status.st_mode)) {
      return InputKind::kFile;
    }
    if (S_ISFIFO(status.st_mode)) {
      return InputKind::kPipe;
    }
    termios settings{};
    return tcgetattr(inputDescriptor_, &settings) == 0 ? InputKind::kTerminal : InputKind::kOther;
  }

  bool InputIsLineTerminal() const {
    termios settings{};
    return tcgetattr(inputDescriptor_, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
  }

  // Each flush's lines as UTF-8.
  std::string encodedOutput_;
  StreamCopy outputCopy_;
  StreamCopy inputCopy_;
  // The descriptor the current read takes from.
  int inputDescriptor_ = STDIN_FILENO;
  InputKind inputKind_ = InputKind::kUnknown;
};

}  // namespace

std::unique_ptr<Console> CreateNativeConsole() { return std::make_unique<LinuxConsole>(); }
