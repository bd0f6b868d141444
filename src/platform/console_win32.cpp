// The standard streams on Windows: UTF-16 text, the launcher's own lines through a handle of its
// own, and a console read the way the console hands its input over. No C runtime stream is put
// into another mode: a script that shares the runtime keeps narrow output usable.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace {

// Pending output is sent once it grows this large, even before the launcher flushes it.
constexpr std::size_t OUTPUT_BUFFER_UNITS = std::size_t{32} * 1024;
// The most handed to one WriteConsoleW or asked of one ReadConsoleW: the console's buffers for
// these calls come from a small heap of its own.
constexpr DWORD CONSOLE_CHUNK_UNITS = 4096;
// Ctrl+Z in what the console hands over ends the input there, whether typed at the start of a
// line or within one: the C runtime's console read in text mode ends it the same way.
constexpr wchar_t END_OF_INPUT_KEY = L'\x1a';
// The most of a pipe or file looked into or read at once.
constexpr DWORD STREAM_CHUNK_BYTES = 64 * 1024;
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

// The console's input mode set for reading a line, and put back as it was found when the read
// ends, however it ends.
class LineInputMode {
 public:
  explicit LineInputMode(HANDLE input) : input_(input) {
    if (::GetConsoleMode(input, &found_) != 0 && (found_ & LINE_INPUT_MODES) != LINE_INPUT_MODES) {
      changed_ = ::SetConsoleMode(input, found_ | LINE_INPUT_MODES) != 0;
    }
  }
  ~LineInputMode() {
    if (changed_) {
      (void)::SetConsoleMode(input_, found_);
    }
  }
  LineInputMode(const LineInputMode&) = delete;
  LineInputMode& operator=(const LineInputMode&) = delete;

 private:
  HANDLE input_;
  DWORD found_ = 0;
  bool changed_ = false;
};

enum class InputKind { kConsole, kPipe, kFile, kOther };

// Standard input as one read finds it.
struct StandardInput {
  HANDLE handle;
  InputKind kind;
};

StandardInput FindStandardInput() {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return {handle, InputKind::kOther};
  }
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode) != 0) {
    return {handle, InputKind::kConsole};
  }
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return {handle, InputKind::kPipe};
    case FILE_TYPE_DISK:
      return {handle, InputKind::kFile};
    default:
      return {handle, InputKind::kOther};
  }
}

bool IsLineFeed(const unsigned char* unit) { return unit[0] == '\n' && unit[1] == 0; }

// The whole UTF-16LE units of `bytes` up to and including the first line feed, or all of them;
// a count of bytes.
std::size_t LineBytes(const unsigned char* bytes, std::size_t size) {
  const std::size_t whole = size - size % UNIT_BYTES;
  for (std::size_t at = 0; at < whole; at += UNIT_BYTES) {
    if (IsLineFeed(bytes + at)) {
      return at + UNIT_BYTES;
    }
  }
  return whole;
}

void AppendUnits(std::wstring& units, const unsigned char* bytes, std::size_t size) {
  for (std::size_t at = 0; at + 1 < size; at += UNIT_BYTES) {
    units += static_cast<wchar_t>(bytes[at] | (bytes[at + 1] << 8));
  }
}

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

// `text` with each line feed as CR LF, as text mode writes it.
std::wstring WithCarriageReturns(std::wstring_view text) {
  std::wstring lines;
  lines.reserve(text.size() + text.size() / 16);
  for (const wchar_t unit : text) {
    if (unit == L'\n') {
      lines += L'\r';
    }
    lines += unit;
  }
  return lines;
}

// `text` as UTF-8 in `bytes`, which keeps its room between calls.
void EncodeUtf8(std::wstring_view text, std::string& bytes) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  (void)::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                              size, nullptr, nullptr);
}

class Win32Console final : public Console {
 public:
  // Room for the launcher's lines and their encoded form taken at the start, so that the line of
  // a run out of memory and its "ErrorCode: " line need none.
  Win32Console() {
    pendingOutput_.reserve(OUTPUT_BUFFER_UNITS);
    encodedOutput_.reserve(OUTPUT_BUFFER_UNITS * 2);
  }
  ~Win32Console() override = default;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  void ConfigureConsole() override {
    // The launcher writes and reads through handles of its own, so the C runtime's streams stay
    // in the mode they started in: a script's extension may print narrow text to them.
    (void)::SetConsoleOutputCP(CP_UTF8);
    (void)::SetConsoleCP(CP_UTF8);
  }

  void WriteOutput(std::wstring_view text) override {
    if (outputFailed_) {
      return;
    }
    pendingOutput_.append(text);
    if (pendingOutput_.size() >= OUTPUT_BUFFER_UNITS) {
      FlushOutput();
    }
  }

  void FlushOutput() override {
    // Where the script shares this C runtime, what it left in the buffer of standard output
    // belongs in front of the launcher's line.
    (void)std::fflush(stdout);
    if (!outputTaken_) {
      TakeOutput();
    }
    if (!outputFailed_ && !pendingOutput_.empty()) {
      outputFailed_ = !(outputIsConsole_ ? WriteLinesToConsole() : WriteLinesToPipeOrFile());
    }
    pendingOutput_.clear();
  }

  bool ReadInputLine(std::wstring& line) override {
    FlushOutput();
    line.clear();
    const StandardInput input = FindStandardInput();
    if (input.kind == InputKind::kConsole) {
      return ReadConsoleLine(input.handle, line);
    }
    while (ReadWithinLine(input, line, SIZE_MAX)) {
      if (line.back() == L'\n') {
        line.pop_back();
        // Text mode: a carriage return in front of the line feed goes with it.
        if (!line.empty() && line.back() == L'\r') {
          line.pop_back();
        }
        return true;
      }
    }
    return !line.empty();
  }

  void WaitForKey() override {
    FlushOutput();
    const StandardInput input = FindStandardInput();
    if (input.kind == InputKind::kConsole) {
      TakeConsoleLine(input.handle);
      return;
    }
    std::wstring key;
    if (ReadWithinLine(input, key, 1) && key == L"\r") {
      TakeLineFeedThatFollows(input);
    }
  }

  void WriteOutputAsUtf8() override {
    outputAsUtf8_ = true;
    encodedBytes_.reserve(OUTPUT_BUFFER_UNITS * 3);
  }

  void WriteDiagnostic(std::wstring_view text) override {
    // Whatever the C runtime holds for standard error goes first.
    (void)std::fflush(stderr);
    // A console shows UTF-16 as it is; the C runtime would translate narrow bytes through its
    // locale first, which garbles UTF-8 on a console whose code page the runtime does not use.
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode) != 0) {
      (void)WriteAllToConsole(error, WithCarriageReturns(text));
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
  void TakeOutput() {
    outputTaken_ = true;
    const HANDLE standardOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    output_ = standardOutput;
    if (::DuplicateHandle(::GetCurrentProcess(), standardOutput, ::GetCurrentProcess(),
                          ownOutput_.Receive(), 0, FALSE, DUPLICATE_SAME_ACCESS) != 0) {
      output_ = ownOutput_.Get();
    }
    DWORD mode = 0;
    outputIsConsole_ = ::GetConsoleMode(output_, &mode) != 0;
  }

  // A console is written in UTF-16 as it is; each line feed goes as CR LF, as text mode has it.
  bool WriteLinesToConsole() {
    std::wstring& text = encodedOutput_;
    text.clear();
    for (const wchar_t unit : pendingOutput_) {
      if (unit == L'\n') {
        text += L'\r';
      }
      text += unit;
    }
    return WriteAllToConsole(output_, text);
  }

  // A pipe or file gets UTF-16LE bytes with each line feed as CR LF, as the C runtime's
  // Unicode text mode writes them, or the same text as UTF-8 where the caller asked for it.
  bool WriteLinesToPipeOrFile() {
    std::wstring& units = encodedOutput_;
    units.clear();
    for (const wchar_t unit : pendingOutput_) {
      if (unit == L'\n') {
        units += L'\r';
      }
      units += unit;
    }
    if (outputAsUtf8_) {
      EncodeUtf8(units, encodedBytes_);
      return WriteAllBytes(output_, encodedBytes_);
    }
    // Windows runs little-endian: the units' own memory is their UTF-16LE bytes.
    return WriteAllBytes(output_, std::string_view(reinterpret_cast<const char*>(units.data()),
                                                   units.size() * sizeof(wchar_t)));
  }

  // The console hands its input over a line at a time, with the line's CR LF. Read here rather
  // than through the C runtime's stream, it gives the same text: CR LF becomes LF, and Ctrl+Z
  // ends the input. (Wine's runtime never completes a line of a console in Unicode text mode.)
  bool ReadConsoleLine(HANDLE input, std::wstring& line) {
    const LineInputMode mode(input);
    for (;;) {
      if (consoleStart_ == consoleInput_.size() && !FillFromConsole(input)) {
        return !line.empty();
      }
      const std::size_t lineFeed = consoleInput_.find(L'\n', consoleStart_);
      const std::size_t end = std::min(lineFeed, consoleInput_.size());
      line.append(consoleInput_, consoleStart_, end - consoleStart_);
      consoleStart_ = std::min(end + 1, consoleInput_.size());
      if (lineFeed != std::wstring::npos) {
        return true;
      }
    }
  }

  // A key on a console comes with the rest of its line, and so does any part of it the console
  // still holds because it did not fit one read: none of it may reach whoever reads the console
  // next.
  void TakeConsoleLine(HANDLE input) {
    const LineInputMode mode(input);
    if (consoleStart_ == consoleInput_.size() && !FillFromConsole(input)) {
      return;
    }
    consoleStart_ = consoleInput_.size();
    while (consoleLineCut_ && FillFromConsole(input)) {
      consoleStart_ = consoleInput_.size();
    }
  }

  // Replaces the buffer with the console's next text; false at the end of input.
  bool FillFromConsole(HANDLE input) {
    consoleInput_.clear();
    consoleStart_ = 0;
    consoleLineCut_ = false;
    bool carriageReturnHeld = false;
    while (!consoleEnded_ && (consoleInput_.empty() || carriageReturnHeld)) {
      std::wstring chunk(CONSOLE_CHUNK_UNITS, L'\0');
      DWORD got = 0;
      if (::ReadConsoleW(input, chunk.data(), CONSOLE_CHUNK_UNITS, &got, nullptr) == 0 ||
          got == 0) {
        consoleEnded_ = true;
        break;
      }
      chunk.resize(std::min<DWORD>(got, CONSOLE_CHUNK_UNITS));
      if (carriageReturnHeld && chunk.front() != L'\n') {
        consoleInput_ += L'\r';
      }
      carriageReturnHeld = false;
      const std::size_t endKey = chunk.find(END_OF_INPUT_KEY);
      if (endKey != std::wstring::npos) {
        chunk.resize(endKey);
        consoleEnded_ = true;
      }
      AppendFolded(chunk);
      // A full read may have cut the line between its CR and its LF, which is then the next
      // read's first unit, ready at once. A read that is not full ends where the console ended it.
      const bool cut = !consoleEnded_ && got >= CONSOLE_CHUNK_UNITS && chunk.back() != L'\n';
      if (cut && !consoleInput_.empty() && consoleInput_.back() == L'\r') {
        consoleInput_.pop_back();
        carriageReturnHeld = true;
      }
      consoleLineCut_ = cut;
    }
    if (carriageReturnHeld) {
      consoleInput_ += L'\r';
    }
    DropByteOrderMark(consoleInput_, 0);
    return !consoleInput_.empty();
  }

  void AppendFolded(std::wstring_view chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (chunk[i] == L'\r' && i + 1 < chunk.size() && chunk[i + 1] == L'\n') {
        continue;
      }
      consoleInput_ += chunk[i];
    }
  }

  // Appends to `units` what a pipe, file or other stream gives in one step: at least one UTF-16
  // unit, at most `most`, never past the first line feed, whose unit is the last appended. What
  // follows the folder's line belongs to the script, which reads the same stream. False at the
  // end of input or after a failed read.
  bool ReadWithinLine(const StandardInput& input, std::wstring& units, std::size_t most) {
    for (;;) {
      const std::size_t before = units.size();
      bool read = false;
      switch (input.kind) {
        case InputKind::kPipe:
          read = ReadPipeWithinLine(input.handle, units, most);
          break;
        case InputKind::kFile:
          read = ReadFileWithinLine(input.handle, units, most);
          break;
        default:
          read = ReadOneUnit(input.handle, units);
          break;
      }
      if (!read) {
        return false;
      }
      DropByteOrderMark(units, before);
      if (units.size() > before) {
        return true;
      }
    }
  }

  // A pipe is looked into before anything is taken, and exactly the units up to the line feed
  // are read. While it holds less than a unit, one unit is waited for, which the line needs
  // anyway. A pipe that refuses to be looked into once (a Unix pipe under Wine) is read a unit
  // at a time from then on, without asking again for every unit.
  bool ReadPipeWithinLine(HANDLE pipe, std::wstring& units, std::size_t most) {
    const DWORD wanted = ChunkBytes(most);
    if (wanted < UNIT_BYTES || pipeRefusesPeek_) {
      return ReadOneUnit(pipe, units);
    }
    DWORD peeked = 0;
    if (::PeekNamedPipe(pipe, streamBuffer_.data(), wanted, &peeked, nullptr, nullptr) == 0) {
      pipeRefusesPeek_ = true;
      return ReadOneUnit(pipe, units);
    }
    if (peeked < UNIT_BYTES) {
      return ReadOneUnit(pipe, units);
    }
    const std::size_t size = LineBytes(streamBuffer_.data(), peeked);
    if (!ReadExactly(pipe, streamBuffer_.data(), size)) {
      return false;
    }
    AppendUnits(units, streamBuffer_.data(), size);
    return true;
  }

  // A file is read a chunk at a time and set back to just after the line feed.
  bool ReadFileWithinLine(HANDLE file, std::wstring& units, std::size_t most) {
    const DWORD wanted = ChunkBytes(most);
    DWORD got = 0;
    if (wanted < UNIT_BYTES || ::ReadFile(file, streamBuffer_.data(), wanted, &got, nullptr) == 0 ||
        got < UNIT_BYTES) {
      // A last odd byte is no unit: the input has ended.
      return false;
    }
    const std::size_t size = LineBytes(streamBuffer_.data(), got);
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(got - size);
    if (size < got && ::SetFilePointerEx(file, back, nullptr, FILE_CURRENT) == 0) {
      return false;
    }
    AppendUnits(units, streamBuffer_.data(), size);
    return true;
  }

  // One UTF-16 unit, however many reads it takes, and not a byte more.
  bool ReadOneUnit(HANDLE input, std::wstring& units) {
    unsigned char bytes[UNIT_BYTES];
    if (!ReadExactly(input, bytes, sizeof bytes)) {
      return false;
    }
    AppendUnits(units, bytes, sizeof bytes);
    return true;
  }

  // Enter in a pipe or file is CR LF, which text mode reads as one line feed: the LF goes with
  // the CR when it is there already. Elsewhere the key is the CR alone.
  void TakeLineFeedThatFollows(const StandardInput& input) {
    unsigned char bytes[UNIT_BYTES] = {};
    DWORD got = 0;
    if (input.kind == InputKind::kPipe) {
      if (::PeekNamedPipe(input.handle, bytes, sizeof bytes, &got, nullptr, nullptr) != 0 &&
          got == sizeof bytes && IsLineFeed(bytes)) {
        (void)ReadExactly(input.handle, bytes, sizeof bytes);
      }
    } else if (input.kind == InputKind::kFile &&
               ::ReadFile(input.handle, bytes, sizeof bytes, &got, nullptr) != 0 && got > 0 &&
               (got != sizeof bytes || !IsLineFeed(bytes))) {
      LARGE_INTEGER back{};
      back.QuadPart = -static_cast<LONGLONG>(got);
      (void)::SetFilePointerEx(input.handle, back, nullptr, FILE_CURRENT);
    }
  }

  // A chunk of at most `most` units, with the buffer made large enough for it.
  DWORD ChunkBytes(std::size_t most) {
    const std::size_t units = std::min<std::size_t>(STREAM_CHUNK_BYTES / UNIT_BYTES, most);
    streamBuffer_.resize(units * UNIT_BYTES);
    return static_cast<DWORD>(units * UNIT_BYTES);
  }

  // Drops a byte-order mark that starts the input, once the first units of it are read.
  void DropByteOrderMark(std::wstring& units, std::size_t from) {
    if (inputStarted_ || units.size() <= from) {
      return;
    }
    inputStarted_ = true;
    if (units[from] == BYTE_ORDER_MARK) {
      units.erase(from, 1);
    }
  }

  std::wstring pendingOutput_;
  // pendingOutput_ with each line feed as CR LF, kept between flushes for its room.
  std::wstring encodedOutput_;
  OwnedHandle ownOutput_;
  HANDLE output_ = nullptr;
  bool outputTaken_ = false;
  bool outputIsConsole_ = false;
  bool outputFailed_ = false;
  // The caller asked for UTF-8 on a pipe or file; encodedBytes_ holds each flush's bytes.
  bool outputAsUtf8_ = false;
  std::string encodedBytes_;

  // Some of standard input has been read: a byte-order mark now is text.
  bool inputStarted_ = false;
  // Standard input is a pipe that PeekNamedPipe has refused.
  bool pipeRefusesPeek_ = false;
  std::vector<unsigned char> streamBuffer_;
  // What the console handed over and the launcher has not taken yet.
  std::wstring consoleInput_;
  std::size_t consoleStart_ = 0;
  // The last read filled the buffer in the middle of a line: the console holds the rest.
  bool consoleLineCut_ = false;
  bool consoleEnded_ = false;
};

}  // namespace

std::unique_ptr<Console> CreateNativeConsole() { return std::make_unique<Win32Console>(); }
