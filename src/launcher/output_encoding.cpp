#include "launcher/output_encoding.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

#include "common/launcher_variable.h"

namespace {

// The two spellings callers write for the encoding, each in any case of its letters.
constexpr std::array<std::wstring_view, 2> UTF8_NAMES = {L"utf-8", L"utf8"};

bool NamesUtf8(std::wstring_view value) {
  return std::any_of(UTF8_NAMES.begin(), UTF8_NAMES.end(), [value](std::wstring_view name) {
    return std::equal(value.begin(), value.end(), name.begin(), name.end(),
                      [](wchar_t given, wchar_t wanted) {
                        return static_cast<wchar_t>(std::towlower(given)) == wanted;
                      });
  });
}

}  // namespace

void ApplyRequestedOutputEncoding(HostSystem& host, Console& console) {
  const std::optional<std::wstring> value = TakeLauncherVariable(host, OUTPUT_VARIABLE);
  if (value.has_value() && NamesUtf8(*value)) {
    console.WriteOutputAsUtf8();
  }
}
