// Vector values: arrays of numbers of one element type, dense or sparse.
//
// Element types are the vector data type codes: 43 Float16, 44 Float32, 45 Float64,
// 46 Int8, 47 UInt8, 48 Bit (dense) and 50 to 54 the sparse forms of 43 to 47. The
// variant vectors 42 and 49 (and every other code) raise "Unsupported vector type".
//
// A dense vector stores Dimensions elements; a sparse one stores only the elements that
// were written, each with its index in SparseIndexes (ascending, the store's elements
// permuted alongside). Typed access counts indexes from StartIndex (1). A bit vector
// stores bit i in bit (i mod 8) of byte i div 8, and its length must be a multiple of 8.
//
// The text form is "[e1,e2,...]": a sparse vector writes only its stored values. Float
// elements are written with Precision decimals, which is 0 here: «[1.7]» is written back
// as «[2]». Element texts read from SetAsString are stored at positions (or, for a sparse
// vector, indexes) counted from 0.
//
// Vectors are shared objects: reference count 1 at creation, freed by the last Release.
// Assign and Compare accept only a vector of the same element type whose class is this
// vector's class or derived from it ("Invalid assign type", "Invalid compare type").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccessShared.h"
#include "platform/Classes.h"
#include "platform/FormatSettings.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRVector;

// IEEE 754 binary16 patterns. FloatToHalf rounds half a unit of the last place away from
// zero and drops values below the smallest subnormal to 0 (sign dropped); HalfToFloat is
// exact.
uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t value);
// -1, 0 or 1; a NaN on either side gives 0, and the two zeros are equal.
int CompareHalf(uint16_t a, uint16_t b);

// The element store of a vector: Count elements of ElementSize bytes in Data.
class TCRVectorValue : public TObject {
  KESTRO_CLASS(TCRVectorValue, TObject)
 public:
  explicit TCRVectorValue(TCRVector* owner) : Owner(owner) {}

  TCRVector* Owner;
  TBytes Data;
  int32_t Count = 0;
  int32_t ElementSize = 1;

  // Count := N, Data resized (new bytes zero).
  virtual void SetCount(int32_t n);
  // The address of element Position; the store grows to reach it.
  virtual uint8_t* GetElementAddress(int32_t position);
  void EnsureCount(int32_t position) { GetElementAddress(position); }

  virtual AnsiString GetElementAsString(int32_t position);
  virtual void SetElementFromString(int32_t position, const AnsiString& text);
  virtual Variant GetElementAsVariant(int32_t position);
  virtual void SetElementFromVariant(int32_t position, const Variant& value);
  // Size must be a multiple of ElementSize ("Invalid bytes number"); nil Source clears.
  virtual void SetBytes(const void* source, int32_t size);
  virtual void Exchange(int32_t i, int32_t j) = 0;
  // 1, -1 or 0 comparing element I with Other's element I.
  virtual int CompareElement(const TCRVectorValue* other, int32_t i) const = 0;
};

using TCRVectorValueFactory = std::unique_ptr<TCRVectorValue> (*)(TCRVector* owner);

// One stored element of a sparse vector.
struct TSparseArrayItem {
  int32_t Index = 0;
  Variant Value;
};

class TCRVector : public TCRSharedObject {
  KESTRO_CLASS(TCRVector, TCRSharedObject)
 public:
  TCRVector(uint16_t elementType, int32_t dimensions);
  ~TCRVector() override;

  // Class queries.
  virtual int32_t GetPrecision(uint16_t elementType) const;
  virtual int32_t GetMaxDimensions() const { return 65535; }
  virtual int32_t GetStartIndex() const { return 1; }
  virtual char GetOpenBracket() const { return '['; }
  virtual char GetCloseBracket() const { return ']'; }
  virtual char GetSeparator() const { return ','; }
  virtual char GetDecimalSeparator() const { return '.'; }
  static bool IsSparseType(uint16_t elementType) { return elementType >= 49 && elementType <= 54; }
  static AnsiString GetElementTypeName(uint16_t elementType);
  // "Unsupported vector type" for 42, 49 and every code without an element store.
  static TCRVectorValueFactory GetElementClass(uint16_t elementType);

  // Null while no element is stored; SetIsNull removes every element.
  bool IsNull() const override { return GetCount() == 0; }
  void SetIsNull(bool value) override;
  AnsiString GetAsString() const override;
  void SetAsString(std::string_view text) override;
  void Assign(const TCRSharedObject* source) override;

  uint16_t ElementType() const { return element_type_; }
  bool IsSparse() const { return is_sparse_; }
  int32_t Dimensions() const { return dimensions_; }
  // "Invalid vector dimensions. The value must be in range 0 - 65535."
  void SetDimensions(int32_t n);
  int32_t Precision() const { return precision_; }
  int32_t StartIndex() const { return start_index_; }
  bool BulkUpdate() const { return bulk_update_; }
  const TFormatSettings& FormatSettings() const { return format_settings_; }
  TCRVectorValue* Store() const { return store_.get(); }
  const std::vector<int32_t>& SparseIndexes() const { return sparse_indexes_; }
  int32_t GetCount() const { return store_->Count; }
  void Clear();

  // Typed element access by index from StartIndex. A missing sparse element reads 0.
  uint16_t AsHalf(int32_t index) const;
  void SetAsHalf(int32_t index, uint16_t value);
  float AsSingle(int32_t index) const;
  void SetAsSingle(int32_t index, float value);
  double AsDouble(int32_t index) const;
  void SetAsDouble(int32_t index, double value);
  int8_t AsShortInt(int32_t index) const;
  void SetAsShortInt(int32_t index, int8_t value);
  uint8_t AsByte(int32_t index) const;
  void SetAsByte(int32_t index, uint8_t value);
  bool AsBit(int32_t index) const;
  void SetAsBit(int32_t index, bool value);
  Variant AsVariant(int32_t index) const;
  void SetAsVariant(int32_t index, const Variant& value);

  // Whole arrays: Dimensions elements (bits as bytes 0 and 1). Setters refuse sparse
  // vectors and set Dimensions to the array length.
  std::vector<uint16_t> AsHalfArray() const;
  void SetAsHalfArray(const std::vector<uint16_t>& values);
  std::vector<float> AsSingleArray() const;
  void SetAsSingleArray(const std::vector<float>& values);
  std::vector<double> AsDoubleArray() const;
  void SetAsDoubleArray(const std::vector<double>& values);
  std::vector<int8_t> AsShortIntArray() const;
  void SetAsShortIntArray(const std::vector<int8_t>& values);
  std::vector<uint8_t> AsByteArray() const;
  void SetAsByteArray(const std::vector<uint8_t>& values);
  std::vector<uint8_t> AsBitArray() const;
  void SetAsBitArray(const std::vector<uint8_t>& values);
  std::vector<TSparseArrayItem> AsSparseArray() const;
  void SetAsSparseArray(const std::vector<TSparseArrayItem>& items);

  // Dense: the element at Position (from 0); sparse: the element of that index.
  void SetElementAsString(int32_t index, const AnsiString& text);

  struct TBrackets {
    int32_t First = 0;  // 1-based position after the opening bracket, 0 when none
    int32_t Last = 0;   // position before the closing bracket, 0 when none
    int32_t Count = 0;  // number of items
    std::string_view Items;
  };
  TBrackets ParseBrackets(std::string_view text) const;

  void SetBytes(const void* source, int32_t size) { store_->SetBytes(source, size); }
  // The store's bytes (Count x ElementSize; for bits Count div 8).
  void GetBytes(const uint8_t*& pointer, int32_t& size) const;

  // -1, 0 or 1: more stored elements is greater, then the elements in store order.
  int Compare(const TCRVector* other) const;

 private:
  void CheckType(std::initializer_list<uint16_t> accepted) const;
  void CheckIndex(int32_t index) const;
  void CheckDenseSetter(std::initializer_list<uint16_t> accepted) const;
  // The store position of Index; -1 for a missing sparse element.
  int32_t FindPosition(int32_t index) const;
  // Writes through Write at the store position of Index (sparse: appending a missing
  // element, kept only when Write succeeds).
  void WriteElement(int32_t index, const std::function<void(int32_t)>& write);
  void SortIndexes();
  void QuickSort(int32_t lo, int32_t hi);

  uint16_t element_type_;
  bool is_sparse_;
  int32_t dimensions_ = 0;
  int32_t precision_;
  int32_t start_index_;
  char open_bracket_, close_bracket_, separator_;
  bool bulk_update_ = false;
  TFormatSettings format_settings_;
  std::unique_ptr<TCRVectorValue> store_;
  std::vector<int32_t> sparse_indexes_;
};

}  // namespace kestro
