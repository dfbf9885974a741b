// What the exact readers' sources share among themselves; not for the roads (see exact.h).
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::exact::detail {

// An attribute of an already imported module (borrowed names; a null `attribute` asks for the
// module itself), read from sys.modules and the
// module's own dict so that no import hook or module __getattr__ runs. The dict lookups can
// still run a colliding key's __eq__, which is why only Modules::take calls this; an error it
// raises is dropped, except our own fault, which is resumed (thrown). A new reference, or null
// (no exception pending) while the module is not imported or lacks it.
py::Ref imported_attribute(PyObject* module_name, PyObject* attribute);

// Whether `fn` (borrowed) is the function `qualname` defined in module `module`.
bool is_function_of(PyObject* fn, const char* module, const char* qualname);

// The datetime C API, taken once _datetime is imported; false before.
bool datetime_api_ready();

// Whether json.dumps is the json module's own (remembered while dict watchers allow).
bool json_module_is_own();

}  // namespace tevrin::exact::detail
