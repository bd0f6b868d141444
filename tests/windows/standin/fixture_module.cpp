// The one importable module, Landmark_detect, found on sys.path as CPython's path finder finds
// it, and what it does: the lines "# stand-in: <import|main|hook|getattr> <action> [argument]"
// of its file, in file order, each standing for the Python statement named below: the module's
// body, main's, that of the excepthook(type, value, traceback) it may install, and that of a
// module __getattr__(name), which exists once it has a line. "# stand-in: module no-main"
// leaves main out; "# stand-in: module main-not-callable" makes it an int.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <utility>

#include "standin.h"

namespace standin {

struct Directive {
  int line = 0;
  std::wstring action;
  std::wstring argument;
};

struct Script : std::enable_shared_from_this<Script> {
  std::wstring file;
  std::vector<std::wstring> lines;  // shown in tracebacks; empty for bytecode
  std::vector<Directive> import_actions;
  std::vector<Directive> main_actions;
  std::vector<Directive> hook_actions;
  std::vector<Directive> getattr_actions;
  enum class Main { kFunction, kMissing, kNotCallable } main = Main::kFunction;
  Directive unknown;  // the first line it cannot follow, if any
};

namespace {

constexpr std::string_view kModuleName = "Landmark_detect";
constexpr std::wstring_view kMarker = L"# stand-in:";

enum class Phase { kImport, kMain, kHook, kGetattr };

// Any phase: print TEXT, eprint TEXT (print(TEXT, file=sys.stderr)), raise TEXT (raise
// RuntimeError(TEXT)), exit [VALUE] (sys.exit(VALUE)), env NAME (print of os.environ[NAME]),
// executable (print of sys.executable and sys._base_executable), prefix (print of sys.prefix),
// priority (the process's priority class), stdin (print of sys.stdin.buffer.read(), line ends
// shown), redirect-stdout PATH (os.close(1), then open(PATH, "w") takes descriptor 1),
// stdout-none (sys.stdout = None), closerange LOW HIGH (os.closerange(LOW, HIGH)), write-file
// PATH|TEXT (open(PATH, "wb").write of TEXT and "\n" in UTF-8), printf TEXT (an extension
// module's narrow printf of TEXT and "\n" in UTF-8 to the C runtime's stdout, then fflush),
// set-excepthook (sys.excepthook = excepthook), cxx-throw TEXT (an extension module's C++
// library letting std::runtime_error(TEXT) escape into the interpreter). Main only: return VALUE,
// args (print of main's two arguments).
bool Known(Phase phase, const std::wstring& action) {
  for (const wchar_t* name :
       {L"print", L"eprint", L"raise", L"exit", L"env", L"executable", L"prefix", L"priority",
        L"stdin", L"redirect-stdout", L"stdout-none", L"closerange", L"write-file", L"printf",
        L"set-excepthook", L"cxx-throw"}) {
    if (action == name) {
      return true;
    }
  }
  return phase == Phase::kMain && (action == L"return" || action == L"args");
}

std::wstring Trimmed(std::wstring_view text) {
  const size_t start = text.find_first_not_of(L" \t\r");
  if (start == std::wstring_view::npos) {
    return {};
  }
  return std::wstring(text.substr(start, text.find_last_not_of(L" \t\r") - start + 1));
}

// Splits off the first word; the text keeps what follows the blanks after it.
std::wstring FirstWord(std::wstring& text) {
  const size_t end = std::min(text.find_first_of(L" \t"), text.size());
  std::wstring word = text.substr(0, end);
  const size_t rest = text.find_first_not_of(L" \t", end);
  text = rest == std::wstring::npos ? std::wstring() : text.substr(rest);
  return word;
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
    std::wstring rest = Trimmed(std::wstring_view(text).substr(start, end - start));
    start = end + 1;
    if (is_source) {
      script->lines.push_back(rest);
    }
    if (rest.compare(0, kMarker.size(), kMarker) != 0) {
      continue;
    }
    const std::wstring line = rest;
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
    } else if (phase == L"hook" && Known(Phase::kHook, directive.action)) {
      script->hook_actions.push_back(std::move(directive));
    } else if (phase == L"getattr" && Known(Phase::kGetattr, directive.action)) {
      script->getattr_actions.push_back(std::move(directive));
    } else if (script->unknown.line == 0) {
      script->unknown = Directive{number + 1, L"", line};
    }
  }
  return script;
}

// The file name as the directory spells it: the path finder matches case even on Windows.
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

// Each sys.path entry in turn, source before bytecode, as the path finder looks.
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
        const wchar_t last = entry->text.empty() ? L'\\' : entry->text.back();
        *path = entry->text + (last == L'\\' || last == L'/' ? L"" : L"\\") + file;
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

bool IsDecimalInt(const std::wstring& text) {
  const size_t start = !text.empty() && (text[0] == L'-' || text[0] == L'+') ? 1 : 0;
  return text.size() > start && text.find_first_not_of(L"0123456789", start) == std::wstring::npos;
}

// A return or exit value: None (or nothing), True, False, an int of any size, 'text', else text.
PyObject* ParseValue(const std::wstring& text) {
  if (text.empty() || text == L"None") {
    return NewRef(None());
  }
  if (text == L"True" || text == L"False") {
    return NewBool(text == L"True");
  }
  if (IsDecimalInt(text)) {
    return NewInt(text);
  }
  if (text.size() >= 2 && (text[0] == L'\'' || text[0] == L'"') && text.back() == text[0]) {
    return NewStr(text.substr(1, text.size() - 2));
  }
  return NewStr(text);
}

// What one phase of the module runs with.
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
    for (const Directive& directive : Actions()) {
      if (directive.action == L"return") {
        return ParseValue(directive.argument);
      }
      if (!Perform(directive.action, directive.argument)) {
        return Failed(directive);
      }
    }
    return phase_ == Phase::kMain ? NewInt(L"0") : NewRef(None());
  }

 private:
  const std::vector<Directive>& Actions() const {
    switch (phase_) {
      case Phase::kImport:
        return script_.import_actions;
      case Phase::kMain:
        return script_.main_actions;
      case Phase::kHook:
        return script_.hook_actions;
      case Phase::kGetattr:
        break;
    }
    return script_.getattr_actions;
  }

  // The traceback's name for the code of this phase.
  const wchar_t* FunctionName() const {
    switch (phase_) {
      case Phase::kImport:
        return L"<module>";
      case Phase::kMain:
        return L"main";
      case Phase::kHook:
        return L"excepthook";
      case Phase::kGetattr:
        break;
    }
    return L"__getattr__";
  }

  bool Perform(const std::wstring& action, const std::wstring& argument) {
    if (action == L"print" || action == L"eprint") {
      return Print(action == L"print" ? "stdout" : "stderr", argument);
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
      const wchar_t* value = EnvironValue(argument);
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
    if (action == L"prefix") {
      return PrintSys(L"prefix=", "prefix");
    }
    if (action == L"priority") {
      wchar_t text[32];
      std::swprintf(text, 32, L"priority=0x%lx",
                    static_cast<unsigned long>(GetPriorityClass(GetCurrentProcess())));
      return Print("stdout", text);
    }
    if (action == L"stdin") {
      return PrintStdin();
    }
    if (action == L"redirect-stdout") {
      return RedirectStdout(argument);
    }
    if (action == L"stdout-none") {
      State().sys.Set("stdout", NewRef(None()));
      return true;
    }
    if (action == L"closerange") {
      return CloseRange(argument);
    }
    if (action == L"printf") {
      (void)std::printf("%s\n", ToUtf8(argument).c_str());
      (void)std::fflush(stdout);
      return true;
    }
    if (action == L"cxx-throw") {
      throw std::runtime_error(ToUtf8(argument));
    }
    if (action == L"set-excepthook") {
      PyObject* hook = NewObject(&builtins().function_type, Kind::kFunction);
      hook->text = L"excepthook";
      hook->script = script_.shared_from_this();
      State().sys.Set("excepthook", hook);
      return true;
    }
    return WriteFile(argument);
  }

  // print(): nothing when the stream is None, as builtin_print skips a None file.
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

  // sys.stdin.buffer.read(): FileIO.readall's raw bytes, so a "\r\n" that arrives shows as one.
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
    for (const wchar_t c : FromUtf8(bytes)) {
      shown += c == L'\r' ? L"\\r" : c == L'\n' ? L"\\n" : std::wstring(1, c);
    }
    return Print("stdout", L"stdin=" + shown);
  }

  // FileIO.__init__ on a path: _wopen with O_BINARY and O_NOINHERIT, then O_BINARY again.
  static int OpenForWriting(const std::wstring& path) {
    const QuietInvalidParameters quiet;
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      RaiseErrno(errno, path);
    }
    return fd;
  }

  // os.close(1) (os_close_impl) and open(PATH, "w"), whose descriptor is the lowest free one.
  // The script keeps the file, so the descriptor stays open.
  static bool RedirectStdout(const std::wstring& path) {
    {
      const QuietInvalidParameters quiet;
      if (_close(1) != 0) {
        RaiseErrno(errno, L"");
        return false;
      }
    }
    return OpenForWriting(path) >= 0;
  }

  // os_closerange_impl: close() on each descriptor of [LOW, HIGH), errors ignored, inside
  // _Py_BEGIN_SUPPRESS_IPH.
  static bool CloseRange(const std::wstring& argument) {
    int low = 0;
    int high = 0;
    if (std::swscanf(argument.c_str(), L"%d %d", &low, &high) != 2) {
      Raise(&builtins().type_error, L"closerange expected 2 arguments");
      return false;
    }
    const QuietInvalidParameters quiet;
    for (int fd = std::max(low, 0); fd < high; ++fd) {
      (void)_close(fd);
    }
    return true;
  }

  // open(PATH, "wb").write(...): FileIO's _Py_write, and the file closed as soon as the
  // expression's object goes.
  static bool WriteFile(const std::wstring& argument) {
    const size_t bar = argument.find(L'|');
    const std::wstring path = argument.substr(0, bar);
    const std::string bytes =
        ToUtf8(bar == std::wstring::npos ? std::wstring() : argument.substr(bar + 1)) + "\n";
    const int fd = OpenForWriting(path);
    if (fd < 0) {
      return false;
    }
    const QuietInvalidParameters quiet;
    const int written = _write(fd, bytes.data(), static_cast<unsigned int>(bytes.size()));
    const int error = errno;
    (void)_close(fd);
    if (written != static_cast<int>(bytes.size())) {
      RaiseErrno(written < 0 ? error : EIO, L"");
      return false;
    }
    return true;
  }

  // Gives the pending error the traceback of this line, as raising it there would.
  PyObject* Failed(const Directive& directive) const {
    PyObject *type, *value, *traceback;
    TakeError(&type, &value, &traceback);
    NormalizeError(&type, &value, &traceback);
    DecRef(traceback);
    traceback = NewObject(&builtins().traceback_type, Kind::kTraceback);
    traceback->text = script_.file;
    traceback->line = directive.line;
    traceback->function = FunctionName();
    const auto index = static_cast<size_t>(directive.line - 1);
    traceback->source_line = index < script_.lines.size() ? script_.lines[index] : L"";
    DecRef(std::exchange(value->traceback, NewRef(traceback)));
    RestoreError(type, value, traceback);
    return nullptr;
  }

  const Script& script_;
  Phase phase_;
  const PyObject* args_;
};

}  // namespace

// PyImport_ImportModule: sys.modules first, then the path finder; a module whose body raises is
// taken out of sys.modules again.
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
    RaiseInstance(NewException(&builtins().module_not_found_error,
                               {NewStr(L"No module named '" + FromUtf8(name) + L"'")}));
    return nullptr;
  }
  std::shared_ptr<const Script> script = ParseScript(path, is_source, ReadFile(path));

  PyObject* module = NewObject(&builtins().module_type, Kind::kModule);
  module->text = FromUtf8(name);
  module->script = script;
  if (script->main == Script::Main::kFunction) {
    PyObject* main = NewObject(&builtins().function_type, Kind::kFunction);
    main->text = L"main";
    main->script = script;
    module->items.push_back(main);
  } else if (script->main == Script::Main::kNotCallable) {
    module->items.push_back(NewInt(L"5"));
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

// main(dicom, exe) or excepthook(type, value, traceback), by the function's name.
PyObject* CallFunction(PyObject* function, PyObject* args) {
  const bool main = function->text == L"main";
  const size_t wanted = main ? 2 : 3;
  const size_t count = args == nullptr ? 0 : args->items.size();
  if (count != wanted) {
    Raise(&builtins().type_error, function->text + L"() takes " + std::to_wstring(wanted) +
                                      L" positional arguments but " + std::to_wstring(count) +
                                      (count == 1 ? L" was" : L" were") + L" given");
    return nullptr;
  }
  if (std::find(args->items.begin(), args->items.end(), nullptr) != args->items.end()) {
    Complain(ToUtf8(function->text) + " was called with a tuple item never set");
    RaiseBadCall("PyObject_CallObject");
    return nullptr;
  }
  return Run(*function->script, main ? Phase::kMain : Phase::kHook, args).Execute();
}

// The module's one attribute the launcher asks for, main; module_getattro then calls the
// module's __getattr__ for any other name, when it has one.
PyObject* ModuleAttribute(PyObject* module, const char* name) {
  if (std::string_view(name) == "main" && !module->items.empty()) {
    return NewRef(module->items[0]);
  }
  if (!module->script->getattr_actions.empty()) {
    return Run(*module->script, Phase::kGetattr, nullptr).Execute();
  }
  Raise(&builtins().attribute_error,
        L"module '" + module->text + L"' has no attribute '" + FromUtf8(name) + L"'");
  return nullptr;
}

}  // namespace standin
