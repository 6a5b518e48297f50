// Firebird arrays: array descriptors, array values, array types and the array literal.
//
// An array column value lives on the server and is known to the client by an 8-byte
// array id. The client library reads and writes it in slices described by an array
// descriptor (element type, scale and length, column and table name, bounds of up to 16
// dimensions). Two descriptor layouts exist: the 136-byte ISC_ARRAY_DESC (adGDS) and the
// 212-byte ISC_ARRAY_DESC_V2 (adGDS7) that clients of version 7.0 and later take; the
// array classes choose by the client version and touch descriptor fields only through
// TDescAccessor.
//
// TCustomIBCArray is one array value: its id, its own descriptor and, when the content is
// wanted, an element buffer in the client's slice format (elements one after another,
// the last dimension fastest). Cached (the mode of the record set and the command) keeps
// the whole array in the buffer; otherwise every element access reads or writes one slice.
// Elements convert to and from variants; the whole array or a slice converts to and from
// variant arrays, and to and from the array literal "((1; 2), (3; 4))".
//
// TIBCArrayType is the type of an array column: it reads the column's descriptor from the
// server once and presents the array as nested object types, one level per dimension,
// each with one attribute; the innermost attribute carries the element's data type.
//
// Errors: client failures raise EIBCError built from the object's own status vector
// (never through the connection's error processing); misuse raises plain Exceptions with
// the texts below.
//
// Threads: no lock; one array value or type must not be used by two threads at once.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dataaccess/MemDataObjects.h"
#include "firebird/IBCCall.h"
#include "platform/Narrow.h"
#include "platform/Variant.h"

namespace kestro {

class TGDSConnection;
class TGDSTransaction;
class TCRTransaction;

inline constexpr char SArrayDimensionInvalid[] = "Array dimension is not valid";
inline constexpr char SArrayLowBoundOut[] = "Array low bound out of bounds (%d)";
inline constexpr char SArrayHighBoundOut[] = "Array high bound out of bounds (%d)";
inline constexpr char SArrayDimensionsDiffer[] = "Arrays dimesions are different";
inline constexpr char SArrayIndexOut[] = "Array index out of bounds (%d)";
inline constexpr char SInvalidTableName[] = "Invalid table name";
inline constexpr char SInvalidColumnName[] = "Invalid column name";
inline constexpr char SCantDisableArrayCache[] = "Can't disable array cache";
inline constexpr char SVarNotArray[] = "Variant does not contain an array";
inline constexpr char SArrayDataTypeNotSupported[] = "Data type is not supported";
inline constexpr char SArrayInvalidValue[] = "Invalid value";

// ---- descriptors --------------------------------------------------------------------------------

enum TARRAYDESCType : int { adGDS = 0, adGDS7 = 1 };

constexpr int MaxArrayDimensions = 16;

// 136 for adGDS, 212 for adGDS7.
int DescSize(TARRAYDESCType descType);
// adGDS7 for a client of version 7.0 or later, adGDS otherwise (and without a client).
TARRAYDESCType DescTypeOf(const TGDS* gds);

// The fields of a descriptor buffer it does not own (little-endian layouts of the client's
// public header).
class TDescAccessor : public TObject {
  KESTRO_CLASS(TDescAccessor, TObject)
 public:
  TDescAccessor(TARRAYDESCType descType, void* desc) : desc_(static_cast<uint8_t*>(desc)), desc_type_(descType) {}

  void SetDesc(void* desc) { desc_ = static_cast<uint8_t*>(desc); }
  void* Desc() const { return desc_; }
  TARRAYDESCType DescType() const { return desc_type_; }
  // DescSize bytes of zeros.
  void Clear();

  // array_desc_version for adGDS7; adGDS has none: 1, and the setter writes nothing.
  int16_t GetVersion() const;
  void SetVersion(int16_t value);
  uint8_t GetDType() const;
  void SetDType(uint8_t value);
  int8_t GetScale() const;
  void SetScale(int8_t value);
  uint16_t GetLength() const;
  void SetLength(uint16_t value);
  int16_t GetDimensions() const;
  void SetDimensions(int16_t value);
  // Bound entry index (0-based); callers stay below 16.
  int16_t GetLowerBound(int index) const;
  void SetLowerBound(int index, int16_t value);
  int16_t GetUpperBound(int index) const;
  void SetUpperBound(int index, int16_t value);
  // The zero-terminated names. An empty name leaves the field as it is; a longer one than
  // the field (32 or 68 bytes) is cut to one byte less, so the terminating zero stays
  // inside the field.
  AnsiString GetFieldName() const;
  void SetFieldName(std::string_view name);
  AnsiString GetRelationName() const;
  void SetRelationName(std::string_view name);

  // The byte offsets of the fields in the layout (for the descriptor tables of the tests).
  int NameWidth() const { return desc_type_ == adGDS7 ? 68 : 32; }
  int BoundOffset(int index) const { return (desc_type_ == adGDS7 ? 148 : 72) + 4 * index; }

 private:
  AnsiString GetName(int offset) const;
  void SetName(int offset, std::string_view name);

  uint8_t* desc_;
  TARRAYDESCType desc_type_;
};

// The element type of a descriptor as a variant type, a field data type and the element
// size an element attribute announces (0 for a type this system does not exchange).
void GetElementTypeInfo(const TDescAccessor& accessor, TVarType& varType, Word& dataType, int32_t& size);
// blr_float and blr_int64 elements, and scaled 16- and 32-bit integers, become 8-byte
// doubles (the server then delivers and accepts them so); the scale is kept.
void NormalizeElementType(TDescAccessor& accessor);
// The text element types 14, 15, 37, 38, 40 and 41.
bool IsStringElement(const TDescAccessor& accessor);

// ---- array values -------------------------------------------------------------------------------

// One dimension of a slice: {low, high}.
struct TArrayPair {
  int32_t Low;
  int32_t High;
};

class TIBCArrayType;

class TCustomIBCArray : public TDBObject {
  KESTRO_CLASS(TCustomIBCArray, TDBObject)
 public:
  // With both objects given the handle cells take the attachment's and the transaction's
  // handles, otherwise 0. Id 0, no buffer, not cached, an own zero-filled descriptor.
  TCustomIBCArray(TGDSConnection* connection, TGDSTransaction* transaction);
  // The same for one column: "Invalid table name" / "Invalid column name" for an empty name.
  static TCustomIBCArray* CreateForColumn(TGDSConnection* connection, TGDSTransaction* transaction,
                                          const AnsiString& tableName, const AnsiString& columnName);
  static TCustomIBCArray* CreateWithHandles(isc_db_handle dbHandle, isc_tr_handle trHandle);
  static TCustomIBCArray* CreateWithHandlesForColumn(isc_db_handle dbHandle, isc_tr_handle trHandle,
                                                     const AnsiString& tableName, const AnsiString& columnName);
  ~TCustomIBCArray() override;
  TCustomIBCArray(const TCustomIBCArray&) = delete;
  TCustomIBCArray& operator=(const TCustomIBCArray&) = delete;

  // ---- handles, id, names ----
  isc_db_handle GetDbHandle() const { return *db_handle_; }
  // Another handle than the current one clears the array id first.
  void SetDbHandle(isc_db_handle value);
  isc_tr_handle GetTrHandle() const { return *tr_handle_; }
  void SetTrHandle(isc_tr_handle value);
  TGDSConnection* GetConnection() const { return connection_; }
  // A connection / transaction given here also gives its current handle.
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return transaction_; }
  void SetTransaction(TGDSTransaction* value);
  const ISC_QUAD& GetArrayID() const { return *array_id_; }
  void SetArrayID(const ISC_QUAD& value) { *array_id_ = value; }
  bool HasArrayID() const { return array_id_->gds_quad_high != 0 || array_id_->gds_quad_low != 0; }
  // The id cell: the data pointer of an array parameter or column (fixed for the object's
  // life).
  ISC_QUAD* GetArrayIDAddress() const { return array_id_.get(); }
  const AnsiString& GetTableName() const { return table_name_; }
  const AnsiString& GetColumnName() const { return column_name_; }
  // Store the name and write it into the descriptor.
  void SetTableName(const AnsiString& name);
  void SetColumnName(const AnsiString& name);
  // The connection's client library, or the first loaded one.
  TGDS* GetGDS() const;
  ISC_STATUS* StatusVector() const { return status_vector_.get(); }

  // ---- descriptor and bounds ----
  // Copies desc (a buffer of this object's layout) into the own descriptor, normalises
  // the element type, makes the scale positive and takes the dimensions, bounds and item
  // type from it ("Array dimension is not valid" beyond 16 dimensions). nullptr clears
  // the descriptor.
  void SetDesc(const void* desc);
  // The object type becomes arrayType; with one, SetDesc with its descriptor.
  void BindArrayType(TIBCArrayType* arrayType);
  // Reads the descriptor from the server by TableName and ColumnName (not normalised).
  void LookupBounds();
  const void* Descriptor() const { return desc_.data(); }
  const TDescAccessor& DescAccessor() const { return *accessor_; }
  TARRAYDESCType DescType() const { return accessor_->DescType(); }

  int32_t GetDimensionCount() const { return dimension_count_; }
  // "Array dimension is not valid" unless 0 <= n <= 16; also the descriptor's count.
  void SetDimensionCount(int32_t n);
  int32_t GetHighBound(int index) const;
  void SetHighBound(int index, int32_t value);
  int32_t GetLowBound(int index) const;
  void SetLowBound(int index, int32_t value);
  int32_t GetDimensions() const { return accessor_->GetDimensions(); }
  int32_t GetDescHighBound(int index) const { return accessor_->GetUpperBound(index); }
  int32_t GetDescLowBound(int index) const { return accessor_->GetLowerBound(index); }
  Word GetItemType() const { return item_type_; }
  TVarType GetVarType() const;
  int32_t GetItemScale() const { return accessor_->GetScale(); }
  void SetItemScale(int32_t value) { accessor_->SetScale(static_cast<int8_t>(value)); }
  void SetItemLength(int32_t value) { accessor_->SetLength(CheckedNarrow<uint16_t>(value, "Array element length")); }

  // ---- checks ----
  // A pair below / above the descriptor's bounds of its dimension.
  void CheckBounds(std::span<const TArrayPair> pairs) const;
  // Another count than the descriptor's dimensions, or an index outside its bounds.
  void CheckIndices(std::span<const int32_t> indices) const;
  // The same against DimensionCount and the bounds last taken from a descriptor.
  void CheckIndicesCached(std::span<const int32_t> indices) const;

  // ---- buffer layout ----
  // array_desc_length, plus 2 for the varying types.
  int32_t ItemSize() const;
  // The whole array by the descriptor's bounds.
  int32_t BufferSize() const;
  int32_t ItemOffset(std::span<const int32_t> indices) const;
  // Where the slice's first element lies in a buffer of the whole array.
  int32_t SliceOffset(std::span<const TArrayPair> pairs) const;
  int32_t SliceSize(std::span<const TArrayPair> pairs) const;
  uint8_t* Buffer() const { return buffer_.empty() ? nullptr : const_cast<uint8_t*>(buffer_.data()); }
  bool HasBuffer() const { return !buffer_.empty(); }
  // A new buffer of BufferSize zeros (any old one dropped).
  void AllocBuffer();
  void FreeBuffer() { buffer_.clear(); buffer_.shrink_to_fit(); }
  // Id 0 and no buffer.
  void ClearValue();

  // ---- server operations ----
  // The whole array (by the descriptor's bounds) into a new buffer.
  void ReadArray();
  // A slice. Cached: its elements land at their places in a buffer of the whole array.
  // Otherwise the buffer holds the slice alone and the descriptor keeps its bounds.
  void ReadArraySlice(std::span<const TArrayPair> pairs);
  void ReadArrayItem(std::span<const int32_t> indices);
  // Size bytes from the buffer at offset as a slice of the descriptor's bounds; the id
  // cell gets the id the client returns. Later writes of a cached array make a new array.
  void WriteSlice(int32_t offset, int32_t size);
  // The whole buffer (the command calls it for a cached parameter before execution).
  void WriteArray();
  // Cached only: the part of the buffer the pairs describe.
  void WriteArraySlice(std::span<const TArrayPair> pairs);
  // Not cached: an array of zeros is written. Cached: the buffer becomes zeros.
  void ClearArray();
  // A new server array of zeros.
  void NewArray();
  bool GetCached() const { return cached_; }
  // On: with an id, the descriptor is read from the server and the array read. Off:
  // "Can't disable array cache" while a buffer exists.
  void SetCached(bool value);
  bool NotWritten() const { return not_written_; }
  // Mode, handles, names, id, descriptor and buffer of source.
  void Assign(const TCustomIBCArray& source);

  // ---- elements (one slot at a byte offset of the buffer) ----
  void GetItemAtOffset(Variant& value, int32_t offset);
  void PutItemAtOffset(const Variant& value, int32_t offset);
  // By indices: cached from the buffer (read first when there is none), otherwise one
  // element read or written on the server.
  void GetItem(Variant& value, std::span<const int32_t> indices);
  void PutItem(std::span<const int32_t> indices, const Variant& value);

  AnsiString GetItemAsAnsiString(std::span<const int32_t> indices);
  void SetItemAsAnsiString(std::span<const int32_t> indices, const AnsiString& value);
  WideString GetItemAsWideString(std::span<const int32_t> indices);
  void SetItemAsWideString(std::span<const int32_t> indices, const WideString& value);
  int32_t GetItemAsInteger(std::span<const int32_t> indices);
  void SetItemAsInteger(std::span<const int32_t> indices, int32_t value);
  int16_t GetItemAsSmallInt(std::span<const int32_t> indices);
  void SetItemAsSmallInt(std::span<const int32_t> indices, int16_t value);
  double GetItemAsFloat(std::span<const int32_t> indices);
  void SetItemAsFloat(std::span<const int32_t> indices, double value);
  TDateTime GetItemAsDateTime(std::span<const int32_t> indices);
  void SetItemAsDateTime(std::span<const int32_t> indices, TDateTime value);

  // ---- variant arrays ----
  // The whole array with the declared bounds, elements in row-major order; Null for a
  // null array (no id and no content), without a client call.
  void GetArrayAsVariant(Variant& value);
  void GetSliceAsVariant(Variant& value, std::span<const TArrayPair> pairs);
  // Empty or Null clear the array; anything but an array: "Variant does not contain an
  // array". The variant's indices are the array's own indices. Not cached: the whole
  // buffer is written.
  void SetArrayFromVariant(const Variant& value);
  // The variant must have the descriptor's dimension count and extents (its lower bounds
  // may differ).
  void SetArrayFromVariantExact(const Variant& value);

  // ---- the array literal ----
  // The empty text for a null array.
  void GetAsString(AnsiString& text);
  void SetAsString(std::string_view text);

  // ---- the object value ----
  // Drops the descriptor's content and the id.
  void Disconnect() override;
  // Id 0 and no buffer.
  bool GetIsNull() const override;
  // The element named by its indices ("[2][3]") as a new block of the element attribute's
  // size (nativeBuffer False: the caller frees it with Marshal::FreeHGlobal).
  void GetAttributeValue(std::string_view name, void*& valueBuf, uint16_t& len, bool& isBlank,
                         bool& nativeBuffer) override;
  void SetAttributeValue(std::string_view name, const void* valueBuf, uint16_t len) override;
  bool GetAttrIsNull(std::string_view /*name*/) override { return GetIsNull(); }

  // The indices written in brackets: "[1][3]" gives 1, 3.
  static std::vector<int32_t> ParseIndices(std::string_view name);

 private:
  void Init(isc_db_handle dbHandle, isc_tr_handle trHandle);
  void Check(ISC_STATUS result);
  // Steps 4 to 6 of taking a descriptor: scale sign, dimensions and bounds, item type.
  void TakeDescriptor();
  std::vector<TArrayPair> DescPairs() const;
  void SetDescBounds(std::span<const TArrayPair> pairs);
  void PutVariantElements(const Variant& value, bool fromOwnLowBounds);

  std::unique_ptr<ISC_STATUS[]> status_vector_;
  std::unique_ptr<isc_db_handle> db_handle_;
  std::unique_ptr<isc_tr_handle> tr_handle_;
  TGDSConnection* connection_ = nullptr;
  TGDSTransaction* transaction_ = nullptr;
  std::unique_ptr<ISC_QUAD> array_id_;
  std::vector<uint8_t> desc_;
  AnsiString table_name_;
  AnsiString column_name_;
  std::vector<uint8_t> buffer_;
  bool cached_ = false;
  bool not_written_ = true;
  int32_t dimension_count_ = 0;
  std::vector<int32_t> high_bounds_;
  std::vector<int32_t> low_bounds_;
  Word item_type_ = 0;
  std::unique_ptr<TDescAccessor> accessor_;
};

// ---- array types ---------------------------------------------------------------------------------

class TIBCArrayType : public TObjectType {
  KESTRO_CLASS(TIBCArrayType, TObjectType)
 public:
  // With both objects the handle cells take their handles, otherwise 0. With describe the
  // column's descriptor is read from the server and the type tree built.
  TIBCArrayType(TGDSConnection* connection, TGDSTransaction* transaction, const AnsiString& tableName,
                const AnsiString& columnName, bool describe);
  static TIBCArrayType* CreateWithHandles(isc_db_handle dbHandle, isc_tr_handle trHandle,
                                          const AnsiString& tableName, const AnsiString& columnName, bool describe);
  ~TIBCArrayType() override = default;
  TIBCArrayType(const TIBCArrayType&) = delete;
  TIBCArrayType& operator=(const TIBCArrayType&) = delete;

  isc_db_handle GetDbHandle() const { return *db_handle_; }
  void SetDbHandle(isc_db_handle value) { *db_handle_ = value; }
  isc_tr_handle GetTrHandle() const { return *tr_handle_; }
  void SetTrHandle(isc_tr_handle value) { *tr_handle_ = value; }
  TGDSConnection* GetConnection() const { return connection_; }
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return transaction_; }
  void SetTransaction(TGDSTransaction* value);
  TGDS* GetGDS() const;
  const AnsiString& GetTableName() const { return table_name_; }
  const AnsiString& GetColumnName() const { return column_name_; }

  // Reads the descriptor of the column and builds the levels: "T.C" of the first
  // dimension's element count, then "T.C[1]", "T.C[1][1]", ... (a descriptor without
  // dimensions gives size 0 and no attribute).
  void Describe(const AnsiString& tableName, const AnsiString& columnName);

  void* Descriptor() { return desc_.data(); }
  const void* Descriptor() const { return desc_.data(); }
  TDescAccessor& DescAccessor() { return *accessor_; }
  TARRAYDESCType DescType() const { return desc_type_; }
  int32_t LowBound = 0;  // the lower bound of the dimension this level stands for

 private:
  void Init();

  std::unique_ptr<isc_db_handle> db_handle_;
  std::unique_ptr<isc_tr_handle> tr_handle_;
  TGDSConnection* connection_ = nullptr;
  TGDSTransaction* transaction_ = nullptr;
  AnsiString table_name_;
  AnsiString column_name_;
  std::unique_ptr<ISC_STATUS[]> status_vector_;
  std::vector<uint8_t> desc_;
  std::unique_ptr<TDescAccessor> accessor_;
  TARRAYDESCType desc_type_ = adGDS;
};

// ---- helpers for the command and the record set ----------------------------------------------------

namespace TIBCArrayUtils {
inline void SetArrayDesc(TCustomIBCArray& array, const void* desc) { array.SetDesc(desc); }
inline ISC_QUAD* GetArrayIDAddress(const TCustomIBCArray& array) { return array.GetArrayIDAddress(); }
}  // namespace TIBCArrayUtils

// The array value of one array column of a fetched row: bound to the connection and the
// transaction, given the column's type (nullptr: the descriptor is read from the server
// by the column's table and column names when the content is read), not yet holding an
// id. One reference, the caller's.
TCustomIBCArray* CreateFieldArray(TGDSConnection* connection, TGDSTransaction* transaction, TIBCArrayType* arrayType,
                                  const AnsiString& tableName, const AnsiString& columnName);
// After a fetch: the array takes the row's id (null: id 0 and no content) and, when
// cached, reads its content at once (an id of 0 reads nothing).
void ReadFieldArray(TCustomIBCArray& array, const ISC_QUAD* id, bool isNull, bool cached);

}  // namespace kestro
