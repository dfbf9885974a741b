// Every fixed text of the binding layer, in one place. Templates fill "{}" in order.
#pragma once
#include <string_view>

namespace tevrin::py::msg {

// Argument binding
inline constexpr std::string_view kTooManyPositional = "{} takes {} positional arguments but {} {} given";
// Used when the accepted count is a span, so it has one placeholder more than the template above.
// In both, the last one takes the verb that agrees with the count given.
inline constexpr std::string_view kTooManyPositionalRange =
    "{} takes from {} to {} positional arguments but {} {} given";
// The quotes around the keyword belong to the template, so the name is filled in bare.
inline constexpr std::string_view kUnexpectedKeyword = "{} got an unexpected keyword argument '{}'";
inline constexpr std::string_view kMultipleValues = "{} got multiple values for argument '{}'";
// Ends in a colon and a space because the names of the arguments follow the filled text. The same
// holds for kMissingArguments.
inline constexpr std::string_view kPositionalOnlyAsKeyword =
    "{} got some positional-only arguments passed as keyword arguments: ";
// The placeholders before the colon are the callable, the count, the kind of argument and the
// noun, which has to agree with the count.
inline constexpr std::string_view kMissingArguments = "{} missing {} required {} {}: ";

// Conversions
inline constexpr std::string_view kNotAnInstance = "'{}' object is not an instance of '{}'";
// None is written into the text, so the expected type is the one placeholder left.
inline constexpr std::string_view kNoneNotAnInstance = "'None' is not an instance of '{}'";
inline constexpr std::string_view kUnknownTypeName = "<failed to extract type name>";
inline constexpr std::string_view kNoBoolConversion = "object of type '{}' does not define a '__bool__' conversion";
inline constexpr std::string_view kOutOfRangeIntegral = "out of range integral type conversion attempted";
inline constexpr std::string_view kStrNotByteSequence = "'str' object cannot be converted to a byte sequence";
// sequence_items raises this before its own sequence check, since a str would pass that check.
inline constexpr std::string_view kStrNotASequence = "a str cannot be taken as a sequence of items";
inline constexpr std::string_view kProcessingNote = "while processing '{}'";

// Modules
inline constexpr std::string_view kModuleDoc = "The native extension module.";
// version_str() builds its str from this view, so the text has to stay valid UTF-8.
inline constexpr std::string_view kLibraryVersion = "1.0.1";

// Faults
inline constexpr std::string_view kFaultName = "tevrin_core.NativeFault";
inline constexpr std::string_view kFaultDoc =
    "Raised when tevrin's native code fails internally (a broken invariant, not bad input).\n\n"
    "It derives from BaseException rather than Exception so that it propagates through\n"
    "ordinary `except Exception` handlers.";
inline constexpr std::string_view kFaultGeneric = "tevrin native code failed without a message";
// Has no placeholder and carries its own newline, so it can be written out as it stands.
inline constexpr std::string_view kFaultAbort = "tevrin: a fault occurred while reporting a fault; aborting\n";
inline constexpr std::string_view kFaultResumeBanner =
    "tevrin: Tevrin is resuming an internal fault that was taken from a Python exception\n";
inline constexpr std::string_view kPythonStackBelow = "Python stack trace below:\n";
inline constexpr std::string_view kOutOfMemory = "memory allocation failed\n";
// run_exec_slot raises this as SystemError when it is handed a null module while no exception is
// pending.
inline constexpr std::string_view kNoExceptionSet = "attempted to fetch exception but none was set";

// Registration
inline constexpr std::string_view kClassInitFailed = "An error occurred while initializing class {}";
// Here __name__ is literal text, not a placeholder. add_value throws it as a Fault.
inline constexpr std::string_view kAppendAllFailed = "could not append __name__ to __all__";

}  // namespace tevrin::py::msg
