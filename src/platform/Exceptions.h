// The exception tree of the run-time layer.
//
// Every exception of the system derives from Exception, which carries the message
// text and answers its class name through the class-info record. Nothing here ends
// the process: assertion failures are exceptions like any other, and no C++
// exception may cross into the Python interpreter.
#pragma once

#include <exception>

#include "platform/Classes.h"

namespace kestro {

class Exception : public std::exception, public TObject {
  KESTRO_CLASS(Exception, TObject)

 public:
  Exception() = default;
  explicit Exception(AnsiString message) : message_(std::move(message)) {}

  const AnsiString& Message() const { return message_; }
  void SetMessage(AnsiString message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  AnsiString message_;
};

// Declares an exception class that adds nothing but its name.
#define KESTRO_EXCEPTION(Name, Parent) \
  class Name : public Parent {         \
    KESTRO_CLASS(Name, Parent)         \
   public:                             \
    using Parent::Parent;              \
  }

// The silent abort: unwinds without being reported as an error.
KESTRO_EXCEPTION(EAbort, Exception);
KESTRO_EXCEPTION(EConvertError, Exception);
KESTRO_EXCEPTION(EVariantError, Exception);
KESTRO_EXCEPTION(EAbstractError, Exception);
KESTRO_EXCEPTION(EListError, Exception);
KESTRO_EXCEPTION(EStringListError, Exception);
KESTRO_EXCEPTION(EInvalidOperation, Exception);
KESTRO_EXCEPTION(EInvalidCast, Exception);
KESTRO_EXCEPTION(EInvalidPointer, Exception);
KESTRO_EXCEPTION(EAssignError, Exception);  // Assign/AssignTo between unrelated classes
KESTRO_EXCEPTION(ENotSupportedException, Exception);
KESTRO_EXCEPTION(EArgumentError, Exception);
KESTRO_EXCEPTION(EMathError, Exception);
KESTRO_EXCEPTION(EIntOverflow, EMathError);
KESTRO_EXCEPTION(ERangeError, Exception);  // a value or an index outside its range
KESTRO_EXCEPTION(EZeroDivide, EMathError);
KESTRO_EXCEPTION(EOverflow, EMathError);
KESTRO_EXCEPTION(EInvalidOp, EMathError);
KESTRO_EXCEPTION(EStreamError, Exception);
KESTRO_EXCEPTION(EFileStreamError, EStreamError);
KESTRO_EXCEPTION(EFCreateError, EFileStreamError);
KESTRO_EXCEPTION(EFOpenError, EFileStreamError);
KESTRO_EXCEPTION(EReadError, EStreamError);
KESTRO_EXCEPTION(EWriteError, EStreamError);
KESTRO_EXCEPTION(EThread, Exception);

class EOutOfMemory : public Exception {
  KESTRO_CLASS(EOutOfMemory, Exception)
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  using Exception::Exception;
};

// An operating-system call failed; ErrorCode is the errno value.
class EOSError : public Exception {
  KESTRO_CLASS(EOSError, Exception)
 public:
  EOSError(int errorCode, AnsiString message) : Exception(std::move(message)), error_code_(errorCode) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_ = 0;
};

// An internal consistency check failed: the text, the source unit and the line.
// The message reads "<text> (<unit>, line <n>)".
class EAssertionFailed : public Exception {
  KESTRO_CLASS(EAssertionFailed, Exception)
 public:
  EAssertionFailed(AnsiString text, AnsiString unitName, int line);
  const AnsiString& Text() const { return text_; }
  const AnsiString& UnitName() const { return unit_; }
  int Line() const { return line_; }

 private:
  AnsiString text_;
  AnsiString unit_;
  int line_ = 0;
};

[[noreturn]] void RaiseAssertion(const char* unitName, int line, const char* text = "Assertion failed");

// KESTRO_ASSERT(cond, "MemData"): raises EAssertionFailed naming the unit and line.
#define KESTRO_ASSERT(cond, unitName) \
  do {                                \
    if (!(cond)) ::kestro::RaiseAssertion(unitName, __LINE__); \
  } while (0)

// "List index (%d) out of bounds"
[[noreturn]] void RaiseListIndexError(long long index);
// "Abstract Error"
[[noreturn]] void RaiseAbstractError();
// EOutOfMemory "Out of memory"
[[noreturn]] void RaiseOutOfMemory();

}  // namespace kestro
