// The manifest and the version resource of the built launcher, read back from its file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const wchar_t* const kManifestType = MAKEINTRESOURCEW(24);
const wchar_t* const kProcessManifestId = MAKEINTRESOURCEW(1);
constexpr wchar_t kWindowsSettings2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
constexpr wchar_t kWindowsSettings2019[] = L"http://schemas.microsoft.com/SMI/2019/WindowsSettings";

struct ModuleRelease {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleRelease>;

struct ActCtxRelease {
  void operator()(HANDLE context) const { ReleaseActCtx(context); }
};
using ActCtx = std::unique_ptr<std::remove_pointer_t<HANDLE>, ActCtxRelease>;

Module LoadLauncherAsData() {
  return Module(LoadLibraryExW(LAUNCHER_EXE_PATH, nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// The manifest as it is stored, XML comments taken out so that only markup is checked.
std::string ReadManifest() {
  const Module module = LoadLauncherAsData();
  if (!module) {
    ADD_FAILURE() << "LoadLibraryExW failed: " << GetLastError();
    return {};
  }
  HRSRC info = FindResourceW(module.get(), kProcessManifestId, kManifestType);
  HGLOBAL loaded = info ? LoadResource(module.get(), info) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) {
    ADD_FAILURE() << "no manifest resource 1: " << GetLastError();
    return {};
  }
  const std::string text(static_cast<const char*>(bytes), SizeofResource(module.get(), info));
  return std::regex_replace(text, std::regex(R"(<!--[\s\S]*?-->)"), "");
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  reinterpret_cast<std::vector<long>*>(names)->push_back(
      IS_INTRESOURCE(name) ? static_cast<long>(reinterpret_cast<ULONG_PTR>(name)) : -1);
  return TRUE;
}

TEST(LauncherManifest, IsTheOnlyManifestResource) {
  const Module module = LoadLauncherAsData();
  ASSERT_TRUE(module) << GetLastError();
  std::vector<long> names;
  EnumResourceNamesW(module.get(), kManifestType, CollectName, reinterpret_cast<LONG_PTR>(&names));
  EXPECT_EQ(names, std::vector<long>{1});
}

struct MarkupCase {
  std::string name;
  std::string pattern;
  bool present;
};

void PrintTo(const MarkupCase& markupCase, std::ostream* out) { *out << markupCase.name; }

class LauncherManifestMarkup : public testing::TestWithParam<MarkupCase> {};

TEST_P(LauncherManifestMarkup, Matches) {
  const std::string manifest = ReadManifest();
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(std::regex_search(manifest, std::regex(GetParam().pattern)), GetParam().present)
      << manifest;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LauncherManifestMarkup,
    testing::Values(
        MarkupCase{"LongPathAware",
                   R"re(<longPathAware\s+xmlns="http://schemas\.microsoft\.com/SMI/2016/)re"
                   R"re(WindowsSettings"\s*>\s*true\s*</longPathAware>)re",
                   true},
        MarkupCase{"Windows10And11",
                   R"re(<supportedOS\s+Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"\s*/>)re",
                   true},
        MarkupCase{"AsInvoker", R"re(<requestedExecutionLevel\s+level="asInvoker")re", true},
        // A code page of its own would change the default encodings of the script's files.
        MarkupCase{"NoActiveCodePage", "activeCodePage", false}),
    [](const testing::TestParamInfo<MarkupCase>& info) { return info.param.name; });

// The loader's own reading of the manifest: a malformed one yields no activation context.
ActCtx CreateLauncherActCtx() {
  ACTCTXW request = {};
  request.cbSize = sizeof(request);
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = LAUNCHER_EXE_PATH;
  request.lpResourceName = kProcessManifestId;
  HANDLE context = CreateActCtxW(&request);
  return ActCtx(context == INVALID_HANDLE_VALUE ? nullptr : context);
}

TEST(LauncherManifest, LoaderReadsTheSettings) {
  const ActCtx context = CreateLauncherActCtx();
  ASSERT_TRUE(context) << "CreateActCtxW failed: " << GetLastError();

  wchar_t value[16] = {};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxSettingsW(0, context.get(), kWindowsSettings2016, L"longPathAware", value,
                                   std::size(value), &written))
      << GetLastError();
  EXPECT_STREQ(value, L"true");
  EXPECT_FALSE(QueryActCtxSettingsW(0, context.get(), kWindowsSettings2019, L"activeCodePage",
                                    value, std::size(value), &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_KEY_NOT_FOUND));

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel = {};
  ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext,
                           &runLevel, sizeof(runLevel), &written))
      << GetLastError();
  EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
}

class LauncherVersion : public testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    data_.resize(GetFileVersionInfoSizeW(LAUNCHER_EXE_PATH, &ignored));
    ASSERT_FALSE(data_.empty()) << "GetFileVersionInfoSizeW failed: " << GetLastError();
    ASSERT_TRUE(
        GetFileVersionInfoW(LAUNCHER_EXE_PATH, 0, static_cast<DWORD>(data_.size()), data_.data()))
        << GetLastError();
  }

  // The bytes of one value; empty where the block has no such value.
  std::vector<char> Query(const std::wstring& path) const {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), path.c_str(), &value, &length) || !value) {
      return {};
    }
    // Text values are counted in characters, the others in bytes.
    const std::size_t bytes =
        path.rfind(L"\\StringFileInfo\\", 0) == 0 ? length * sizeof(wchar_t) : length;
    const char* begin = static_cast<const char*>(value);
    return std::vector<char>(begin, begin + bytes);
  }

  std::wstring QueryText(const std::wstring& name) const {
    const std::vector<char> bytes = Query(L"\\StringFileInfo\\040904b0\\" + name);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()),
                      bytes.size() / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
  }

 private:
  std::vector<char> data_;
};

TEST_F(LauncherVersion, FixedNumbersAreTheProjectVersion) {
  const std::vector<char> bytes = Query(L"\\");
  ASSERT_EQ(bytes.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, bytes.data(), sizeof(fixed));
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
  // Two 16-bit parts to a word, the fourth part 0.
  const DWORD expectedMs = (DWORD{LAUNCHER_VERSION_MAJOR} << 16) | DWORD{LAUNCHER_VERSION_MINOR};
  const DWORD expectedLs = DWORD{LAUNCHER_VERSION_PATCH} << 16;
  EXPECT_EQ(fixed.dwFileVersionMS, expectedMs);
  EXPECT_EQ(fixed.dwFileVersionLS, expectedLs);
  EXPECT_EQ(fixed.dwProductVersionMS, expectedMs);
  EXPECT_EQ(fixed.dwProductVersionLS, expectedLs);
}

TEST_F(LauncherVersion, TranslationIsUsEnglishUtf16) {
  const std::vector<char> bytes = Query(L"\\VarFileInfo\\Translation");
  ASSERT_EQ(bytes.size(), 2 * sizeof(WORD));
  WORD pair[2];
  std::memcpy(pair, bytes.data(), sizeof(pair));
  EXPECT_EQ(pair[0], 0x409);
  EXPECT_EQ(pair[1], 1200);
}

struct TextCase {
  std::wstring name;
  std::wstring expected;
};

TEST_F(LauncherVersion, Texts) {
  const std::wstring version = std::to_wstring(LAUNCHER_VERSION_MAJOR) + L"." +
                               std::to_wstring(LAUNCHER_VERSION_MINOR) + L"." +
                               std::to_wstring(LAUNCHER_VERSION_PATCH);
  const std::vector<TextCase> cases = {
      {L"ProductName", L"landmark-launcher"},
      {L"FileDescription", L"Runs the landmark-detection script on a folder of DICOM images"},
      {L"InternalName", L"landmark-launcher"},
      {L"OriginalFilename", L"landmark-launcher.exe"},
      {L"FileVersion", version},
      {L"ProductVersion", version},
      {L"CompanyName", LAUNCHER_COMPANY_NAME},
  };
  for (const TextCase& textCase : cases) {
    SCOPED_TRACE(textCase.name);
    EXPECT_EQ(QueryText(textCase.name), textCase.expected);
  }
  // The default names the year of the build (SOURCE_DATE_EPOCH's where it is set).
  EXPECT_TRUE(std::regex_match(QueryText(L"LegalCopyright"),
                               std::wregex(L"Copyright \\(C\\) [0-9]{4} " LAUNCHER_COMPANY_NAME)))
      << testing::PrintToString(QueryText(L"LegalCopyright"));
}

}  // namespace
