#include "platform/library_imports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// A PE image laid out as linkers lay it: one section holding the import descriptors and, after
// them, the names they point at.
struct Image {
  static constexpr std::uint32_t PE = 0x80;
  static constexpr std::uint32_t SECTION_ADDRESS = 0x1000;
  static constexpr std::uint32_t SECTION_FILE = 0x400;
  static constexpr std::uint32_t SECTION_SIZE = 0x400;
  static constexpr std::uint32_t NAMES = 0x200;  // within the section

  std::string bytes = std::string(SECTION_FILE + SECTION_SIZE, '\0');

  void Put(std::uint64_t offset, std::uint64_t value, int width) {
    for (int byte = 0; byte < width; ++byte) {
      bytes[offset + byte] = static_cast<char>((value >> (8 * byte)) & 0xFF);
    }
  }
  std::uint32_t Optional() const { return PE + 4 + 20; }
  bool plus = true;

  explicit Image(const std::vector<std::string>& names, bool pePlus = true) : plus(pePlus) {
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put(0x3C, PE, 4);
    bytes.replace(PE, 4, std::string("PE\0\0", 4));
    Put(PE + 4 + 2, 1, 2);                  // one section
    Put(PE + 4 + 16, plus ? 240 : 224, 2);  // the optional header with its 16 directories
    Put(Optional(), plus ? 0x20B : 0x10B, 2);
    Put(Optional() + 60, SECTION_FILE, 4);  // the headers' size: all before the section
    Put(Optional() + (plus ? 108 : 92), 16, 4);
    SetImportAddress(SECTION_ADDRESS);
    const std::uint32_t section = Optional() + (plus ? 240 : 224);
    Put(section + 8, SECTION_SIZE, 4);
    Put(section + 12, SECTION_ADDRESS, 4);
    Put(section + 16, SECTION_SIZE, 4);
    Put(section + 20, SECTION_FILE, 4);
    std::uint32_t name = NAMES;
    for (std::size_t index = 0; index < names.size(); ++index) {
      const std::uint32_t descriptor = SECTION_FILE + static_cast<std::uint32_t>(index) * 20;
      Put(descriptor, SECTION_ADDRESS + 0x100, 4);  // the import lookup table, unread
      Put(descriptor + 12, SECTION_ADDRESS + name, 4);
      Put(descriptor + 16, SECTION_ADDRESS + 0x180, 4);
      bytes.replace(SECTION_FILE + name, names[index].size() + 1, names[index] + '\0');
      name += static_cast<std::uint32_t>(names[index].size()) + 1;
    }
  }

  void SetImportAddress(std::uint32_t address) {
    Put(Optional() + (plus ? 120 : 104), address, 4);
    Put(Optional() + (plus ? 124 : 108), 40, 4);
  }
};

const std::vector<std::string> NAMES = {"KERNEL32.dll", "api-ms-win-crt-runtime-l1-1-0.dll",
                                        "standin_support.dll"};

struct ImportCase {
  std::string name;
  std::string bytes;
  std::optional<PeImportList> expected;
};

void PrintTo(const ImportCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<ImportCase> ImportCases() {
  const auto changed = [](auto change) {
    Image image(NAMES);
    change(image);
    return image.bytes;
  };
  return {
      {"pe32_plus", Image(NAMES).bytes, PeImportList{NAMES}},
      {"pe32", Image(NAMES, false).bytes, PeImportList{NAMES}},
      {"no_imports", Image({}).bytes, PeImportList{}},
      {"import_directory_empty", changed([](Image& i) { i.SetImportAddress(0); }), PeImportList{}},
      {"fewer_directories_than_the_import_one",
       changed([](Image& i) { i.Put(i.Optional() + 108, 1, 4); }), PeImportList{}},
      // The loader maps the headers too: a directory and names there are read from them.
      {"import_directory_in_the_headers", changed([](Image& i) {
         i.Put(0x300 + 12, 0x340, 4);
         i.Put(0x300 + 16, 0x1000, 4);
         i.bytes.replace(0x340, 10, std::string("r3dep.dll\0", 10));
         i.SetImportAddress(0x300);
       }),
       PeImportList{{"r3dep.dll"}}},
      {"name_in_the_headers", changed([](Image& i) {
         i.bytes.replace(0x340, 8, std::string("head.dl\0", 8));
         i.Put(Image::SECTION_FILE + 12, 0x340, 4);
       }),
       PeImportList{{"head.dl", NAMES[1], NAMES[2]}}},
      {"beyond_the_headers_in_no_section", changed([](Image& i) {
         i.Put(i.Optional() + 60, 0x200, 4);
         i.SetImportAddress(0x300);
       }),
       std::nullopt},
      {"not_an_executable", changed([](Image& i) { i.bytes[0] = 'Z'; }), std::nullopt},
      {"no_pe_signature", changed([](Image& i) { i.bytes[Image::PE] = 'X'; }), std::nullopt},
      {"pe_header_beyond_the_file", changed([](Image& i) { i.Put(0x3C, 0xFFFFFFF0, 4); }),
       std::nullopt},
      {"unknown_optional_header", changed([](Image& i) { i.Put(i.Optional(), 0x107, 2); }),
       std::nullopt},
      {"import_directory_in_no_section", changed([](Image& i) { i.SetImportAddress(0x9000); }),
       std::nullopt},
      {"section_table_beyond_the_file", changed([](Image& i) { i.Put(Image::PE + 6, 0xFFFF, 2); }),
       std::nullopt},
      {"file_ends_within_the_optional_header",
       changed([](Image& i) { i.bytes.resize(i.Optional() + 100); }), std::nullopt},
      {"file_ends_within_the_data_directories",
       changed([](Image& i) { i.bytes.resize(i.Optional() + 116); }), std::nullopt},
      {"file_ends_within_the_descriptors",
       changed([](Image& i) { i.bytes.resize(Image::SECTION_FILE + 30); }), std::nullopt},
      {"name_without_its_end",
       changed([](Image& i) { i.bytes.resize(Image::SECTION_FILE + Image::NAMES + 4); }),
       std::nullopt},
      {"name_in_no_section", changed([](Image& i) { i.Put(Image::SECTION_FILE + 12, 0x50, 4); }),
       std::nullopt},
      {"empty_file", "", std::nullopt},
  };
}

class PeImports : public ::testing::TestWithParam<ImportCase> {};

TEST_P(PeImports, AreReadWithinTheFileOnly) {
  EXPECT_EQ(ReadPeImports(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PeImports, ::testing::ValuesIn(ImportCases()),
                         [](const auto& info) { return info.param.name; });

// A descriptor table longer than the limit gives the names up to the limit, marked as cut, not
// read on to the end of memory; one exactly as long as the limit is whole.
TEST(PeImports, LongDescriptorTableIsCutAtTheLimit) {
  for (const std::uint32_t count : {4096U, 4097U, 5000U}) {
    Image image({});
    const std::uint32_t names = count * 20 + 20;
    image.bytes.resize(Image::SECTION_FILE + names + 2, '\0');
    image.Put(image.Optional() + 240 + 8, names + 2, 4);
    image.Put(image.Optional() + 240 + 16, names + 2, 4);
    image.bytes[Image::SECTION_FILE + names] = 'a';
    for (std::uint32_t index = 0; index < count; ++index) {
      image.Put(Image::SECTION_FILE + index * 20 + 12, Image::SECTION_ADDRESS + names, 4);
    }
    EXPECT_EQ(ReadPeImports(image.bytes),
              (PeImportList{std::vector<std::string>(4096, "a"), count > 4096}))
        << count;
  }
}

// Names spread over the most sections a file can have, in a section table out of address order,
// are each found in their own section.
TEST(PeImports, ManySectionsAreEachFound) {
  constexpr std::uint32_t SECTIONS = 65535;
  constexpr std::uint32_t TABLE = 0x200;
  constexpr std::uint32_t DATA = TABLE + SECTIONS * 40;  // each section's 16 bytes of raw data
  constexpr std::uint32_t IMPORTS = 4095;
  Image image({});
  image.bytes.assign(DATA + SECTIONS * 16 + (IMPORTS + 1) * 20, '\0');
  image.bytes[0] = 'M';
  image.bytes[1] = 'Z';
  image.Put(0x3C, Image::PE, 4);
  image.bytes.replace(Image::PE, 4, std::string("PE\0\0", 4));
  image.Put(Image::PE + 4 + 2, SECTIONS, 2);
  image.Put(Image::PE + 4 + 16, TABLE - image.Optional(), 2);
  image.Put(image.Optional(), 0x20B, 2);
  image.Put(image.Optional() + 60, 0x200, 4);
  image.Put(image.Optional() + 108, 16, 4);
  const std::uint32_t descriptors = DATA + SECTIONS * 16;
  // The descriptors lie in the file after every section's data, mapped by the last section in
  // the table, whose address is the lowest.
  const auto address = [](std::uint32_t section) {
    return 0x100000 + (SECTIONS - 1 - section) * 0x100;
  };
  image.Put(image.Optional() + 120, 0x1000, 4);
  std::vector<std::string> expected;
  for (std::uint32_t section = 0; section < SECTIONS; ++section) {
    const std::uint32_t header = TABLE + section * 40;
    const bool last = section == SECTIONS - 1;
    image.Put(header + 8, 16, 4);
    image.Put(header + 12, last ? 0x1000 : address(section), 4);
    image.Put(header + 16, last ? (IMPORTS + 1) * 20 : 16, 4);
    image.Put(header + 20, last ? descriptors : DATA + section * 16, 4);
    const std::string name = "s" + std::to_string(100000 + section).substr(1);
    image.bytes.replace(DATA + section * 16, name.size(), name);
  }
  image.Put(TABLE + (SECTIONS - 1) * 40 + 8, (IMPORTS + 1) * 20, 4);
  for (std::uint32_t index = 0; index < IMPORTS; ++index) {
    const std::uint32_t section = (index * 16) % (SECTIONS - 1);
    image.Put(descriptors + index * 20 + 12, address(section), 4);
    expected.push_back("s" + std::to_string(100000 + section).substr(1));
  }
  EXPECT_EQ(ReadPeImports(image.bytes), PeImportList{expected});
}

// A file system of names found (with whether they are followed) and of what each path imports.
struct Files {
  std::map<std::wstring, LocatedLibrary> found;
  std::map<std::wstring, std::vector<std::wstring>> imports;
  std::set<std::wstring> cut = {};  // paths whose import list is only its first names
  mutable std::vector<std::wstring> read = {};

  LibraryLookup Lookup() const {
    return {[this](const std::wstring& name) -> std::optional<LocatedLibrary> {
              const auto at = found.find(name);
              return at == found.end() ? std::nullopt : std::optional(at->second);
            },
            [this](const std::wstring& path) {
              read.push_back(path);
              const auto at = imports.find(path);
              return at == imports.end() ? LibraryImports{}
                                         : LibraryImports{at->second, cut.count(path) != 0};
            }};
  }
};

LocatedLibrary Env(const std::wstring& name) { return {L"C:\\env\\" + name, true}; }
LocatedLibrary System(const std::wstring& name) { return {L"C:\\system32\\" + name, false}; }

struct WalkCase {
  std::string name;
  Files files;
  std::optional<std::wstring> missing;
  std::vector<std::wstring> through;
  bool cut = false;
};

void PrintTo(const WalkCase& testCase, std::ostream* out) { *out << testCase.name; }

const std::wstring TOP = L"C:\\env\\python310.dll";

std::vector<WalkCase> WalkCases() {
  return {
      {"direct",
       {{{L"KERNEL32.dll", System(L"KERNEL32.dll")}},
        {{TOP, {L"KERNEL32.dll", L"standin_absent.dll"}}}},
       L"standin_absent.dll",
       {}},
      {"through_a_found_one",
       {{{L"standin_middle.dll", Env(L"standin_middle.dll")}},
        {{TOP, {L"standin_middle.dll"}},
         {L"C:\\env\\standin_middle.dll", {L"standin_absent.dll"}}}},
       L"standin_absent.dll",
       {L"standin_middle.dll"}},
      // What the loaded library names itself is looked at before what its dependencies need.
      {"one_level_first",
       {{{L"a.dll", Env(L"a.dll")}},
        {{TOP, {L"a.dll", L"b.dll"}}, {L"C:\\env\\a.dll", {L"deep.dll"}}}},
       L"b.dll",
       {}},
      {"three_deep",
       {{{L"a.dll", Env(L"a.dll")}, {L"b.dll", Env(L"b.dll")}},
        {{TOP, {L"a.dll"}}, {L"C:\\env\\a.dll", {L"b.dll"}}, {L"C:\\env\\b.dll", {L"c.dll"}}}},
       L"c.dll",
       {L"a.dll", L"b.dll"}},
      {"nothing_missing",
       {{{L"a.dll", Env(L"a.dll")}, {L"KERNEL32.dll", System(L"KERNEL32.dll")}},
        {{TOP, {L"a.dll", L"KERNEL32.dll"}}, {L"C:\\env\\a.dll", {L"kernel32.DLL"}}}},
       std::nullopt,
       {}},
      // A system library's own needs are the system's; they are not read.
      {"system_library_not_followed",
       {{{L"user32.dll", System(L"user32.dll")}},
        {{TOP, {L"user32.dll"}}, {L"C:\\system32\\user32.dll", {L"absent.dll"}}}},
       std::nullopt,
       {}},
      // Libraries that need each other are read once each.
      {"cycle",
       {{{L"a.dll", Env(L"a.dll")}, {L"python310.dll", Env(L"python310.dll")}},
        {{TOP, {L"a.dll"}}, {L"C:\\env\\a.dll", {L"PYTHON310.DLL", L"A.dll"}}}},
       std::nullopt,
       {}},
      {"api_sets_are_no_files",
       {{},
        {{TOP,
          {L"api-ms-win-core-synch-l1-2-0.dll", L"ext-ms-win-ntuser-window-l1-1-0.dll",
           L"API-MS-WIN-CORE-file-l1-1-0.dll"}}}},
       std::nullopt,
       {}},
      {"c_runtime_contract_resolves_to_ucrtbase",
       {{{L"ucrtbase.dll", System(L"ucrtbase.dll")}},
        {{TOP, {L"api-ms-win-crt-runtime-l1-1-0.dll"}}}},
       std::nullopt,
       {}},
      {"c_runtime_contract_as_an_app_local_file",
       {{{L"api-ms-win-crt-runtime-l1-1-0.dll", Env(L"api-ms-win-crt-runtime-l1-1-0.dll")}},
        {{TOP, {L"api-ms-win-crt-runtime-l1-1-0.dll"}}}},
       std::nullopt,
       {}},
      {"c_runtime_contract_without_the_runtime",
       {{}, {{TOP, {L"api-ms-win-crt-runtime-l1-1-0.dll"}}}},
       L"api-ms-win-crt-runtime-l1-1-0.dll",
       {}},
      // The loader looks for an import named without extension as that name with `.dll`, and
      // for one ending in a dot as the name without it.
      {"import_without_extension",
       {{{L"r3dep.dll", Env(L"r3dep.dll")}},
        {{TOP, {L"r3dep"}}, {L"C:\\env\\r3dep.dll", {L"r3absent"}}}},
       L"r3absent.dll",
       {L"r3dep.dll"}},
      {"import_ending_in_a_dot",
       {{{L"plain", Env(L"plain")}}, {{TOP, {L"plain."}}, {L"C:\\env\\plain", {L"x.y.dll"}}}},
       L"x.y.dll",
       {L"plain"}},
      {"same_library_with_and_without_extension",
       {{{L"a.dll", Env(L"a.dll")}}, {{TOP, {L"a", L"A.DLL"}}, {L"C:\\env\\a.dll", {}}}},
       std::nullopt,
       {}},
      {"import_list_cut",
       {{{L"a.dll", Env(L"a.dll")}}, {{TOP, {L"a.dll"}}}, {TOP}},
       std::nullopt,
       {},
       true},
      {"missing_one_named_though_a_list_was_cut",
       {{}, {{TOP, {L"gone.dll"}}}, {TOP}},
       L"gone.dll",
       {},
       true},
  };
}

class MissingLibraryWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(MissingLibraryWalk, FindsTheFirstOneMissing) {
  const WalkCase& c = GetParam();
  const LibraryWalk walk = FindMissingLibrary(TOP, c.files.Lookup());
  const std::optional<MissingLibrary>& missing = walk.missing;
  EXPECT_EQ(walk.cut, c.cut);
  ASSERT_EQ(missing.has_value(), c.missing.has_value());
  if (missing.has_value()) {
    EXPECT_EQ(missing->name, *c.missing);
    std::vector<std::wstring> through;
    for (const FoundLibrary& found : missing->through) {
      through.push_back(found.name);
      EXPECT_EQ(found.path, c.files.found.at(found.name).path);
    }
    EXPECT_EQ(through, c.through);
  }
  std::set<std::wstring> distinct(c.files.read.begin(), c.files.read.end());
  EXPECT_EQ(distinct.size(), c.files.read.size());
  EXPECT_EQ(distinct.count(L"C:\\system32\\user32.dll"), 0U);
}

INSTANTIATE_TEST_SUITE_P(Table, MissingLibraryWalk, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return info.param.name; });

TEST(MissingLibraryWalk, ReadsNoMoreThanItsLimit) {
  Files files;
  std::wstring importer = TOP;
  for (int step = 0; step < 10; ++step) {
    const std::wstring name = L"l" + std::to_wstring(step) + L".dll";
    files.found.emplace(name, Env(name));
    files.imports[importer] = {name};
    importer = Env(name).path;
  }
  files.imports[importer] = {L"absent.dll"};
  const LibraryWalk cut = FindMissingLibrary(TOP, files.Lookup(), 4);
  EXPECT_EQ(cut.missing, std::nullopt);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(files.read.size(), 4U);
  const LibraryWalk whole = FindMissingLibrary(TOP, files.Lookup(), 11);
  ASSERT_NE(whole.missing, std::nullopt);
  EXPECT_FALSE(whole.cut);
}

// However many names the libraries import, only so many are looked for: each look is a search
// of the file system.
TEST(MissingLibraryWalk, LooksUpNoMoreNamesThanItsLimit) {
  Files files;
  std::size_t looks = 0;
  for (int index = 0; index < 100; ++index) {
    const std::wstring name = L"n" + std::to_wstring(index) + L".dll";
    files.found.emplace(name, System(name));
    files.imports[TOP].push_back(name);
  }
  files.imports[TOP].push_back(L"absent.dll");
  LibraryLookup lookup = files.Lookup();
  lookup.locate = [&looks, locate = lookup.locate](const std::wstring& name) {
    ++looks;
    return locate(name);
  };
  const LibraryWalk cut = FindMissingLibrary(TOP, lookup, 256, 50);
  EXPECT_EQ(cut.missing, std::nullopt);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(looks, 50U);
  ASSERT_NE(FindMissingLibrary(TOP, lookup, 256, 101).missing, std::nullopt);
}

const std::vector<std::wstring> FOLDERS = {L"C:\\env", L"C:\\app", L"C:\\Windows\\system32"};
const std::wstring SEARCHED = L"    C:\\env\n    C:\\app\n    C:\\Windows\\system32\n";

struct DescribeCase {
  std::string name;
  std::optional<MissingLibrary> missing;
  std::wstring expected;
  bool cut = false;  // the walk reached a limit
};

void PrintTo(const DescribeCase& testCase, std::ostream* out) { *out << testCase.name; }

std::wstring Redistributable(const std::wstring& name) {
  return L"  The Visual C++ Redistributable (x64) provides " + name + L".\n";
}

std::vector<DescribeCase> DescribeCases() {
  const auto direct = [](const std::wstring& name) {
    return L"  python310.dll needs " + name + L", which is in none of the folders searched:\n" +
           SEARCHED;
  };
  return {
      {"direct", MissingLibrary{L"standin_absent.dll", {}}, direct(L"standin_absent.dll")},
      {"through_two",
       MissingLibrary{L"standin_absent.dll",
                      {{L"a.dll", L"C:\\env\\a.dll"}, {L"b.dll", L"C:\\env\\bin\\b.dll"}}},
       L"  python310.dll needs a.dll (C:\\env\\a.dll), which needs b.dll (C:\\env\\bin\\b.dll), "
       L"which needs standin_absent.dll, which is in none of the folders searched:\n" +
           SEARCHED},
      {"nothing_missing", std::nullopt,
       L"  No missing library was found among those python310.dll needs, in the folders "
       L"searched:\n" +
           SEARCHED},
      {"nothing_missing_as_far_as_looked", std::nullopt,
       L"  No missing library was found among those python310.dll needs that were looked at "
       L"before the search reached its limits (256 libraries read, 4096 names, 4096 imports of "
       L"one library), in the folders searched:\n" +
           SEARCHED,
       true},
      {"missing_one_named_also_when_cut", MissingLibrary{L"gone.dll", {}}, direct(L"gone.dll"),
       true},
      {"vcruntime140_1", MissingLibrary{L"VCRUNTIME140_1.dll", {}},
       direct(L"VCRUNTIME140_1.dll") + Redistributable(L"VCRUNTIME140_1.dll")},
      {"vcruntime140", MissingLibrary{L"vcruntime140.dll", {}},
       direct(L"vcruntime140.dll") + Redistributable(L"vcruntime140.dll")},
      {"msvcp140_2", MissingLibrary{L"MSVCP140_2.dll", {}},
       direct(L"MSVCP140_2.dll") + Redistributable(L"MSVCP140_2.dll")},
      {"c_runtime_contract", MissingLibrary{L"api-ms-win-crt-heap-l1-1-0.dll", {}},
       direct(L"api-ms-win-crt-heap-l1-1-0.dll") +
           Redistributable(L"api-ms-win-crt-heap-l1-1-0.dll")},
      {"name_only_alike", MissingLibrary{L"libvcruntime140.dll", {}},
       direct(L"libvcruntime140.dll")},
      {"redistributable_name_through_another",
       MissingLibrary{L"VCRUNTIME140_1.dll", {{L"a.dll", L"C:\\env\\a.dll"}}},
       L"  python310.dll needs a.dll (C:\\env\\a.dll), which needs VCRUNTIME140_1.dll, which is in "
       L"none of the folders searched:\n" +
           SEARCHED + Redistributable(L"VCRUNTIME140_1.dll")},
  };
}

class MissingLibraryText : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(MissingLibraryText, NamesItAndTheFoldersSearched) {
  const DescribeCase& c = GetParam();
  EXPECT_EQ(DescribeMissingLibrary(L"python310.dll", LibraryWalk{c.missing, c.cut}, FOLDERS),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, MissingLibraryText, ::testing::ValuesIn(DescribeCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
