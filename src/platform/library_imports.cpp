#include "platform/library_imports.h"

#include <cstdint>
#include <set>

namespace {

// The PE layout's fixed offsets: the DOS header's pointer to the PE signature, the COFF file
// header after it, and the optional header's data directories for PE32 and PE32+.
constexpr std::uint64_t PE_POINTER_OFFSET = 0x3C;
constexpr std::uint64_t COFF_HEADER_SIZE = 20;
constexpr std::uint64_t SECTION_COUNT_OFFSET = 2;
constexpr std::uint64_t OPTIONAL_HEADER_SIZE_OFFSET = 16;
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr std::uint64_t PE32_DIRECTORY_COUNT_OFFSET = 92;
constexpr std::uint64_t PE32_PLUS_DIRECTORY_COUNT_OFFSET = 108;
constexpr std::uint64_t DIRECTORY_ENTRY_SIZE = 8;
constexpr std::uint32_t IMPORT_DIRECTORY_INDEX = 1;
constexpr std::uint64_t SECTION_HEADER_SIZE = 40;
constexpr std::uint64_t SECTION_VIRTUAL_SIZE_OFFSET = 8;
constexpr std::uint64_t SECTION_ADDRESS_OFFSET = 12;
constexpr std::uint64_t SECTION_RAW_SIZE_OFFSET = 16;
constexpr std::uint64_t SECTION_RAW_POINTER_OFFSET = 20;
// IMAGE_IMPORT_DESCRIPTOR: five 32-bit fields, the library's name fourth; a zeroed one ends them.
constexpr std::uint64_t IMPORT_DESCRIPTOR_SIZE = 20;
constexpr std::uint64_t IMPORT_NAME_OFFSET = 12;
// Beyond these a file is taken as damaged rather than read on.
constexpr std::size_t IMPORT_DESCRIPTOR_LIMIT = 4096;
constexpr std::size_t LIBRARY_NAME_LIMIT = 260;

class ImageBytes {
 public:
  explicit ImageBytes(std::string_view image) : image_(image) {}

  std::optional<std::uint32_t> Read(std::uint64_t offset, std::uint64_t width) const {
    if (offset > image_.size() || width > image_.size() - offset) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::uint64_t byte = width; byte > 0; --byte) {
      value = (value << 8) | static_cast<unsigned char>(image_[offset + byte - 1]);
    }
    return value;
  }
  std::optional<std::uint32_t> U16(std::uint64_t offset) const { return Read(offset, 2); }
  std::optional<std::uint32_t> U32(std::uint64_t offset) const { return Read(offset, 4); }

  // The NUL-terminated text at `offset`, nullopt when it has no end within the limit.
  std::optional<std::string> Text(std::uint64_t offset) const {
    if (offset >= image_.size()) {
      return std::nullopt;
    }
    const std::string_view rest = image_.substr(offset, LIBRARY_NAME_LIMIT + 1);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos || end == 0) {
      return std::nullopt;
    }
    return std::string(rest.substr(0, end));
  }

 private:
  std::string_view image_;
};

// Where a relative virtual address lies in the file: within the raw data of its section.
std::optional<std::uint64_t> FileOffset(const ImageBytes& bytes, std::uint64_t sections,
                                        std::uint32_t sectionCount, std::uint32_t address) {
  for (std::uint32_t index = 0; index < sectionCount; ++index) {
    const std::uint64_t header = sections + index * SECTION_HEADER_SIZE;
    const auto virtualSize = bytes.U32(header + SECTION_VIRTUAL_SIZE_OFFSET);
    const auto start = bytes.U32(header + SECTION_ADDRESS_OFFSET);
    const auto rawSize = bytes.U32(header + SECTION_RAW_SIZE_OFFSET);
    const auto rawPointer = bytes.U32(header + SECTION_RAW_POINTER_OFFSET);
    if (!virtualSize || !start || !rawSize || !rawPointer) {
      return std::nullopt;
    }
    const std::uint64_t into = std::uint64_t{address} - *start;
    if (address >= *start && into < *rawSize && (*virtualSize == 0 || into < *virtualSize)) {
      return *rawPointer + into;
    }
  }
  return std::nullopt;
}

wchar_t FoldedAscii(wchar_t character) {
  return character >= L'A' && character <= L'Z' ? static_cast<wchar_t>(character - L'A' + L'a')
                                                : character;
}

// Library names compare without regard to case, as the loader compares them.
std::wstring Folded(const std::wstring& name) {
  std::wstring folded = name;
  for (wchar_t& character : folded) {
    character = FoldedAscii(character);
  }
  return folded;
}

bool StartsWithFolded(const std::wstring& name, std::wstring_view prefix) {
  return Folded(name).starts_with(prefix);
}

bool IsApiSetName(const std::wstring& name) {
  return StartsWithFolded(name, L"api-") || StartsWithFolded(name, L"ext-");
}

// Where the C runtime's contracts resolve: ucrtbase.dll, or app-local files of their own names.
bool CRuntimeContractResolves(const std::wstring& name, const LibraryLookup& lookup) {
  return !StartsWithFolded(name, L"api-ms-win-crt-") || lookup.locate(name).has_value() ||
         lookup.locate(L"ucrtbase.dll").has_value();
}

bool ComesWithTheRedistributable(const std::wstring& name) {
  const std::wstring folded = Folded(name);
  return folded.starts_with(L"api-ms-win-crt-") ||
         ((folded.starts_with(L"vcruntime140") || folded.starts_with(L"msvcp140")) &&
          folded.ends_with(L".dll"));
}

std::wstring BaseName(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::optional<std::vector<std::string>> ReadPeImports(std::string_view image) {
  const ImageBytes bytes(image);
  if (!image.starts_with("MZ")) {
    return std::nullopt;
  }
  const auto pe = bytes.U32(PE_POINTER_OFFSET);
  if (!pe || bytes.U32(*pe) != std::optional<std::uint32_t>(0x00004550)) {  // "PE\0\0"
    return std::nullopt;
  }
  const std::uint64_t coff = std::uint64_t{*pe} + 4;
  const auto sectionCount = bytes.U16(coff + SECTION_COUNT_OFFSET);
  const auto optionalSize = bytes.U16(coff + OPTIONAL_HEADER_SIZE_OFFSET);
  const std::uint64_t optional = coff + COFF_HEADER_SIZE;
  const auto magic = bytes.U16(optional);
  if (!sectionCount || !optionalSize || !magic ||
      (*magic != PE32_MAGIC && *magic != PE32_PLUS_MAGIC)) {
    return std::nullopt;
  }
  const std::uint64_t countOffset =
      *magic == PE32_MAGIC ? PE32_DIRECTORY_COUNT_OFFSET : PE32_PLUS_DIRECTORY_COUNT_OFFSET;
  const std::uint64_t importEntry = countOffset + 4 + IMPORT_DIRECTORY_INDEX * DIRECTORY_ENTRY_SIZE;
  const auto directoryCount = bytes.U32(optional + countOffset);
  std::vector<std::string> names;
  if (!directoryCount || *directoryCount <= IMPORT_DIRECTORY_INDEX ||
      *optionalSize < importEntry + DIRECTORY_ENTRY_SIZE) {
    return names;  // no import directory: a library that needs none
  }
  const auto importAddress = bytes.U32(optional + importEntry);
  if (!importAddress) {
    return std::nullopt;
  }
  if (*importAddress == 0) {
    return names;
  }
  // The loader maps no image whose section table does not lie whole within its file.
  const std::uint64_t sections = optional + *optionalSize;
  if (sections + *sectionCount * SECTION_HEADER_SIZE > image.size()) {
    return std::nullopt;
  }
  const auto table = FileOffset(bytes, sections, *sectionCount, *importAddress);
  if (!table) {
    return std::nullopt;
  }
  for (std::size_t index = 0; index < IMPORT_DESCRIPTOR_LIMIT; ++index) {
    const std::uint64_t descriptor = *table + index * IMPORT_DESCRIPTOR_SIZE;
    bool zeroed = true;
    for (std::uint64_t field = 0; field < IMPORT_DESCRIPTOR_SIZE; field += 4) {
      const auto value = bytes.U32(descriptor + field);
      if (!value) {
        return std::nullopt;
      }
      zeroed = zeroed && *value == 0;
    }
    if (zeroed) {
      return names;
    }
    const auto nameAddress = bytes.U32(descriptor + IMPORT_NAME_OFFSET);
    const auto nameOffset = FileOffset(bytes, sections, *sectionCount, *nameAddress);
    const std::optional<std::string> name =
        nameOffset ? bytes.Text(*nameOffset) : std::optional<std::string>();
    if (!name) {
      return std::nullopt;
    }
    names.push_back(*name);
  }
  return std::nullopt;
}

std::optional<MissingLibrary> FindMissingLibrary(const std::wstring& path,
                                                 const LibraryLookup& lookup,
                                                 std::size_t readLimit) {
  struct Node {
    FoundLibrary library;
    std::size_t parent;
  };
  std::vector<Node> nodes{{{BaseName(path), path}, 0}};
  std::set<std::wstring> seen{Folded(nodes.front().library.name)};
  for (std::size_t at = 0; at < nodes.size() && at < readLimit; ++at) {
    for (const std::wstring& name : lookup.imports(nodes[at].library.path)) {
      if (!seen.insert(Folded(name)).second) {
        continue;
      }
      if (IsApiSetName(name)) {
        if (CRuntimeContractResolves(name, lookup)) {
          continue;
        }
      } else if (const std::optional<LocatedLibrary> located = lookup.locate(name)) {
        if (located->follow) {
          nodes.push_back({{name, located->path}, at});
        }
        continue;
      }
      MissingLibrary missing{name, {}};
      for (std::size_t step = at; step != 0; step = nodes[step].parent) {
        missing.through.insert(missing.through.begin(), nodes[step].library);
      }
      return missing;
    }
  }
  return std::nullopt;
}

std::wstring DescribeMissingLibrary(const std::wstring& libraryName,
                                    const std::optional<MissingLibrary>& missing,
                                    const std::vector<std::wstring>& folders) {
  std::wstring text;
  if (missing.has_value()) {
    text = L"  " + libraryName + L" needs ";
    for (const FoundLibrary& found : missing->through) {
      text += found.name + L" (" + found.path + L"), which needs ";
    }
    text += missing->name + L", which is in none of the folders searched:\n";
  } else {
    text = L"  No missing library was found among those " + libraryName +
           L" needs, in the folders searched:\n";
  }
  for (const std::wstring& folder : folders) {
    text += L"    " + folder + L"\n";
  }
  if (missing.has_value() && ComesWithTheRedistributable(missing->name)) {
    text += L"  The Visual C++ Redistributable (x64) provides " + missing->name + L".\n";
  }
  return text;
}
