// What the exact readers' sources share among themselves; not for the roads (see exact.h).
#pragma once
#include <atomic>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::exact::detail {

// An attribute of an already imported module (borrowed names; a null `attribute` asks for the
// module itself), read from sys.modules and the module's own dict so that no import hook or
// module __getattr__ runs. The dict lookups can still run a colliding key's __eq__, which is
// why only Modules::take and remember_own_functions call this; an error it raises is dropped,
// except our own fault, which is resumed (thrown). A new reference, or null (no exception
// pending) while the module is not imported or lacks it.
py::Ref imported_attribute(PyObject* module_name, PyObject* attribute);

// A library function whose result a reader computes natively, as it stood when our module was
// imported: the function object and the parts of it that can be changed in place (its code,
// defaults and keyword defaults). A replacement, however well it imitates the original
// (functools.wraps copies the names), or an in-place change is not the library's own.
class OwnFunction {
 public:
  // Remembers `fn` (borrowed), a Python function, unless one is remembered already.
  void remember(PyObject* fn);
  // Whether `fn` (borrowed) is the remembered function, unchanged. Pointer compares only.
  bool is(PyObject* fn) const { return fn && fn == function() && unchanged(); }
  // Whether `fn` (borrowed) is the remembered function object, changed or not.
  bool is_object(PyObject* fn) const { return fn && fn == function(); }
  // Whether the remembered function still has its code, defaults and keyword defaults.
  bool unchanged() const;

 private:
  struct Parts {
    PyObject* function;  // these four are strong references, kept for the process
    PyObject* code;
    PyObject* defaults;
    PyObject* kwdefaults;
  };
  PyObject* function() const {
    const Parts* parts = parts_.load(std::memory_order_acquire);
    return parts ? parts->function : nullptr;
  }
  std::atomic<const Parts*> parts_{nullptr};
};

// base64.b64encode, uuid.UUID.__str__ and json.dumps as remember_own_functions() found them.
extern OwnFunction g_own_b64encode;
extern OwnFunction g_own_uuid_str;
extern OwnFunction g_own_json_dumps;

// The datetime C API, taken once _datetime is imported; false before.
bool datetime_api_ready();

// Whether json.dumps is the json module's own (remembered while dict watchers allow).
bool json_module_is_own();

}  // namespace tevrin::exact::detail
