// Field: argument conversion, the constraint rules by type, the repr and the type object.
#include "schema_core/src/declare/field.h"

#include <new>
#include <optional>
#include <string>

#include "platform/binding/borrow.h"
#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/guard.h"
#include "platform/binding/type_once.h"
#include "platform/fault/fault.h"
#include "platform/text/format.h"
#include "schema_core/src/declare/core_error_py.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

namespace {

using py::Ref;

// Builds the Python Field object from a declaration. Arguments arrive as a slot array; field_new
// turns them into a Declaration, reads the declared type's name, has build_field_type choose the
// constraints allowed for that name, and only then allocates the object. The value limits stay
// unconverted until the type is known, because int and float read them differently. Other code
// reaches the result through extract_field, which readies the shared static type first. A failing
// step normally leaves a Python exception pending and returns an empty result.
constexpr std::string_view kFieldPositional[] = {"python_type"};
constexpr py::KeywordParam kFieldKeywords[] = {
    {"max_length", false}, {"min_length", false},     {"min_value", false}, {"max_value", false},
    {"max_digits", false}, {"decimal_places", false}, {"nullable", false},  {"default", false},
};
constexpr py::ArgumentSpec kFieldSpec{
    .function_name = "__new__",
    .positional = kFieldPositional,
    .positional_count = 1,
    .positional_only = 0,
    .required_positional = 1,
    .keyword_only = kFieldKeywords,
    .keyword_only_count = 8,
    .class_name = "Field",
};
// Indexes into the slot array: the positional parameter, then the keywords in kFieldKeywords
// order. Reordering one list without the other would read the wrong argument.
enum Slot { kPythonType, kMaxLength, kMinLength, kMinValue, kMaxValue, kMaxDigits, kDecimalPlaces, kNullable, kDefault };

// An omitted argument is a null slot; an explicit None counts as omitted too.
bool present(PyObject* arg) { return arg && arg != Py_None; }

// The declaration's arguments after the keyword conversions.
struct Declaration {
  std::optional<uint64_t> max_length, min_length;
  // Both limits point into the caller's arguments, so a Declaration must not outlive the
  // constructor call.
  PyObject* min_value = nullptr;  // borrowed, unconverted until the type is known
  PyObject* max_value = nullptr;
  std::optional<uint32_t> max_digits, decimal_places;
  bool nullable = false;
  bool default_ = false;
};

// Absence is success and leaves `out` empty, so a later test of the optional tells "not given"
// from a given zero.
template <class T, bool (*Convert)(PyObject*, T*)>
bool convert_optional(PyObject* arg, std::string_view param, std::optional<T>* out) {
  if (!present(arg)) return true;
  T value{};
  if (!Convert(arg, &value)) {
    // The note is added while the conversion's error is still pending.
    py::add_processing_note(param);
    return false;
  }
  *out = value;
  return true;
}

// Unlike the optional limits, only a null slot keeps the default here; an explicit None goes to
// to_bool.
bool convert_flag(PyObject* arg, std::string_view param, bool* out) {
  if (!arg) return true;
  if (!py::to_bool(arg, out)) {
    py::add_processing_note(param);
    return false;
  }
  return true;
}

// Conversion stops at the first failure, so this order decides which bad argument is reported. A
// bad min_value or max_value surfaces later, in build_field_type.
bool convert_declaration(PyObject* const* slots, Declaration* d) {
  if (!convert_optional<uint64_t, py::to_u64>(slots[kMaxLength], "max_length", &d->max_length)) return false;
  if (!convert_optional<uint64_t, py::to_u64>(slots[kMinLength], "min_length", &d->min_length)) return false;
  if (present(slots[kMinValue])) d->min_value = slots[kMinValue];
  if (present(slots[kMaxValue])) d->max_value = slots[kMaxValue];
  if (!convert_optional<uint32_t, py::to_u32>(slots[kMaxDigits], "max_digits", &d->max_digits)) return false;
  if (!convert_optional<uint32_t, py::to_u32>(slots[kDecimalPlaces], "decimal_places", &d->decimal_places)) return false;
  if (!convert_flag(slots[kNullable], "nullable", &d->nullable)) return false;
  return convert_flag(slots[kDefault], "default", &d->default_);
}

// The type's __name__ as text; an Exception reading it gives the empty text. An interrupt (an
// exception outside Exception) stays pending and gives nothing.
std::optional<std::string> declared_type_name(PyObject* python_type) {
  Ref name = Ref::steal(PyObject_GetAttrString(python_type, "__name__"));
  if (!name) {
    // Clears an ordinary exception, such as a missing __name__, so that the rejection raised later
    // starts with none pending.
    if (!py::discard_ordinary_exception()) return std::nullopt;
    return std::string();
  }
  if (!PyUnicode_Check(name.get())) return std::string();
  Py_ssize_t size = 0;
  // Fails for a str holding a lone surrogate, which has no UTF-8 form. The buffer belongs to the
  // str, so the text is copied out before `name` releases it.
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (!utf8) {
    py::discard_exception();
    return std::string();
  }
  return std::string(utf8, static_cast<size_t>(size));
}

// Returns the empty optional so that callers can raise and leave in one statement.
std::optional<FieldType> reject(std::string message) {
  core_error_to_pyerr(CoreError{InvalidSchemaError{std::move(message)}}).raise();
  return std::nullopt;
}

// Compiles the declaration for the named type. On failure a Python exception is pending:
// ValueError "schema error: ..." for a rejection, or the limit conversion's own error.
std::optional<FieldType> build_field_type(std::string_view name, const Declaration& d) {
  // Constraints are judged in three groups by presence, before any limit is converted. Field(int,
  // max_length=5, min_value="x") therefore reports the length rejection, not the failed conversion
  // of "x".
  const bool lengths = d.max_length || d.min_length;
  const bool values = d.min_value || d.max_value;
  const bool digits = d.max_digits || d.decimal_places;
  // Only the name selects the type: two classes with the same __name__ compile to the same field
  // type.
  std::optional<TypeCode> code = type_code_from_name(name);
  if (!code) return reject(text::format(msg::kUnsupportedType, name));
  switch (*code) {
    case TypeCode::Str:
      if (values) return reject(std::string(msg::kStrNoValueLimits));
      if (digits) return reject(std::string(msg::kStrNoDigits));
      return FieldType::str({d.max_length, d.min_length});
    case TypeCode::Int: {
      if (lengths) return reject(text::format(msg::kNumberNoLengths, name));
      if (digits) return reject(text::format(msg::kNumberNoDigits, name));
      IntConstraints c;
      int64_t v = 0;
      if (d.min_value) {
        // Field(int, min_value=0, max_value=150) passes both group checks, then stores 0 and 150
        // as 64-bit integers; an omitted limit leaves its constraint unset.
        if (!py::to_i64(d.min_value, &v)) return std::nullopt;
        c.min_value = v;
      }
      if (d.max_value) {
        if (!py::to_i64(d.max_value, &v)) return std::nullopt;
        c.max_value = v;
      }
      return FieldType::integer(c);
    }
    case TypeCode::Float: {
      if (lengths) return reject(text::format(msg::kNumberNoLengths, name));
      if (digits) return reject(text::format(msg::kNumberNoDigits, name));
      FloatConstraints c;
      double v = 0;
      if (d.min_value) {
        if (!py::to_f64(d.min_value, &v)) return std::nullopt;
        c.min_value = v;
      }
      if (d.max_value) {
        if (!py::to_f64(d.max_value, &v)) return std::nullopt;
        c.max_value = v;
      }
      return FieldType::floating(c);
    }
    case TypeCode::Bytes:
      if (values || digits) return reject(std::string(msg::kBytesOnlyMaxLength));
      return FieldType::bytes({d.max_length});  // a minimum length is accepted and dropped
    case TypeCode::Decimal:
      if (lengths) return reject(std::string(msg::kDecimalNoLengths));
      if (values) return reject(std::string(msg::kDecimalNoValueLimits));
      return FieldType::decimal({d.max_digits, d.decimal_places});
    // The remaining types take no constraints, so one given limit of any group is enough to
    // reject.
    default:
      if (lengths || values || digits) return reject(text::format(msg::kNoConstraints, name));
      return FieldType::plain(*code);
  }
}

Ref new_field_object(PyTypeObject* type, const FieldType& field_type, bool nullable, bool default_) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (!obj) return Ref();
  auto* field = reinterpret_cast<FieldObject*>(obj);
  // tp_alloc returns zeroed memory without running C++ constructors, so the class-type members are
  // constructed in place.
  new (&field->field_type) FieldType(field_type);
  field->nullable = nullable;
  field->default_ = default_;
  new (&field->borrow_flag) std::atomic<int64_t>(0);
  return Ref::steal(obj);
}

// Allocation comes last, so a rejected declaration never leaves a half-built object for
// field_dealloc to destroy.
Ref field_new(PyTypeObject* type, PyObject* const* slots) {
  Declaration d;
  if (!convert_declaration(slots, &d)) return Ref();
  std::optional<std::string> name = declared_type_name(slots[kPythonType]);
  if (!name) return Ref();
  std::optional<FieldType> field_type = build_field_type(*name, d);
  if (!field_type) return Ref();
  return new_field_object(type, *field_type, d.nullable, d.default_);
}

Ref field_repr(PyObject* self) {
  auto* field = reinterpret_cast<FieldObject*>(self);
  // Held while the members are read; if the borrow is refused, the repr fails instead.
  py::SharedBorrow borrow(field->borrow_flag);
  if (!borrow.ok()) return Ref();
  std::string text =
      text::format("Field({}, nullable={})", type_name(field->field_type.type_code), field->nullable ? "true" : "false");
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

void field_dealloc(PyObject* self) {
  auto* field = reinterpret_cast<FieldObject*>(self);
  // Undoes the in-place construction of new_field_object; tp_free releases only the memory.
  field->field_type.~FieldType();
  field->borrow_flag.~atomic();
  Py_TYPE(self)->tp_free(self);
}

// The first line up to "--" is the form CPython splits off as __text_signature__, so it must begin
// with the type's name and keep that separator; the rest becomes __doc__.
constexpr const char kFieldDoc[] =
    "Field(python_type, *, max_length=None, min_length=None, min_value=None, max_value=None, "
    "max_digits=None, decimal_places=None, nullable=False, default=False)\n--\n\n"
    "Defines a single field's type and constraints.\n\n"
    "Example::\n\n"
    "    from decimal import Decimal\n"
    "    from datetime import datetime\n"
    "    from tevrin_core._native import Field\n\n"
    "    Field(str, max_length=100)\n"
    "    Field(int, min_value=0, max_value=150)\n"
    "    Field(Decimal, max_digits=10, decimal_places=2)\n"
    "    Field(datetime)\n"
    "    Field(str, nullable=True)\n";

PyTypeObject g_field_type = [] {
  PyTypeObject t = py::blank_static_type();
  t.tp_name = "Field";  // no module: __module__ is "builtins"
  t.tp_basicsize = sizeof(FieldObject);
  t.tp_dealloc = py::dealloc_entry<field_dealloc>;
  t.tp_repr = py::self_entry<field_repr>;
  // Without the base-type flag Python code cannot subclass Field, and the immutable flag stops it
  // from setting attributes on the type.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  t.tp_doc = kFieldDoc;
  t.tp_new = py::constructor_entry<kFieldSpec, field_new>;
  return t;
}();
std::atomic<bool> g_field_ready{false};
PyMutex g_field_lock{};

}  // namespace

// Use this instead of the address of g_field_type: a static type must be readied before use. Null
// means that failed.
PyTypeObject* field_type_object() { return py::ready_type_once(&g_field_type, g_field_ready, g_field_lock); }

// The result is borrowed from `obj`, with no new reference taken. Null means `obj` is not a Field;
// a type that cannot be created throws instead.
FieldObject* extract_field(PyObject* obj) {
  PyTypeObject* type = field_type_object();
  if (!type) {
    // Reports and clears the pending Python exception, so none is left set while the C++ Fault
    // unwinds.
    PyErr_WriteUnraisable(nullptr);
    throw Fault("failed to create type object for `Field`");
  }
  if (!PyObject_TypeCheck(obj, type)) {
    py::set_downcast_error(obj, "Field");
    return nullptr;
  }
  return reinterpret_cast<FieldObject*>(obj);
}

}  // namespace tevrin::core
