// The half of the console that both systems share, over primitives that play standard input
// back from a table: one-byte units read as the Linux console reads UTF-8, two-byte units as the
// Windows console reads UTF-16LE. However the bytes come in reads, the lines are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/console_stream.h"
#include "platform/utf8_escaped.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr std::size_t READ_CHUNK_BYTES = ConsoleStream::READ_CHUNK_BYTES;
// The scripted UTF-16 input is counted in bytes, not in wchar_t, whose size differs between
// systems.
constexpr std::size_t UTF16_UNIT_BYTES = 2;

enum class Units { kUtf8, kUtf16 };

std::string NameOf(Units units) { return units == Units::kUtf8 ? "utf8" : "utf16"; }

// A console whose standard input is `input`, arriving so that one read gets no further than the
// next of `readEnds`; its primitives keep what was done to it in `events`, reads aside, since
// their number is the splitting's.
class ScriptedConsole : public ConsoleStream {
 public:
  std::string input;
  // Offsets into `input` in ascending order, the last one being its size. Arrived relies on that
  // last entry to find an end beyond any byte not yet handed over.
  std::vector<std::size_t> readEnds;
  // Bytes of `input` handed over so far.
  std::size_t handedOver = 0;
  // The read after the last byte fails instead of finding the end.
  bool readFailsAtEnd = false;
  bool hasInput = true;
  bool handsOverLines = false;
  // The number of the write that fails, counting from 1; 0 for none.
  int failingWrite = 0;
  // Reads leave no event here, so a case can expect one list of events for every way of splitting
  // its input.
  std::vector<std::wstring> events;

  void ConfigureConsole() override {}
  void WriteDiagnostic(std::wstring_view text) override { (void)text; }

 protected:
  ScriptedConsole(std::size_t unitBytes, bool carriageReturns)
      : ConsoleStream(unitBytes, carriageReturns), unitBytes_(unitBytes) {}

  // The bytes that one read of at most `size` bytes gets, as the systems' reads hand them over:
  // what has arrived, never past the first line feed, whole units only; a unit cut between two
  // arrivals is waited for. Empty at the end of input.
  std::string_view Arrived(std::size_t size) const {
    // This has to come before the search below: once all the input is handed over no read end is
    // greater, and the search would give the end iterator, which must not be dereferenced. It also
    // covers a console whose readEnds were never filled because it has no input.
    if (handedOver >= input.size()) {
      return {};
    }
    // The search is for an end strictly greater than the position, so at least one byte has always
    // arrived. With ends 3, 6, 7 and 3 bytes handed over, the next end is 6 and 3 bytes are there.
    const std::size_t until =
        *std::upper_bound(readEnds.begin(), readEnds.end(), handedOver) - handedOver;
    const std::string_view rest = std::string_view(input).substr(handedOver);
    const std::string_view now = rest.substr(0, std::min(until, size));
    // Under the byte-by-byte splitting a UTF-16 read finds one byte here and gets both bytes of
    // the unit, as if it had waited for the second. If the input itself stops at half a unit,
    // nothing is handed over and that byte stays in `input`.
    if (now.size() < unitBytes_) {
      return rest.size() >= unitBytes_ ? rest.substr(0, unitBytes_) : std::string_view{};
    }
    return now.substr(0, LineLength(now, unitBytes_));
  }

  // Only here do bytes count as taken in the ordinary way. `bytes` views `input` and must fit in
  // `buffer`; an empty view becomes the 0 of the end of input, or the -1 of a failed read when the
  // case asks for one.
  std::ptrdiff_t HandOver(std::string_view bytes, char* buffer) {
    if (bytes.empty()) {
      return readFailsAtEnd ? -1 : 0;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    handedOver += bytes.size();
    return static_cast<std::ptrdiff_t>(bytes.size());
  }

 private:
  // The output cases expect this event at most once, ahead of the first write, and not at all when
  // nothing is written.
  void CopyStandardOutput() override { events.push_back(L"take"); }
  bool WriteLines(std::wstring_view lines) override {
    events.push_back(L"write " + std::wstring(lines));
    // The write is recorded before it fails, so a failing write still shows in the events. The
    // count is raised first and so starts at 1, which is why a failingWrite of 0 matches no write.
    return ++writes_ != failingWrite;
  }
  // The event is recorded even when there is no input to read, because the restoring call is
  // expected after it in that case too.
  bool ReadyInputForRead() override {
    events.push_back(L"begin");
    return hasInput;
  }
  void RestoreInputAfterRead() override { events.push_back(L"end"); }
  bool InputIsLineBuffered() override { return handsOverLines; }

  std::size_t unitBytes_;
  int writes_ = 0;
};

// The Linux console's primitives: UTF-8 with bytes that are not UTF-8 as escapes, a read as a
// pipe's, a key as one character.
class Utf8Console final : public ScriptedConsole {
 public:
  Utf8Console() : ScriptedConsole(1, false) {}

 private:
  std::ptrdiff_t ReadWithinLine(char* buffer, std::size_t size) override {
    return HandOver(Arrived(size), buffer);
  }
  // The character itself is of no interest, only that its bytes are gone from the input: after a
  // key, 자x leaves x for the next line.
  void TakeKey() override { (void)TakeCharacter(READ_CHUNK_BYTES); }
  std::wstring Decode(std::string_view units) const override { return DecodeUtf8Escaped(units); }
  // `atEnd` settles a sequence that is cut short. While more may come it is incomplete; at the end
  // its bytes count one by one, so a key on the bytes ea b0 takes ea and leaves b0 to be read as
  // an escape.
  std::size_t CharacterBytes(std::string_view bytes, bool atEnd) const override {
    return DecodeUtf8Step(bytes, atEnd).consumed;
  }
};

// The Windows console's primitives: UTF-16LE units, each a character of its own, a byte-order
// mark that starts the input dropped, a key as one unit and Enter's CR LF as one key.
class Utf16Console final : public ScriptedConsole {
 public:
  Utf16Console() : ScriptedConsole(UTF16_UNIT_BYTES, true) {}

 private:
  std::ptrdiff_t ReadWithinLine(char* buffer, std::size_t size) override {
    std::string_view bytes = Arrived(size);
    // Only the first read that gets something can hold the mark that is dropped. The flag is set
    // whether or not a mark was there, so the same two bytes later in the input stay text.
    if (!started_ && !bytes.empty()) {
      started_ = true;
      if (bytes.starts_with("\xff\xfe"sv)) {
        // The mark counts as handed over although no caller sees it; otherwise the position would
        // lag behind and the next read would deliver it.
        handedOver += UTF16_UNIT_BYTES;
        // A mark that arrives alone must be followed by another look at the input. Returning the
        // empty rest would read as the end of input, and the line after the mark would be lost.
        bytes = bytes.size() > UTF16_UNIT_BYTES ? bytes.substr(UTF16_UNIT_BYTES) : Arrived(size);
      }
    }
    return HandOver(bytes, buffer);
  }
  // The line feed is looked for in what follows, whether it has arrived or not, as in a file.
  void TakeKey() override {
    // The s suffix keeps the zero byte, so both bytes of the line feed are compared. At the end of
    // input the compared part is empty and does not match, which leaves a lone CR as a key of its
    // own.
    if (TakeCharacter(UTF16_UNIT_BYTES) == L"\r" &&
        input.compare(handedOver, UTF16_UNIT_BYTES, "\n\0"s) == 0) {
      // Skipping the line feed here keeps the next read from finding an empty line after Enter.
      handedOver += UTF16_UNIT_BYTES;
    }
  }
  std::wstring Decode(std::string_view units) const override {
    std::wstring text;
    // The condition asks for a whole unit, so an odd last byte is ignored and never read past.
    for (std::size_t at = 0; at + 1 < units.size(); at += UTF16_UNIT_BYTES) {
      // The low byte comes first: 90 c7 gives 0xc790, which is 자. Without the casts to unsigned
      // char a byte from 0x80 up could be negative and spoil the other half. Surrogates are not
      // joined, so a pair becomes two characters.
      text += static_cast<wchar_t>(static_cast<unsigned char>(units[at]) |
                                   static_cast<unsigned char>(units[at + 1]) << 8U);
    }
    return text;
  }
  std::size_t CharacterBytes(std::string_view bytes, bool atEnd) const override {
    // A whole unit is 2 bytes. Less than that is 0 while more may come, and at the end whatever is
    // left, so a stray byte cannot be waited for without end.
    return bytes.size() >= UTF16_UNIT_BYTES || atEnd ? std::min(bytes.size(), UTF16_UNIT_BYTES) : 0;
  }

  bool started_ = false;
};

std::unique_ptr<ScriptedConsole> MakeConsole(Units units) {
  if (units == Units::kUtf8) {
    return std::make_unique<Utf8Console>();
  }
  return std::make_unique<Utf16Console>();
}

// `text` as UTF-16LE bytes.
std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    // Low byte first, as Decode expects it: a line feed becomes 0a 00.
    bytes += static_cast<char>(unit & 0xffU);
    bytes += static_cast<char>(unit >> 8U);
  }
  return bytes;
}

// kLine and kEnded both call ReadInputLine and differ in the result they expect, true or false;
// kKey calls WaitForKey, which gives no result to compare.
enum class Action { kLine, kEnded, kKey };

struct Step {
  Action action;
  // Empty for kEnded, where it is still compared: a read that finds no line has to clear what the
  // caller passed in.
  std::wstring line;
};

Step Line(std::wstring line) { return {Action::kLine, std::move(line)}; }
const Step ENDED{Action::kEnded, {}};
const Step KEY{Action::kKey, {}};

struct InputCase {
  std::string name;
  Units units;
  // The input as it arrives: each piece what one read can get at most.
  std::vector<std::string> pieces;
  // Whether the input counts as line buffered. If it does, a key takes everything up to the line
  // end with it; if not, one character or unit.
  bool handsOverLines;
  std::vector<Step> steps;
  // What is never handed over.
  std::string left{};
};

void PrintTo(const InputCase& testCase, std::ostream* out) {
  *out << NameOf(testCase.units) << "_" << testCase.name;
}

// How the same bytes are cut into reads: as the table's pieces (`every` 0), or every `every`
// bytes.
struct Splitting {
  std::string name;
  // A value of npos puts the whole input in one arrival, since no cut falls inside it.
  std::size_t every;
  bool readFailsAtEnd;
};

void PrintTo(const Splitting& splitting, std::ostream* out) { *out << splitting.name; }

std::vector<Splitting> Splittings() {
  // One and three bytes cut UTF-16 units and multi-byte UTF-8 characters in the middle. The last
  // entry repeats the table's own pieces with a failing read behind them and expects the same
  // lines: a failed read ends the input like its real end.
  return {{"as_written", 0, false},   {"whole", std::string::npos, false},
          {"byte_by_byte", 1, false}, {"in_threes", 3, false},
          {"in_sevens", 7, false},    {"as_written_then_a_failed_read", 0, true}};
}

std::vector<std::size_t> ReadEnds(const InputCase& testCase, const Splitting& splitting,
                                  std::size_t size) {
  std::vector<std::size_t> ends;
  // The ends are running totals of the piece sizes: pieces of 3 and 4 bytes give 3 and 7.
  if (splitting.every == 0) {
    std::size_t end = 0;
    for (const std::string& piece : testCase.pieces) {
      end += piece.size();
      ends.push_back(end);
    }
  } else {
    // Cuts lie strictly inside the input: 7 bytes in threes give 3 and 6, and the 7 is added
    // below. With npos the loop is not entered, so the addition cannot overflow.
    for (std::size_t end = splitting.every; end < size; end += splitting.every) {
      ends.push_back(end);
    }
  }
  // The size closes the list in each case, also for empty input. After the table's pieces it
  // stands there twice, which does no harm because the search in Arrived passes over equal ends.
  ends.push_back(size);
  return ends;
}

// A line a read longer, with a character cut by the first read's end and the line's CR at the
// second read's end.
const std::size_t LONG_PART = READ_CHUNK_BYTES - 2;
// 자 takes three bytes in UTF-8. It starts two bytes before the first full read's end, so two of
// its bytes fall in that read and one in the next. The text is 2 * READ_CHUNK_BYTES - 1 bytes
// long, which makes the CR added by the case the last byte of the second read.
const std::string LONG_UTF8 = std::string(LONG_PART, 'x') + "자" + std::string(LONG_PART, 'x');
const std::wstring LONG_UTF8_LINE =
    std::wstring(LONG_PART, L'x') + L"자" + std::wstring(LONG_PART, L'x');
const std::size_t LONG_UNITS = READ_CHUNK_BYTES / UTF16_UNIT_BYTES;
// The same layout in units: the first half of the surrogate pair is the last unit of the first
// full read, and the CR after 2 * LONG_UNITS - 1 units is the last of the second.
const std::u16string LONG_UTF16 =
    std::u16string(LONG_UNITS - 1, u'x') + u"😀" + std::u16string(LONG_UNITS - 2, u'x');
// The pair is spelled as two escapes because Decode gives one wchar_t for each unit. Where wchar_t
// is wider, the emoji in a wide literal would be a single character and would not match.
const std::wstring LONG_UTF16_LINE =
    std::wstring(LONG_UNITS - 1, L'x') + L"\xd83d\xde00" + std::wstring(LONG_UNITS - 2, L'x');

std::vector<InputCase> InputCases() {
  const Units u8 = Units::kUtf8;
  const Units u16 = Units::kUtf16;
  // Some literals below are split after a hexadecimal escape, since such an escape swallows each
  // hexadecimal digit that follows: the C of C:/ or a plain b would become part of it. The s and
  // sv suffixes keep a zero byte inside the text. Where a case finishes with ENDED, it also shows
  // that no extra line is made up from the last line end.
  return {
      {"crlf_across_reads",
       u8,
       {"C:/자료/환자 01\r", "\nrest\n"},
       false,
       {Line(L"C:/자료/환자 01"), Line(L"rest"), ENDED}},
      {"lf_alone_and_an_unended_last_line", u8, {"a\nb"}, false, {Line(L"a"), Line(L"b"), ENDED}},
      {"lone_cr_within_a_line", u8, {"a\rb\r\n"}, false, {Line(L"a\rb"), ENDED}},
      {"lone_cr_at_the_end", u8, {"one\r\ntwo\r"}, false, {Line(L"one"), Line(L"two\r"), ENDED}},
      {"cr_before_crlf_stays", u8, {"a\r\r\nz"}, false, {Line(L"a\r"), Line(L"z"), ENDED}},
      {"empty_input_stays_ended", u8, {}, false, {ENDED, ENDED}},
      {"empty_line", u8, {"\n", "x\n"}, false, {Line(L""), Line(L"x"), ENDED}},
      {"nothing_after_the_line_is_taken",
       u8,
       {"first\nsecond\n"},
       false,
       {Line(L"first")},
       "second\n"},
      {"mark_first_is_text",
       u8,
       {"\xef\xbb\xbf", "C:/자료\n"},
       false,
       {Line(L"\xfeff"
             L"C:/자료"),
        ENDED}},
      {"mark_in_the_middle_is_text",
       u8,
       {"a\n\xef\xbb\xbf"
        "b\n"},
       false,
       {Line(L"a"),
        Line(L"\xfeff"
             L"b"),
        ENDED}},
      {"nul_is_a_character", u8, {"a\0b\n"s}, false, {Line(L"a\0b"s), ENDED}},
      {"bytes_that_are_not_utf8_are_escapes",
       u8,
       {"\xff\xc0\x80"
        "a\xe2\x82\n",
        "\xed\xa0\x80\n"},
       false,
       {Line(L"\xdcff\xdcc0\xdc80"
             L"a\xdce2\xdc82"),
        Line(L"\xdced\xdca0\xdc80"), ENDED}},
      {"sequence_cut_by_the_end", u8, {"ok\xea\xb0"}, false, {Line(L"ok\xdcea\xdcb0"), ENDED}},
      {"line_longer_than_a_read",
       u8,
       {LONG_UTF8 + "\r\ntail"},
       false,
       {Line(LONG_UTF8_LINE), Line(L"tail"), ENDED}},
      {"key_takes_its_line_where_lines_are_handed_over",
       u8,
       {"xyz\n", "next\n"},
       true,
       {KEY, Line(L"next"), ENDED}},
      {"key_takes_an_unended_line_where_lines_are_handed_over", u8, {"xyz"}, true, {KEY, ENDED}},
      {"line_then_key_where_lines_are_handed_over",
       u8,
       {"C:/d\n", "k\n", "rest\n"},
       true,
       {Line(L"C:/d"), KEY},
       "rest\n"},
      {"key_is_one_character_elsewhere",
       u8,
       {"자x\n", "next\n"},
       false,
       {KEY, Line(L"x"), Line(L"next"), ENDED}},
      {"key_of_a_byte_that_is_not_utf8", u8, {"\xffx\n"}, false, {KEY, Line(L"x"), ENDED}},
      {"key_of_a_sequence_cut_by_the_end", u8, {"\xea\xb0"}, false, {KEY, Line(L"\xdcb0"), ENDED}},
      {"key_at_the_end_of_input", u8, {}, false, {KEY, ENDED}},
      {"key_at_the_end_of_input_where_lines_are_handed_over", u8, {}, true, {KEY, ENDED}},

      {"crlf_across_reads",
       u16,
       {Utf16(u"C:\\자료\\환자 01\r"), Utf16(u"\nrest\r\n")},
       false,
       {Line(L"C:\\자료\\환자 01"), Line(L"rest"), ENDED}},
      {"lf_alone_and_an_unended_last_line",
       u16,
       {Utf16(u"a\nb")},
       false,
       {Line(L"a"), Line(L"b"), ENDED}},
      {"lone_cr_within_a_line", u16, {Utf16(u"a\rb\r\n")}, false, {Line(L"a\rb"), ENDED}},
      {"lone_cr_at_the_end",
       u16,
       {Utf16(u"one\r\ntwo\r")},
       false,
       {Line(L"one"), Line(L"two\r"), ENDED}},
      {"cr_before_crlf_stays", u16, {Utf16(u"a\r\r\nz")}, false, {Line(L"a\r"), Line(L"z"), ENDED}},
      {"empty_input_stays_ended", u16, {}, false, {ENDED, ENDED}},
      {"empty_line", u16, {Utf16(u"\r\n"), Utf16(u"x")}, false, {Line(L""), Line(L"x"), ENDED}},
      {"nothing_after_the_line_is_taken",
       u16,
       {Utf16(u"first\r\nsecond\r\n")},
       false,
       {Line(L"first")},
       Utf16(u"second\r\n")},
      {"mark_first_is_dropped",
       u16,
       {Utf16(u"\xfeff"
              u"C:\\자료\r\nx")},
       false,
       {Line(L"C:\\자료"), Line(L"x"), ENDED}},
      {"mark_alone_in_the_first_read_is_dropped",
       u16,
       {Utf16(u"\xfeff"), Utf16(u"a\r\n")},
       false,
       {Line(L"a"), ENDED}},
      {"mark_alone_is_no_line", u16, {Utf16(u"\xfeff")}, false, {ENDED}},
      {"mark_in_the_middle_is_text",
       u16,
       {Utf16(u"a\r\n\xfeff"
              u"b\n")},
       false,
       {Line(L"a"),
        Line(L"\xfeff"
             L"b"),
        ENDED}},
      {"nul_is_a_character", u16, {Utf16(u"a\0b\r\n"sv)}, false, {Line(L"a\0b"s), ENDED}},
      {"units_that_hold_line_end_bytes",
       u16,
       {Utf16(u"\x0a0a\x0d0a\x0d00\n")},
       false,
       {Line(L"\x0a0a\x0d0a\x0d00"), ENDED}},
      {"odd_byte_after_the_line", u16, {Utf16(u"a\r\n") + "x"}, false, {Line(L"a"), ENDED}, "x"},
      {"line_longer_than_a_read",
       u16,
       {Utf16(LONG_UTF16 + u"\r\ntail")},
       false,
       {Line(LONG_UTF16_LINE), Line(L"tail"), ENDED}},
      {"key_takes_its_line_where_lines_are_handed_over",
       u16,
       {Utf16(u"xyz\r\n"), Utf16(u"next\r\n")},
       true,
       {KEY, Line(L"next"), ENDED}},
      {"key_is_one_unit_elsewhere", u16, {Utf16(u"자x\r\n")}, false, {KEY, Line(L"x"), ENDED}},
      {"enter_as_crlf_is_one_key",
       u16,
       {Utf16(u"\r"), Utf16(u"\nnext\r\n")},
       false,
       {KEY, Line(L"next"), ENDED}},
      {"cr_alone_is_one_key", u16, {Utf16(u"\rnext\r\n")}, false, {KEY, Line(L"next"), ENDED}},
      {"surrogate_pair_is_two_keys", u16, {Utf16(u"😀\r\n")}, false, {KEY, KEY, Line(L""), ENDED}},
      {"mark_first_is_no_key",
       u16,
       {Utf16(u"\xfeff"), Utf16(u"k\r\nnext\r\n")},
       false,
       {KEY, Line(L""), Line(L"next"), ENDED}},
      {"key_at_the_end_of_input", u16, {}, false, {KEY, ENDED}},
  };
}

class InputStream : public ::testing::TestWithParam<std::tuple<InputCase, Splitting>> {};

TEST_P(InputStream, GivesTheSameLinesHoweverTheInputIsSplit) {
  const auto& [testCase, splitting] = GetParam();
  const auto console = MakeConsole(testCase.units);
  for (const std::string& piece : testCase.pieces) {
    console->input += piece;
  }
  // The ends are computed from the joined input, so the splitting changes only how the bytes
  // arrive and never which bytes they are.
  console->readEnds = ReadEnds(testCase, splitting, console->input.size());
  console->readFailsAtEnd = splitting.readFailsAtEnd;
  console->handsOverLines = testCase.handsOverLines;
  for (std::size_t index = 0; index < testCase.steps.size(); ++index) {
    SCOPED_TRACE("step " + std::to_string(index));
    const Step& step = testCase.steps[index];
    if (step.action == Action::kKey) {
      console->WaitForKey();
      // What the key took shows in the next line read or in the bytes left over.
      continue;
    }
    // A text no case expects, so a read that leaves the line untouched is caught, at the end of
    // input as well.
    std::wstring line = L"not read";
    EXPECT_EQ(console->ReadInputLine(line), step.action == Action::kLine);
    EXPECT_EQ(line, step.line);
  }
  // Bytes beyond the last step must not have been taken from the system, because a child process
  // or a later reader may share the same input.
  EXPECT_EQ(console->input.substr(console->handedOver), testCase.left);
  const auto begun = std::count(console->events.begin(), console->events.end(), L"begin");
  EXPECT_EQ(begun, std::count(console->events.begin(), console->events.end(), L"end"));
  // Each step readies the input once and restores it once, however many reads it takes and also
  // when it finds the end. A case of three steps gives three of each event.
  EXPECT_EQ(begun, static_cast<std::ptrdiff_t>(testCase.steps.size()));
}

// The encoding leads the name because both halves of the table use the same case names:
// utf8_crlf_across_reads_in_threes and utf16_crlf_across_reads_in_threes stay distinct.
std::string InputTestName(const ::testing::TestParamInfo<InputStream::ParamType>& info) {
  const auto& [testCase, splitting] = info.param;
  return NameOf(testCase.units) + "_" + testCase.name + "_" + splitting.name;
}

INSTANTIATE_TEST_SUITE_P(Table, InputStream,
                         ::testing::Combine(::testing::ValuesIn(InputCases()),
                                            ::testing::ValuesIn(Splittings())),
                         InputTestName);

enum class Call { kWrite, kFlush, kReadLine, kWaitForKey, kPrepareAbrupt, kWriteAbrupt };

struct OutputStep {
  Call call;
  std::wstring text;
};

OutputStep Write(std::wstring text) { return {Call::kWrite, std::move(text)}; }
OutputStep PrepareAbrupt(std::wstring text) { return {Call::kPrepareAbrupt, std::move(text)}; }
const OutputStep FLUSH{Call::kFlush, {}};
const OutputStep READ_LINE{Call::kReadLine, {}};
const OutputStep WAIT_FOR_KEY{Call::kWaitForKey, {}};
const OutputStep WRITE_ABRUPT{Call::kWriteAbrupt, {}};

// The events of the primitives, their lines with LF line ends; a read line's result follows
// its read.
struct OutputCase {
  std::string name;
  std::vector<OutputStep> steps;
  // The exact order matters: the lists are compared whole, so an event too many fails a case just
  // as a missing one does.
  std::vector<std::wstring> events;
  int failingWrite = 0;
  bool hasInput = true;
};

void PrintTo(const OutputCase& testCase, std::ostream* out) { *out << testCase.name; }

// The lines of a run that the C++ run time has to end.
const std::wstring ABRUPT_LINES = L"Unknown error occurred\nErrorCode: 999\n";

std::vector<OutputCase> OutputCases() {
  // Text is gathered until a flush, a read or a wait for a key sends it on in one write. After a
  // failed write nothing more is tried, not even the abrupt lines. Readied abrupt lines replace
  // those readied before them and show no event until they are written.
  return {
      {"lines_wait_for_the_flush",
       {Write(L"DICOM 경로: C:/d\n"), Write(L"ErrorCode: 0\n"), FLUSH},
       {L"take", L"write DICOM 경로: C:/d\nErrorCode: 0\n"}},
      {"nothing_to_flush_takes_nothing", {FLUSH, Write(L""), FLUSH}, {}},
      {"the_prompt_goes_before_the_read",
       {Write(L"DICOM directory: "), READ_LINE},
       {L"take", L"write DICOM directory: ", L"begin", L"end", L"no line"}},
      {"the_pause_prompt_goes_before_the_key",
       {Write(L"아무 키나 누르세요..."), WAIT_FOR_KEY},
       {L"take", L"write 아무 키나 누르세요...", L"begin", L"end"}},
      {"no_standard_input",
       {READ_LINE, WAIT_FOR_KEY},
       {L"begin", L"end", L"no line", L"begin", L"end"},
       0,
       false},
      {"a_failed_write_stops_output",
       {Write(L"a\n"), FLUSH, Write(L"b\n"), FLUSH, PrepareAbrupt(ABRUPT_LINES), WRITE_ABRUPT},
       {L"take", L"write a\n"},
       1},
      {"a_failed_later_write_stops_output",
       {Write(L"a\n"), FLUSH, Write(L"b\n"), FLUSH, Write(L"c\n"), FLUSH},
       {L"take", L"write a\n", L"write b\n"},
       2},
      {"abrupt_lines_take_output_first",
       {PrepareAbrupt(ABRUPT_LINES), WRITE_ABRUPT},
       {L"take", L"write " + ABRUPT_LINES}},
      {"abrupt_lines_after_written_lines",
       {Write(L"DICOM 경로: C:/d\n"), FLUSH, PrepareAbrupt(ABRUPT_LINES), WRITE_ABRUPT},
       {L"take", L"write DICOM 경로: C:/d\n", L"write " + ABRUPT_LINES}},
      {"the_last_readied_abrupt_lines_go",
       {PrepareAbrupt(L"first\n"), PrepareAbrupt(ABRUPT_LINES), WRITE_ABRUPT},
       {L"take", L"write " + ABRUPT_LINES}},
  };
}

// `events` with each written line feed as CR LF.
std::vector<std::wstring> WithCarriageReturns(std::vector<std::wstring> events) {
  for (std::wstring& event : events) {
    // After the insertion the line feed has moved to at + 1, so the search goes on from at + 2;
    // from at + 1 it would find the same one for ever. In "a\nb\n" the first is found at 1 and the
    // second, by then moved, at 4.
    for (std::size_t at = event.find(L'\n'); at != std::wstring::npos;
         at = event.find(L'\n', at + 2)) {
      event.insert(at, 1, L'\r');
    }
  }
  return events;
}

class OutputStream : public ::testing::TestWithParam<std::tuple<OutputCase, Units>> {};

TEST_P(OutputStream, WritesOnceTakenAndStopsOnceFailed) {
  const auto& [testCase, units] = GetParam();
  // No case here supplies input bytes, so each read finds the end at once and readEnds can stay
  // empty.
  const auto console = MakeConsole(units);
  console->failingWrite = testCase.failingWrite;
  console->hasInput = testCase.hasInput;
  for (const OutputStep& step : testCase.steps) {
    std::wstring line;
    switch (step.call) {
      case Call::kWrite:
        console->WriteOutput(step.text);
        break;
      case Call::kFlush:
        console->FlushOutput();
        break;
      case Call::kReadLine:
        // The read runs before its result is appended, so its begin and end events come first in
        // the list and the line is complete when it is joined to the text.
        console->events.push_back(console->ReadInputLine(line) ? L"line " + line : L"no line");
        break;
      case Call::kWaitForKey:
        console->WaitForKey();
        break;
      case Call::kPrepareAbrupt:
        console->PrepareAbruptLines(step.text);
        break;
      case Call::kWriteAbrupt:
        console->WriteAbruptLines();
        break;
    }
  }
  // One table serves both encodings: the console built for UTF-16 writes CR LF, and the expected
  // events are converted to match.
  EXPECT_EQ(console->events,
            units == Units::kUtf16 ? WithCarriageReturns(testCase.events) : testCase.events);
}

std::string OutputTestName(const ::testing::TestParamInfo<OutputStream::ParamType>& info) {
  const auto& [testCase, units] = info.param;
  return testCase.name + "_" + NameOf(units);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputStream,
                         ::testing::Combine(::testing::ValuesIn(OutputCases()),
                                            ::testing::Values(Units::kUtf8, Units::kUtf16)),
                         OutputTestName);

}  // namespace
