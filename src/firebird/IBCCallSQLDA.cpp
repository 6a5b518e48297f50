// XSQLDA descriptors: the block, its header and its entries in either layout.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/CLRClasses.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCError.h"
#include "platform/Format.h"

namespace kestro {

// The 160-byte layout is the XSQLVAR of the client's header; the 312-byte one has no
// declaration there and lives in the offsets alone.
static_assert(sizeof(XSQLVAR) == XSQLVAR_V1_Layout.Size);
// The accessors reach fields by offset, not through the struct, so an offset that differs from the
// client's header would silently read or overwrite a neighbouring field. These checks turn such a
// difference into a build error.
static_assert(offsetof(XSQLVAR, sqltype) == XSQLVAR_V1_Layout.sqltype);
static_assert(offsetof(XSQLVAR, sqlscale) == XSQLVAR_V1_Layout.sqlscale);
static_assert(offsetof(XSQLVAR, sqlsubtype) == XSQLVAR_V1_Layout.sqlsubtype);
static_assert(offsetof(XSQLVAR, sqllen) == XSQLVAR_V1_Layout.sqllen);
static_assert(offsetof(XSQLVAR, sqldata) == XSQLVAR_V1_Layout.sqldata);
static_assert(offsetof(XSQLVAR, sqlind) == XSQLVAR_V1_Layout.sqlind);
static_assert(offsetof(XSQLVAR, sqlname_length) == XSQLVAR_V1_Layout.sqlname_length);
static_assert(offsetof(XSQLVAR, sqlname) == XSQLVAR_V1_Layout.sqlname);
static_assert(offsetof(XSQLVAR, relname_length) == XSQLVAR_V1_Layout.relname_length);
static_assert(offsetof(XSQLVAR, relname) == XSQLVAR_V1_Layout.relname);
static_assert(offsetof(XSQLVAR, ownname_length) == XSQLVAR_V1_Layout.ownname_length);
static_assert(offsetof(XSQLVAR, ownname) == XSQLVAR_V1_Layout.ownname);
static_assert(offsetof(XSQLVAR, aliasname_length) == XSQLVAR_V1_Layout.aliasname_length);
static_assert(offsetof(XSQLVAR, aliasname) == XSQLVAR_V1_Layout.aliasname);
// Name and SetName use this size as their limit for all four name fields.
static_assert(sizeof(XSQLVAR::sqlname) == static_cast<size_t>(XSQLVAR_V1_Layout.NameSize));
static_assert(offsetof(XSQLDA, version) == TXSQLDALayout::version);
static_assert(offsetof(XSQLDA, sqldaid) == TXSQLDALayout::sqldaid);
static_assert(offsetof(XSQLDA, sqldabc) == TXSQLDALayout::sqldabc);
static_assert(offsetof(XSQLDA, sqln) == TXSQLDALayout::sqln);
static_assert(offsetof(XSQLDA, sqld) == TXSQLDALayout::sqld);
static_assert(offsetof(XSQLDA, sqlvar) == TXSQLDALayout::sqlvar);
static_assert(SQLDA_VERSION1 == 1);

// The header plus n entries of the chosen layout: three entries of 160 bytes take 24 + 480 = 504.
int32_t XSQLDALength(int32_t n, TXSQLVARType varType) {
  return TXSQLDALayout::HeaderSize + XSQLVARLayout(varType).Size * n;
}

// The macro of the client's header must agree with XSQLDALength: XSQLDA already contains one
// entry, so the part before the entries is 24 bytes.
static_assert(XSQLDA_LENGTH(1) == 24 + 160 && XSQLDA_LENGTH(3) == 24 + 3 * 160);

// A hook that tells whether a connection exchanges UTF-8 text. While it is null, UseUnicode
// answers false for every descriptor.
TGDSConnectionUnicodeFlag GDSConnectionUnicodeFlag = nullptr;

// ---- TSQLVARAccessor ------------------------------------------------------------------

int16_t TSQLVARAccessor::SqlType() const {
  // An int16_t less its low bit.
  return static_cast<int16_t>(Marshal::ReadInt16(entry_, L().sqltype) & ~1);
}
// The low bit of the type word is the null flag and the rest is the type: 497 is type 496 and
// nullable. SqlType strips the bit, so its result can be compared with the SQL_ constants.
bool TSQLVARAccessor::IsNullable() const { return (Marshal::ReadInt16(entry_, L().sqltype) & 1) != 0; }

int16_t TSQLVARAccessor::SqlScale() const { return Marshal::ReadInt16(entry_, L().sqlscale); }

// A negative offset marks a layout without a precision field; the answer is then 0 and no memory
// is read.
int16_t TSQLVARAccessor::SqlPrecision() const {
  return L().sqlprecision < 0 ? 0 : Marshal::ReadInt16(entry_, L().sqlprecision);
}

int16_t TSQLVARAccessor::SqlSubType() const { return Marshal::ReadInt16(entry_, L().sqlsubtype); }

// Read as unsigned, since a length above 32767 would otherwise turn negative: 40000 would come out
// as -25536.
uint16_t TSQLVARAccessor::SqlLen() const { return Marshal::ReadUInt16(entry_, L().sqllen); }
void TSQLVARAccessor::RaiseSqlLenOutOfRange(int32_t value) { RaiseError(Format(SSqlLenOutOfRange, {value})); }

// Hands out the stored pointer itself. It is null after AllocSQLDA has zeroed the block, until a
// data buffer is set.
void* TSQLVARAccessor::SqlData() const { return Marshal::ReadIntPtr(entry_, L().sqldata); }

int16_t* TSQLVARAccessor::SqlInd() const { return static_cast<int16_t*>(Marshal::ReadIntPtr(entry_, L().sqlind)); }

int16_t TSQLVARAccessor::SqlNameLength() const { return Marshal::ReadInt16(entry_, L().sqlname_length); }
int16_t TSQLVARAccessor::RelNameLength() const { return Marshal::ReadInt16(entry_, L().relname_length); }
int16_t TSQLVARAccessor::OwnNameLength() const { return Marshal::ReadInt16(entry_, L().ownname_length); }
int16_t TSQLVARAccessor::AliasNameLength() const { return Marshal::ReadInt16(entry_, L().aliasname_length); }

// The field is counted, not NUL-terminated, so the length word alone decides where the name ends.
// The bytes are decoded as UTF-8 when the owning descriptor's connection uses it; an accessor
// without an owner takes them as they are.
AnsiString TSQLVARAccessor::Name(int lengthOffset, int nameOffset) const {
  int32_t length = Marshal::ReadInt16(entry_, lengthOffset);
  // The client never writes more than the name field holds; a bad length is cut to it.
  if (length < 0) length = 0;
  if (length > L().NameSize) length = L().NameSize;
  AnsiString result;
  ClientBufToString(result, entry_ + nameOffset, length, owner_ != nullptr && owner_->UseUnicode());
  return result;
}

// Each reader passes the offset pair of the layout the accessor is bound to, so the same code
// serves both entry sizes.
AnsiString TSQLVARAccessor::SqlName() const { return Name(L().sqlname_length, L().sqlname); }
AnsiString TSQLVARAccessor::RelName() const { return Name(L().relname_length, L().relname); }
AnsiString TSQLVARAccessor::OwnName() const { return Name(L().ownname_length, L().ownname); }
AnsiString TSQLVARAccessor::AliasName() const { return Name(L().aliasname_length, L().aliasname); }

// The size is tested before anything is written, so a name that is too long leaves the entry as it
// was. The bytes are stored without conversion or a NUL; what a longer earlier name left behind
// them is hidden by the new length.
void TSQLVARAccessor::SetName(int lengthOffset, int nameOffset, std::string_view value) {
  if (value.size() > static_cast<size_t>(L().NameSize))
    RaiseError(Format("Name is too long: %d bytes, the descriptor holds %d",
                      {static_cast<int64_t>(value.size()), L().NameSize}));
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!value.empty()) std::memcpy(entry_ + nameOffset, value.data(), value.size());
  // At most NameSize (68) bytes: the count fits the 16-bit length word.
  Marshal::WriteInt16(entry_, lengthOffset, static_cast<int16_t>(value.size()));
}

// Changes the length word alone. Raising it exposes whatever bytes the name field already holds.
void TSQLVARAccessor::SetNameLength(int lengthOffset, int16_t value) {
  if (value < 0 || value > L().NameSize) RaiseError(Format("Name length out of range: %d", {static_cast<int32_t>(value)}));
  Marshal::WriteInt16(entry_, lengthOffset, value);
}

void TSQLVARAccessor::SetSqlName(std::string_view value) { SetName(L().sqlname_length, L().sqlname, value); }
void TSQLVARAccessor::SetRelName(std::string_view value) { SetName(L().relname_length, L().relname, value); }
void TSQLVARAccessor::SetOwnName(std::string_view value) { SetName(L().ownname_length, L().ownname, value); }
void TSQLVARAccessor::SetAliasName(std::string_view value) { SetName(L().aliasname_length, L().aliasname, value); }
void TSQLVARAccessor::SetSqlNameLength(int16_t value) { SetNameLength(L().sqlname_length, value); }
void TSQLVARAccessor::SetRelNameLength(int16_t value) { SetNameLength(L().relname_length, value); }
void TSQLVARAccessor::SetOwnNameLength(int16_t value) { SetNameLength(L().ownname_length, value); }
void TSQLVARAccessor::SetAliasNameLength(int16_t value) { SetNameLength(L().aliasname_length, value); }

// ---- TSQLDA ---------------------------------------------------------------------------

TSQLDA::~TSQLDA() { FreeSQLDA(); }

// Asked anew on every call, so a change of the connection's setting affects the next name that is
// read.
bool TSQLDA::UseUnicode() const {
  return connection_ != nullptr && GDSConnectionUnicodeFlag != nullptr && GDSConnectionUnicodeFlag(connection_);
}

// Builds a zeroed block with one accessor per entry. A new count replaces the old block, so
// accessors and entry addresses taken earlier are no longer valid.
void TSQLDA::AllocSQLDA(int32_t count) {
  if (count < 0) return;
  // The same count keeps the block as it is: entries retain their contents and Sqld is not reset.
  if (buffer_ != nullptr && count == Sqln()) return;
  // The count goes into a signed 16-bit field. Even with 312-byte entries this limit keeps the
  // size near 10 MB, well inside int32_t. The test precedes FreeSQLDA, so a refused count leaves
  // the old block in place.
  if (count > 32767) RaiseError("Too many XSQLDA entries");
  FreeSQLDA();
  int32_t size = XSQLDALength(count, var_type_);
  buffer_ = Marshal::AllocHGlobal(size);
  std::memset(buffer_, 0, static_cast<size_t>(size));
  // The version tells the client which entry size to step by, so it must match the layout the
  // block was sized with.
  SetVersion(var_type_ == vtGDS7 ? 2 : 1);
  const int entrySize = XSQLVARLayout(var_type_).Size;
  vars_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto accessor = std::make_unique<TSQLVARAccessor>(this);
    // Entry i starts after the header and i whole entries: in the 160-byte layout entry 2 lies at
    // 24 + 320 = 344.
    accessor->Bind(static_cast<uint8_t*>(buffer_) + TXSQLDALayout::sqlvar + entrySize * i, var_type_);
    vars_.push_back(std::move(accessor));
  }
  // count <= 32767, checked above.
  SetSqln(static_cast<int16_t>(count));
  // Sqln is the room available and Sqld the number in use; both start at the full count, and a
  // describe call then sets Sqld itself.
  SetSqld(static_cast<int16_t>(count));
}

// The accessors point into the block, so they go first. The null pointer left behind makes a
// second call, such as the destructor's, do nothing.
void TSQLDA::FreeSQLDA() {
  if (buffer_ == nullptr) return;
  vars_.clear();
  Marshal::FreeHGlobal(buffer_);
  buffer_ = nullptr;
}

// These header fields live in the block itself, so they may be read or written only between
// AllocSQLDA and FreeSQLDA.
int16_t TSQLDA::Version() const { return Marshal::ReadInt16(buffer_, TXSQLDALayout::version); }
void TSQLDA::SetVersion(int16_t value) { Marshal::WriteInt16(buffer_, TXSQLDALayout::version, value); }
int16_t TSQLDA::Sqln() const { return Marshal::ReadInt16(buffer_, TXSQLDALayout::sqln); }
void TSQLDA::SetSqln(int16_t value) { Marshal::WriteInt16(buffer_, TXSQLDALayout::sqln, value); }
int16_t TSQLDA::Sqld() const { return Marshal::ReadInt16(buffer_, TXSQLDALayout::sqld); }
void TSQLDA::SetSqld(int16_t value) { Marshal::WriteInt16(buffer_, TXSQLDALayout::sqld, value); }
int32_t TSQLDA::Sqldabc() const { return Marshal::ReadInt32(buffer_, TXSQLDALayout::sqldabc); }
void TSQLDA::SetSqldabc(int32_t value) { Marshal::WriteInt32(buffer_, TXSQLDALayout::sqldabc, value); }

}  // namespace kestro
