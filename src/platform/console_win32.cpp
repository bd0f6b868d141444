// The standard streams on Windows: UTF-16 text, the launcher's own lines through a handle of its
// own, and a console read the way the console hands its input over. No C runtime stream is put
// into another mode: a script that shares the runtime keeps narrow output usable.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console_stream.h"

namespace {

// Room for the launcher's pending lines as UTF-8, where the caller asks for it.
constexpr std::size_t ENCODED_OUTPUT_BYTES = std::size_t{96} * 1024;
// The most handed to one WriteConsoleW or asked of one ReadConsoleW: the console's buffers for
// these calls come from a small heap of its own.
constexpr DWORD CONSOLE_CHUNK_UNITS = 4096;
// Ctrl+Z in what the console hands over ends the input there, whether typed at the start of a
// line or within one: the C runtime's console read in text mode ends it the same way.
constexpr wchar_t END_OF_INPUT_KEY = L'\x1a';
constexpr std::size_t UNIT_BYTES = 2;
// A byte-order mark starts what some shells write (PowerShell 5.1's redirection, for one): it is
// never part of the folder's name.
constexpr wchar_t BYTE_ORDER_MARK = L'\xfeff';
// What a prompt or a pause needs of a console that its starter may have left raw: Enter ends the
// line, the line shows as it is typed, and Ctrl+C is the system's.
constexpr DWORD LINE_INPUT_MODES = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }

// A handle the process opened for itself, closed with the object.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  ~OwnedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      (void)::CloseHandle(handle_);
    }
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE* Receive() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

enum class InputKind { kConsole, kPipe, kFile, kOther };

bool IsLineFeed(const unsigned char* unit) { return unit[0] == '\n' && unit[1] == 0; }

// Reads exactly `size` bytes, however many reads it takes; false when the stream ends first. A
// message-mode pipe fails a read that takes only part of a message with ERROR_MORE_DATA, having
// read what was asked: the rest of the message stays for the next read.
bool ReadExactly(HANDLE handle, unsigned char* bytes, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size) {
    DWORD got = 0;
    if ((::ReadFile(handle, bytes + taken, static_cast<DWORD>(size - taken), &got, nullptr) == 0 &&
         ::GetLastError() != ERROR_MORE_DATA) ||
        got == 0) {
      return false;
    }
    taken += got;
  }
  return true;
}

// Writes all of `bytes`, however many writes it takes; false once the handle fails. A caller's
// pipe in non-blocking mode takes only what fits and reports success; while it is full, the
// rest is offered again after a moment rather than given up on.
bool WriteAllBytes(HANDLE handle, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 1U << 30));
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data() + sent, size, &written, nullptr) == 0) {
      return false;
    }
    if (written == 0) {
      ::Sleep(1);
    }
    sent += written;
  }
  return true;
}

// Writes all of `text` to a console, however many writes it takes; false once the console fails.
bool WriteAllToConsole(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), CONSOLE_CHUNK_UNITS));
    // A surrogate pair stays within one write, so that neither half is shown on its own.
    if (size < text.size() && size > 1 && IsHighSurrogate(text[size - 1])) {
      --size;
    }
    DWORD written = 0;
    if (::WriteConsoleW(console, text.data(), size, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return true;
}

// `text` as UTF-8 in `bytes`, which keeps its room between calls.
void EncodeUtf8(std::wstring_view text, std::string& bytes) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  (void)::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                              size, nullptr, nullptr);
}

class Win32Console final : public ConsoleStream {
 public:
  Win32Console() : ConsoleStream(UNIT_BYTES, true) {}
  ~Win32Console() override = default;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  void ConfigureConsole() override {
    // The launcher writes and reads through handles of its own, so the C runtime's streams stay
    // in the mode they started in: a script's extension may print narrow text to them.
    (void)::SetConsoleOutputCP(CP_UTF8);
    (void)::SetConsoleCP(CP_UTF8);
    // Standard input as the launcher was started with it: a script that shares the C runtime and
    // puts another file on descriptor 0 (os.dup2) changes the process's standard input handle,
    // and the pause would read that file instead of the person's input. Before the set-up, and
    // where there was no handle to copy, each read takes the standard input of the moment.
    const HANDLE standardInput = ::GetStdHandle(STD_INPUT_HANDLE);
    if (standardInput != nullptr && standardInput != INVALID_HANDLE_VALUE) {
      (void)::DuplicateHandle(::GetCurrentProcess(), standardInput, ::GetCurrentProcess(),
                              ownInput_.Receive(), 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
  }

  void WriteOutputAsUtf8() override {
    outputAsUtf8_ = true;
    encodedBytes_.reserve(ENCODED_OUTPUT_BYTES);
  }

  void WriteDiagnostic(std::wstring_view text) override {
    // Whatever the C runtime holds for standard error goes first.
    (void)std::fflush(stderr);
    // A console shows UTF-16 as it is; the C runtime would translate narrow bytes through its
    // locale first, which garbles UTF-8 on a console whose code page the runtime does not use.
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode) != 0) {
      std::wstring lines;
      AppendWithCarriageReturns(text, lines);
      (void)WriteAllToConsole(error, lines);
      return;
    }
    // Elsewhere standard error stays a narrow text stream; UTF-8 matches what the interpreter
    // writes.
    std::string bytes;
    EncodeUtf8(text, bytes);
    (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    (void)std::fflush(stderr);
  }

 private:
  // The launcher's lines go through a duplicate of the standard output handle, taken at the
  // first write, never through a C runtime descriptor: a script that shares the runtime and
  // closes descriptors could have its next file take a descriptor's number, but it cannot take
  // this handle. No child inherits it.
  void CopyStandardOutput() override {
    const HANDLE standardOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    output_ = standardOutput;
    if (::DuplicateHandle(::GetCurrentProcess(), standardOutput, ::GetCurrentProcess(),
                          ownOutput_.Receive(), 0, FALSE, DUPLICATE_SAME_ACCESS) != 0) {
      output_ = ownOutput_.Get();
    }
    DWORD mode = 0;
    outputIsConsole_ = ::GetConsoleMode(output_, &mode) != 0;
  }

  // A console is written in UTF-16 as it is. A pipe or file gets UTF-16LE bytes, as the C
  // runtime's Unicode text mode writes them, or the same text as UTF-8 where the caller asked.
  bool WriteLines(std::wstring_view lines) override {
    if (outputIsConsole_) {
      return WriteAllToConsole(output_, lines);
    }
    if (outputAsUtf8_) {
      EncodeUtf8(lines, encodedBytes_);
      return WriteAllBytes(output_, encodedBytes_);
    }
    // Windows runs little-endian: the units' own memory is their UTF-16LE bytes.
    return WriteAllBytes(output_, std::string_view(reinterpret_cast<const char*>(lines.data()),
                                                   lines.size() * sizeof(wchar_t)));
  }

  // A console read is given Enter, the line shown as it is typed, and Ctrl+C as the system's,
  // even where its starter left it raw; its mode is put back as it was found when the read ends.
  bool ReadyInputForRead() override {
    input_ = ownInput_.Get() != nullptr ? ownInput_.Get() : ::GetStdHandle(STD_INPUT_HANDLE);
    if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE) {
      return false;
    }
    inputKind_ = KindOf(input_);
    modeChanged_ = inputKind_ == InputKind::kConsole &&
                   ::GetConsoleMode(input_, &foundMode_) != 0 &&
                   (foundMode_ & LINE_INPUT_MODES) != LINE_INPUT_MODES &&
                   ::SetConsoleMode(input_, foundMode_ | LINE_INPUT_MODES) != 0;
    return true;
  }

  void RestoreInputAfterRead() override {
    if (modeChanged_) {
      (void)::SetConsoleMode(input_, foundMode_);
      modeChanged_ = false;
    }
  }

  // A console hands its input over a line at a time, with the line's CR LF.
  bool InputIsLineBuffered() override { return inputKind_ == InputKind::kConsole; }

  // Away from a console a key is one unit. Enter in a pipe or file is CR LF, which text mode
  // reads as one line feed: the LF goes with the CR when it is there already.
  void TakeKey() override {
    if (TakeCharacter(UNIT_BYTES) == L"\r") {
      TakeLineFeedThatFollows();
    }
  }

  std::wstring Decode(std::string_view units) const override {
    std::wstring text(units.size() / UNIT_BYTES, L'\0');
    std::memcpy(text.data(), units.data(), text.size() * UNIT_BYTES);
    return text;
  }

  // A unit is a character here: a surrogate pair is two keys.
  std::size_t CharacterBytes(std::string_view bytes, bool atEnd) const override {
    return bytes.size() >= UNIT_BYTES || atEnd ? std::min(bytes.size(), UNIT_BYTES) : 0;
  }

  // A byte-order mark that starts the input is dropped once the first units of it are read.
  std::ptrdiff_t ReadWithinLine(char* buffer, std::size_t size) override {
    for (;;) {
      std::ptrdiff_t got = ReadOnceWithinLine(buffer, size);
      if (got <= 0 || inputStarted_) {
        return got;
      }
      inputStarted_ = true;
      wchar_t first = 0;
      std::memcpy(&first, buffer, UNIT_BYTES);
      if (first != BYTE_ORDER_MARK) {
        return got;
      }
      std::memmove(buffer, buffer + UNIT_BYTES, static_cast<std::size_t>(got) - UNIT_BYTES);
      got -= static_cast<std::ptrdiff_t>(UNIT_BYTES);
      if (got > 0) {
        return got;
      }
    }
  }

  std::ptrdiff_t ReadOnceWithinLine(char* buffer, std::size_t size) {
    auto* const bytes = reinterpret_cast<unsigned char*>(buffer);
    const std::size_t wanted = size - size % UNIT_BYTES;
    switch (inputKind_) {
      case InputKind::kConsole:
        return ReadConsoleText(bytes, wanted);
      case InputKind::kPipe:
        return ReadPipeWithinLine(bytes, wanted);
      case InputKind::kFile:
        return ReadFileWithinLine(bytes, wanted);
      default:
        return ReadExactly(input_, bytes, UNIT_BYTES) ? static_cast<std::ptrdiff_t>(UNIT_BYTES)
                                                      : -1;
    }
  }

  // Read here rather than through the C runtime's stream, the console gives the same text: CR LF
  // becomes LF, and Ctrl+Z ends the input. (Wine's runtime never completes a line of a console
  // in Unicode text mode.) What the console handed over past the line stays for the next read.
  std::ptrdiff_t ReadConsoleText(unsigned char* bytes, std::size_t wanted) {
    wchar_t chunk[CONSOLE_CHUNK_UNITS];
    const DWORD most =
        static_cast<DWORD>(std::min<std::size_t>(wanted / UNIT_BYTES, CONSOLE_CHUNK_UNITS));
    DWORD got = 0;
    if (consoleEnded_ || ::ReadConsoleW(input_, chunk, most, &got, nullptr) == 0) {
      return 0;
    }
    const wchar_t* const end = chunk + std::min(got, most);
    const wchar_t* const endKey =
        std::find(static_cast<const wchar_t*>(chunk), end, END_OF_INPUT_KEY);
    consoleEnded_ = endKey != end;
    std::memcpy(bytes, chunk, static_cast<std::size_t>(endKey - chunk) * UNIT_BYTES);
    return (endKey - chunk) * static_cast<std::ptrdiff_t>(UNIT_BYTES);
  }

  // A pipe is looked into before anything is taken, and exactly the units up to the line feed
  // are read. While it holds less than a unit, one unit is waited for, which the line needs
  // anyway. A pipe that refuses to be looked into once (a Unix pipe under Wine) is read a unit
  // at a time from then on, without asking again for every unit.
  std::ptrdiff_t ReadPipeWithinLine(unsigned char* bytes, std::size_t wanted) {
    DWORD peeked = 0;
    if (!pipeRefusesPeek_ && wanted > UNIT_BYTES &&
        ::PeekNamedPipe(input_, bytes, static_cast<DWORD>(wanted), &peeked, nullptr, nullptr) ==
            0) {
      pipeRefusesPeek_ = true;
      peeked = 0;
    }
    const std::size_t size =
        peeked < UNIT_BYTES
            ? UNIT_BYTES
            : LineLength({reinterpret_cast<const char*>(bytes), peeked}, UNIT_BYTES);
    return ReadExactly(input_, bytes, size) ? static_cast<std::ptrdiff_t>(size) : -1;
  }

  // A file is read a chunk at a time and set back to just after the line feed.
  std::ptrdiff_t ReadFileWithinLine(unsigned char* bytes, std::size_t wanted) {
    DWORD got = 0;
    if (::ReadFile(input_, bytes, static_cast<DWORD>(wanted), &got, nullptr) == 0 ||
        got < UNIT_BYTES) {
      // A last odd byte is no unit: the input has ended.
      return 0;
    }
    const std::size_t size = LineLength({reinterpret_cast<const char*>(bytes), got}, UNIT_BYTES);
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(got - size);
    if (size < got && ::SetFilePointerEx(input_, back, nullptr, FILE_CURRENT) == 0) {
      return -1;
    }
    return static_cast<std::ptrdiff_t>(size);
  }

  void TakeLineFeedThatFollows() {
    unsigned char bytes[UNIT_BYTES] = {};
    DWORD got = 0;
    if (inputKind_ == InputKind::kPipe) {
      if (::PeekNamedPipe(input_, bytes, sizeof bytes, &got, nullptr, nullptr) != 0 &&
          got == sizeof bytes && IsLineFeed(bytes)) {
        (void)ReadExactly(input_, bytes, sizeof bytes);
      }
    } else if (inputKind_ == InputKind::kFile &&
               ::ReadFile(input_, bytes, sizeof bytes, &got, nullptr) != 0 && got > 0 &&
               (got != sizeof bytes || !IsLineFeed(bytes))) {
      LARGE_INTEGER back{};
      back.QuadPart = -static_cast<LONGLONG>(got);
      (void)::SetFilePointerEx(input_, back, nullptr, FILE_CURRENT);
    }
  }

  static InputKind KindOf(HANDLE handle) {
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) != 0) {
      return InputKind::kConsole;
    }
    switch (::GetFileType(handle)) {
      case FILE_TYPE_PIPE:
        return InputKind::kPipe;
      case FILE_TYPE_DISK:
        return InputKind::kFile;
      default:
        return InputKind::kOther;
    }
  }

  OwnedHandle ownOutput_;
  HANDLE output_ = nullptr;
  bool outputIsConsole_ = false;
  // The caller asked for UTF-8 on a pipe or file; encodedBytes_ holds each flush's bytes.
  bool outputAsUtf8_ = false;
  std::string encodedBytes_;

  OwnedHandle ownInput_;
  // The handle the current read takes from, what kind of input it is, and the console mode
  // the read found there.
  HANDLE input_ = nullptr;
  InputKind inputKind_ = InputKind::kOther;
  DWORD foundMode_ = 0;
  bool modeChanged_ = false;
  // Some of standard input has been read: a byte-order mark now is text.
  bool inputStarted_ = false;
  // Standard input is a pipe that PeekNamedPipe has refused.
  bool pipeRefusesPeek_ = false;
  // The console handed over Ctrl+Z: its input has ended.
  bool consoleEnded_ = false;
};

}  // namespace

std::unique_ptr<Console> CreateNativeConsole() { return std::make_unique<Win32Console>(); }
