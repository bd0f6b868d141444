// The one importable module, Landmark_detect, found on sys.path as CPython's finder would, and
// what it does: the "# stand-in: <phase> <action> [argument]" lines of its file, in file order.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

#include "standin.h"

namespace standin {

struct Directive {
  int line = 0;
  std::wstring action;
  std::wstring argument;
};

struct Script {
  std::wstring file;
  std::vector<std::wstring> lines;  // shown in tracebacks; empty for bytecode
  std::vector<Directive> import_actions;
  std::vector<Directive> main_actions;
  enum class Main { kFunction, kMissing, kNotCallable } main = Main::kFunction;
  Directive unknown;  // the first line it cannot follow, if any
};

namespace {

constexpr std::string_view kModuleName = "Landmark_detect";
constexpr std::wstring_view kMarker = L"# stand-in:";

enum class Phase { kImport, kMain };

std::wstring Trimmed(std::wstring_view text) {
  const size_t start = text.find_first_not_of(L" \t\r");
  if (start == std::wstring_view::npos) {
    return {};
  }
  return std::wstring(text.substr(start, text.find_last_not_of(L" \t\r") - start + 1));
}

// Splits off the first word; the text keeps what follows the blank after it.
std::wstring FirstWord(std::wstring& text) {
  const size_t end = std::min(text.find_first_of(L" \t"), text.size());
  std::wstring word = text.substr(0, end);
  const size_t rest = text.find_first_not_of(L" \t", end);
  text = rest == std::wstring::npos ? std::wstring() : text.substr(rest);
  return word;
}

bool Known(Phase phase, const std::wstring& action) {
  for (const wchar_t* name : {L"print", L"eprint", L"raise", L"exit", L"env", L"executable",
                              L"priority", L"home", L"stdin", L"redirect-stdout"}) {
    if (action == name) {
      return true;
    }
  }
  return phase == Phase::kMain && (action == L"return" || action == L"args");
}

std::shared_ptr<Script> ParseScript(const std::wstring& file, bool is_source,
                                    const std::string& bytes) {
  auto script = std::make_shared<Script>();
  script->file = file;
  std::wstring text = FromUtf8(bytes);
  if (!text.empty() && text[0] == 0xfeff) {
    text.erase(0, 1);
  }
  int number = 0;
  for (size_t start = 0; start <= text.size(); ++number) {
    const size_t end = std::min(text.find(L'\n', start), text.size());
    const std::wstring line = text.substr(start, end - start);
    start = end + 1;
    if (is_source) {
      script->lines.push_back(Trimmed(line));
    }
    std::wstring rest = Trimmed(line);
    if (rest.compare(0, kMarker.size(), kMarker) != 0) {
      continue;
    }
    rest = Trimmed(std::wstring_view(rest).substr(kMarker.size()));
    const std::wstring phase = FirstWord(rest);
    Directive directive{number + 1, FirstWord(rest), rest};
    if (phase == L"module" && directive.action == L"no-main" && rest.empty()) {
      script->main = Script::Main::kMissing;
    } else if (phase == L"module" && directive.action == L"main-not-callable" && rest.empty()) {
      script->main = Script::Main::kNotCallable;
    } else if (phase == L"import" && Known(Phase::kImport, directive.action)) {
      script->import_actions.push_back(std::move(directive));
    } else if (phase == L"main" && Known(Phase::kMain, directive.action)) {
      script->main_actions.push_back(std::move(directive));
    } else if (script->unknown.line == 0) {
      script->unknown = Directive{number + 1, L"", Trimmed(line)};
    }
  }
  return script;
}

// The file name as the directory spells it: CPython's finder matches case even on Windows.
bool HasExactFile(const std::wstring& folder, const std::wstring& name) {
  const std::wstring path = folder.empty() ? name : folder + L"\\" + name;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name == found.cFileName;
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) {
    return name;
  }
  const wchar_t last = folder.back();
  return folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + name;
}

// Each sys.path entry in turn: source before bytecode, as the path finder looks.
bool FindModuleFile(const std::wstring& name, std::wstring* path, bool* is_source) {
  const PyObject* search = State().sys.Get("path");
  if (search == nullptr || search->kind != Kind::kList) {
    return false;
  }
  for (const PyObject* entry : search->items) {
    if (entry->kind != Kind::kStr) {
      continue;
    }
    for (const bool source : {true, false}) {
      const std::wstring file = name + (source ? L".py" : L".pyc");
      if (HasExactFile(entry->text, file)) {
        *path = Joined(entry->text, file);
        *is_source = source;
        return true;
      }
    }
  }
  return false;
}

std::string ReadFile(const std::wstring& path) {
  std::string bytes;
  if (FILE* file = _wfopen(path.c_str(), L"rb"); file != nullptr) {
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.append(buffer, count);
    }
    std::fclose(file);
  }
  return bytes;
}

void RaiseNotFound(const std::string& name) {
  RaiseInstance(NewException(&builtins().module_not_found_error,
                             {NewStr(L"No module named '" + FromUtf8(name) + L"'")}));
}

// Python's repr of a float: shortest round trip, exponent outside 1e-4 .. 1e16.
std::wstring FloatRepr(double value) {
  if (std::isinf(value)) {
    return value < 0 ? L"-inf" : L"inf";
  }
  if (std::isnan(value)) {
    return L"nan";
  }
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  const size_t e = scientific.find('e');
  std::string sign = scientific[0] == '-' ? "-" : "";
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') {
      digits += c;
    }
  }
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string out;
  if (exponent < -4 || exponent >= 16) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out = digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + tail;
  } else if (exponent < 0) {
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    digits.resize(std::max(digits.size(), static_cast<size_t>(exponent) + 1), '0');
    const std::string whole = digits.substr(0, static_cast<size_t>(exponent) + 1);
    const std::string fraction = digits.substr(static_cast<size_t>(exponent) + 1);
    out = whole + "." + (fraction.empty() ? "0" : fraction);
  }
  return FromUtf8(sign + out);
}

bool IsDecimalInt(const std::wstring& text) {
  const size_t start = !text.empty() && (text[0] == L'-' || text[0] == L'+') ? 1 : 0;
  return text.size() > start && text.find_first_not_of(L"0123456789", start) == std::wstring::npos;
}

// A return or exit value: an int of any size, True, False, None, 'text', a float, else text.
PyObject* ParseValue(const std::wstring& text) {
  if (text.empty() || text == L"None") {
    return NewRef(None());
  }
  if (text == L"True" || text == L"False") {
    return NewBool(text == L"True");
  }
  if (IsDecimalInt(text)) {
    return NewIntFromDigits(text);
  }
  if (text.size() >= 2 && (text[0] == L'\'' || text[0] == L'"') && text.back() == text[0]) {
    return NewStr(text.substr(1, text.size() - 2));
  }
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  if (end == text.c_str() + text.size() && text.find_first_of(L".eEn") != std::wstring::npos) {
    return NewFloat(FloatRepr(value));
  }
  return NewStr(text);
}

// What one phase of the module is running with.
class Run {
 public:
  Run(const Script& script, Phase phase, const PyObject* args)
      : script_(script), phase_(phase), args_(args) {}

  // The result (main's return value), or null with the error set and its traceback at the line.
  PyObject* Execute() {
    if (phase_ == Phase::kImport && script_.unknown.line != 0) {
      RaiseInstance(
          NewException(&builtins().runtime_error,
                       {NewStr(L"stand-in: unknown directive: " + script_.unknown.argument)}));
      return Failed(script_.unknown);
    }
    const auto& actions = phase_ == Phase::kImport ? script_.import_actions : script_.main_actions;
    for (const Directive& directive : actions) {
      if (directive.action == L"return") {
        return ParseValue(directive.argument);
      }
      if (!Perform(directive)) {
        return Failed(directive);
      }
    }
    return phase_ == Phase::kImport ? NewRef(None()) : NewInt(0);
  }

 private:
  bool Perform(const Directive& directive) {
    const std::wstring& action = directive.action;
    const std::wstring& argument = directive.argument;
    if (action == L"print") {
      return Print("stdout", argument);
    }
    if (action == L"eprint") {
      return Print("stderr", argument);
    }
    if (action == L"raise") {
      RaiseInstance(NewException(&builtins().runtime_error, {NewStr(argument)}));
      return false;
    }
    if (action == L"exit") {
      std::vector<PyObject*> args;
      if (!argument.empty()) {
        args.push_back(ParseValue(argument));
      }
      RaiseInstance(NewException(&builtins().system_exit, std::move(args)));
      return false;
    }
    if (action == L"env") {
      const wchar_t* value = _wgetenv(argument.c_str());
      return Print("stdout", value != nullptr ? argument + L"=" + value : argument + L" unset");
    }
    if (action == L"args") {
      return Print("stdout", L"dicom=" + Str(args_->items[0])) &&
             Print("stdout", L"exe=" + Str(args_->items[1]));
    }
    if (action == L"executable") {
      return PrintSys(L"executable=", "executable") &&
             PrintSys(L"base_executable=", "_base_executable");
    }
    if (action == L"priority") {
      wchar_t text[32];
      std::swprintf(text, 32, L"priority=0x%lx",
                    static_cast<unsigned long>(GetPriorityClass(GetCurrentProcess())));
      return Print("stdout", text);
    }
    if (action == L"home") {
      const wchar_t* home = State().home;
      return Print("stdout", home != nullptr ? L"home=" + std::wstring(home) : L"home unset");
    }
    if (action == L"stdin") {
      return PrintStdin();
    }
    return RedirectStdout(argument);
  }

  // print(): nothing when the stream is None, as CPython's print skips a None file.
  static bool Print(const char* stream_name, const std::wstring& text) {
    PyObject* stream = State().sys.Get(stream_name);
    if (stream == nullptr) {
      Raise(&builtins().runtime_error, L"lost sys." + FromUtf8(stream_name));
      return false;
    }
    return stream == None() || WriteText(stream, text + L"\n");
  }

  static bool PrintSys(const std::wstring& label, const char* name) {
    const PyObject* value = State().sys.Get(name);
    if (value == nullptr) {
      Raise(&builtins().attribute_error,
            L"module 'sys' has no attribute '" + FromUtf8(name) + L"'");
      return false;
    }
    return Print("stdout", label + Str(value));
  }

  // sys.stdin.buffer.read(): raw bytes, so a "\r\n" that arrives shows as one.
  static bool PrintStdin() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const QuietInvalidParameters quiet;
      const int count = _read(0, buffer, sizeof buffer);
      if (count < 0) {
        RaiseErrno(errno, L"");
        return false;
      }
      if (count == 0) {
        break;
      }
      bytes.append(buffer, static_cast<size_t>(count));
    }
    std::wstring shown;
    for (wchar_t c : FromUtf8(bytes)) {
      shown += c == L'\r' ? L"\\r" : c == L'\n' ? L"\\n" : std::wstring(1, c);
    }
    return Print("stdout", L"stdin=" + shown);
  }

  // os.close(1) then open(FILE, "w"): the file takes descriptor 1, in binary mode as FileIO's.
  static bool RedirectStdout(const std::wstring& file) {
    const QuietInvalidParameters quiet;
    if (_close(1) != 0) {
      RaiseErrno(errno, L"");
      return false;
    }
    const int fd =
        _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      RaiseErrno(errno, file);
      return false;
    }
    SetBinaryDescriptor(fd);
    return true;
  }

  // Gives the pending error the traceback of this line, as raising it there would.
  PyObject* Failed(const Directive& directive) const {
    PyObject *type, *value, *traceback;
    TakeError(&type, &value, &traceback);
    NormalizeError(&type, &value, &traceback);
    DecRef(traceback);
    const size_t index = static_cast<size_t>(directive.line - 1);
    traceback =
        NewTraceback(script_.file, directive.line, phase_ == Phase::kImport ? L"<module>" : L"main",
                     index < script_.lines.size() ? script_.lines[index] : L"");
    DecRef(std::exchange(value->traceback, NewRef(traceback)));
    RestoreError(type, value, traceback);
    return nullptr;
  }

  const Script& script_;
  Phase phase_;
  const PyObject* args_;
};

}  // namespace

PyObject* ImportModule(const char* name) {
  Interpreter& state = State();
  if (!state.initialized) {
    Complain("PyImport_ImportModule was called without a running interpreter");
  }
  if (name == nullptr) {
    RaiseBadCall("PyImport_ImportModule");
    return nullptr;
  }
  if (PyObject* cached = state.modules.Get(name); cached != nullptr) {
    return NewRef(cached);
  }
  std::wstring path;
  bool is_source = false;
  if (name != kModuleName || !FindModuleFile(FromUtf8(name), &path, &is_source)) {
    RaiseNotFound(name);
    return nullptr;
  }
  std::shared_ptr<const Script> script = ParseScript(path, is_source, ReadFile(path));

  PyObject* module = NewObject(&builtins().module_type, Kind::kModule);
  module->text = FromUtf8(name);
  module->script = script;
  module->attributes.Set("__name__", NewStr(module->text));
  module->attributes.Set("__file__", NewStr(path));
  if (script->main == Script::Main::kFunction) {
    PyObject* main = NewObject(&builtins().function_type, Kind::kFunction);
    main->text = L"main";
    main->script = script;
    module->attributes.Set("main", main);
  } else if (script->main == Script::Main::kNotCallable) {
    module->attributes.Set("main", NewInt(5));
  }
  state.modules.Set(name, NewRef(module));

  PyObject* result = Run(*script, Phase::kImport, nullptr).Execute();
  if (result == nullptr) {
    state.modules.Erase(name);
    DecRef(module);
    return nullptr;
  }
  DecRef(result);
  return module;
}

PyObject* CallMain(PyObject* function, PyObject* args) {
  const size_t count = args == nullptr ? 0 : args->items.size();
  if (count != 2) {
    Raise(&builtins().type_error, L"main() takes 2 positional arguments but " +
                                      std::to_wstring(count) + (count == 1 ? L" was" : L" were") +
                                      L" given");
    return nullptr;
  }
  for (const PyObject* item : args->items) {
    if (item == nullptr) {
      Complain("main was called with a tuple item never set");
      RaiseBadCall("PyObject_CallObject");
      return nullptr;
    }
  }
  return Run(*function->script, Phase::kMain, args).Execute();
}

PyObject* ModuleAttribute(PyObject* module, const char* name) {
  if (PyObject* value = module->attributes.Get(name); value != nullptr) {
    return NewRef(value);
  }
  Raise(&builtins().attribute_error,
        L"module '" + module->text + L"' has no attribute '" + FromUtf8(name) + L"'");
  return nullptr;
}

}  // namespace standin
