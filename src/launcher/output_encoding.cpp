#include "launcher/output_encoding.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::wstring_view UTF8_NAME = L"utf-8";

bool NamesUtf8(std::wstring_view value) {
  return std::equal(value.begin(), value.end(), UTF8_NAME.begin(), UTF8_NAME.end(),
                    [](wchar_t given, wchar_t wanted) {
                      return static_cast<wchar_t>(std::towlower(given)) == wanted;
                    });
}

}  // namespace

void ApplyRequestedOutputEncoding(HostSystem& host, Console& console) {
  const std::optional<std::wstring> value = host.ReadEnvironment(OUTPUT_VARIABLE);
  if (!value.has_value()) {
    return;
  }
  host.SetEnvironment(OUTPUT_VARIABLE, std::nullopt);
  if (NamesUtf8(*value)) {
    console.WriteOutputAsUtf8();
  }
}
