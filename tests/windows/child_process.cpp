#include "child_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(character);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// What the system says about an error code, without the line end it ends with.
std::wstring SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length == 0 ? std::wstring() : std::wstring(text, length);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) {
    reason.pop_back();
  }
  return reason;
}

class Handle {
 public:
  Handle() = default;
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE* Out() { return &handle_; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The handles a child inherits, and no other. CreateProcessW would otherwise hand it every
// inheritable handle this process holds, the standard handles it was itself started with
// among them: a child that outlived its test would keep whoever reads those waiting.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    updated_ =
        UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  ~InheritedHandles() {
    if (list_ != nullptr) {
      DeleteProcThreadAttributeList(list_);
    }
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // Null when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return updated_ ? list_ : nullptr; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool updated_ = false;
};

// This process's environment block, less every entry named as one of `entries` in any case,
// then `entries` in their order.
std::wstring EnvironmentBlock(const std::vector<std::wstring>& entries) {
  const auto name = [](std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); };
  const auto named = [&](std::wstring_view entry) {
    for (const std::wstring& replacing : entries) {
      const std::wstring_view a = name(entry);
      const std::wstring_view b = name(replacing);
      if (CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                               static_cast<int>(b.size()), TRUE) == CSTR_EQUAL) {
        return true;
      }
    }
    return false;
  };
  std::wstring block;
  wchar_t* const current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    if (!named(entry)) {
      block.append(entry).push_back(L'\0');
    }
  }
  FreeEnvironmentStringsW(current);
  for (const std::wstring& entry : entries) {
    block.append(entry).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

std::filesystem::path FreshFolder(const std::wstring& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path PlaceLauncher(const std::wstring& launcher, const std::wstring& folderName) {
  const std::filesystem::path copy = FreshFolder(folderName) / L"landmark-launcher.exe";
  std::filesystem::copy_file(launcher, copy);
  return copy;
}

void ExpectStandardError(const std::string& err, const std::string& has) {
  if (has.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(has), std::string::npos) << err;
  }
}

std::wstring OwnExecutablePath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

ChildResult RunChild(const std::wstring& executable, const std::vector<std::wstring>& arguments,
                     const std::string& input, const std::vector<std::wstring>& spelledEntries) {
  std::wstring commandLine = QuoteArgument(executable);
  for (const std::wstring& argument : arguments) {
    commandLine += L" " + QuoteArgument(argument);
  }
  // Every failure names the child it was for, with the system's code and words.
  const auto describe = [&](const std::wstring& call, DWORD error) {
    return Utf8(call + L" failed for " + executable + L" (command line " + commandLine +
                L"): error " + std::to_wstring(error) + L": " + SystemText(error));
  };
  const auto fail = [&](const wchar_t* call) {
    const DWORD error = GetLastError();
    throw std::runtime_error(describe(call, error));
  };

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle inRead;
  Handle inWrite;
  Handle outRead;
  Handle outWrite;
  // Room for the whole input: writing it never waits for a child that reads none of it.
  const DWORD inputRoom = static_cast<DWORD>(input.size()) + 4096;
  if (!CreatePipe(inRead.Out(), inWrite.Out(), &inheritable, inputRoom)) {
    fail(L"CreatePipe");
  }
  if (!CreatePipe(outRead.Out(), outWrite.Out(), &inheritable, 0)) {
    fail(L"CreatePipe");
  }
  if (!SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0)) {
    fail(L"SetHandleInformation");
  }
  // Standard error goes to a file, so that neither stream can hold the other up.
  wchar_t folder[MAX_PATH + 1];
  wchar_t errPath[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) {
    fail(L"GetTempPathW");
  }
  if (GetTempFileNameW(folder, L"err", 0, errPath) == 0) {
    fail(L"GetTempFileNameW");
  }
  Handle errFile;
  *errFile.Out() = CreateFileW(errPath, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (errFile.Get() == INVALID_HANDLE_VALUE) {
    fail(L"CreateFileW");
  }

  const InheritedHandles inherited({inRead.Get(), outWrite.Get(), errFile.Get()});
  if (inherited.Get() == nullptr) {
    fail(L"UpdateProcThreadAttribute");
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inRead.Get();
  startup.StartupInfo.hStdOutput = outWrite.Get();
  startup.StartupInfo.hStdError = errFile.Get();
  startup.lpAttributeList = inherited.Get();
  std::wstring block = spelledEntries.empty() ? std::wstring() : EnvironmentBlock(spelledEntries);
  PROCESS_INFORMATION process{};
  // Every Wine the tests start runs without address randomization (cmake/wine-run.sh), and a
  // child inherits that, so a failure here is real.
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                      block.empty() ? nullptr : block.data(), nullptr, &startup.StartupInfo,
                      &process)) {
    fail(L"CreateProcessW");
  }
  Handle child;
  *child.Out() = process.hProcess;
  CloseHandle(process.hThread);
  inRead.Close();
  outWrite.Close();

  DWORD written = 0;
  if (!input.empty() && !WriteFile(inWrite.Get(), input.data(), static_cast<DWORD>(input.size()),
                                   &written, nullptr)) {
    fail(L"WriteFile");
  }
  inWrite.Close();

  ChildResult result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(outRead.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.out.append(buffer, got);
  }
  if (WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0) {
    fail(L"WaitForSingleObject");
  }
  if (!GetExitCodeProcess(child.Get(), &result.exitCode)) {
    fail(L"GetExitCodeProcess");
  }
  SetFilePointer(errFile.Get(), 0, nullptr, FILE_BEGIN);
  while (ReadFile(errFile.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.err.append(buffer, got);
  }
  return result;
}

std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

std::wstring FromUtf16Bytes(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

std::map<std::wstring, std::wstring> ChildFields(const std::string& out) {
  std::map<std::wstring, std::wstring> fields;
  std::wistringstream lines(FromUtf16Bytes(out));
  for (std::wstring line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == L'\r') {
      line.pop_back();
    }
    const std::size_t equals = line.find(L'=');
    fields[line.substr(0, equals)] =
        equals == std::wstring::npos ? std::wstring() : line.substr(equals + 1);
  }
  return fields;
}
