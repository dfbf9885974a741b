// Reading a sequence argument into owned references to its items, with the binding layer's
// refusals for a str and for an object that is not a sequence.
#pragma once
#include <vector>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::py {

// Appends every item of `obj` (borrowed), in iteration order, to `out`. A str or str subclass
// is refused with TypeError "a str cannot be taken as a sequence of items"; an object that
// fails the interpreter's sequence check with the downcast TypeError naming "Sequence". All
// items are taken before the caller looks at any. A __len__ that raises an Exception only
// loses the size hint; an interrupt from it (an exception outside Exception) ends the read.
// Returns false with the exception pending (the items taken so far stay in `out`).
bool sequence_items(PyObject* obj, std::vector<Ref>* out);

}  // namespace tevrin::py
