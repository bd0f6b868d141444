#include "platform/paths.h"

#include <utility>

namespace {

constexpr std::wstring_view LONG_PATH_PREFIX = L"\\\\?\\";
constexpr std::wstring_view LONG_SHARE_PREFIX = L"\\\\?\\UNC\\";

bool IsAsciiLetter(wchar_t character) {
  return (character >= L'a' && character <= L'z') || (character >= L'A' && character <= L'Z');
}

wchar_t UpperAscii(wchar_t character) {
  return character >= L'a' && character <= L'z' ? static_cast<wchar_t>(character - L'a' + L'A')
                                                : character;
}

// Windows reads the share prefix's "UNC" in any case.
bool HasLongSharePrefix(std::wstring_view path) {
  if (path.size() < LONG_SHARE_PREFIX.size()) {
    return false;
  }
  for (std::size_t at = 0; at < LONG_SHARE_PREFIX.size(); ++at) {
    if (UpperAscii(path[at]) != LONG_SHARE_PREFIX[at]) {
      return false;
    }
  }
  return true;
}

// `from` past `names` more names, each with the separator that follows it.
std::size_t PastNames(std::wstring_view path, std::size_t from, int names, SystemFamily family) {
  std::size_t at = from;
  for (int name = 0; name < names && at < path.size(); ++name) {
    while (at < path.size() && !IsPathSeparator(path[at], family)) {
      ++at;
    }
    if (at < path.size()) {
      ++at;
    }
  }
  return at;
}

bool IsBareDrive(std::wstring_view path, SystemFamily family) {
  return family == SystemFamily::kWindows && path.size() >= 2 && IsAsciiLetter(path[0]) &&
         path[1] == L':' && (path.size() == 2 || !IsPathSeparator(path[2], family));
}

}  // namespace

bool IsPathSeparator(wchar_t character, SystemFamily family) {
  return character == L'/' || (family == SystemFamily::kWindows && character == L'\\');
}

wchar_t SeparatorOf(SystemFamily family) { return family == SystemFamily::kWindows ? L'\\' : L'/'; }

std::size_t RootLength(std::wstring_view path, SystemFamily family) {
  if (family == SystemFamily::kWindows) {
    if (HasLongSharePrefix(path)) {
      return PastNames(path, LONG_SHARE_PREFIX.size(), 2, family);
    }
    if (path.starts_with(LONG_PATH_PREFIX)) {
      return PastNames(path, LONG_PATH_PREFIX.size(), 1, family);
    }
    if (path.size() >= 2 && IsPathSeparator(path[0], family) && IsPathSeparator(path[1], family)) {
      return PastNames(path, 2, 2, family);
    }
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == L':') {
      return path.size() >= 3 && IsPathSeparator(path[2], family) ? 3 : 2;
    }
  }
  return !path.empty() && IsPathSeparator(path[0], family) ? 1 : 0;
}

bool IsAbsolutePath(std::wstring_view path, SystemFamily family) {
  return RootLength(path, family) > 0 && !IsBareDrive(path, family);
}

bool IsRootWithoutSeparator(std::wstring_view path, SystemFamily family) {
  return RootLength(path, family) == path.size() &&
         (path.empty() || !IsPathSeparator(path.back(), family));
}

bool HasLongPathPrefix(std::wstring_view path) { return path.starts_with(LONG_PATH_PREFIX); }

std::size_t LastSeparator(std::wstring_view path, SystemFamily family) {
  return path.find_last_of(family == SystemFamily::kWindows ? L"\\/" : L"/");
}

std::wstring_view BeforeLastSeparator(std::wstring_view path, SystemFamily family) {
  const std::size_t separator = LastSeparator(path, family);
  return separator == std::wstring_view::npos ? path : path.substr(0, separator);
}

std::wstring_view AfterLastSeparator(std::wstring_view path, SystemFamily family) {
  const std::size_t separator = LastSeparator(path, family);
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

std::wstring_view WithoutTrailingSeparators(std::wstring_view path, SystemFamily family) {
  while (!path.empty() && IsPathSeparator(path.back(), family)) {
    path.remove_suffix(1);
  }
  return path;
}

std::wstring_view FolderOf(std::wstring_view path, SystemFamily family) {
  const std::size_t separator = LastSeparator(path, family);
  return separator == std::wstring_view::npos ? std::wstring_view() : path.substr(0, separator);
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name, wchar_t separator) {
  if (name.empty()) {
    return std::wstring(folder);
  }
  std::wstring joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined += folder;
  joined += separator;
  joined += name;
  return joined;
}

std::wstring WindowsSpelling(std::wstring path) {
  for (wchar_t& character : path) {
    character = character == L'/' ? L'\\' : character;
  }
  return path;
}

std::wstring WindowsFileSystemForm(std::wstring path) {
  return HasLongPathPrefix(path) ? WindowsSpelling(std::move(path)) : path;
}

std::wstring NormalizedPath(std::wstring_view path, SystemFamily family) {
  const std::size_t rootLength = RootLength(path, family);
  const bool absolute = IsAbsolutePath(path, family);
  std::vector<std::wstring_view> parts;
  std::size_t at = rootLength;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsPathSeparator(path[end], family)) {
      ++end;
    }
    const std::wstring_view part = path.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty() && parts.back() != L"..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::wstring normalized(path.substr(0, rootLength));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      normalized += SeparatorOf(family);
    }
    normalized += parts[i];
  }
  return normalized.empty() ? std::wstring(L".") : normalized;
}

wchar_t PathListSeparatorOf(SystemFamily family) {
  return family == SystemFamily::kWindows ? L';' : L':';
}

std::vector<std::wstring_view> PathListEntries(std::wstring_view list, SystemFamily family) {
  const wchar_t separator = PathListSeparatorOf(family);
  std::vector<std::wstring_view> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(separator, start);
    entries.push_back(list.substr(start, end == std::wstring_view::npos ? end : end - start));
    if (end == std::wstring_view::npos) {
      return entries;
    }
    start = end + 1;
  }
}

std::vector<std::wstring_view> PathListFolders(std::wstring_view list, SystemFamily family) {
  std::vector<std::wstring_view> folders = PathListEntries(list, family);
  for (std::wstring_view& folder : folders) {
    folder = folder.empty() ? std::wstring_view(L".") : folder;
  }
  return folders;
}

std::wstring JoinPathList(const std::vector<std::wstring_view>& entries, SystemFamily family) {
  std::wstring joined;
  bool first = true;
  for (const std::wstring_view entry : entries) {
    if (entry.empty() && family == SystemFamily::kPosix) {
      continue;
    }
    if (!first) {
      joined += PathListSeparatorOf(family);
    }
    joined += entry;
    first = false;
  }
  return joined;
}

std::optional<std::wstring> WithoutEmptyListEntries(const std::optional<std::wstring>& value,
                                                    SystemFamily family) {
  if (!value.has_value()) {
    return std::nullopt;
  }
  std::vector<std::wstring_view> kept = PathListEntries(*value, family);
  std::erase_if(kept, [](std::wstring_view entry) { return entry.empty(); });
  if (kept.empty()) {
    return std::nullopt;
  }
  return JoinPathList(kept, family);
}
