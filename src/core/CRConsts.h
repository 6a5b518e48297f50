// The message texts of program faults, shared by the layers above core: an internal error
// and an operation that a class must override.
//
// Texts with %s take their arguments through Format (platform/Format.h). The data-access
// texts (dataaccess/DAConsts.h) include these.
#pragma once

namespace kestro {

// "Internal error in <class.operation>.\r\nInvalid <what>: <value>"
inline constexpr char SInternalError[] = "Internal error in %s.\r\nInvalid %s: %s";
// An operation a descendant must supply, called on the base class: "<class.operation>".
inline constexpr char SFunctionNotOverriden[] = "The %s function must be overriden";
inline constexpr char SProcedureNotOverriden[] = "The %s procedure must be overriden";

}  // namespace kestro
