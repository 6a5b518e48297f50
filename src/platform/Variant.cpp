// Variant storage: construction, copying, clearing and the low-level accessors.
#include "platform/Variant.h"

#include <cstdio>
#include <new>

#include "platform/CustomVariant.h"
#include "platform/Secret.h"
#include "platform/VariantInternal.h"

namespace kestro {

// ---- errors ----

void RaiseVarCastError() { throw EVariantError("Invalid variant type cast"); }
// The message alone tells this error from its neighbours: all four raise the same EVariantError
// class, so a handler cannot separate them by type.
void RaiseVarInvalidOp() { throw EVariantError("Invalid variant operation"); }
void RaiseVarBadType() { throw EVariantError("Invalid variant type"); }
// Both names come from VarTypeAsText, so flags show up as prefixes. A call with varDouble and
// varByte ends in "of type (Double) into type (Byte)".
void RaiseVarOverflow(TVarType from, TVarType to) {
  throw EVariantError("Overflow while converting variant of type (" + VarTypeAsText(from) +
                      ") into type (" + VarTypeAsText(to) + ")");
}

// ---- construction ----

Variant::Variant(char c) : vt_(varString) { new (&u_.str) AnsiString(1, c); }
// A null pointer gives an empty text whose tag is varString, so the result is neither Empty nor
// Null. Placement new is needed because the union starts out as a plain integer and no string
// object exists there yet.
Variant::Variant(const char* s) : vt_(varString) { new (&u_.str) AnsiString(s ? s : ""); }
Variant::Variant(std::string_view s) : vt_(varString) { new (&u_.str) AnsiString(s); }
Variant::Variant(const AnsiString& s) : vt_(varString) { new (&u_.str) AnsiString(s); }
Variant::Variant(AnsiString&& s) noexcept : vt_(varString) { new (&u_.str) AnsiString(std::move(s)); }
Variant::Variant(const char16_t* s) : vt_(varOleStr) { new (&u_.wstr) WideString(s ? s : u""); }
Variant::Variant(std::u16string_view s) : vt_(varOleStr) { new (&u_.wstr) WideString(s); }
Variant::Variant(const WideString& s) : vt_(varOleStr) { new (&u_.wstr) WideString(s); }
Variant::Variant(WideString&& s) noexcept : vt_(varOleStr) { new (&u_.wstr) WideString(std::move(s)); }

// The caller keeps its own reference. The one added here is given back by Release, which also
// skips a null interface.
Variant::Variant(IInterface* intf) : vt_(varUnknown) {
  u_.unk = intf;
  if (intf) intf->AddRef();
}

Variant Variant::Null() noexcept {
  Variant v;
  v.vt_ = varNull;
  return v;
}

// The value is stored as it comes, already scaled by 10000: 1.5 arrives as 15000. It shares the
// i64 slot with varInt64, so only the tag makes it currency.
Variant Variant::FromCurrency(Currency value) noexcept {
  Variant v;
  v.u_.i64 = value;
  v.vt_ = varCurrency;
  return v;
}

Variant Variant::FromDate(TDateTime value) noexcept {
  Variant v;
  v.u_.f64 = value;
  v.vt_ = varDate;
  return v;
}

Variant Variant::ByRef(TVarType tag, void* pointer) {
  // Without the flag, Release could take a borrowed pointer for an owned array, interface or
  // custom payload and free it.
  if (!(tag & varByRef)) RaiseVarBadType();
  Variant v;
  v.u_.ptr = pointer;
  v.vt_ = tag;
  return v;
}

// ---- copy, move, clear ----

Variant::Variant(const Variant& other) : vt_(varEmpty) { CopyFrom(other); }

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copy first, so that a failing copy leaves this variant as it was.
    Variant copy(other);
    // Checked before anything is released: if this array is locked, the exception destroys only
    // the copy, and both variants keep their values.
    CheckUnlocked();
    Release();
    vt_ = varEmpty;
    MoveFrom(copy);
  }
  return *this;
}

Variant& Variant::MoveAssign(Variant& other) {
  if (this == &other) return *this;
  if (!OwnsPayload(vt_)) {
    // This variant owns nothing (no array to be locked, nothing to free that other could
    // live in): the value moves straight in.
    MoveFrom(other);
    return *this;
  }
  {
    // Must precede the move below, so that a locked target raises while other still holds its
    // value.
    CheckUnlocked();
    // Taken out first: other may live inside what this variant is about to free.
    Variant taken(std::move(other));
    // From here on other may no longer exist, for instance when it was an element of this
    // variant's array, so only taken is read.
    Release();
    vt_ = varEmpty;
    MoveFrom(taken);
  }
  return *this;
}

void Variant::Clear() {
  CheckUnlocked();
  Release();
  vt_ = varEmpty;
  u_.i64 = 0;
}

void Variant::Wipe() {
  if (vt_ == varString) SecureWipe(u_.str);
  // The whole capacity is overwritten, not just the current length, because a longer earlier text
  // can leave characters behind the end. This has to happen before Clear gives the buffer back.
  if (vt_ == varOleStr) SecureZero(u_.wstr.data(), u_.wstr.capacity() * sizeof(char16_t));
  Clear();
}

void Variant::SetNull() {
  // Clear raises for a locked array before the tag changes; otherwise it leaves a zero payload
  // under the Null tag.
  Clear();
  vt_ = varNull;
}

void Variant::SetCustom(TVarType code, void* payload) {
  // Tested before Clear, so a refused code leaves the old value in place and the payload with the
  // caller. Codes carrying a flag fail too: 0x2110 lies above CMaxVarType.
  if (!IsCustomCode(code) || FindCustomVariantType(code) == nullptr) RaiseVarBadType();
  Clear();
  u_.ptr = payload;
  vt_ = code;
}

void Variant::CheckUnlocked() const {
  // Both flags are masked so that only owned arrays match: 0x2011 gives 0x2000, while 0x600C gives
  // 0x6000 and passes, its array belonging to someone else.
  if ((vt_ & (varArray | varByRef)) == varArray && u_.arr && u_.arr->LockCount > 0) {
    throw EVariantError("Variant array locked");
  }
}

// Precondition: this variant is Empty (nothing to release).
void Variant::CopyFrom(const Variant& other) {
  const TVarType t = other.vt_;
  // The flags are tested before the plain codes, and varByRef before varArray: a tag such as
  // 0x600C has both, and only its pointer may be copied.
  if (t & varByRef) {
    u_.ptr = other.u_.ptr;
  } else if (t & varArray) {
    u_.arr = other.u_.arr ? varimpl::CopyArray(*other.u_.arr) : nullptr;
  } else if (t == varString) {
    new (&u_.str) AnsiString(other.u_.str);
  } else if (t == varOleStr) {
    new (&u_.wstr) WideString(other.u_.wstr);
  } else if (t == varUnknown) {
    u_.unk = other.u_.unk;
    if (u_.unk) u_.unk->AddRef();
  } else if (IsCustomCode(t)) {
    const TCustomVariantType* type = FindCustomVariantType(t);
    if (!type) RaiseVarBadType();
    type->Copy(*this, other);  // installs the tag and a payload of its own
    return;
  } else {
    u_.i64 = other.u_.i64;
  }
  // Set last: if a string or array copy throws, the tag is still Empty and no half-built payload
  // is ever released.
  vt_ = t;
}

// Precondition: this variant is Empty. Leaves other Empty.
void Variant::MoveFrom(Variant& other) noexcept {
  const TVarType t = other.vt_;
  if (t == varString) {
    new (&u_.str) AnsiString(std::move(other.u_.str));
    // The union destroys no member by itself, so the moved-from string must be ended by hand
    // before its bytes are reused as an integer below.
    other.u_.str.~AnsiString();
  } else if (t == varOleStr) {
    new (&u_.wstr) WideString(std::move(other.u_.wstr));
    other.u_.wstr.~WideString();
  } else {
    u_.i64 = other.u_.i64;  // pointers and scalars alike
  }
  vt_ = t;
  // Gives up ownership: with the tag still set, both variants would free the same array, interface
  // or payload.
  other.vt_ = varEmpty;
  other.u_.i64 = 0;
}

// Frees by tag but keeps the tag, so a caller that goes on using the variant must set vt_ itself.
// It does not look at array locks; that is left to CheckUnlocked, which is why destroying a locked
// array still works.
void Variant::Release() noexcept {
  const TVarType t = vt_;
  if (t & varByRef) return;  // only a pointer: nothing is ours
  if (t & varArray) {
    varimpl::FreeArray(u_.arr);
  } else if (t == varString) {
    u_.str.~AnsiString();
  } else if (t == varOleStr) {
    u_.wstr.~WideString();
  } else if (t == varUnknown) {
    if (u_.unk) u_.unk->Release();
  } else if (IsCustomCode(t)) {
    // A payload whose type was unregistered cannot be freed any more.
    if (const TCustomVariantType* type = FindCustomVariantType(t)) {
      try {
        type->Clear(*this);
      } catch (...) {
        // A clear hook that fails leaves nothing we could do here.
      }
    }
  }
  u_.i64 = 0;
}

// ---- low-level access ----

const void* Variant::ValuePtr() const noexcept {
  const TVarType t = vt_;
  if (t & varByRef) return u_.ptr;
  // An array without elements has no storage, so it gives nullptr although the variant is an
  // array.
  if (t & varArray) return u_.arr ? u_.arr->Data : nullptr;
  switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varDate: case varBoolean: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64:
      // All union members start at the same address, so this one pointer serves every scalar
      // width; the caller picks the type to read from VType.
      return &u_;
    case varString:
      return u_.str.c_str();
    case varOleStr:
      return u_.wstr.c_str();
    default:
      return nullptr;
  }
}

// ---- type tests and names ----

bool VarIsNumeric(const Variant& v) noexcept {
  // The full tag is compared, so a byte array (0x2011) is not numeric although its elements are.
  // Dates and Booleans are left out as well.
  switch (v.VType()) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varShortInt: case varByte: case varWord: case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

AnsiString VarTypeAsText(TVarType t) {
  AnsiString prefix;
  if (t & varByRef) prefix += "ByRef ";
  if (t & varArray) prefix += "Array ";
  // Drops the flags already turned into prefixes: 0x600C becomes 0x000C and the result is "ByRef
  // Array Variant".
  const TVarType base = t & varTypeMask;
  const char* name = nullptr;
  switch (base) {
    case varEmpty: name = "Empty"; break;
    case varNull: name = "Null"; break;
    case varSmallint: name = "Smallint"; break;
    case varInteger: name = "Integer"; break;
    case varSingle: name = "Single"; break;
    case varDouble: name = "Double"; break;
    case varCurrency: name = "Currency"; break;
    case varDate: name = "Date"; break;
    case varOleStr: name = "OleStr"; break;
    case varBoolean: name = "Boolean"; break;
    case varVariant: name = "Variant"; break;
    case varUnknown: name = "Unknown"; break;
    case varShortInt: name = "ShortInt"; break;
    case varByte: name = "Byte"; break;
    case varWord: name = "Word"; break;
    case varLongWord: name = "LongWord"; break;
    case varInt64: name = "Int64"; break;
    case varUInt64: name = "UInt64"; break;
    case varString: name = "String"; break;
    default: break;
  }
  if (name) return prefix + name;
  if (const TCustomVariantType* type = FindCustomVariantType(base)) return prefix + type->TypeName();
  char buf[8];
  // Needs six bytes of the buffer: the dollar sign, four digits and the terminator. The flags are
  // removed because the prefix names them, so 0x2009 ends as "Array $0009" when no custom type
  // answers to 9.
  std::snprintf(buf, sizeof buf, "$%.4X", static_cast<unsigned>(t & ~(varArray | varByRef)));
  return prefix + buf;
}

}  // namespace kestro
