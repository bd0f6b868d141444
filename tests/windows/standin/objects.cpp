// The stand-in's objects: static types and singletons, counted references, str() and repr().
// Released objects keep their memory, so a release too many is reported instead of crashing.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>
#include <utility>

#include "standin.h"

namespace standin {
namespace {

// Bits every static type of CPython 3.10 carries: immutable, ready, version tag.
constexpr unsigned long kStaticTypeFlags = (1UL << 8) | (1UL << 12) | (1UL << 18);
constexpr unsigned long kBaseType = 1UL << 10;
constexpr unsigned long kHasGc = 1UL << 14;

void InitType(PyObject& type, const wchar_t* name, unsigned long flags, PyObject* base) {
  type.text = name;
  type.flags = kStaticTypeFlags | flags;
  type.base = base;
}

std::wstring Address(const PyObject* object) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"0x%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return buffer;
}

std::wstring Joined(const std::vector<PyObject*>& items) {
  std::wstring out;
  for (size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? L"" : L", ");
    out += items[i] == nullptr ? L"<NULL>" : Repr(items[i]);
  }
  return out;
}

void AppendEscaped(std::wstring& out, unsigned int code, bool ascii_only) {
  wchar_t buffer[16];
  if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0 && !ascii_only) ||
      (ascii_only && code >= 0x80) || (code >= 0xd800 && code < 0xe000)) {
    if (code <= 0xff) {
      std::swprintf(buffer, 16, L"\\x%02x", code);
    } else if (code <= 0xffff) {
      std::swprintf(buffer, 16, L"\\u%04x", code);
    } else {
      std::swprintf(buffer, 16, L"\\U%08x", code);
    }
    out += buffer;
    return;
  }
  if (code > 0xffff) {
    out += static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10));
    out += static_cast<wchar_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
  } else {
    out += static_cast<wchar_t>(code);
  }
}

// Python's quoting: single quotes unless the text holds one and no double quote.
std::wstring QuotedText(const std::wstring& text, bool ascii_only) {
  const bool has_single = text.find(L'\'') != std::wstring::npos;
  const wchar_t quote = has_single && text.find(L'"') == std::wstring::npos ? L'"' : L'\'';
  std::wstring out(1, quote);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned int code = text[i];
    if (code >= 0xd800 && code < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
        text[i + 1] < 0xe000) {
      code = 0x10000 + ((code - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    }
    if (code == quote || code == L'\\') {
      out += L'\\';
      out += static_cast<wchar_t>(code);
    } else if (code == L'\n') {
      out += L"\\n";
    } else if (code == L'\r') {
      out += L"\\r";
    } else if (code == L'\t') {
      out += L"\\t";
    } else {
      AppendEscaped(out, code, ascii_only);
    }
  }
  return out + quote;
}

std::wstring StreamRepr(const PyObject* stream) {
  const wchar_t* name = stream->fd == 0 ? L"<stdin>" : stream->fd == 1 ? L"<stdout>" : L"<stderr>";
  const std::wstring encoding =
      State().utf8 ? std::wstring(L"utf-8") : L"cp" + std::to_wstring(GetACP());
  return std::wstring(L"<_io.TextIOWrapper name='") + name + L"' mode='" +
         (stream->fd == 0 ? L"r" : L"w") + L"' encoding='" + encoding + L"'>";
}

std::vector<PyObject*> StaticObjects() {
  Builtins& b = builtins();
  return {&b.type,
          &b.none_type,
          &b.bool_type,
          &b.int_type,
          &b.float_type,
          &b.str_type,
          &b.tuple_type,
          &b.list_type,
          &b.module_type,
          &b.function_type,
          &b.method_type,
          &b.stream_type,
          &b.traceback_type,
          &b.base_exception,
          &b.exception,
          &b.system_exit,
          &b.runtime_error,
          &b.import_error,
          &b.module_not_found_error,
          &b.attribute_error,
          &b.type_error,
          &b.arithmetic_error,
          &b.overflow_error,
          &b.lookup_error,
          &b.index_error,
          &b.system_error,
          &b.os_error,
          &b.connection_error,
          &b.broken_pipe_error,
          &b.file_not_found_error,
          &b.value_error,
          &b.true_object,
          &b.false_object,
          None()};
}

void ReleaseContents(PyObject* object) {
  std::vector<PyObject*> items;
  items.swap(object->items);
  for (PyObject* item : items) {
    DecRef(item);
  }
  object->attributes.Clear();
  DecRef(std::exchange(object->traceback, nullptr));
  object->script.reset();
}

}  // namespace

// Names bound to owned references ---------------------------------------------------------------

PyObject* Namespace::Get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (key == name) {
      return value;
    }
  }
  return nullptr;
}

void Namespace::Set(std::string_view name, PyObject* value) {
  for (auto& [key, old] : entries_) {
    if (key == name) {
      DecRef(std::exchange(old, value));
      return;
    }
  }
  entries_.emplace_back(std::string(name), value);
}

void Namespace::Erase(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == name) {
      PyObject* value = it->second;
      entries_.erase(it);
      DecRef(value);
      return;
    }
  }
}

void Namespace::Clear() {
  std::vector<std::pair<std::string, PyObject*>> entries;
  entries.swap(entries_);
  for (auto& entry : entries) {
    DecRef(entry.second);
  }
}

// Static objects --------------------------------------------------------------------------------

namespace {

// Built once, on first use, and never destroyed: the process may end while it is in use.
Builtins* MakeBuiltins() {
  auto* b = new Builtins;
  PyObject* type = &b->type;
  for (PyObject* slot : {&b->type,
                         &b->none_type,
                         &b->bool_type,
                         &b->int_type,
                         &b->float_type,
                         &b->str_type,
                         &b->tuple_type,
                         &b->list_type,
                         &b->module_type,
                         &b->function_type,
                         &b->method_type,
                         &b->stream_type,
                         &b->traceback_type,
                         &b->base_exception,
                         &b->exception,
                         &b->system_exit,
                         &b->runtime_error,
                         &b->import_error,
                         &b->module_not_found_error,
                         &b->attribute_error,
                         &b->type_error,
                         &b->arithmetic_error,
                         &b->overflow_error,
                         &b->lookup_error,
                         &b->index_error,
                         &b->system_error,
                         &b->os_error,
                         &b->connection_error,
                         &b->broken_pipe_error,
                         &b->file_not_found_error,
                         &b->value_error}) {
    *slot = PyObject(type, Kind::kType, true);
  }
  b->true_object = PyObject(&b->bool_type, Kind::kBool, true);
  b->false_object = PyObject(&b->bool_type, Kind::kBool, true);
  b->true_object.text = L"1";
  b->false_object.text = L"0";

  constexpr unsigned long kLong = STANDIN_TPFLAGS_LONG_SUBCLASS;
  constexpr unsigned long kExc = STANDIN_TPFLAGS_BASE_EXC_SUBCLASS | kBaseType | kHasGc;
  InitType(b->type, L"type", STANDIN_TPFLAGS_TYPE_SUBCLASS | kBaseType | kHasGc, nullptr);
  InitType(b->none_type, L"NoneType", 0, nullptr);
  InitType(b->int_type, L"int", kLong | kBaseType, nullptr);
  InitType(b->bool_type, L"bool", kLong, &b->int_type);
  InitType(b->float_type, L"float", kBaseType, nullptr);
  InitType(b->str_type, L"str", STANDIN_TPFLAGS_UNICODE_SUBCLASS | kBaseType, nullptr);
  InitType(b->tuple_type, L"tuple", STANDIN_TPFLAGS_TUPLE_SUBCLASS | kBaseType | kHasGc, nullptr);
  InitType(b->list_type, L"list", STANDIN_TPFLAGS_LIST_SUBCLASS | kBaseType | kHasGc, nullptr);
  InitType(b->module_type, L"module", kBaseType | kHasGc, nullptr);
  InitType(b->function_type, L"function", kHasGc, nullptr);
  InitType(b->method_type, L"builtin_function_or_method", kHasGc, nullptr);
  InitType(b->stream_type, L"_io.TextIOWrapper", kBaseType | kHasGc, nullptr);
  InitType(b->traceback_type, L"traceback", kHasGc, nullptr);
  InitType(b->base_exception, L"BaseException", kExc, nullptr);
  InitType(b->exception, L"Exception", kExc, &b->base_exception);
  InitType(b->system_exit, L"SystemExit", kExc, &b->base_exception);
  InitType(b->runtime_error, L"RuntimeError", kExc, &b->exception);
  InitType(b->import_error, L"ImportError", kExc, &b->exception);
  InitType(b->module_not_found_error, L"ModuleNotFoundError", kExc, &b->import_error);
  InitType(b->attribute_error, L"AttributeError", kExc, &b->exception);
  InitType(b->type_error, L"TypeError", kExc, &b->exception);
  InitType(b->arithmetic_error, L"ArithmeticError", kExc, &b->exception);
  InitType(b->overflow_error, L"OverflowError", kExc, &b->arithmetic_error);
  InitType(b->lookup_error, L"LookupError", kExc, &b->exception);
  InitType(b->index_error, L"IndexError", kExc, &b->lookup_error);
  InitType(b->system_error, L"SystemError", kExc, &b->exception);
  InitType(b->os_error, L"OSError", kExc, &b->exception);
  InitType(b->connection_error, L"ConnectionError", kExc, &b->os_error);
  InitType(b->broken_pipe_error, L"BrokenPipeError", kExc, &b->connection_error);
  InitType(b->file_not_found_error, L"FileNotFoundError", kExc, &b->os_error);
  InitType(b->value_error, L"ValueError", kExc, &b->exception);
  return b;
}

}  // namespace

Builtins& builtins() {
  static Builtins* const instance = MakeBuiltins();
  return *instance;
}

PyObject* None() { return &_Py_NoneStruct; }

// Allocation and references ---------------------------------------------------------------------

PyObject* NewObject(PyObject* type, Kind kind) {
  auto object = std::make_unique<PyObject>(type, kind, false);
  PyObject* raw = object.get();
  State().heap.push_back(std::move(object));
  return raw;
}

PyObject* NewStr(std::wstring text) {
  PyObject* object = NewObject(&builtins().str_type, Kind::kStr);
  object->text = std::move(text);
  return object;
}

PyObject* NewInt(long long value) { return NewIntFromDigits(std::to_wstring(value)); }

PyObject* NewIntFromDigits(std::wstring digits) {
  const bool negative = !digits.empty() && digits[0] == L'-';
  std::wstring magnitude = digits.substr(negative || (!digits.empty() && digits[0] == L'+'));
  magnitude.erase(0, std::min(magnitude.find_first_not_of(L'0'), magnitude.size() - 1));
  PyObject* object = NewObject(&builtins().int_type, Kind::kInt);
  object->text = (negative && magnitude != L"0" ? L"-" : L"") + magnitude;
  return object;
}

PyObject* NewFloat(std::wstring text) {
  PyObject* object = NewObject(&builtins().float_type, Kind::kFloat);
  object->text = std::move(text);
  return object;
}

PyObject* NewBool(bool value) {
  return NewRef(value ? &builtins().true_object : &builtins().false_object);
}

PyObject* NewTuple(Py_ssize_t size) {
  PyObject* object = NewObject(&builtins().tuple_type, Kind::kTuple);
  object->items.assign(static_cast<size_t>(size), nullptr);
  return object;
}

PyObject* NewList() { return NewObject(&builtins().list_type, Kind::kList); }

PyObject* NewException(PyObject* type, std::vector<PyObject*> args) {
  PyObject* object = NewObject(type, Kind::kException);
  object->items = std::move(args);
  return object;
}

PyObject* NewTraceback(const std::wstring& file, int line, std::wstring function,
                       std::wstring source_line) {
  PyObject* object = NewObject(&builtins().traceback_type, Kind::kTraceback);
  object->text = file;
  object->line = line;
  object->function = std::move(function);
  object->source_line = std::move(source_line);
  return object;
}

PyObject* NewRef(PyObject* object) {
  IncRef(object);
  return object;
}

void IncRef(PyObject* object) {
  if (object == nullptr) {
    return;
  }
  if (!object->is_static && object->refs <= 0) {
    Complain("a reference was added to an already released " + ToUtf8(TypeName(object)));
  }
  ++object->refs;
}

void DecRef(PyObject* object) {
  if (object == nullptr) {
    return;
  }
  if (object->refs <= (object->is_static ? 1 : 0)) {
    Complain("an object was released more often than it was referenced (" +
             ToUtf8(TypeName(object)) + ")");
    return;
  }
  if (--object->refs == 0) {
    ReleaseContents(object);
  }
}

bool Usable(PyObject* object, const char* api) {
  if (object != nullptr && !object->is_static && object->refs <= 0) {
    Complain(std::string(api) + " was given an already released " + ToUtf8(TypeName(object)));
    return false;
  }
  return true;
}

// Types -----------------------------------------------------------------------------------------

bool IsSubtype(const PyObject* type, const PyObject* base) {
  for (; type != nullptr; type = type->base) {
    if (type == base) {
      return true;
    }
  }
  return false;
}

bool IsInstance(const PyObject* object, const PyObject* type) {
  return object != nullptr && IsSubtype(object->type, type);
}

bool IsExceptionType(const PyObject* object) {
  return object != nullptr && object->kind == Kind::kType &&
         IsSubtype(object, &builtins().base_exception);
}

bool IsIntLike(const PyObject* object) {
  return object != nullptr && (object->kind == Kind::kInt || object->kind == Kind::kBool);
}

std::wstring TypeName(const PyObject* object) { return object->type->text; }

// str() and repr() ------------------------------------------------------------------------------

std::wstring Str(const PyObject* object) {
  switch (object->kind) {
    case Kind::kStr:
      return object->text;
    case Kind::kException:
      if (object->items.empty()) {
        return L"";
      }
      return object->items.size() == 1 ? Str(object->items[0])
                                       : L"(" + Joined(object->items) + L")";
    default:
      return Repr(object);
  }
}

std::wstring Repr(const PyObject* object, bool ascii_only) {
  switch (object->kind) {
    case Kind::kNone:
      return L"None";
    case Kind::kBool:
      return object->text == L"1" ? L"True" : L"False";
    case Kind::kInt:
    case Kind::kFloat:
      return object->text;
    case Kind::kStr:
      return QuotedText(object->text, ascii_only);
    case Kind::kTuple:
      return L"(" + Joined(object->items) + (object->items.size() == 1 ? L",)" : L")");
    case Kind::kList:
      return L"[" + Joined(object->items) + L"]";
    case Kind::kType:
      return L"<class '" + object->text + L"'>";
    case Kind::kModule:
      return L"<module '" + object->text + L"' from " +
             QuotedText(object->script ? object->attributes.Get("__file__")->text : L"",
                        ascii_only) +
             L">";
    case Kind::kFunction:
      return L"<function main at " + Address(object) + L">";
    case Kind::kMethod:
      return L"<built-in method " + object->text + L" of _io.TextIOWrapper object at " +
             Address(object->items[0]) + L">";
    case Kind::kStream:
      return StreamRepr(object);
    case Kind::kException:
      return TypeName(object) + L"(" + Joined(object->items) + L")";
    case Kind::kTraceback:
      return L"<traceback object at " + Address(object) + L">";
  }
  return L"<object>";
}

PyObject* ExceptionCode(const PyObject* exception) {
  const std::vector<PyObject*>& args = exception->items;
  if (args.size() == 1) {
    return NewRef(args[0]);
  }
  if (args.empty()) {
    return NewRef(None());
  }
  PyObject* tuple = NewTuple(0);
  for (PyObject* arg : args) {
    tuple->items.push_back(NewRef(arg));
  }
  return tuple;
}

bool ToLong(const PyObject* object, long* value) {
  const std::wstring& digits = object->text;
  const size_t magnitude = digits.size() - (digits[0] == L'-' ? 1 : 0);
  if (magnitude > 10) {
    return false;
  }
  const long long wide = std::stoll(digits);
  if (wide < -2147483648LL || wide > 2147483647LL) {
    return false;
  }
  *value = static_cast<long>(wide);
  return true;
}

// Leak report -----------------------------------------------------------------------------------

void ReportLeftoverReferences() {
  std::vector<PyObject*> alive;
  for (const auto& object : State().heap) {
    if (object->refs > 0) {
      alive.push_back(object.get());
    }
  }
  for (PyObject* object : StaticObjects()) {
    if (object->refs > 1) {
      alive.push_back(object);
    }
  }
  if (alive.empty()) {
    return;
  }
  std::map<const PyObject*, Py_ssize_t> held_inside;
  for (const PyObject* object : alive) {
    for (const PyObject* item : object->items) {
      ++held_inside[item];
    }
    for (const auto& entry : object->attributes.Entries()) {
      ++held_inside[entry.second];
    }
    ++held_inside[object->traceback];
  }
  std::wstring roots;
  for (const PyObject* object : alive) {
    const Py_ssize_t own = object->is_static ? 1 : 0;
    if (object->refs - own - held_inside[object] > 0) {
      roots += (roots.empty() ? L"" : L", ") +
               (object->kind == Kind::kType ? L"type " + object->text : TypeName(object));
    }
  }
  Complain(std::to_string(alive.size()) + " objects still referenced (not released: " +
           ToUtf8(roots.empty() ? L"a cycle" : roots) + ")");
}

}  // namespace standin

// The one None, which callers compare by address.
PyObject _Py_NoneStruct(&standin::builtins().none_type, standin::Kind::kNone, true);
