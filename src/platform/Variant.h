// Variant: the tagged value through which field, parameter and property values travel.
//
// A Variant holds one value and its type code (VType). The codes:
//
//   0 varEmpty      no value assigned            1 varNull      the SQL null
//   2 varSmallint   int16                        3 varInteger   int32
//   4 varSingle     float                        5 varDouble    double
//   6 varCurrency   int64 scaled by 10000        7 varDate      TDateTime
//   8 varOleStr     UTF-16 text (WideString)    11 varBoolean   bool (one byte, 0 or 1)
//  12 varVariant    only as an array element type or under varByRef
//  13 varUnknown    an IInterface pointer; the variant holds one reference (AddRef on
//                   copy, Release on clear)
//  16 varShortInt   int8     17 varByte  uint8     18 varWord  uint16   19 varLongWord uint32
//  20 varInt64      int64    21 varUInt64 uint64
//  0x100 varString  8-bit text (AnsiString, UTF-8)
//  0x110 ..0xFFF    custom variant types (CustomVariant.h)
//  0x2000 varArray  flag: an array whose elements have the type in the low 12 bits
//  0x4000 varByRef  flag: a pointer travels, nothing else
//
// Ownership and copies
//  - Text, arrays and custom payloads belong to the variant: a copy copies them, so two
//    variants never share one. An array (for instance a 0x2011 byte array) is copied with
//    its elements and keeps its tag.
//  - A varByRef variant (such as 0x400D, a shared object, or 0x600C, a list of variants)
//    carries only its tag and its pointer: copying copies the pointer, clearing forgets it;
//    no count is touched and nothing is freed. Its owner manages the object.
//  - varUnknown holds one interface reference of its own.
//
// Arrays have 1 to 64 dimensions with 32-bit bounds (high may be low - 1: an empty
// dimension). Element types: the numeric codes (2-7, 16-21), varBoolean, varOleStr and
// varVariant. Elements are stored contiguously, the last index varying fastest; a new
// array holds zeros, empty texts or Empty variants. VarArrayLock gives the element
// storage (for varVariant a Variant*, for varOleStr a WideString*, otherwise the raw
// values) and counts a lock; while an array is locked, clearing or overwriting the
// variant that holds it raises EVariantError "Variant array locked" (destroying it still
// frees it).
//
// The rule set (conversions, comparisons, arithmetic)
//  Conversions (VarAsType, the As... getters, the text functions):
//  - Empty converts to 0, 0.0, False, the date 0 and the empty text. Null converts to
//    nothing but Null (and Empty): every other target raises "Invalid variant type cast";
//    VarToStr and VarToWideStr give the empty text for Null.
//  - Numbers convert to one another when the value fits the target; otherwise EVariantError
//    "Overflow while converting variant of type (%s) into type (%s)" with the names of
//    VarTypeAsText. Floats, dates and currency become integers rounded to nearest, halves
//    to even; NaN and infinities overflow. A float becomes currency rounded to 4 decimals
//    (halves to even). A double becomes single with rounding; a finite value beyond the
//    largest single overflows (NaN and infinities stay what they are).
//  - Numbers to Boolean: True when not zero. Boolean to numbers: True is 1, False is 0.
//  - A date is its TDateTime number: it converts to and from numbers as a double.
//  - Text to numbers through the platform's parsing (Numbers.h, the process-wide format
//    settings): integers accept what TryStrToInt64 / TryStrToUInt64 accept (leading
//    blanks, sign, $ hex) and, when that fails, a float text rounded as above; floats
//    use StrToFloat (an integer text, $ hex included, is accepted too); currency uses
//    StrToCurr; Boolean uses StrToBool; dates use StrToDateTime (DateTime.h). Text that
//    does not parse raises that parser's EConvertError.
//  - To text: integers in decimal, doubles by FloatToStr (15 digits), singles with 7
//    digits, currency by CurrToStr, dates by DateTimeToStr, Booleans "True" / "False".
//    8-bit text is UTF-8; it converts to and from UTF-16 losslessly (invalid sequences
//    become U+FFFD).
//  - Arrays, varUnknown and varByRef values convert only to their own type.
//  - Anything else: EVariantError "Invalid variant type cast". An unknown type code:
//    EVariantError "Invalid variant type".
//  Comparisons (VarCompareValue and the operators ==, !=, <, <=, >, >=):
//  - Null = Null is true, Null = any other value (Empty included) is false, and Null sorts
//    before every other value.
//  - Empty = Empty is true; otherwise Empty takes the value 0, False or the empty text,
//    as the other operand needs.
//  - Two texts compare by code point, case-sensitively (8-bit and UTF-16 alike).
//  - Text against a number, a date or a Boolean: the text is converted to that kind first
//    (the conversion errors above pass through).
//  - Booleans count as 1 and 0. Integers, currency and Booleans compare exactly; when a
//    float or a date is involved both sides compare as doubles (a NaN equals a NaN and
//    sorts before every other number).
//  - Custom types: the other operand is cast to the custom type, whose compare decides.
//  - varUnknown and varByRef values equal only themselves (same tag and pointer);
//    VarCompareValue gives vrNotEqual otherwise and the ordering operators raise
//    "Invalid variant operation" on them. Arrays cannot be compared ("Invalid variant
//    operation").
//  Arithmetic (+, -, *, /):
//  - Null with anything gives Null. Empty + Empty gives Empty; otherwise Empty counts as 0
//    or the empty text.
//  - Text + text concatenates (UTF-16 when either side is UTF-16). Otherwise text is read
//    as a number (an integer text as an int64, else a float).
//  - Booleans count as 1 and 0.
//  - Integers: + - * are exact; the result is varInteger when both operands are at most
//    32-bit and the result fits, else varInt64, else varUInt64, else varDouble. / always
//    gives a double.
//  - Currency with integers or currency: + - * stay currency (currency * currency rounded
//    to 4 decimals); a result out of range raises EVariantError "Variant overflow";
//    / gives a double.
//  - Any float: a double. A date plus or minus a number stays a date; date - date is a
//    double; * and / of dates give doubles.
//  - Division by zero raises EZeroDivide "Floating point division by zero".
//  - Custom types use their BinaryOp (the other operand is cast to the custom type first).
//  - Arrays, varUnknown and varByRef values: "Invalid variant operation".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Interfaces.h"
#include "platform/Types.h"

namespace kestro {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

// Custom variant type codes are assigned from here up to CMaxVarType.
constexpr TVarType CFirstUserType = 0x0110;
constexpr TVarType CMaxVarType = 0x0FFF;

// The result of VarCompareValue.
enum TVariantRelation { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// The binary operations of the arithmetic rules.
enum TVarOp { opAdd, opSubtract, opMultiply, opDivide };

class TCustomVariantType;

// One dimension of a variant array.
struct TVarArrayBound {
  int32_t LowBound;
  int32_t ElementCount;
};

// The descriptor and storage of a variant array (owned by one Variant).
struct TVarArray {
  TVarType ElementType = varEmpty;
  uint32_t ElementSize = 0;
  int32_t LockCount = 0;
  size_t Count = 0;                     // elements over all dimensions
  std::vector<TVarArrayBound> Bounds;   // dimension 1 first
  void* Data = nullptr;                 // Count elements
};

class Variant {
 public:
  Variant() noexcept : vt_(varEmpty) { u_.i64 = 0; }
  Variant(const Variant& other);
  // A value that lives inside the variant (no text: those move their buffer) is copied
  // inline; the others take the out-of-line steps.
  Variant(Variant&& other) noexcept : vt_(varEmpty) {
    if (other.vt_ != varString && other.vt_ != varOleStr) {
      vt_ = other.vt_;
      u_.i64 = other.u_.i64;
      other.vt_ = varEmpty;
      other.u_.i64 = 0;
    } else {
      MoveFrom(other);
    }
  }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) {
    if (!OwnsPayload(vt_) && other.vt_ != varString && other.vt_ != varOleStr) {
      // Nothing here to release, nothing there but the 8 bytes to take.
      vt_ = other.vt_;
      u_.i64 = other.u_.i64;
      if (&other != this) {
        other.vt_ = varEmpty;
        other.u_.i64 = 0;
      }
      return *this;
    }
    return MoveAssign(other);
  }
  ~Variant() {
    if (OwnsPayload(vt_)) Release();
  }

  // Values of every C++ type. Plain char is one character of 8-bit text; long and long
  // long are varInt64, their unsigned forms varUInt64; long double is stored as a double.
  Variant(bool v) noexcept : vt_(varBoolean) { u_.i64 = 0; u_.b = v ? 1 : 0; }
  Variant(char c);
  Variant(signed char v) noexcept : vt_(varShortInt) { u_.i64 = 0; u_.i8 = v; }
  Variant(unsigned char v) noexcept : vt_(varByte) { u_.i64 = 0; u_.u8 = v; }
  Variant(short v) noexcept : vt_(varSmallint) { u_.i64 = 0; u_.i16 = v; }
  Variant(unsigned short v) noexcept : vt_(varWord) { u_.i64 = 0; u_.u16 = v; }
  Variant(int v) noexcept : vt_(varInteger) { u_.i64 = 0; u_.i32 = v; }
  Variant(unsigned v) noexcept : vt_(varLongWord) { u_.i64 = 0; u_.u32 = v; }
  Variant(long v) noexcept : vt_(varInt64) { u_.i64 = v; }
  Variant(unsigned long v) noexcept : vt_(varUInt64) { u_.u64 = v; }
  Variant(long long v) noexcept : vt_(varInt64) { u_.i64 = v; }
  Variant(unsigned long long v) noexcept : vt_(varUInt64) { u_.u64 = v; }
  Variant(float v) noexcept : vt_(varSingle) { u_.i64 = 0; u_.f32 = v; }
  Variant(double v) noexcept : vt_(varDouble) { u_.f64 = v; }
  Variant(long double v) noexcept : vt_(varDouble) { u_.f64 = static_cast<double>(v); }
  Variant(const char* s);
  Variant(std::string_view s);
  Variant(const AnsiString& s);
  Variant(AnsiString&& s) noexcept;
  Variant(const char16_t* s);
  Variant(std::u16string_view s);
  Variant(const WideString& s);
  Variant(WideString&& s) noexcept;
  // varUnknown: takes one reference of its own (nullptr gives a varUnknown without object).
  Variant(IInterface* intf);
  // Pointers of other types would silently become Booleans: say what they are instead
  // (Variant::ByRef, or an IInterface*).
  template <class T>
  Variant(T*) = delete;
  Variant(std::nullptr_t) = delete;

  static Variant Null() noexcept;
  static Variant FromCurrency(Currency value) noexcept;
  static Variant FromDate(TDateTime value) noexcept;
  // A by-reference variant: tag must have varByRef set. Only the pointer is kept.
  static Variant ByRef(TVarType tag, void* pointer);

  TVarType VType() const noexcept { return vt_; }
  bool IsEmpty() const noexcept { return vt_ == varEmpty; }
  bool IsNull() const noexcept { return vt_ == varNull; }
  // Empty or Null.
  bool IsClear() const noexcept { return vt_ <= varNull; }

  // Back to Empty (raises "Variant array locked" for a locked array).
  void Clear();
  // Overwrites the buffer of a text value with zeros, then Clear: for the copies of a
  // secret (platform/Secret.h).
  void Wipe();
  void SetNull();

  // The value converted by the rule set (the fast path when the type already matches).
  bool AsBoolean() const;
  int8_t AsShortInt() const;
  uint8_t AsByte() const;
  int16_t AsSmallint() const;
  uint16_t AsWord() const;
  int32_t AsInteger() const;
  uint32_t AsLongWord() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  float AsSingle() const;
  double AsDouble() const;
  // Integers exactly (as far as 64 mantissa bits go), everything else through AsDouble.
  Extended AsExtended() const;
  Currency AsCurrency() const;
  TDateTime AsDate() const;
  AnsiString AsString() const;
  WideString AsWideString() const;
  // The interface of a varUnknown variant (no reference added); raises the cast error
  // for other types.
  IInterface* AsUnknown() const;

  // ---- low-level access ----
  // Where the value itself is stored: the scalar inside the variant for the numeric
  // codes, dates and Booleans; the characters (zero-terminated) for both texts; the
  // element storage for arrays; the pointer for varByRef; nullptr for everything else.
  const void* ValuePtr() const noexcept;
  void* ValuePtr() noexcept { return const_cast<void*>(std::as_const(*this).ValuePtr()); }
  // The pointer of a varByRef variant (nullptr for other types).
  void* RefPointer() const noexcept { return (vt_ & varByRef) ? u_.ptr : nullptr; }
  // The array descriptor of an array variant (nullptr for other types).
  TVarArray* ArrayDesc() const noexcept { return (vt_ & varArray) && !(vt_ & varByRef) ? u_.arr : nullptr; }
  // For custom variant types (CustomVariant.h): the payload pointer, and installing a
  // payload (the variant is cleared first and then owns the payload through its type's
  // Clear). The code must be a registered custom type.
  void* CustomPayload() const noexcept { return IsCustomCode(vt_) ? u_.ptr : nullptr; }
  void SetCustom(TVarType code, void* payload);
  // The text held by a varString / varOleStr variant (no conversion; nullptr otherwise).
  const AnsiString* StringPtr() const noexcept { return vt_ == varString ? &u_.str : nullptr; }
  const WideString* WideStringPtr() const noexcept { return vt_ == varOleStr ? &u_.wstr : nullptr; }

  static constexpr bool IsCustomCode(TVarType t) noexcept { return t >= CFirstUserType && t <= CMaxVarType; }

 private:
  friend Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType);
  friend struct VariantAccess;

  void CopyFrom(const Variant& other);
  void MoveFrom(Variant& other) noexcept;
  Variant& MoveAssign(Variant& other);  // the move assignment's general case
  void Release() noexcept;       // frees what the value owns; leaves the tag alone
  // A value of type t owns something Release frees (an array, a text, an interface, a
  // custom payload); a reference and the plain values own nothing.
  static constexpr bool OwnsPayload(TVarType t) noexcept {
    return !(t & varByRef) && ((t & varArray) || t == varString || t == varOleStr || t == varUnknown || IsCustomCode(t));
  }
  void CheckUnlocked() const;    // raises for a locked array

  TVarType vt_;
  union U {
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f32;
    double f64;
    uint8_t b;
    IInterface* unk;
    void* ptr;
    TVarArray* arr;
    AnsiString str;
    WideString wstr;
    U() noexcept : i64(0) {}
    ~U() {}
  } u_;
};

// ---- errors ----
// EVariantError "Invalid variant type cast".
[[noreturn]] void RaiseVarCastError();
// EVariantError "Invalid variant operation".
[[noreturn]] void RaiseVarInvalidOp();
// EVariantError "Overflow while converting variant of type (%s) into type (%s)".
[[noreturn]] void RaiseVarOverflow(TVarType from, TVarType to);
// EVariantError "Invalid variant type".
[[noreturn]] void RaiseVarBadType();

// ---- type tests ----
inline TVarType VarType(const Variant& v) noexcept { return v.VType(); }
inline bool VarIsEmpty(const Variant& v) noexcept { return v.VType() == varEmpty; }
inline bool VarIsNull(const Variant& v) noexcept { return v.VType() == varNull; }
inline bool VarIsClear(const Variant& v) noexcept { return v.IsClear(); }
inline bool VarIsArray(const Variant& v) noexcept { return (v.VType() & (varArray | varByRef)) == varArray; }
inline bool VarIsByRef(const Variant& v) noexcept { return (v.VType() & varByRef) != 0; }
inline bool VarIsStr(const Variant& v) noexcept { return v.VType() == varString || v.VType() == varOleStr; }
inline bool VarIsCustom(const Variant& v) noexcept { return Variant::IsCustomCode(v.VType()); }
// The numeric codes 2-6 and 16-21.
bool VarIsNumeric(const Variant& v) noexcept;
// "Empty", "Null", "Smallint", "Integer", "Single", "Double", "Currency", "Date",
// "OleStr", "Boolean", "Variant", "Unknown", "ShortInt", "Byte", "Word", "LongWord",
// "Int64", "UInt64", "String", a custom type's name; "Array " and "ByRef " prefixes.
// Unknown codes give "$" and four hexadecimal digits.
AnsiString VarTypeAsText(TVarType t);

// ---- conversions ----
Variant VarAsType(const Variant& v, TVarType varType);
// Text of a value; Null gives the empty text.
AnsiString VarToStr(const Variant& v);
WideString VarToWideStr(const Variant& v);

// ---- comparison and arithmetic ----
TVariantRelation VarCompareValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
inline bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
bool operator<(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);
Variant VarBinaryOp(const Variant& a, const Variant& b, TVarOp op);
inline Variant operator+(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, opAdd); }
inline Variant operator-(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, opSubtract); }
inline Variant operator*(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, opMultiply); }
inline Variant operator/(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, opDivide); }

// ---- arrays ----
// Bounds are (low, high) pairs, dimension 1 first. Errors: EVariantError "Error creating
// variant or safe array" for an odd or empty bound list, more than 64 dimensions, a high
// bound below low - 1 or a size beyond memory; "Invalid variant type" for an element type
// that arrays cannot hold.
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType);
inline Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType) {
  return VarArrayCreate(std::span<const int32_t>(bounds.begin(), bounds.size()), elementType);
}
// The functions below raise EVariantError "Variant is not an array" for other variants
// and "Variant or safe array index out of bounds" for a dimension (1-based) or an index
// outside the array.
int VarArrayDimCount(const Variant& a);
int32_t VarArrayLowBound(const Variant& a, int dim);
int32_t VarArrayHighBound(const Variant& a, int dim);
// One element by its indices (one per dimension): a variant of the element type, for
// varVariant elements a copy of the element.
Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices);
inline Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices) {
  return VarArrayGet(a, std::span<const int32_t>(indices.begin(), indices.size()));
}
// Stores value converted to the element type (varVariant elements store a copy).
void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices);
inline void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices) {
  VarArrayPut(a, value, std::span<const int32_t>(indices.begin(), indices.size()));
}
// The element storage; every lock needs one unlock. Unlocking an array that is not
// locked raises "Variant array is not locked".
void* VarArrayLock(Variant& a);
void VarArrayUnlock(Variant& a);

}  // namespace kestro
