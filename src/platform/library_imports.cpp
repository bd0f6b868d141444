#include "platform/library_imports.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "platform/paths.h"

namespace {

// The PE layout's fixed offsets: the DOS header's pointer to the PE signature, the COFF file
// header after it, and the optional header's data directories for PE32 and PE32+.
constexpr std::uint64_t PE_POINTER_OFFSET = 0x3C;
constexpr std::uint64_t COFF_HEADER_SIZE = 20;
constexpr std::uint64_t SECTION_COUNT_OFFSET = 2;
constexpr std::uint64_t OPTIONAL_HEADER_SIZE_OFFSET = 16;
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr std::uint64_t HEADERS_SIZE_OFFSET = 60;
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

// Where the image's relative virtual addresses lie in its file: in the raw data of a section,
// or in the headers, which the loader maps at address 0 as they lie in the file. The section
// table is read once, so that each address costs a search, not a pass over every section.
class AddressMap {
 public:
  AddressMap(const ImageBytes& bytes, std::uint64_t table, std::uint32_t count,
             std::uint64_t headersSize)
      : headersSize_(headersSize) {
    sections_.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
      const std::uint64_t header = table + std::uint64_t{index} * SECTION_HEADER_SIZE;
      const auto virtualSize = bytes.U32(header + SECTION_VIRTUAL_SIZE_OFFSET);
      const auto start = bytes.U32(header + SECTION_ADDRESS_OFFSET);
      const auto rawSize = bytes.U32(header + SECTION_RAW_SIZE_OFFSET);
      const auto rawPointer = bytes.U32(header + SECTION_RAW_POINTER_OFFSET);
      if (!virtualSize || !start || !rawSize || !rawPointer) {
        continue;  // the caller has made sure that the table lies within the file
      }
      const std::uint64_t size =
          *virtualSize == 0 ? *rawSize : std::min<std::uint64_t>(*rawSize, *virtualSize);
      if (size > 0) {
        sections_.push_back({*start, size, *rawPointer});
      }
    }
    // The loader maps no image whose sections overlap or come out of order; sorted, the one
    // that can hold an address is the last to start at or below it.
    std::stable_sort(
        sections_.begin(), sections_.end(),
        [](const Section& one, const Section& other) { return one.start < other.start; });
  }

  std::optional<std::uint64_t> FileOffset(std::uint32_t address) const {
    const auto after = std::upper_bound(
        sections_.begin(), sections_.end(), std::uint64_t{address},
        [](std::uint64_t value, const Section& section) { return value < section.start; });
    if (after != sections_.begin()) {
      const Section& section = *(after - 1);
      const std::uint64_t into = address - section.start;
      if (into < section.size) {
        return section.rawPointer + into;
      }
    }
    if (address < headersSize_) {
      return address;
    }
    return std::nullopt;
  }

 private:
  struct Section {
    std::uint64_t start;
    std::uint64_t size;
    std::uint64_t rawPointer;
  };
  std::vector<Section> sections_;
  std::uint64_t headersSize_;
};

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
  return std::wstring(AfterLastSeparator(path, SystemFamily::kWindows));
}

// The file the loader looks for under an import's name: with no extension it appends `.dll`,
// and a name that ends in a dot means the file without extension.
std::wstring LoaderFileName(const std::wstring& name) {
  const std::wstring base = BaseName(name);
  if (!base.empty() && base.back() == L'.') {
    return name.substr(0, name.size() - 1);
  }
  if (base.find(L'.') == std::wstring::npos) {
    return name + L".dll";
  }
  return name;
}

}  // namespace

std::optional<PeImportList> ReadPeImports(std::string_view image) {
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
  // A file that ends within the optional header it announces is cut short, not one that needs
  // nothing.
  if (optional + *optionalSize > image.size()) {
    return std::nullopt;
  }
  const std::uint64_t countOffset =
      *magic == PE32_MAGIC ? PE32_DIRECTORY_COUNT_OFFSET : PE32_PLUS_DIRECTORY_COUNT_OFFSET;
  const std::uint64_t importEntry = countOffset + 4 + IMPORT_DIRECTORY_INDEX * DIRECTORY_ENTRY_SIZE;
  const auto directoryCount = bytes.U32(optional + countOffset);
  PeImportList list;
  if (!directoryCount || *directoryCount <= IMPORT_DIRECTORY_INDEX ||
      *optionalSize < importEntry + DIRECTORY_ENTRY_SIZE) {
    return list;  // no import directory: a library that needs none
  }
  const auto importAddress = bytes.U32(optional + importEntry);
  const auto headersSize = bytes.U32(optional + HEADERS_SIZE_OFFSET);
  if (!importAddress || !headersSize) {
    return std::nullopt;
  }
  if (*importAddress == 0) {
    return list;
  }
  // The loader maps no image whose section table does not lie whole within its file.
  const std::uint64_t sections = optional + *optionalSize;
  if (sections + *sectionCount * SECTION_HEADER_SIZE > image.size()) {
    return std::nullopt;
  }
  const AddressMap addresses(bytes, sections, *sectionCount, *headersSize);
  const auto table = addresses.FileOffset(*importAddress);
  if (!table) {
    return std::nullopt;
  }
  const auto isEnd = [&bytes](std::uint64_t descriptor) -> std::optional<bool> {
    bool zeroed = true;
    for (std::uint64_t field = 0; field < IMPORT_DESCRIPTOR_SIZE; field += 4) {
      const auto value = bytes.U32(descriptor + field);
      if (!value) {
        return std::nullopt;
      }
      zeroed = zeroed && *value == 0;
    }
    return zeroed;
  };
  for (std::size_t index = 0; index < IMPORT_DESCRIPTOR_LIMIT; ++index) {
    const std::uint64_t descriptor = *table + index * IMPORT_DESCRIPTOR_SIZE;
    const std::optional<bool> end = isEnd(descriptor);
    if (!end) {
      return std::nullopt;
    }
    if (*end) {
      return list;
    }
    const auto nameAddress = bytes.U32(descriptor + IMPORT_NAME_OFFSET);
    const auto nameOffset = addresses.FileOffset(*nameAddress);
    const std::optional<std::string> name =
        nameOffset ? bytes.Text(*nameOffset) : std::optional<std::string>();
    if (!name) {
      return std::nullopt;
    }
    list.names.push_back(*name);
  }
  // As many as are read, and more may follow: the names read are kept, marked as the first.
  list.cut = isEnd(*table + IMPORT_DESCRIPTOR_LIMIT * IMPORT_DESCRIPTOR_SIZE) != true;
  return list;
}

LibraryWalk FindMissingLibrary(const std::wstring& path, const LibraryLookup& lookup,
                               std::size_t readLimit, std::size_t lookupLimit) {
  struct Node {
    FoundLibrary library;
    std::size_t parent;
  };
  std::vector<Node> nodes{{{BaseName(path), path}, 0}};
  std::set<std::wstring> seen{Folded(nodes.front().library.name)};
  LibraryWalk walk;
  std::size_t looked = 0;
  std::size_t at = 0;
  for (; at < nodes.size() && at < readLimit; ++at) {
    const LibraryImports imports = lookup.imports(nodes[at].library.path);
    walk.cut = walk.cut || imports.cut;
    for (const std::wstring& written : imports.names) {
      const std::wstring name = LoaderFileName(written);
      if (!seen.insert(Folded(name)).second) {
        continue;
      }
      if (++looked > lookupLimit) {
        walk.cut = true;
        return walk;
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
      walk.missing = std::move(missing);
      return walk;
    }
  }
  walk.cut = walk.cut || at < nodes.size();
  return walk;
}

std::wstring DescribeMissingLibrary(const std::wstring& libraryName, const LibraryWalk& walk,
                                    const std::vector<std::wstring>& folders) {
  const std::optional<MissingLibrary>& missing = walk.missing;
  std::wstring text;
  if (missing.has_value()) {
    text = L"  " + libraryName + L" needs ";
    for (const FoundLibrary& found : missing->through) {
      text += found.name + L" (" + found.path + L"), which needs ";
    }
    text += missing->name + L", which is in none of the folders searched:\n";
  } else if (walk.cut) {
    text = L"  No missing library was found among those " + libraryName +
           L" needs that were looked at before the search reached its limits (" +
           std::to_wstring(LIBRARY_IMPORTS_READ_LIMIT) + L" libraries read, " +
           std::to_wstring(LIBRARY_NAMES_LOOKED_UP_LIMIT) + L" names, " +
           std::to_wstring(IMPORT_DESCRIPTOR_LIMIT) +
           L" imports of one library), in the folders searched:\n";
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
