// Converting one value of a model field (an instance attribute, an item of a row, an entry of
// a legacy values dict or list) into the core's typed value, by the field's kind.
#pragma once
#include "django_integration/src/records.h"
#include "platform/binding/python.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::django {

// The FieldValue of `value` (borrowed; None gives Null for every kind) for the kind of
// `descriptor`, whose name only goes into messages. A TypeConversion error for a value of the
// wrong Python type, a Serialization error for a text that does not parse or a failing
// json.dumps, a Python error when json cannot be imported or dumps gives no text. The caller's
// exceptions are turned into those errors and dropped, except one outside Exception (an
// interrupt), which stays pending (PythonPending). Runs the value's own code (__index__,
// __float__, __str__, isoformat(), json.dumps); needs the interpreter lock.
BridgeResult<core::FieldValue> convert_field_value(PyObject* value, const ModelFieldDescriptor& descriptor);

// The `expected` text of a TypeConversion error for `tag` ("str", "int (i64)", ...).
std::string_view expected_type_text(KindTag tag);

}  // namespace tevrin::django
