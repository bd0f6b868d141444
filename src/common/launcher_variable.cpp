#include "common/launcher_variable.h"

std::optional<std::wstring> TakeLauncherVariable(HostSystem& host, const wchar_t* name) {
  std::optional<std::wstring> value = host.ReadEnvironment(name);
  if (value.has_value()) {
    host.SetEnvironment(name, std::nullopt);
  }
  return value;
}
