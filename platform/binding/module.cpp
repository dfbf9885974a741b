// Module registration shared by both modules of the library.
#include "platform/binding/module.h"

#include <string>

#include "platform/binding/errors.h"
#include "platform/binding/guard.h"
#include "platform/binding/messages.h"
#include "platform/binding/names.h"
#include "platform/binding/ref.h"
#include "platform/fault/fault.h"
#include "platform/text/format.h"

namespace tevrin::py {

namespace {
// The module's __all__ list (new reference), created when the module has none.
Ref all_list(PyObject* module) {
  // Reads the attribute instead of assuming a fresh module, so names that are already listed keep
  // their place ahead of new ones.
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (all) {
    if (!PyList_Check(all.get())) {
      set_downcast_error(all.get(), "list");
      return Ref();
    }
    return all;
  }
  // Only a missing attribute leads to a new list. Another error from the lookup stays pending and
  // reaches the caller through the empty Ref.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Ref();
  PyErr_Clear();
  all = Ref::steal(PyList_New(0));
  // The list is attached before it is returned, so the append in add_value changes the very object
  // the module holds.
  if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return Ref();
  return all;
}
}  // namespace

// Has two ways to fail: false with a Python exception pending, or a thrown Fault when the append
// fails. Callers therefore have to run under a guard, as run_exec_slot does for init.
bool add_value(PyObject* module, PyObject* name, PyObject* value) {
  Ref all = all_list(module);
  if (!all) return false;
  if (PyList_Append(all.get(), name) < 0) {
    // The Fault takes the place of the Python error, so none may stay pending while it unwinds.
    PyErr_Clear();
    throw Fault(std::string(msg::kAppendAllFailed));
  }
  return PyObject_SetAttr(module, name, value) == 0;
}

bool add_function(PyObject* module, PyMethodDef* def) {
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  // The module is passed as the function's self and its name as the function's __module__. The
  // last argument, a defining class, is null because this is no method.
  Ref function = Ref::steal(PyCMethod_New(def, module, module_name.get(), nullptr));
  if (!function) return false;
  Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return false;
  if (!PyUnicode_Check(name.get())) {
    set_downcast_error(name.get(), "str");
    return false;
  }
  return add_value(module, name.get(), function.get());
}

bool add_class(PyObject* module, std::string_view class_name, PyTypeObject* (*get_type)()) {
  PyTypeObject* type = get_type();
  if (!type) {
    // Takes the creation error out of the thread state first, since setting the RuntimeError would
    // otherwise replace it.
    PyObject* cause = PyErr_GetRaisedException();
    set_error(PyExc_RuntimeError, text::format(msg::kClassInitFailed, class_name));
    // The new error is fetched as an object so that the cause can be attached, then put back as
    // the pending one.
    PyObject* error = PyErr_GetRaisedException();
    PyException_SetCause(error, cause);  // steals cause
    PyErr_SetRaisedException(error);
    return false;
  }
  Ref name = Ref::steal(PyUnicode_FromStringAndSize(class_name.data(), static_cast<Py_ssize_t>(class_name.size())));
  if (!name) return false;
  return add_value(module, name.get(), reinterpret_cast<PyObject*>(type));
}

int run_exec_slot(PyObject* module, bool (*init)(PyObject*)) noexcept {
  // The guard works in object references, so success is expressed as a reference to None and any
  // failure as an empty Ref, which the return below turns into 0 or -1.
  Ref status = Ref::steal(guard_object([&]() -> Ref {
    if (!module) {
      if (!PyErr_Occurred()) set_error(PyExc_SystemError, msg::kNoExceptionSet);
      return Ref();
    }
    if (!PyModule_Check(module)) {
      set_downcast_error(module, "module");
      return Ref();
    }
    // The names come first because init may already look them up through name(), which requires a
    // finished table.
    if (!make_names() || !init(module)) return Ref();
    return Ref::borrow(Py_None);
  }));
  return status ? 0 : -1;
}

PyModuleDef module_definition(const char* name, PyModuleDef_Slot* slots) noexcept {
  // m_doc needs a terminated C string. data() provides one here only because kModuleDoc views a
  // whole string literal.
  return PyModuleDef{
      .m_base = PyModuleDef_HEAD_INIT,
      .m_name = name,
      .m_doc = msg::kModuleDoc.data(),
      .m_size = 0,
      .m_methods = nullptr,
      .m_slots = slots,
      .m_traverse = nullptr,
      .m_clear = nullptr,
      .m_free = nullptr,
  };
}

Ref version_str() {
  return Ref::steal(PyUnicode_FromStringAndSize(msg::kLibraryVersion.data(),
                                                static_cast<Py_ssize_t>(msg::kLibraryVersion.size())));
}

bool add_members(PyObject* module, std::span<const ClassEntry> classes, PyMethodDef* functions) {
  for (const ClassEntry& entry : classes) {
    if (!add_class(module, entry.name, entry.get_type)) return false;
  }
  // The table's end is found by its null ml_name, so a table without that entry would be read past
  // its end.
  for (PyMethodDef* def = functions; def->ml_name; ++def) {
    if (!add_function(module, def)) return false;
  }
  return true;
}

}  // namespace tevrin::py
