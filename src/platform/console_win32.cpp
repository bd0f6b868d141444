// The standard streams on Windows: UTF-16 text, the launcher's own lines through a handle of its
// own, and a console read the way the console hands its input over.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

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

// Writes all of `bytes`, however many writes it takes; false once the handle fails. A caller's
// pipe in non-blocking mode takes only what fits and reports success; while it is full, the
// rest is offered again after a moment rather than given up on.
bool WriteAllBytes(HANDLE handle, const std::string& bytes) {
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

class Win32Console final : public Console {
 public:
  Win32Console() = default;
  ~Win32Console() override = default;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  void ConfigureConsole() override {
    (void)_setmode(_fileno(stdout), _O_U16TEXT);
    (void)_setmode(_fileno(stdin), _O_U16TEXT);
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

  bool ReadInputChar(wchar_t& character) override {
    FlushOutput();
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!inputKnown_ || input != inputHandle_) {
      DWORD mode = 0;
      inputHandle_ = input;
      inputIsConsole_ =
          input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode) != 0;
      inputKnown_ = true;
    }
    return inputIsConsole_ ? ReadConsoleChar(input, character)
                           : ReadUnitFromPipeOrFile(input, character);
  }

  void TakeKeyPress() override {
    wchar_t discarded = 0;
    if (!ReadInputChar(discarded) || !inputIsConsole_) {
      return;
    }
    // The rest of the line is dropped with the key, and so is any part of it the console still
    // holds because it did not fit one read: none of it may reach whoever reads the console next.
    consoleStart_ = consoleInput_.size();
    while (consoleLineCut_ && FillFromConsole(inputHandle_)) {
      consoleStart_ = consoleInput_.size();
    }
  }

  void WriteDiagnostic(std::wstring_view text) override {
    // Standard error stays a narrow text stream; UTF-8 matches what the interpreter writes.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    (void)::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                bytes.data(), size, nullptr, nullptr);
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
    std::wstring text;
    text.reserve(pendingOutput_.size() + pendingOutput_.size() / 8);
    for (const wchar_t unit : pendingOutput_) {
      if (unit == L'\n') {
        text += L'\r';
      }
      text += unit;
    }
    return WriteAllToConsole(output_, text);
  }

  // A pipe or file gets UTF-16LE bytes with each line feed as CR LF, as the C runtime's
  // Unicode text mode writes them.
  bool WriteLinesToPipeOrFile() {
    std::string bytes;
    bytes.reserve(pendingOutput_.size() * 2 + pendingOutput_.size() / 4);
    const auto append = [&bytes](wchar_t unit) {
      bytes += static_cast<char>(unit & 0xff);
      bytes += static_cast<char>((unit >> 8) & 0xff);
    };
    for (const wchar_t unit : pendingOutput_) {
      if (unit == L'\n') {
        append(L'\r');
      }
      append(unit);
    }
    return WriteAllBytes(output_, bytes);
  }

  // The console hands its input over a line at a time, with the line's CR LF. Read here rather
  // than through the C runtime's stream, it gives the same text: CR LF becomes LF, and Ctrl+Z
  // ends the input. (Wine's runtime never completes a line of a console in Unicode text mode.)
  bool ReadConsoleChar(HANDLE input, wchar_t& character) {
    if (consoleStart_ == consoleInput_.size() && !FillFromConsole(input)) {
      return false;
    }
    character = consoleInput_[consoleStart_++];
    return true;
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
      if (cut && consoleInput_.back() == L'\r') {
        consoleInput_.pop_back();
        carriageReturnHeld = true;
      }
      consoleLineCut_ = cut;
    }
    if (carriageReturnHeld) {
      consoleInput_ += L'\r';
    }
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

  // A pipe or file is read one UTF-16 unit at a time, so that nothing after the folder's line
  // is taken from the script; the C runtime's buffered stream would take a whole block. Text
  // mode's CR LF becomes LF here, as the stream would make it.
  bool ReadUnitFromPipeOrFile(HANDLE input, wchar_t& character) {
    if (!TakeUnit(input, character)) {
      return false;
    }
    if (character == L'\r') {
      wchar_t next = 0;
      if (TakeUnit(input, next)) {
        if (next == L'\n') {
          character = L'\n';
        } else {
          lookahead_ = next;
        }
      }
    }
    return true;
  }

  bool TakeUnit(HANDLE input, wchar_t& unit) {
    if (lookahead_.has_value()) {
      unit = *lookahead_;
      lookahead_.reset();
      return true;
    }
    unsigned char bytes[2];
    DWORD taken = 0;
    while (taken < sizeof bytes) {
      DWORD got = 0;
      if (::ReadFile(input, bytes + taken, sizeof bytes - taken, &got, nullptr) == 0 || got == 0) {
        return false;
      }
      taken += got;
    }
    unit = static_cast<wchar_t>(bytes[0] | (bytes[1] << 8));
    return true;
  }

  std::wstring pendingOutput_;
  OwnedHandle ownOutput_;
  HANDLE output_ = nullptr;
  bool outputTaken_ = false;
  bool outputIsConsole_ = false;
  bool outputFailed_ = false;

  HANDLE inputHandle_ = nullptr;
  bool inputKnown_ = false;
  bool inputIsConsole_ = false;
  // What the console handed over and the launcher has not taken yet.
  std::wstring consoleInput_;
  std::size_t consoleStart_ = 0;
  // The last read filled the buffer in the middle of a line: the console holds the rest.
  bool consoleLineCut_ = false;
  bool consoleEnded_ = false;
  // A unit read after a lone CR, handed out next.
  std::optional<wchar_t> lookahead_;
};

}  // namespace

std::unique_ptr<Console> CreateNativeConsole() { return std::make_unique<Win32Console>(); }
