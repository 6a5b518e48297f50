// Firebird arrays: descriptors and array values (see IBCArray.h). The element side is in
// IBCArrayElements.cpp, the array type and the literal in IBCArrayType.cpp.
#include "firebird/IBCArray.h"

#include <algorithm>
#include <cstring>

#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCError.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Narrow.h"
#include "platform/Scope.h"
#include "platform/Units.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

constexpr int StatusVectorLength = ISC_STATUS_LENGTH;

// Field offsets of the two layouts.
struct TDescLayout {
  // Byte offsets into the raw descriptor. TDescAccessor goes through them, so the same accessor
  // code serves both layouts; a field missing here, such as the version, needs its own case in the
  // accessor.
  int DType, Scale, Length, FieldName, RelationName, Dimensions, Bounds;
};
// The names sit 32 bytes apart (4 and 36). The bounds start at 72 and take 4 bytes per dimension,
// so the 136 bytes of DescSize leave room for (136 - 72) / 4 = 16 dimensions.
constexpr TDescLayout LayoutV1{0, 1, 2, 4, 36, 68, 72};
// Bytes 0 and 1 hold the version here, which moves every other field. The names are 68 bytes apart
// (8 and 76), and 148 + 16 * 4 gives the 212 bytes of DescSize.
constexpr TDescLayout LayoutV2{2, 4, 6, 8, 76, 144, 148};

const TDescLayout& LayoutOf(TARRAYDESCType t) { return t == adGDS7 ? LayoutV2 : LayoutV1; }

// A 16-bit field of the descriptor (least significant byte first).
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(LoadLE16(p)); }
void Put16(uint8_t* p, int16_t v) { StoreLE16(p, static_cast<uint16_t>(v)); }

[[noreturn]] void RaiseFmt(const char* text, int32_t value) { RaiseError(Format(text, {value})); }

}  // namespace

// ---- descriptors --------------------------------------------------------------------------------

int DescSize(TARRAYDESCType descType) { return descType == adGDS7 ? 212 : 136; }

// The client's version alone decides the layout, not the server's. A null client gets the older
// 136-byte layout.
TARRAYDESCType DescTypeOf(const TGDS* gds) {
  return gds != nullptr && gds->ClientVersion.Version >= GDSVersion(7) ? adGDS7 : adGDS;
}

void TDescAccessor::Clear() { std::memset(desc_, 0, static_cast<size_t>(DescSize(desc_type_))); }

// The older layout has no version field, so the answer is a constant 1 and SetVersion does nothing
// there. Reading the first two bytes instead would return the type and scale bytes.
int16_t TDescAccessor::GetVersion() const { return desc_type_ == adGDS7 ? Get16(desc_) : 1; }

void TDescAccessor::SetVersion(int16_t value) {
  if (desc_type_ == adGDS7) Put16(desc_, value);
}

uint8_t TDescAccessor::GetDType() const { return desc_[LayoutOf(desc_type_).DType]; }
void TDescAccessor::SetDType(uint8_t value) { desc_[LayoutOf(desc_type_).DType] = value; }
// The byte is read as signed: 0xFE is a scale of -2, that is, two decimal places.
int8_t TDescAccessor::GetScale() const { return static_cast<int8_t>(desc_[LayoutOf(desc_type_).Scale]); }
void TDescAccessor::SetScale(int8_t value) { desc_[LayoutOf(desc_type_).Scale] = static_cast<uint8_t>(value); }
// The length field holds an unsigned 16-bit number: the same bits either way.
uint16_t TDescAccessor::GetLength() const { return static_cast<uint16_t>(Get16(desc_ + LayoutOf(desc_type_).Length)); }
void TDescAccessor::SetLength(uint16_t value) { Put16(desc_ + LayoutOf(desc_type_).Length, static_cast<int16_t>(value)); }
int16_t TDescAccessor::GetDimensions() const { return Get16(desc_ + LayoutOf(desc_type_).Dimensions); }
void TDescAccessor::SetDimensions(int16_t value) { Put16(desc_ + LayoutOf(desc_type_).Dimensions, value); }
// Each dimension has a pair of 16-bit numbers, the lower bound first and the upper bound 2 bytes
// after it. The index is not checked here; callers keep it below MaxArrayDimensions.
int16_t TDescAccessor::GetLowerBound(int index) const { return Get16(desc_ + BoundOffset(index)); }
void TDescAccessor::SetLowerBound(int index, int16_t value) { Put16(desc_ + BoundOffset(index), value); }
int16_t TDescAccessor::GetUpperBound(int index) const { return Get16(desc_ + BoundOffset(index) + 2); }
void TDescAccessor::SetUpperBound(int index, int16_t value) { Put16(desc_ + BoundOffset(index) + 2, value); }

// Reading stops at the first zero byte or at the field's width, so a name that fills its field
// without a terminator does not run into the next field.
AnsiString TDescAccessor::GetName(int offset) const {
  const char* p = reinterpret_cast<const char*>(desc_ + offset);
  return AnsiString(p, strnlen(p, static_cast<size_t>(NameWidth())));
}

// An empty name leaves the field as it was. A longer one is cut to NameWidth() - 1 bytes to keep
// room for the terminating zero; bytes behind that zero keep their old content, which GetName
// never reaches.
void TDescAccessor::SetName(int offset, std::string_view name) {
  if (name.empty()) return;
  const size_t n = std::min(name.size(), static_cast<size_t>(NameWidth() - 1));
  std::memcpy(desc_ + offset, name.data(), n);
  desc_[offset + static_cast<int>(n)] = 0;
}

AnsiString TDescAccessor::GetFieldName() const { return GetName(LayoutOf(desc_type_).FieldName); }
void TDescAccessor::SetFieldName(std::string_view name) { SetName(LayoutOf(desc_type_).FieldName, name); }
AnsiString TDescAccessor::GetRelationName() const { return GetName(LayoutOf(desc_type_).RelationName); }
void TDescAccessor::SetRelationName(std::string_view name) { SetName(LayoutOf(desc_type_).RelationName, name); }

// Maps the descriptor's element type to the variant type, the data type and the size of one
// element as the data access layer sees it. That size is not the element's size in the buffer,
// which ItemSize gives: a date counts as 8 bytes here, while ItemSize goes by the descriptor's
// length field.
void GetElementTypeInfo(const TDescAccessor& accessor, TVarType& varType, Word& dataType, int32_t& size) {
  switch (accessor.GetDType()) {
    case blr_short:
      varType = varSmallint, dataType = dtInt16, size = 2;
      break;
    case blr_long:
      varType = varInteger, dataType = dtInt32, size = 4;
      break;
    case blr_float: case blr_d_float: case blr_int64: case blr_double:
      varType = varDouble, dataType = dtFloat, size = 8;
      break;
    case blr_sql_date:
      varType = varDate, dataType = dtDate, size = 8;
      break;
    case blr_sql_time:
      varType = varDate, dataType = dtTime, size = 8;
      break;
    case blr_timestamp:
      varType = varDate, dataType = dtDateTime, size = 8;
      break;
    case blr_text: case blr_text2: case blr_varying: case blr_varying2: case blr_cstring: case blr_cstring2:
      // One byte more than the declared length, for a terminating zero: a length of 10 gives 11.
      varType = varVariant, dataType = dtString, size = accessor.GetLength() + 1;
      break;
    case blr_ib_boolean:
      varType = varBoolean, dataType = dtBoolean, size = 2;
      break;
    default:
      // An element type not listed above is reported as unknown with size 0 instead of raising, so
      // a descriptor that is still cleared can be asked too.
      varType = varVariant, dataType = dtUnknown, size = 0;
      break;
  }
}

// Rewrites the descriptor so that floats, 64-bit integers and scaled integers are exchanged as
// 8-byte doubles. A NUMERIC(9,2) element stored as blr_long with scale -2 becomes blr_double of
// length 8, while an unscaled blr_long stays a 4-byte integer. The buffer size follows from the
// length, so this has to run before a buffer is allocated.
void NormalizeElementType(TDescAccessor& accessor) {
  const uint8_t t = accessor.GetDType();
  if (t == blr_float || t == blr_int64 || ((t == blr_short || t == blr_long) && accessor.GetScale() != 0)) {
    accessor.SetDType(blr_double);
    accessor.SetLength(8);
  }
}

bool IsStringElement(const TDescAccessor& accessor) {
  switch (accessor.GetDType()) {
    case blr_text: case blr_text2: case blr_varying: case blr_varying2: case blr_cstring: case blr_cstring2:
      return true;
    default:
      return false;
  }
}

// ---- construction ------------------------------------------------------------------------------

TCustomIBCArray::TCustomIBCArray(TGDSConnection* connection, TGDSTransaction* transaction)
    : connection_(connection), transaction_(transaction) {
  // The handles are taken only when both objects are given; with one of them missing, both handles
  // start as 0. They are copies, so a later change of handle in the connection or transaction does
  // not reach this value by itself.
  const bool both = connection != nullptr && transaction != nullptr;
  Init(both ? connection->GetDatabaseHandle() : 0, both ? transaction->GetHandle() : 0);
}

// Fixes the descriptor layout for the life of the value. accessor_ keeps a raw pointer into desc_,
// so code that assigns a new vector to desc_ must call accessor_->SetDesc afterwards.
void TCustomIBCArray::Init(isc_db_handle dbHandle, isc_tr_handle trHandle) {
  status_vector_ = std::make_unique<ISC_STATUS[]>(StatusVectorLength);
  db_handle_ = std::make_unique<isc_db_handle>(dbHandle);
  tr_handle_ = std::make_unique<isc_tr_handle>(trHandle);
  array_id_ = std::make_unique<ISC_QUAD>();
  array_id_->gds_quad_high = 0;
  array_id_->gds_quad_low = 0;
  TGDS* gds = connection_ != nullptr && connection_->GetGDS() != nullptr ? connection_->GetGDS() : GDSList->Find("");
  const TARRAYDESCType descType = DescTypeOf(gds);
  desc_.assign(static_cast<size_t>(DescSize(descType)), 0);
  accessor_ = std::make_unique<TDescAccessor>(descType, desc_.data());
}

// The names are checked before the allocation, so a bad one leaves nothing to free. They go only
// into the members that LookupBounds reads; SetTableName and SetColumnName also write them into
// the descriptor. The caller receives the new object and has to release it.
TCustomIBCArray* TCustomIBCArray::CreateForColumn(TGDSConnection* connection, TGDSTransaction* transaction,
                                                  const AnsiString& tableName, const AnsiString& columnName) {
  if (tableName.empty()) RaiseError(SInvalidTableName);
  if (columnName.empty()) RaiseError(SInvalidColumnName);
  auto* array = new TCustomIBCArray(connection, transaction);
  array->table_name_ = tableName;
  array->column_name_ = columnName;
  return array;
}

// Without a connection object, GetGDS falls back to the default client and errors are built with
// the Unicode flag off. The handles are stored directly, as a new value has no array id that would
// have to be dropped.
TCustomIBCArray* TCustomIBCArray::CreateWithHandles(isc_db_handle dbHandle, isc_tr_handle trHandle) {
  auto* array = new TCustomIBCArray(nullptr, nullptr);
  *array->db_handle_ = dbHandle;
  *array->tr_handle_ = trHandle;
  return array;
}

TCustomIBCArray* TCustomIBCArray::CreateWithHandlesForColumn(isc_db_handle dbHandle, isc_tr_handle trHandle,
                                                             const AnsiString& tableName,
                                                             const AnsiString& columnName) {
  if (tableName.empty()) RaiseError(SInvalidTableName);
  if (columnName.empty()) RaiseError(SInvalidColumnName);
  TCustomIBCArray* array = CreateWithHandles(dbHandle, trHandle);
  array->table_name_ = tableName;
  array->column_name_ = columnName;
  return array;
}

TCustomIBCArray::~TCustomIBCArray() { SetObjectType(nullptr); }

// ---- handles, id, names ------------------------------------------------------------------------

void TCustomIBCArray::SetDbHandle(isc_db_handle value) {
  if (value == *db_handle_) return;
  // The id was obtained under the old handle, so it is dropped before the handle changes. The
  // element buffer is kept. An equal handle returns above and keeps the id.
  SetArrayID(ISC_QUAD{0, 0});
  *db_handle_ = value;
}

void TCustomIBCArray::SetTrHandle(isc_tr_handle value) {
  if (value == *tr_handle_) return;
  // Same rule as for the database handle: an id does not outlive a change of transaction handle.
  SetArrayID(ISC_QUAD{0, 0});
  *tr_handle_ = value;
}

// Null clears only the pointer: the handle, the id and the buffer stay, and GetGDS then uses the
// default client. A connection with a different handle drops the id through SetDbHandle.
void TCustomIBCArray::SetConnection(TGDSConnection* value) {
  if (value != nullptr) SetDbHandle(value->GetDatabaseHandle());
  connection_ = value;
}

void TCustomIBCArray::SetTransaction(TGDSTransaction* value) {
  if (value != nullptr) SetTrHandle(value->GetHandle());
  transaction_ = value;
}

// The name is kept twice: the member feeds LookupBounds, and the descriptor's copy goes to the
// client with every slice call.
void TCustomIBCArray::SetTableName(const AnsiString& name) {
  table_name_ = name;
  accessor_->SetRelationName(name);
}

void TCustomIBCArray::SetColumnName(const AnsiString& name) {
  column_name_ = name;
  accessor_->SetFieldName(name);
}

TGDS* TCustomIBCArray::GetGDS() const {
  if (connection_ != nullptr && connection_->GetGDS() != nullptr) return connection_->GetGDS();
  return GDSList->GetGDS("");
}

// Raises from status_vector_, so a client call checked here must have been given that vector. Zero
// and negative results count as success.
void TCustomIBCArray::Check(ISC_STATUS result) {
  if (result <= 0) return;
  GetGDS()->RaiseStatusVectorError(status_vector_.get(), connection_ != nullptr && connection_->UseUnicode());
}

// ---- descriptor and bounds ---------------------------------------------------------------------

void TCustomIBCArray::SetDesc(const void* desc) {
  // Back to no dimensions, with the descriptor's copies of the names zeroed as well. table_name_
  // and column_name_ survive, so LookupBounds can fill the descriptor again.
  if (desc == nullptr) {
    accessor_->Clear();
    dimension_count_ = 0;
    high_bounds_.clear();
    low_bounds_.clear();
    item_type_ = 0;
    return;
  }
  // A bad dimension count is refused before anything changes.
  const int16_t dims = TDescAccessor(DescType(), const_cast<void*>(desc)).GetDimensions();
  // Zero dimensions are accepted; BufferSize is then 0.
  if (dims < 0 || dims > MaxArrayDimensions) RaiseError(SArrayDimensionInvalid);
  // Each value keeps its own copy: slice reads and normalisation change only it.
  std::memcpy(desc_.data(), desc, desc_.size());
  // Must come before TakeDescriptor, which derives item_type_ from the element type: in the other
  // order a scaled blr_long would be recorded as dtInt32 although its elements arrive as doubles.
  NormalizeElementType(*accessor_);
  TakeDescriptor();
}

// Brings the members in line with a descriptor that has just been filled. The bounds are held
// twice from here on: in the descriptor, which slice calls may narrow for a while, and in
// high_bounds_ and low_bounds_, which keep the whole array's range.
void TCustomIBCArray::TakeDescriptor() {
  // The scale is kept as a magnitude: -2 becomes 2.
  accessor_->SetScale(static_cast<int8_t>(std::abs(static_cast<int>(accessor_->GetScale()))));
  // Zeroes the member bounds but leaves the descriptor's alone, which is why the loop below can
  // still copy them.
  SetDimensionCount(accessor_->GetDimensions());
  for (int i = 0; i < dimension_count_; ++i) {
    high_bounds_[static_cast<size_t>(i)] = accessor_->GetUpperBound(i);
    low_bounds_[static_cast<size_t>(i)] = accessor_->GetLowerBound(i);
  }
  TVarType varType;
  int32_t size;
  GetElementTypeInfo(*accessor_, varType, item_type_, size);
}

// Null only unbinds the type; the descriptor taken from it stays in force.
void TCustomIBCArray::BindArrayType(TIBCArrayType* arrayType) {
  SetObjectType(arrayType);
  if (arrayType != nullptr) {
    // The type's descriptor has the layout of the type's client; a value of another layout
    // (a different client) cannot take it.
    KESTRO_ASSERT(arrayType->DescType() == DescType(), "IBCArray");
    SetDesc(arrayType->Descriptor());
  }
}

void TCustomIBCArray::LookupBounds() {
  // Cleared before the call, so a failed lookup raises with an empty descriptor, not with a stale
  // one.
  accessor_->Clear();
  TGDS* gds = GetGDS();
  ISC_STATUS* status = status_vector_.get();
  AnsiString table = table_name_, column = column_name_;
  Check(gds->Call([&] {
    return gds->isc_array_lookup_bounds(status, db_handle_.get(), tr_handle_.get(), table.c_str(), column.c_str(),
                                        reinterpret_cast<ISC_ARRAY_DESC*>(desc_.data()));
  }));
  // The element type stays as the server reports it. ReadFieldArray passes the result through
  // SetDesc once more to have it normalised.
  TakeDescriptor();
}

// Sets the count in the member and in the descriptor and resets the member bounds to 0. The
// descriptor's own bounds are not touched, so a caller building an array by hand sets both bounds
// of each dimension next.
void TCustomIBCArray::SetDimensionCount(int32_t n) {
  if (n < 0 || n > MaxArrayDimensions) RaiseError(SArrayDimensionInvalid);
  dimension_count_ = n;
  high_bounds_.assign(static_cast<size_t>(n), 0);
  low_bounds_.assign(static_cast<size_t>(n), 0);
  accessor_->SetDimensions(static_cast<int16_t>(n));  // 0..MaxArrayDimensions, checked above
}

int32_t TCustomIBCArray::GetHighBound(int index) const {
  // The size comparison catches a bounds vector that does not match the dimension count, before it
  // is indexed.
  if (index < 0 || index >= dimension_count_ || static_cast<int>(high_bounds_.size()) != dimension_count_)
    RaiseError(SArrayDimensionInvalid);
  return high_bounds_[static_cast<size_t>(index)];
}

void TCustomIBCArray::SetHighBound(int index, int32_t value) {
  // Called only for its index check; the result is not used.
  GetHighBound(index);
  high_bounds_[static_cast<size_t>(index)] = value;
  // The descriptor's bounds are 16-bit.
  accessor_->SetUpperBound(index, CheckedNarrow<int16_t>(value, "Array bound"));
}

int32_t TCustomIBCArray::GetLowBound(int index) const {
  if (index < 0 || index >= dimension_count_ || static_cast<int>(low_bounds_.size()) != dimension_count_)
    RaiseError(SArrayDimensionInvalid);
  return low_bounds_[static_cast<size_t>(index)];
}

void TCustomIBCArray::SetLowBound(int index, int32_t value) {
  GetLowBound(index);
  low_bounds_[static_cast<size_t>(index)] = value;
  accessor_->SetLowerBound(index, CheckedNarrow<int16_t>(value, "Array bound"));
}

TVarType TCustomIBCArray::GetVarType() const {
  TVarType varType;
  Word dataType;
  int32_t size;
  GetElementTypeInfo(*accessor_, varType, dataType, size);
  return varType;
}

// ---- checks ------------------------------------------------------------------------------------

void TCustomIBCArray::CheckBounds(std::span<const TArrayPair> pairs) const {
  // The pairs are compared with the descriptor, not with the member bounds. Callers first limit
  // the number of pairs to MaxArrayDimensions, because the accessor computes a byte offset from
  // each index.
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (pairs[k].Low < accessor_->GetLowerBound(static_cast<int>(k))) RaiseFmt(SArrayLowBoundOut, pairs[k].Low);
    if (pairs[k].High > accessor_->GetUpperBound(static_cast<int>(k))) RaiseFmt(SArrayHighBoundOut, pairs[k].High);
  }
}

void TCustomIBCArray::CheckIndices(std::span<const int32_t> indices) const {
  // Checks against the descriptor's current bounds. After an uncached slice read those are the
  // slice's: with 2..3 read from an array of 1..10, index 5 is refused here, while
  // CheckIndicesCached still accepts it.
  if (static_cast<int>(indices.size()) != accessor_->GetDimensions()) RaiseError(SArrayDimensionsDiffer);
  for (size_t k = 0; k < indices.size(); ++k) {
    const int i = static_cast<int>(k);
    if (indices[k] < accessor_->GetLowerBound(i) || indices[k] > accessor_->GetUpperBound(i))
      RaiseFmt(SArrayIndexOut, indices[k]);
  }
}

void TCustomIBCArray::CheckIndicesCached(std::span<const int32_t> indices) const {
  // Checks against the member bounds, which SetDescBounds does not change.
  if (static_cast<int>(indices.size()) != dimension_count_) RaiseError(SArrayDimensionsDiffer);
  for (size_t k = 0; k < indices.size(); ++k)
    if (indices[k] < low_bounds_[k] || indices[k] > high_bounds_[k]) RaiseFmt(SArrayIndexOut, indices[k]);
}

// ---- buffer layout -----------------------------------------------------------------------------

int32_t TCustomIBCArray::ItemSize() const {
  const uint8_t t = accessor_->GetDType();
  // A varying element carries a 2-byte length in front of its text: a VARCHAR(10) in a single-byte
  // character set takes 12 bytes per element.
  return accessor_->GetLength() + (t == blr_varying || t == blr_varying2 ? 2 : 0);
}

int32_t TCustomIBCArray::BufferSize() const {
  int64_t size = ItemSize();
  const int dims = accessor_->GetDimensions();
  for (int k = 0; k < dims; ++k) {
    const int64_t extent = int64_t{accessor_->GetUpperBound(k)} - accessor_->GetLowerBound(k) + 1;
    size *= std::max<int64_t>(extent, 0);
  }
  // Without dimensions the loop does not run, and the size of one item would be left over.
  if (dims <= 0) size = 0;
  if (size > INT32_MAX) RaiseError(SArrayDimensionInvalid);
  return static_cast<int32_t>(size);
}

// Elements lie in row order, the last index running fastest, so the walk goes from the last
// dimension to the first and widens the stride. With 4-byte items and bounds 1..3 and 0..4, the
// indices 2 and 3 give 3 * 1 + (2 - 1) * 5 = 8 elements, hence byte 32. The indices must already
// be checked, and the descriptor must describe the buffer being addressed.
int32_t TCustomIBCArray::ItemOffset(std::span<const int32_t> indices) const {
  int64_t offset = 0;
  int64_t stride = 1;
  for (size_t j = indices.size(); j-- > 0;) {
    const int k = static_cast<int>(j);
    offset += (int64_t{indices[j]} - accessor_->GetLowerBound(k)) * stride;
    stride *= int64_t{accessor_->GetUpperBound(k)} - accessor_->GetLowerBound(k) + 1;
  }
  return static_cast<int32_t>(offset * ItemSize());
}

int32_t TCustomIBCArray::SliceOffset(std::span<const TArrayPair> pairs) const {
  std::vector<int32_t> first(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) first[k] = pairs[k].Low;
  return ItemOffset(first);
}

// Counts only the slice's own elements: rows 2..3 and columns 1..2 of 4-byte items give 16 bytes,
// whatever the size of the whole array.
int32_t TCustomIBCArray::SliceSize(std::span<const TArrayPair> pairs) const {
  int64_t size = ItemSize();
  for (const TArrayPair& p : pairs) size *= std::max<int64_t>(int64_t{p.High} - p.Low + 1, 0);
  return static_cast<int32_t>(size);
}

void TCustomIBCArray::AllocBuffer() {
  // Whatever the buffer held is replaced by zeros, and its size follows the descriptor as it
  // stands now, so the bounds must be set first.
  buffer_.assign(static_cast<size_t>(BufferSize()), 0);
}

// Leaves the value null, as GetIsNull sees it; the descriptor and the names stay for the next row.
void TCustomIBCArray::ClearValue() {
  SetArrayID(ISC_QUAD{0, 0});
  FreeBuffer();
}

std::vector<TArrayPair> TCustomIBCArray::DescPairs() const {
  std::vector<TArrayPair> pairs(static_cast<size_t>(std::max<int>(accessor_->GetDimensions(), 0)));
  for (size_t k = 0; k < pairs.size(); ++k)
    pairs[k] = {accessor_->GetLowerBound(static_cast<int>(k)), accessor_->GetUpperBound(static_cast<int>(k))};
  return pairs;
}

// Narrows the descriptor alone; dimension_count_ and the member bounds keep the whole array. A
// bound that does not fit 16 bits raises midway with part of the descriptor already changed, so
// callers that need the old one restore it in a scope guard.
void TCustomIBCArray::SetDescBounds(std::span<const TArrayPair> pairs) {
  accessor_->SetDimensions(CheckedNarrow<int16_t>(pairs.size(), "Array dimensions"));
  for (size_t k = 0; k < pairs.size(); ++k) {
    accessor_->SetLowerBound(static_cast<int>(k), CheckedNarrow<int16_t>(pairs[k].Low, "Array bound"));
    accessor_->SetUpperBound(static_cast<int>(k), CheckedNarrow<int16_t>(pairs[k].High, "Array bound"));
  }
}

// ---- server operations -------------------------------------------------------------------------

void TCustomIBCArray::ReadArray() {
  // Reads whatever range the descriptor gives, the whole array or the slice set by SetDescBounds,
  // so buffer and bounds match. After a failed call the buffer is left allocated.
  AllocBuffer();
  // Passed by address, so the client learns the room in the buffer and can write back a length;
  // the value written back is not used.
  ISC_LONG length = static_cast<ISC_LONG>(buffer_.size());
  TGDS* gds = GetGDS();
  ISC_STATUS* status = status_vector_.get();
  Check(gds->Call([&] {
    return gds->isc_array_get_slice(status, db_handle_.get(), tr_handle_.get(), array_id_.get(),
                                    reinterpret_cast<const ISC_ARRAY_DESC*>(desc_.data()), Buffer(), &length);
  }));
}

// Works in two ways. Uncached, buffer and descriptor shrink to the slice. Cached, the slice is
// read into a block of its own and copied into place in the whole-array buffer.
void TCustomIBCArray::ReadArraySlice(std::span<const TArrayPair> pairs) {
  if (pairs.size() > static_cast<size_t>(MaxArrayDimensions)) RaiseError(SArrayDimensionInvalid);
  CheckBounds(pairs);
  if (!cached_ || pairs.size() != static_cast<size_t>(std::max<int>(accessor_->GetDimensions(), 0))) {
    // The buffer holds the slice alone, and the descriptor keeps the slice's bounds.
    SetDescBounds(pairs);
    ReadArray();
    return;
  }
  // Cached: the slice's elements are placed where they lie in the whole array, so the
  // buffer and the descriptor keep describing the whole array.
  const std::vector<uint8_t> copy = desc_;
  std::vector<uint8_t> whole;
  // ReadArray replaces buffer_, so the whole array is set aside first.
  whole.swap(buffer_);
  std::vector<uint8_t> slice;
  {
    // Covers only the read: on an error the value gets back its old descriptor and elements. The
    // accessor is pointed at desc_ again because assigning a vector may move its storage.
    ScopeFail onFailure([&] {
      desc_ = copy;
      accessor_->SetDesc(desc_.data());
      buffer_.swap(whole);
    });
    SetDescBounds(pairs);
    ReadArray();
  }
  slice.swap(buffer_);
  // Restored before BufferSize and ItemOffset are used below; both have to work with the whole
  // array's bounds, not the slice's.
  desc_ = copy;
  accessor_->SetDesc(desc_.data());
  // The old elements are kept when they fit the whole array. Otherwise a zeroed buffer is made,
  // and elements outside the slice read as zero until they are loaded.
  if (whole.size() == static_cast<size_t>(BufferSize())) buffer_.swap(whole);
  else AllocBuffer();
  const int32_t itemSize = ItemSize();
  std::vector<int32_t> indices(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) indices[k] = pairs[k].Low;
  for (size_t at = 0; at + static_cast<size_t>(itemSize) <= slice.size(); at += static_cast<size_t>(itemSize)) {
    std::memcpy(buffer_.data() + ItemOffset(indices), slice.data() + at, static_cast<size_t>(itemSize));
    // Steps the indices like an odometer, last dimension first. For rows 2..3 and columns 1..2 the
    // order is (2,1), (2,2), (3,1), (3,2), the order in which the slice's elements lie.
    for (size_t j = indices.size(); j-- > 0;) {
      if (indices[j] < pairs[j].High) {
        ++indices[j];
        break;
      }
      // This dimension is used up: it starts over, and the loop carries into the one to its left.
      indices[j] = pairs[j].Low;
    }
  }
}

// One element is a slice whose low and high bounds are equal. Uncached, the buffer then holds just
// that element and the descriptor's bounds shrink to it.
void TCustomIBCArray::ReadArrayItem(std::span<const int32_t> indices) {
  std::vector<TArrayPair> pairs(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) pairs[k] = {indices[k], indices[k]};
  ReadArraySlice(pairs);
}

void TCustomIBCArray::WriteSlice(int32_t offset, int32_t size) {
  // With no elements in memory nothing is sent and no error is raised.
  if (buffer_.empty()) return;
  if (offset < 0 || size < 0 || static_cast<size_t>(offset) + static_cast<size_t>(size) > buffer_.size())
    RaiseError(SArrayDimensionInvalid);
  ISC_LONG length = size;
  // A cached value that has been written before goes out under a zero id, so the client stores a
  // new array and puts its id into array_id_. The row has to be given that id. An uncached value
  // keeps its id, and the write changes the array it names.
  if (!not_written_ && cached_) SetArrayID(ISC_QUAD{0, 0});
  TGDS* gds = GetGDS();
  ISC_STATUS* status = status_vector_.get();
  Check(gds->Call([&] {
    return gds->isc_array_put_slice(status, db_handle_.get(), tr_handle_.get(), array_id_.get(),
                                    reinterpret_cast<const ISC_ARRAY_DESC*>(desc_.data()), Buffer() + offset, &length);
  }));
  // Reached only when the call succeeded; a failed write leaves the flag as it was.
  not_written_ = false;
}

// The size comes from the descriptor, so after an uncached slice read this writes just that slice.
// A descriptor that needs more bytes than the buffer has is refused by WriteSlice.
void TCustomIBCArray::WriteArray() { WriteSlice(0, BufferSize()); }

void TCustomIBCArray::WriteArraySlice(std::span<const TArrayPair> pairs) {
  // An uncached value has no whole array to cut the slice from, so the call does nothing.
  if (!cached_) return;
  if (pairs.size() > static_cast<size_t>(MaxArrayDimensions)) RaiseError(SArrayDimensionInvalid);
  CheckBounds(pairs);
  // The slice of a whole-array buffer is not contiguous unless it spans the inner
  // dimensions fully: the slice's elements are gathered into a block of their own.
  std::vector<uint8_t> copy = desc_;
  std::vector<uint8_t> slice(static_cast<size_t>(SliceSize(pairs)));
  const int32_t itemSize = ItemSize();
  // The elements are gathered while the descriptor still has the whole array's bounds, because
  // ItemOffset depends on them. The index order is the same as in ReadArraySlice.
  if (!slice.empty() && !buffer_.empty()) {
    std::vector<int32_t> indices(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) indices[k] = pairs[k].Low;
    for (size_t at = 0; at < slice.size(); at += static_cast<size_t>(itemSize)) {
      std::memcpy(slice.data() + at, buffer_.data() + ItemOffset(indices), static_cast<size_t>(itemSize));
      for (size_t j = indices.size(); j-- > 0;) {
        if (indices[j] < pairs[j].High) {
          ++indices[j];
          break;
        }
        indices[j] = pairs[j].Low;
      }
    }
  }
  std::vector<uint8_t> saved;
  saved.swap(buffer_);
  // Runs after success and after an error alike: the whole-array buffer and its bounds come back,
  // whether or not the server took the slice.
  ScopeExit atExit([&] {
    buffer_.swap(saved);
    desc_ = copy;
    accessor_->SetDesc(desc_.data());
  });
  buffer_.swap(slice);
  // From here to the end of the method the descriptor and the buffer both describe the slice,
  // which is what WriteSlice sends.
  SetDescBounds(pairs);
  WriteSlice(0, static_cast<int32_t>(buffer_.size()));
}

void TCustomIBCArray::ClearArray() {
  // Uncached, a zeroed array is written to the server at once through a temporary buffer. Cached,
  // only the memory is zeroed, and the server sees it with the next write.
  if (!cached_) {
    AllocBuffer();
    ScopeExit atExit([&] { FreeBuffer(); });
    WriteArray();
  } else if (!buffer_.empty()) {
    std::fill(buffer_.begin(), buffer_.end(), 0);
  }
}

void TCustomIBCArray::NewArray() {
  AllocBuffer();
  // With a zero id the write below creates an array instead of changing the one this value named
  // before.
  SetArrayID(ISC_QUAD{0, 0});
  // Has an effect only in the newer layout; SetVersion ignores the older one.
  accessor_->SetVersion(2);
  WriteArray();
  if (!cached_) FreeBuffer();
}

void TCustomIBCArray::SetCached(bool value) {
  if (value == cached_) return;
  // Elements held in memory may not have been written yet, so the caller has to free the buffer
  // before leaving cached mode.
  if (!value && !buffer_.empty()) RaiseError(SCantDisableArrayCache);
  if (HasArrayID()) {
    LookupBounds();
    ReadArray();
  }
  // Set last: if the lookup or the read raises, the mode stays as it was.
  cached_ = value;
}

void TCustomIBCArray::Assign(const TCustomIBCArray& source) {
  if (&source == this) return;
  cached_ = source.cached_;
  // Compared while this value still has its own descriptor; a buffer of another size would not fit
  // the bounds copied below.
  if (BufferSize() != source.BufferSize()) FreeBuffer();
  SetDbHandle(source.GetDbHandle());
  SetTrHandle(source.GetTrHandle());
  // The pointers are copied directly because SetConnection and SetTransaction would take the
  // handles from those objects, and the source's handles may have been set separately.
  connection_ = source.connection_;
  transaction_ = source.transaction_;
  table_name_ = source.table_name_;
  column_name_ = source.column_name_;
  // Has to follow the handles: SetDbHandle and SetTrHandle zero the id when the handle changes.
  SetArrayID(source.GetArrayID());
  // The bytes can be copied only between equal layouts, since the two place their fields at
  // different offsets.
  if (source.DescType() == DescType()) {
    std::memcpy(desc_.data(), source.desc_.data(), desc_.size());
    TakeDescriptor();
  }
  if (!source.buffer_.empty()) buffer_ = source.buffer_;
}

// ---- the object value --------------------------------------------------------------------------

void TCustomIBCArray::Disconnect() {
  SetDesc(nullptr);
  SetArrayID(ISC_QUAD{0, 0});
}

// A new array that exists only in memory has a buffer but no id and is not null; an uncached value
// with an id and no buffer is not null either.
bool TCustomIBCArray::GetIsNull() const { return !HasArrayID() && buffer_.empty(); }

// ---- record set helpers ------------------------------------------------------------------------

TCustomIBCArray* CreateFieldArray(TGDSConnection* connection, TGDSTransaction* transaction, TIBCArrayType* arrayType,
                                  const AnsiString& tableName, const AnsiString& columnName) {
  TCustomIBCArray* array = TCustomIBCArray::CreateForColumn(connection, transaction, tableName, columnName);
  // Binding the type can raise, for example on a bad dimension count; the new object is then
  // released instead of being lost.
  ScopeFail onFailure([&] { array->Release(); });
  array->SetTableName(tableName);
  array->SetColumnName(columnName);
  // Copies the type's whole descriptor over this one, including the names written just above; the
  // name members are not affected.
  if (arrayType != nullptr) array->BindArrayType(arrayType);
  return array;
}

void ReadFieldArray(TCustomIBCArray& array, const ISC_QUAD* id, bool isNull, bool cached) {
  // Without an id and a buffer the mode changes without a client call.
  array.ClearValue();
  if (array.GetCached() != cached) array.SetCached(cached);
  // A null field ends here, with the value empty and already in the requested mode.
  if (isNull || id == nullptr) return;
  array.SetArrayID(*id);
  // An uncached value keeps only the id; its elements are fetched when a slice or item is read.
  if (!cached || !array.HasArrayID()) return;
  // The lookup is a server call and is made only while no bounds are known. A value reused for
  // further rows keeps its descriptor, as ClearValue does not touch it.
  if (array.GetDimensions() <= 0) {
    // The server's descriptor, normalised as a type's descriptor is.
    array.LookupBounds();
    // SetDesc copies into the storage that Descriptor() points to, and memcpy must not be given
    // overlapping ranges, so the bytes go through a separate vector.
    const std::vector<uint8_t> desc(static_cast<const uint8_t*>(array.Descriptor()),
                                    static_cast<const uint8_t*>(array.Descriptor()) + DescSize(array.DescType()));
    array.SetDesc(desc.data());
  }
  array.ReadArray();
}

// ---- unit --------------------------------------------------------------------------------------

namespace {

// A transaction of another class becomes null in the cast, and the constructor then starts with
// both handles 0.
TDBObject* CreateConnectionArray(TGDSConnection& connection, TCRTransaction* transaction) {
  return new TCustomIBCArray(&connection, dynamic_cast<TGDSTransaction*>(transaction));
}

void InitIBCArray() { GDSClasses.CreateArray = &CreateConnectionArray; }
void FinalizeIBCArray() {
  // Removes only this unit's own factory; one installed by other code in the meantime stays.
  if (GDSClasses.CreateArray == &CreateConnectionArray) GDSClasses.CreateArray = nullptr;
}

}  // namespace

KESTRO_UNIT("IBCArray", uoIBCArray, InitIBCArray, FinalizeIBCArray);

}  // namespace kestro
