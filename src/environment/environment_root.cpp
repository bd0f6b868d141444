#include "environment/environment_root.h"

#include "platform/paths.h"

std::wstring ResolveEnvironmentRoot(const std::wstring& configured, HostSystem& host) {
  const SystemFamily family = host.Family();
  // "/..." on POSIX; "X:\", "X:/", "\\..." and "/..." or "\..." (the current drive's root) on
  // Windows name the same place from any working folder.
  if (IsAbsolutePath(configured, family)) {
    return configured;
  }
  const std::wstring executable = host.OwnExecutablePath();
  return NormalizedPath(JoinPath(BeforeLastSeparator(executable, family), configured), family);
}
