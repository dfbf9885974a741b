// Building a module in its execution slot: adding classes, functions and values under their
// names while keeping the module's __all__ in registration order.
#pragma once
#include <span>
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::py {

// Appends `name` (borrowed str) to the module's __all__ (created when missing) and sets the
// attribute to `value` (borrowed). Returns false with an exception set.
bool add_value(PyObject* module, PyObject* name, PyObject* value);

// Creates a built-in function from `def` bound to the module, and adds it under its __name__.
bool add_function(PyObject* module, PyMethodDef* def);

// Adds the class returned by `get_type` (borrowed; null with an exception set when creating
// it failed, which is re-raised as RuntimeError "An error occurred while initializing class
// {}" whose __cause__ is the creation error).
bool add_class(PyObject* module, std::string_view class_name, PyTypeObject* (*get_type)());

// A class of a module's table: its name and the getter of its type object (see add_class).
struct ClassEntry {
  std::string_view name;
  PyTypeObject* (*get_type)();
};

// Adds the classes in order, then the functions of the table that a null ml_name ends, each
// as add_class and add_function do. Returns false with an exception set at the first failure.
bool add_members(PyObject* module, std::span<const ClassEntry> classes, PyMethodDef* functions);

// The shared execution slot: checks the module object, makes the process-wide names
// (names.h), runs `init`, and reports faults.
int run_exec_slot(PyObject* module, bool (*init)(PyObject* module)) noexcept;

// The slots of a module of this library: the execution slot running `Init` (as run_exec_slot
// does), and no need of the global interpreter lock.
template <bool (*Init)(PyObject* module)>
struct ModuleSlots {
  static int exec(PyObject* module) noexcept { return run_exec_slot(module, Init); }
  static inline PyModuleDef_Slot slots[] = {
      {Py_mod_exec, reinterpret_cast<void*>(&exec)},
      {Py_mod_gil, Py_MOD_GIL_NOT_USED},
      {0, nullptr},
  };
};

// The definition of a module of this library (one static record for the life of the process):
// multi-phase initialisation through `slots`, the shared docstring, no per-module state and no
// method table (the execution slot adds the functions).
PyModuleDef module_definition(const char* name, PyModuleDef_Slot* slots) noexcept;

// version(): the library's version string, a new str on every call.
Ref version_str();

}  // namespace tevrin::py
