// The half of a console that is the same on every system: the launcher's pending lines and the
// room kept for them, the failed stream, line ends, the assembly of a typed line and the shape of
// the key wait. Each system's console adds only its primitives: writing raw text, reading within
// the line, and what kind of input it reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console.h"

// Bytes read from standard input and not taken yet. It grows with realloc, which remaps a long
// line's buffer instead of copying it, so that each of its pages is touched once.
class InputBuffer {
 public:
  InputBuffer() = default;
  ~InputBuffer();
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  std::string_view Unread() const { return {data_ + start_, size_ - start_}; }
  void Take(std::size_t count) { start_ += count; }
  // Room for `count` more bytes after the unread ones; raises std::bad_alloc when memory ran out.
  char* SpaceToAppend(std::size_t count);
  void MarkAppended(std::size_t count) { size_ += count; }
  // Drops what was read and not taken, with its memory.
  void Discard();
  // Gives a long line's memory back once it has been taken, before the interpreter needs room.
  void ReleaseIfLarge();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t start_ = 0;
  std::size_t capacity_ = 0;
};

class ConsoleStream : public Console {
 public:
  // The most of standard input read, or looked into, at once.
  static constexpr std::size_t READ_CHUNK_BYTES = std::size_t{64} * 1024;

  void WriteOutput(std::wstring_view text) final;
  void FlushOutput() final;
  bool ReadInputLine(std::wstring& line) final;
  // Flushes standard output, then waits for one key and discards it. Input that hands over a
  // line at a time gives up the whole line; anything else gives one key.
  void WaitForKey() final;
  void PrepareAbruptLines(std::wstring_view lines) final;
  void WriteAbruptLines() noexcept final;

  // Appends `text` to `lines` with each line feed as CR LF, as text mode writes it.
  static void AppendWithCarriageReturns(std::wstring_view text, std::wstring& lines);
  // The whole units of `bytes` up to and including the first line feed, or all of them; a count
  // of bytes. A unit is `unitBytes` bytes, little-endian.
  static std::size_t LineLength(std::string_view bytes, std::size_t unitBytes);

 protected:
  // Input comes in units of `unitBytes` bytes (UTF-8 or UTF-16LE). With `carriageReturns`, each
  // line feed of the launcher's lines goes out as CR LF. Room for the launcher's lines is taken
  // here, so that the line of a run out of memory and its "ErrorCode: " line need none.
  ConsoleStream(std::size_t unitBytes, bool carriageReturns);

  // Takes hold of the standard output the launcher's lines go to, at the first flush that has
  // something to send.
  virtual void CopyStandardOutput() = 0;
  // Writes the launcher's lines, their line ends already in the system's form; false once the
  // stream fails.
  virtual bool WriteLines(std::wstring_view lines) = 0;
  // Finds standard input for one read and readies it; false when there is none to read.
  // RestoreInputAfterRead puts back what ReadyInputForRead changed.
  virtual bool ReadyInputForRead() = 0;
  virtual void RestoreInputAfterRead() {}
  // The input hands over a line at a time, so that a key comes with the rest of its line.
  virtual bool InputIsLineBuffered() = 0;
  // Reads at most `size` bytes of whole units into `buffer`, never past the first line feed:
  // what follows the folder's line belongs to the script. Returns the bytes read, 0 at the end
  // of input, below 0 when the read failed.
  virtual std::ptrdiff_t ReadWithinLine(char* buffer, std::size_t size) = 0;
  // Takes one key from input that does not hand over lines.
  virtual void TakeKey() = 0;
  // The text of whole units read from standard input.
  virtual std::wstring Decode(std::string_view units) const = 0;
  // The bytes of the first character of `bytes` (never empty); 0 where more bytes could complete
  // it, unless `atEnd`.
  virtual std::size_t CharacterBytes(std::string_view bytes, bool atEnd) const = 0;

  // Appends at most `most` bytes of standard input to the buffer; false once the input ended.
  bool ReadMoreInput(std::size_t most);
  // Takes one character of standard input, reading at most `most` bytes at a time for it; empty
  // at the end of input.
  std::wstring TakeCharacter(std::size_t most);

 private:
  class InputScope;

  bool ReadLine(std::wstring& line);
  bool IsUnit(std::string_view bytes, std::size_t at, char unit) const;

  std::size_t unitBytes_;
  bool carriageReturns_;
  std::wstring pendingOutput_;
  // pendingOutput_ with each line feed as CR LF where the system writes it so, kept for its room.
  std::wstring lines_;
  // The lines of an abrupt end, their line ends in the system's form.
  std::wstring abruptLines_;
  bool outputTaken_ = false;
  bool outputFailed_ = false;
  InputBuffer input_;
  bool inputEnded_ = false;
};
