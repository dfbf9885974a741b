// The exact readers of datetime.datetime, date and time.
#include "platform/exact/exact.h"

#include <datetime.h>

#include <atomic>

#include "platform/binding/names.h"
#include "platform/exact/internal.h"

namespace tevrin::exact {

using py::Ref;

namespace {

// datetime.timezone's utcoffset as its C function (METH_O), taken from the type when the
// datetime C API is taken: calling it directly saves the method lookup of every call. Null
// when the type does not hold such a method.
std::atomic<PyCFunction> g_zone_utcoffset{nullptr};

PyCFunction zone_utcoffset_function() {
  PyObject* descr = _PyType_Lookup(Py_TYPE(PyDateTime_TimeZone_UTC), py::name(py::Name::utcoffset));  // borrowed
  if (!descr || !Py_IS_TYPE(descr, &PyMethodDescr_Type)) return nullptr;
  const PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(descr)->d_method;
  return (def->ml_flags & (METH_VARARGS | METH_FASTCALL | METH_NOARGS | METH_O | METH_CLASS | METH_STATIC)) == METH_O
             ? def->ml_meth
             : nullptr;
}

}  // namespace

namespace detail {

// The datetime C API, taken from the capsule of an already imported _datetime (no import
// runs). Before that no date, time or datetime value can exist.
bool datetime_api_ready() {
  if (PyDateTimeAPI) return true;
  Ref capsule = imported_attribute(py::name(py::Name::datetime_module), py::name(py::Name::datetime_capi));
  if (!capsule || !PyCapsule_IsValid(capsule.get(), PyDateTime_CAPSULE_NAME)) return false;
  auto* api = static_cast<PyDateTime_CAPI*>(PyCapsule_GetPointer(capsule.get(), PyDateTime_CAPSULE_NAME));
  if (!api) return false;
  PyDateTimeAPI = api;
  g_zone_utcoffset.store(zone_utcoffset_function(), std::memory_order_relaxed);
  return true;
}

}  // namespace detail

namespace {

Time time_of(int hour, int minute, int second, int microsecond) {
  return Time{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
              static_cast<uint32_t>(microsecond) * 1000u};
}

// The offset of a datetime.timezone (borrowed, of that exact type) in whole minutes, as
// seconds; nullopt when it has seconds or microseconds (isoformat() then writes text the reader
// refuses). Its utcoffset() is C code that hands back the offset the zone holds, so neither the
// call nor dropping the result runs any Python code; nothing is remembered past the call.
std::optional<int32_t> fixed_offset_seconds(PyObject* tz) {
  Ref offset;
  if (PyCFunction utcoffset = g_zone_utcoffset.load(std::memory_order_relaxed)) {
    offset = Ref::steal(utcoffset(tz, Py_None));
  } else {
    PyObject* args[] = {tz, Py_None};
    offset = Ref::steal(
        PyObject_VectorcallMethod(py::name(py::Name::utcoffset), args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  }
  if (!offset || !PyDelta_Check(offset.get())) {
    PyErr_Clear();
    return std::nullopt;
  }
  int64_t seconds = int64_t{PyDateTime_DELTA_GET_DAYS(offset.get())} * 86400 + PyDateTime_DELTA_GET_SECONDS(offset.get());
  if (PyDateTime_DELTA_GET_MICROSECONDS(offset.get()) != 0 || seconds % 60 != 0) return std::nullopt;
  return static_cast<int32_t>(seconds);
}

}  // namespace

std::optional<LocalDateTime> read_local_datetime(const Modules& modules, PyObject* value) {
  if (!modules.datetime || !PyDateTime_CheckExact(value)) return std::nullopt;
  LocalDateTime read{DateTime{Date{PyDateTime_GET_YEAR(value), static_cast<uint8_t>(PyDateTime_GET_MONTH(value)),
                                   static_cast<uint8_t>(PyDateTime_GET_DAY(value))},
                              time_of(PyDateTime_DATE_GET_HOUR(value), PyDateTime_DATE_GET_MINUTE(value),
                                      PyDateTime_DATE_GET_SECOND(value), PyDateTime_DATE_GET_MICROSECOND(value))},
                     std::nullopt};
  PyObject* tz = PyDateTime_DATE_GET_TZINFO(value);  // borrowed
  if (tz == Py_None) return read;
  if (tz == PyDateTime_TimeZone_UTC) {
    read.offset_seconds = 0;
    return read;
  }
  // Fixed-offset zones only: their utcoffset() is C code.
  if (Py_TYPE(tz) != Py_TYPE(PyDateTime_TimeZone_UTC)) return std::nullopt;
  read.offset_seconds = fixed_offset_seconds(tz);
  if (!read.offset_seconds) return std::nullopt;
  return read;
}

std::optional<DateTime> read_datetime(const Modules& modules, PyObject* value) {
  std::optional<LocalDateTime> read = read_local_datetime(modules, value);
  if (!read) return std::nullopt;
  if (!read->offset_seconds || *read->offset_seconds == 0) return read->local;
  DateTimeResult<DateTime> shifted = shift_to_utc(read->local, *read->offset_seconds);
  if (!shifted.ok()) return std::nullopt;
  return shifted.value;
}

std::optional<Date> read_date(const Modules& modules, PyObject* value) {
  if (!modules.datetime || !PyDate_CheckExact(value)) return std::nullopt;
  return Date{PyDateTime_GET_YEAR(value), static_cast<uint8_t>(PyDateTime_GET_MONTH(value)),
              static_cast<uint8_t>(PyDateTime_GET_DAY(value))};
}

std::optional<Time> read_time(const Modules& modules, PyObject* value) {
  if (!modules.datetime || !PyTime_CheckExact(value)) return std::nullopt;
  if (PyDateTime_TIME_GET_TZINFO(value) != Py_None) return std::nullopt;  // the reader refuses offsets
  return time_of(PyDateTime_TIME_GET_HOUR(value), PyDateTime_TIME_GET_MINUTE(value), PyDateTime_TIME_GET_SECOND(value),
                 PyDateTime_TIME_GET_MICROSECOND(value));
}

}  // namespace tevrin::exact
