// The standard streams on Windows: UTF-16 text through the C runtime, the launcher's own lines
// on a descriptor of its own.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/console.h"

namespace {

class Win32Console final : public Console {
 public:
  Win32Console() = default;
  ~Win32Console() override {
    if (output_ != nullptr && output_ != stdout) {
      (void)std::fclose(output_);
    }
  }
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  void ConfigureConsole() override {
    (void)_setmode(_fileno(stdout), _O_U16TEXT);
    (void)_setmode(_fileno(stdin), _O_U16TEXT);
    (void)::SetConsoleOutputCP(CP_UTF8);
    (void)::SetConsoleCP(CP_UTF8);
  }

  void WriteOutput(std::wstring_view text) override {
    std::FILE* output = Output();
    for (const wchar_t character : text) {
      if (std::fputwc(character, output) == WEOF) {
        return;
      }
    }
  }

  void FlushOutput() override { (void)std::fflush(Output()); }

  void TakeKeyPress() override {
    wchar_t discarded = 0;
    (void)ReadInputChar(discarded);
  }

  bool ReadInputChar(wchar_t& character) override {
    (void)std::fflush(Output());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands OS handles out as integers.
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (input == INVALID_HANDLE_VALUE || ::GetFileType(input) == FILE_TYPE_CHAR) {
      // A console hands its input over a line at a time anyway.
      const wint_t read = std::fgetwc(stdin);
      if (read == WEOF) {
        return false;
      }
      character = static_cast<wchar_t>(read);
      return true;
    }
    return ReadUnitFromPipeOrFile(input, character);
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

  // The launcher's lines go to a descriptor of its own over a duplicate of the standard output
  // handle, taken at the first write, once the streams are prepared. The interpreter shares the
  // OS handle: a script that closes its descriptor 1 would close it for the launcher too, and a
  // runtime shared with the interpreter has descriptor 1 set to binary when it starts.
  std::FILE* Output() {
    if (output_ != nullptr) {
      return output_;
    }
    output_ = stdout;
    const int descriptor = _dup(_fileno(stdout));
    if (descriptor < 0) {
      return output_;
    }
    std::FILE* own = _fdopen(descriptor, "w");
    if (own == nullptr) {
      (void)_close(descriptor);
      return output_;
    }
    (void)_setmode(descriptor, _O_U16TEXT);
    output_ = own;
    return output_;
  }

  std::FILE* output_ = nullptr;
  // A unit read after a lone CR, handed out next.
  std::optional<wchar_t> lookahead_;
};

}  // namespace

std::unique_ptr<Console> CreateNativeConsole() { return std::make_unique<Win32Console>(); }
