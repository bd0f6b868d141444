// The stand-in's objects: static types and singletons, counted references, str() and repr().
// Released objects keep their memory, so a release too many is reported instead of crashing.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "standin.h"

namespace standin {
namespace {

// One row of the table that MakeBuiltins walks. The types are named by pointers to members rather
// than by addresses, because the Builtins object does not exist until first use.
struct TypeEntry {
  PyObject Builtins::*type;
  const wchar_t* name;
  unsigned long flags;  // only the bits the launcher tests, set where CPython 3.10 sets them
  PyObject Builtins::*base;
};

constexpr unsigned long kExc = PY_TPFLAGS_BASE_EXC_SUBCLASS;
// Py_TPFLAGS_LIST_SUBCLASS: the launcher no longer tests it, but list keeps CPython's flags.
constexpr unsigned long kListSubclass = 1UL << 25;

// The type objects, each with its base; nullptr for none.
constexpr TypeEntry kTypes[] = {
    {&Builtins::type, L"type", 0, nullptr},
    {&Builtins::none_type, L"NoneType", 0, nullptr},
    {&Builtins::int_type, L"int", PY_TPFLAGS_LONG_SUBCLASS, nullptr},
    {&Builtins::bool_type, L"bool", PY_TPFLAGS_LONG_SUBCLASS, &Builtins::int_type},
    {&Builtins::str_type, L"str", 0, nullptr},
    {&Builtins::tuple_type, L"tuple", 0, nullptr},
    {&Builtins::list_type, L"list", kListSubclass, nullptr},
    {&Builtins::module_type, L"module", 0, nullptr},
    {&Builtins::function_type, L"function", 0, nullptr},
    {&Builtins::method_type, L"builtin_function_or_method", 0, nullptr},
    {&Builtins::stream_type, L"_io.TextIOWrapper", 0, nullptr},
    {&Builtins::traceback_type, L"traceback", 0, nullptr},
    {&Builtins::base_exception, L"BaseException", kExc, nullptr},
    {&Builtins::exception, L"Exception", kExc, &Builtins::base_exception},
    {&Builtins::system_exit, L"SystemExit", kExc, &Builtins::base_exception},
    {&Builtins::runtime_error, L"RuntimeError", kExc, &Builtins::exception},
    {&Builtins::import_error, L"ImportError", kExc, &Builtins::exception},
    {&Builtins::module_not_found_error, L"ModuleNotFoundError", kExc, &Builtins::import_error},
    {&Builtins::attribute_error, L"AttributeError", kExc, &Builtins::exception},
    {&Builtins::type_error, L"TypeError", kExc, &Builtins::exception},
    {&Builtins::arithmetic_error, L"ArithmeticError", kExc, &Builtins::exception},
    {&Builtins::overflow_error, L"OverflowError", kExc, &Builtins::arithmetic_error},
    {&Builtins::lookup_error, L"LookupError", kExc, &Builtins::exception},
    {&Builtins::index_error, L"IndexError", kExc, &Builtins::lookup_error},
    {&Builtins::system_error, L"SystemError", kExc, &Builtins::exception},
    {&Builtins::os_error, L"OSError", kExc, &Builtins::exception},
    {&Builtins::connection_error, L"ConnectionError", kExc, &Builtins::os_error},
    {&Builtins::broken_pipe_error, L"BrokenPipeError", kExc, &Builtins::connection_error},
    {&Builtins::file_not_found_error, L"FileNotFoundError", kExc, &Builtins::os_error},
};

// Built once, on first use, and never destroyed: the process may end while it is in use.
Builtins* MakeBuiltins() {
  auto* b = new Builtins;
  for (const TypeEntry& entry : kTypes) {
    PyObject& type = b->*entry.type;
    // The type of each entry is `type`, including that of `type` itself. Only the address is taken
    // here, so it does not matter whether that entry has been filled in yet.
    type = PyObject(&b->type, Kind::kType, true);
    type.text = entry.name;
    type.flags = entry.flags;
    // A base may stand later in the table than the types derived from it, since its address is
    // already fixed and its contents are not read here.
    type.base = entry.base != nullptr ? &(b->*entry.base) : nullptr;
  }
  b->true_object = PyObject(&b->bool_type, Kind::kBool, true);
  b->false_object = PyObject(&b->bool_type, Kind::kBool, true);
  b->none_object = PyObject(&b->none_type, Kind::kNone, true);
  // A bool carries its value as digits, so ToLong can read it like an int. Repr turns the same
  // text back into True or False.
  b->true_object.text = L"1";
  b->false_object.text = L"0";
  return b;
}

// Collects the objects that are not in State().heap, so that the leak report can examine them too.
std::vector<PyObject*> StaticObjects() {
  Builtins& b = builtins();
  std::vector<PyObject*> objects{&b.true_object, &b.false_object, None()};
  for (const TypeEntry& entry : kTypes) {
    objects.push_back(&(b.*entry.type));
  }
  return objects;
}

// Runs when the count drops to zero. The PyObject itself stays in the heap list, so its references
// have to be given up here by hand and not by a destructor.
void ReleaseContents(PyObject* object) {
  if (object->kind == Kind::kStream) {
    // As the stream's finalizer closes it, which flushes what it still holds.
    if (!FlushStream(object)) {
      // This function returns nothing, so an error from the flush cannot be passed on and must not
      // stay pending.
      ClearError();
    }
  }
  std::vector<PyObject*> items;
  // The object is emptied before its items are released, because each DecRef can run further
  // releases. Null items, such as unset tuple slots, are ignored by DecRef.
  items.swap(object->items);
  for (PyObject* item : items) {
    DecRef(item);
  }
  DecRef(std::exchange(object->traceback, nullptr));
  object->script.reset();
}

}  // namespace

// Names bound to owned references ---------------------------------------------------------------

PyObject* Namespace::Get(std::string_view name) const {
  // The result is borrowed: the namespace keeps its reference, and a caller that wants to hold the
  // object longer takes its own with NewRef.
  for (const auto& [key, value] : entries_) {
    if (key == name) {
      return value;
    }
  }
  return nullptr;
}

// Takes over the caller's reference to the value, which is why callers pass NewRef(None()) and not
// None().
void Namespace::Set(std::string_view name, PyObject* value) {
  for (auto& [key, old] : entries_) {
    if (key == name) {
      // The new value is in place before the old one is released, since that release may flush a
      // stream and run other code. Nothing may touch the entry afterwards.
      DecRef(std::exchange(old, value));
      return;
    }
  }
  entries_.emplace_back(std::string(name), value);
}

void Namespace::Erase(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == name) {
      // The pointer is copied out first, as erasing destroys the pair that holds it. The name is
      // already gone when the release runs; an unknown name changes nothing.
      PyObject* value = it->second;
      entries_.erase(it);
      DecRef(value);
      return;
    }
  }
}

void Namespace::Clear() {
  std::vector<std::pair<std::string, PyObject*>> entries;
  // Emptying the member first means that code run by these releases finds no names bound and
  // cannot disturb the loop.
  entries.swap(entries_);
  for (auto& entry : entries) {
    DecRef(entry.second);
  }
}

// Objects and references ------------------------------------------------------------------------

Builtins& builtins() {
  static Builtins* const instance = MakeBuiltins();
  return *instance;
}

// The one None, which callers compare by address (Py_IsNone).
PyObject* None() { return &builtins().none_object; }

// The heap list owns the memory while the caller owns the counted reference. Growth of the list
// moves only the unique_ptrs, so the raw pointer stays valid.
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

// Digits as int() reads them: no leading zeros, no "-0".
PyObject* NewInt(std::wstring digits) {
  const bool negative = !digits.empty() && digits[0] == L'-';
  std::wstring magnitude = digits.substr(negative || (!digits.empty() && digits[0] == L'+'));
  // Strips zeros but leaves at least one digit: "-007" gives "7" and then "-7", while "+000" has
  // no other digit, so two zeros go and "0" stays. The text must hold a digit.
  magnitude.erase(0, std::min(magnitude.find_first_not_of(L'0'), magnitude.size() - 1));
  PyObject* object = NewObject(&builtins().int_type, Kind::kInt);
  object->text = (negative && magnitude != L"0" ? L"-" : L"") + magnitude;
  return object;
}

PyObject* NewBool(bool value) {
  // The two bools are shared, so the count is raised to let callers release the result like any
  // new object.
  return NewRef(value ? &builtins().true_object : &builtins().false_object);
}

PyObject* NewTuple(PySsize size) {
  PyObject* object = NewObject(&builtins().tuple_type, Kind::kTuple);
  // The slots start out null and must be filled before a call; CallFunction rejects a tuple that
  // still has a null one.
  object->items.assign(static_cast<size_t>(size), nullptr);
  return object;
}

PyObject* NewList() { return NewObject(&builtins().list_type, Kind::kList); }

// Takes over the references in args and only builds the object; making it the pending error is
// left to the caller.
PyObject* NewException(PyObject* type, std::vector<PyObject*> args) {
  PyObject* object = NewObject(type, Kind::kException);
  object->items = std::move(args);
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
  // The count still goes up after the complaint, so the matching DecRef later balances it.
  if (!object->is_static && object->refs <= 0) {
    Complain("a reference was added to an already released " + ToUtf8(TypeName(object)));
  }
  ++object->refs;
}

void DecRef(PyObject* object) {
  if (object == nullptr) {
    return;
  }
  // A static object keeps a last reference of its own, so it is refused at 1 and never reaches
  // ReleaseContents. A heap object is refused at 0. Returning here keeps the count from going
  // below that floor.
  if (object->refs <= (object->is_static ? 1 : 0)) {
    Complain("an object was released more often than it was referenced (" +
             ToUtf8(TypeName(object)) + ")");
    return;
  }
  if (--object->refs == 0) {
    ReleaseContents(object);
  }
}

// Null counts as usable here, so a caller that cannot take null has to test for it separately.
bool Usable(const PyObject* object, const char* api) {
  if (object != nullptr && !object->is_static && object->refs <= 0) {
    Complain(std::string(api) + " was given an already released " + ToUtf8(TypeName(object)));
    return false;
  }
  return true;
}

// Types -----------------------------------------------------------------------------------------

bool IsSubtype(const PyObject* type, const PyObject* base) {
  // A type is its own subtype. ModuleNotFoundError, for example, reaches BaseException by way of
  // ImportError and Exception.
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

// True for an exception class, not for an instance of one, whose kind is kException.
bool IsExceptionType(const PyObject* object) {
  return object != nullptr && object->kind == Kind::kType &&
         IsSubtype(object, &builtins().base_exception);
}

bool IsIntLike(const PyObject* object) {
  return object != nullptr && (object->kind == Kind::kInt || object->kind == Kind::kBool);
}

std::wstring TypeName(const PyObject* object) { return object->type->text; }

// str() and repr() of what a script can hand the launcher ---------------------------------------

std::wstring Str(const PyObject* object) {
  switch (object->kind) {
    case Kind::kStr:
      return object->text;
    case Kind::kException:
      // BaseException.__str__: nothing, the one argument, or the tuple of them.
      if (object->items.size() == 1) {
        // Str and not Repr, so RuntimeError('x') shows as x without quotes.
        return Str(object->items[0]);
      }
      return object->items.empty() ? L"" : Repr(object);
    default:
      return Repr(object);
  }
}

std::wstring Repr(const PyObject* object) {
  switch (object->kind) {
    case Kind::kNone:
      return L"None";
    case Kind::kBool:
      return object->text == L"1" ? L"True" : L"False";
    case Kind::kInt:
      return object->text;
    case Kind::kStr: {
      std::wstring quoted = L"'";
      for (const wchar_t c : object->text) {
        // Only the quote and the backslash are escaped, so it's becomes 'it\'s'; other characters,
        // line ends included, are copied unchanged.
        quoted += c == L'\'' || c == L'\\' ? std::wstring{L'\\', c} : std::wstring(1, c);
      }
      return quoted + L"'";
    }
    case Kind::kType:
      return L"<class '" + object->text + L"'>";
    default:
      return L"<" + TypeName(object) + L" object>";
  }
}

bool ToLong(const PyObject* object, long* value) {
  const std::wstring& digits = object->text;
  // More than ten digits cannot fit a 32-bit long, and stopping here keeps stoll from throwing on
  // a huge int. The test relies on NewInt having removed leading zeros.
  if (digits.size() - (digits[0] == L'-' ? 1 : 0) > 10) {
    return false;
  }
  const long long wide = std::stoll(digits);
  // Ten digits can still be too many: 2147483648 passes the length test and fails here. On failure
  // *value is left untouched.
  if (wide < -2147483648LL || wide > 2147483647LL) {
    return false;
  }
  *value = static_cast<long>(wide);
  return true;
}

// Leak report -----------------------------------------------------------------------------------

void ReportLeftoverReferences() {
  // Objects still bound in a Namespace are counted as leftovers too, so the report makes sense
  // only once the names have been cleared.
  std::vector<PyObject*> alive;
  for (const auto& object : State().heap) {
    if (object->refs > 0) {
      alive.push_back(object.get());
    }
  }
  for (PyObject* object : StaticObjects()) {
    // One reference is the static object's own, so only a count above that was left behind.
    if (object->refs > 1) {
      alive.push_back(object);
    }
  }
  if (alive.empty()) {
    return;
  }
  // What no other live object holds was left by the launcher itself.
  std::map<const PyObject*, PySsize> held_inside;
  for (const PyObject* object : alive) {
    // Counts how many references to each object come from other leftovers. Null items and
    // tracebacks land under a null key that is never looked up.
    for (const PyObject* item : object->items) {
      ++held_inside[item];
    }
    ++held_inside[object->traceback];
  }
  std::wstring roots;
  for (const PyObject* object : alive) {
    const PySsize own = object->is_static ? 1 : 0;
    // Names only objects with a reference that no leftover accounts for. If a list with one
    // reference holds a str with one, the str gives 1 - 0 - 1 = 0 and only the list is named,
    // though the total says 2.
    if (object->refs - own - held_inside[object] > 0) {
      roots += (roots.empty() ? L"" : L", ") +
               (object->kind == Kind::kType ? L"type " + object->text : TypeName(object));
    }
  }
  // With leftovers but no root, every remaining reference comes from another leftover, which is
  // only possible when they hold each other in a ring.
  Complain(std::to_string(alive.size()) + " objects still referenced (not released: " +
           ToUtf8(roots.empty() ? L"a cycle" : roots) + ")");
}

}  // namespace standin
