#include "platform/console_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Pending output is sent once it grows this large, even before the launcher flushes it.
constexpr std::size_t OUTPUT_BUFFER_UNITS = std::size_t{32} * 1024;
// A taken line's buffer larger than this is given back.
constexpr std::size_t RELEASED_ABOVE = std::size_t{1} << 20;

}  // namespace

// Puts back what ReadyInputForRead changed, however the read ends.
class ConsoleStream::InputScope {
 public:
  explicit InputScope(ConsoleStream& stream) : stream_(stream) {}
  ~InputScope() { stream_.RestoreInputAfterRead(); }
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;

 private:
  ConsoleStream& stream_;
};

InputBuffer::~InputBuffer() { std::free(data_); }

char* InputBuffer::SpaceToAppend(std::size_t count) {
  if (start_ > 0) {
    std::memmove(data_, data_ + start_, size_ - start_);
    size_ -= start_;
    start_ = 0;
  }
  if (capacity_ - size_ < count) {
    const std::size_t wanted = std::max(size_ + count, capacity_ * 2);
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
  }
  return data_ + size_;
}

void InputBuffer::Discard() {
  std::free(data_);
  data_ = nullptr;
  size_ = start_ = capacity_ = 0;
}

void InputBuffer::ReleaseIfLarge() {
  if (start_ == size_ && capacity_ > RELEASED_ABOVE) {
    Discard();
  }
}

ConsoleStream::ConsoleStream(std::size_t unitBytes, bool carriageReturns)
    : unitBytes_(unitBytes), carriageReturns_(carriageReturns) {
  pendingOutput_.reserve(OUTPUT_BUFFER_UNITS);
  if (carriageReturns_) {
    lines_.reserve(OUTPUT_BUFFER_UNITS * 2);
  }
}

void ConsoleStream::WriteOutput(std::wstring_view text) {
  if (outputFailed_) {
    return;
  }
  pendingOutput_.append(text);
  if (pendingOutput_.size() >= OUTPUT_BUFFER_UNITS) {
    FlushOutput();
  }
}

void ConsoleStream::FlushOutput() {
  // The script's own C-level output (ctypes, extension modules, a script that shares this C
  // runtime) may still wait in the C library's buffer, which the launcher never writes to; it
  // was written first.
  (void)std::fflush(stdout);
  if (pendingOutput_.empty()) {
    return;
  }
  if (!outputTaken_) {
    outputTaken_ = true;
    CopyStandardOutput();
  }
  if (!outputFailed_) {
    std::wstring_view lines = pendingOutput_;
    if (carriageReturns_) {
      lines_.clear();
      AppendWithCarriageReturns(pendingOutput_, lines_);
      lines = lines_;
    }
    outputFailed_ = !WriteLines(lines);
  }
  pendingOutput_.clear();
}

void ConsoleStream::PrepareAbruptLines(std::wstring_view lines) {
  abruptLines_.clear();
  if (carriageReturns_) {
    AppendWithCarriageReturns(lines, abruptLines_);
  } else {
    abruptLines_ = lines;
  }
}

// The launcher sends each of its lines at once, so nothing of its own is pending here. Each
// system's WriteLines encodes into room taken when the console was made.
void ConsoleStream::WriteAbruptLines() noexcept {
  if (!outputTaken_) {
    outputTaken_ = true;
    CopyStandardOutput();
  }
  if (!outputFailed_) {
    outputFailed_ = !WriteLines(abruptLines_);
  }
}

void ConsoleStream::AppendWithCarriageReturns(std::wstring_view text, std::wstring& lines) {
  for (const wchar_t unit : text) {
    if (unit == L'\n') {
      lines += L'\r';
    }
    lines += unit;
  }
}

std::size_t ConsoleStream::LineLength(std::string_view bytes, std::size_t unitBytes) {
  const std::size_t whole = bytes.size() - bytes.size() % unitBytes;
  // string_view's search for one byte is memchr.
  for (std::size_t at = bytes.find('\n'); at < whole; at = bytes.find('\n', at + 1)) {
    if (at % unitBytes == 0 &&
        bytes.substr(at + 1, unitBytes - 1).find_first_not_of('\0') == std::string_view::npos) {
      return at + unitBytes;
    }
  }
  return whole;
}

bool ConsoleStream::ReadInputLine(std::wstring& line) {
  FlushOutput();
  line.clear();
  const InputScope scope(*this);
  if (!ReadyInputForRead()) {
    return false;
  }
  try {
    return ReadLine(line);
  } catch (const std::bad_alloc&) {
    // The line read so far is given back, so that the reason and the last lines can be written.
    input_.Discard();
    throw;
  }
}

void ConsoleStream::WaitForKey() {
  FlushOutput();
  const InputScope scope(*this);
  if (!ReadyInputForRead()) {
    return;
  }
  if (InputIsLineBuffered()) {
    // The rest of the line belongs to this key press, or whoever reads the terminal or console
    // next (a shell) would take it as a command.
    std::wstring discarded;
    (void)ReadLine(discarded);
    return;
  }
  TakeKey();
}

bool ConsoleStream::ReadMoreInput(std::size_t most) {
  if (inputEnded_) {
    return false;
  }
  const std::ptrdiff_t result = ReadWithinLine(input_.SpaceToAppend(most), most);
  if (result <= 0) {
    inputEnded_ = true;
    return false;
  }
  input_.MarkAppended(static_cast<std::size_t>(result));
  return true;
}

std::wstring ConsoleStream::TakeCharacter(std::size_t most) {
  for (;;) {
    const std::string_view unread = input_.Unread();
    const std::size_t size = unread.empty() ? 0 : CharacterBytes(unread, inputEnded_);
    if (size > 0) {
      std::wstring character = Decode(unread.substr(0, size));
      input_.Take(size);
      return character;
    }
    if (!ReadMoreInput(most) && input_.Unread().empty()) {
      return {};
    }
  }
}

bool ConsoleStream::IsUnit(std::string_view bytes, std::size_t at, char unit) const {
  return bytes[at] == unit &&
         bytes.substr(at + 1, unitBytes_ - 1).find_first_not_of('\0') == std::string_view::npos;
}

bool ConsoleStream::ReadLine(std::wstring& line) {
  line.clear();
  std::size_t searched = 0;
  for (;;) {
    const std::string_view unread = input_.Unread();
    const std::size_t length = searched + LineLength(unread.substr(searched), unitBytes_);
    if (length > 0 && IsUnit(unread, length - unitBytes_, '\n')) {
      input_.Take(length);
      std::size_t end = length - unitBytes_;
      // Text mode: a carriage return in front of the line feed goes with it.
      if (end > 0 && IsUnit(unread, end - unitBytes_, '\r')) {
        end -= unitBytes_;
      }
      line = Decode(unread.substr(0, end));
      input_.ReleaseIfLarge();
      return true;
    }
    searched = length;
    if (!ReadMoreInput(READ_CHUNK_BYTES)) {
      break;
    }
  }
  const std::string_view rest = input_.Unread();
  if (rest.empty()) {
    return false;
  }
  line = Decode(rest);
  input_.Take(rest.size());
  input_.ReleaseIfLarge();
  return !line.empty();
}
