#include "launcher/environment_root.h"

#include <string_view>
#include <vector>

#include "launcher/script_location.h"

namespace {

bool IsSeparatorOf(wchar_t character, SystemFamily family) {
  return character == L'/' || (family == SystemFamily::kWindows && character == L'\\');
}

// How much of `path` is its root: "/", "X:\", "\\server\share\" or nothing.
std::size_t RootLength(std::wstring_view path, SystemFamily family) {
  if (family == SystemFamily::kWindows && path.size() >= 3 && path[1] == L':' &&
      IsSeparatorOf(path[2], family)) {
    return 3;
  }
  if (family == SystemFamily::kWindows && path.size() >= 2 && IsSeparatorOf(path[0], family) &&
      IsSeparatorOf(path[1], family)) {
    // A share's server and share name belong to its root.
    std::size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !IsSeparatorOf(path[at], family)) {
        ++at;
      }
      if (at < path.size()) {
        ++at;
      }
    }
    return at;
  }
  return !path.empty() && IsSeparatorOf(path[0], family) ? 1 : 0;
}

// "." and ".." taken out of `path` lexically, its root kept.
std::wstring NormalizedPath(const std::wstring& path, SystemFamily family) {
  const std::wstring_view view = path;
  const std::size_t rootLength = RootLength(view, family);
  std::vector<std::wstring_view> parts;
  std::size_t at = rootLength;
  while (at <= view.size()) {
    std::size_t end = at;
    while (end < view.size() && !IsSeparatorOf(view[end], family)) {
      ++end;
    }
    const std::wstring_view part = view.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty() && parts.back() != L"..") {
        parts.pop_back();
      } else if (rootLength == 0) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::wstring normalized(view.substr(0, rootLength));
  const wchar_t separator = family == SystemFamily::kWindows ? L'\\' : L'/';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      normalized += separator;
    }
    normalized += parts[i];
  }
  return normalized.empty() ? std::wstring(L".") : normalized;
}

}  // namespace

std::wstring ResolveEnvironmentRoot(const std::wstring& configured, HostSystem& host) {
  const SystemFamily family = host.Family();
  // "/..." on POSIX; "X:\", "X:/", "\\..." and "/..." or "\..." (the current drive's root) on
  // Windows name the same place from any working folder.
  if (RootLength(configured, family) > 0) {
    return configured;
  }
  const std::wstring folder = CutExecutableDirectory(host.OwnExecutablePath());
  return NormalizedPath(folder + L"/" + configured, family);
}
