// Firebird arrays: element slots, element access, variant arrays and the element
// attributes (see IBCArray.h).
#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/CLRClasses.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCError.h"
#include "platform/Bytes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

bool IsIntegerVariant(const Variant& v) {
  switch (v.VType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

TDateTime CalendarDate(const std::tm& t) {
  return EncodeDate(static_cast<Word>(t.tm_year + 1900), static_cast<Word>(t.tm_mon + 1), static_cast<Word>(t.tm_mday));
}

TDateTime ClockTime(const std::tm& t) {
  return EncodeTime(static_cast<Word>(t.tm_hour), static_cast<Word>(t.tm_min), static_cast<Word>(t.tm_sec), 0);
}

// Advances indices over the pairs, the last dimension fastest; false after the last.
bool NextIndices(std::vector<int32_t>& indices, std::span<const TArrayPair> pairs) {
  for (size_t j = indices.size(); j-- > 0;) {
    if (indices[j] < pairs[j].High) {
      ++indices[j];
      return true;
    }
    indices[j] = pairs[j].Low;
  }
  return false;
}

std::vector<TArrayPair> VariantPairs(const Variant& value) {
  const int dims = VarArrayDimCount(value);
  std::vector<TArrayPair> pairs(static_cast<size_t>(dims));
  for (int d = 0; d < dims; ++d) pairs[static_cast<size_t>(d)] = {VarArrayLowBound(value, d + 1), VarArrayHighBound(value, d + 1)};
  return pairs;
}

size_t PairsCount(std::span<const TArrayPair> pairs) {
  size_t count = pairs.empty() ? 0 : 1;
  for (const TArrayPair& p : pairs) count *= static_cast<size_t>(std::max<int64_t>(int64_t{p.High} - p.Low + 1, 0));
  return count;
}

// Restores a descriptor copy when the scope ends.
class TDescRestore {
 public:
  TDescRestore(void* desc, size_t size, bool active) : desc_(static_cast<uint8_t*>(desc)), active_(active) {
    if (active_) copy_.assign(desc_, desc_ + size);
  }
  ~TDescRestore() {
    if (active_) std::memcpy(desc_, copy_.data(), copy_.size());
  }
  TDescRestore(const TDescRestore&) = delete;
  TDescRestore& operator=(const TDescRestore&) = delete;

 private:
  uint8_t* desc_;
  bool active_;
  std::vector<uint8_t> copy_;
};

}  // namespace

// ---- one slot ----------------------------------------------------------------------------------

void TCustomIBCArray::GetItemAtOffset(Variant& value, int32_t offset) {
  const int32_t itemSize = ItemSize();
  if (offset < 0 || buffer_.empty() || static_cast<size_t>(offset) + static_cast<size_t>(itemSize) > buffer_.size())
    RaiseError(SArrayDimensionInvalid);
  const uint8_t* p = buffer_.data() + offset;
  const TDescAccessor& d = *accessor_;
  switch (d.GetDType()) {
    case blr_short:
      value = Variant(Load<int16_t>(p));
      break;
    case blr_long:
      value = Variant(Load<int32_t>(p));
      break;
    case blr_float:
      value = Variant(Load<float>(p));
      break;
    case blr_double:
      value = Variant(Load<double>(p));
      break;
    case blr_int64:
      if (d.GetScale() == 0) value = Variant(static_cast<long long>(Load<int64_t>(p)));
      else value = Variant(Load<double>(p));
      break;
    case blr_ib_boolean:
      // Any non-zero value is True.
      value = Variant(Load<int16_t>(p) != 0);
      break;
    case blr_sql_date: {
      TGDS* gds = GetGDS();
      std::tm t{};
      const ISC_DATE date = Load<ISC_DATE>(p);
      gds->Call([&] { gds->isc_decode_sql_date(&date, &t); });
      value = Variant::FromDate(CalendarDate(t));
      break;
    }
    case blr_sql_time: {
      TGDS* gds = GetGDS();
      std::tm t{};
      const ISC_TIME time = Load<ISC_TIME>(p);
      gds->Call([&] { gds->isc_decode_sql_time(&time, &t); });
      value = Variant::FromDate(ClockTime(t));
      break;
    }
    case blr_timestamp: {
      TGDS* gds = GetGDS();
      std::tm t{};
      const ISC_QUAD stamp = Load<ISC_QUAD>(p);
      gds->Call([&] { gds->isc_decode_date(&stamp, &t); });
      const TDateTime date = CalendarDate(t);
      const TDateTime time = ClockTime(t);
      value = Variant::FromDate(date >= 0 ? date + time : date - time);
      break;
    }
    case blr_text: case blr_text2: case blr_cstring: case blr_cstring2:
      value = Variant(AnsiString(reinterpret_cast<const char*>(p), d.GetLength()));
      break;
    case blr_varying: case blr_varying2: {
      const char* text = reinterpret_cast<const char*>(p);
      value = Variant(AnsiString(text, strnlen(text, static_cast<size_t>(itemSize))));
      break;
    }
    default:
      value = Variant();
      break;
  }
}

void TCustomIBCArray::PutItemAtOffset(const Variant& value, int32_t offset) {
  const int32_t itemSize = ItemSize();
  if (offset < 0 || buffer_.empty() || static_cast<size_t>(offset) + static_cast<size_t>(itemSize) > buffer_.size())
    RaiseError(SArrayDimensionInvalid);
  uint8_t* p = buffer_.data() + offset;
  const TDescAccessor& d = *accessor_;
  switch (d.GetDType()) {
    case blr_short:
      // Any integer that fits; the variant's overflow error otherwise.
      if (IsIntegerVariant(value)) Store<int16_t>(p, value.AsSmallint());
      break;
    case blr_long:
      if (IsIntegerVariant(value)) Store<int32_t>(p, value.AsInteger());
      break;
    case blr_float:
      if (value.VType() == varSingle) Store<float>(p, value.AsSingle());
      break;
    case blr_double:
      if (value.VType() == varDouble) Store<double>(p, value.AsDouble());
      break;
    case blr_int64:
      if (d.GetScale() == 0) Store<int64_t>(p, value.AsInt64());
      else Store<double>(p, value.AsDouble());
      break;
    case blr_ib_boolean:
      if (value.VType() == varBoolean) Store<int16_t>(p, value.AsBoolean() ? 1 : 0);
      break;
    case blr_sql_date: {
      ISC_DATE date;
      DateTimeToISCDate(value.AsDate(), date);
      Store(p, date);
      break;
    }
    case blr_sql_time: {
      ISC_TIME time;
      DateTimeToISCTime(value.AsDate(), time);
      Store(p, time);
      break;
    }
    case blr_timestamp: {
      ISC_TIMESTAMP stamp;
      DateTimeToISCTimeStamp(value.AsDate(), stamp);
      Store(p, stamp);
      break;
    }
    case blr_text: case blr_text2: case blr_varying: case blr_varying2: case blr_cstring: case blr_cstring2: {
      if (VarIsStr(value) && value.AsString().empty()) break;
      const AnsiString text = value.AsString();
      const size_t length = d.GetLength();
      const size_t n = std::min(text.size(), length);
      if (n == 0) break;
      // Fixed text is blank-padded as the server pads CHAR values; the others end in zeros.
      const bool fixed = d.GetDType() == blr_text || d.GetDType() == blr_text2;
      std::memset(p, fixed ? ' ' : 0, length);
      std::memcpy(p, text.data(), n);
      break;
    }
    default:
      RaiseError(SArrayDataTypeNotSupported);
  }
}

// ---- by indices --------------------------------------------------------------------------------

void TCustomIBCArray::GetItem(Variant& value, std::span<const int32_t> indices) {
  if (cached_) {
    CheckIndices(indices);
    if (buffer_.empty()) ReadArray();
    GetItemAtOffset(value, ItemOffset(indices));
    return;
  }
  CheckIndicesCached(indices);
  // The one-element read narrows the descriptor; it gets its bounds back afterwards.
  TDescRestore restore(desc_.data(), desc_.size(), true);
  ScopeExit atExit([&] { FreeBuffer(); });
  ReadArrayItem(indices);
  GetItemAtOffset(value, 0);
}

void TCustomIBCArray::PutItem(std::span<const int32_t> indices, const Variant& value) {
  if (cached_) {
    CheckIndices(indices);
    if (buffer_.empty()) AllocBuffer();
    PutItemAtOffset(value, ItemOffset(indices));
    return;
  }
  if (indices.size() > static_cast<size_t>(MaxArrayDimensions)) RaiseError(SArrayDimensionInvalid);
  CheckIndicesCached(indices);
  TDescRestore restore(desc_.data(), desc_.size(), true);
  std::vector<TArrayPair> pairs(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) pairs[k] = {indices[k], indices[k]};
  SetDescBounds(pairs);
  ScopeExit atExit([&] { FreeBuffer(); });
  AllocBuffer();
  PutItemAtOffset(value, 0);
  WriteSlice(0, ItemSize());
}

AnsiString TCustomIBCArray::GetItemAsAnsiString(std::span<const int32_t> indices) {
  if (item_type_ != dtString) return {};
  Variant v;
  GetItem(v, indices);
  return v.IsEmpty() ? AnsiString() : v.AsString();
}

void TCustomIBCArray::SetItemAsAnsiString(std::span<const int32_t> indices, const AnsiString& value) {
  if (item_type_ == dtString) PutItem(indices, Variant(value));
}

WideString TCustomIBCArray::GetItemAsWideString(std::span<const int32_t> indices) {
  if (item_type_ != dtString && item_type_ != dtWideString) return {};
  Variant v;
  GetItem(v, indices);
  return v.IsEmpty() ? WideString() : v.AsWideString();
}

void TCustomIBCArray::SetItemAsWideString(std::span<const int32_t> indices, const WideString& value) {
  if (item_type_ == dtString || item_type_ == dtWideString) PutItem(indices, Variant(Utf16ToUtf8(value)));
}

int32_t TCustomIBCArray::GetItemAsInteger(std::span<const int32_t> indices) {
  if (item_type_ != dtInt32) return 0;
  Variant v;
  GetItem(v, indices);
  return v.AsInteger();
}

void TCustomIBCArray::SetItemAsInteger(std::span<const int32_t> indices, int32_t value) {
  if (item_type_ == dtInt32) PutItem(indices, Variant(value));
}

int16_t TCustomIBCArray::GetItemAsSmallInt(std::span<const int32_t> indices) {
  if (item_type_ != dtInt16) return 0;
  Variant v;
  GetItem(v, indices);
  return v.AsSmallint();
}

void TCustomIBCArray::SetItemAsSmallInt(std::span<const int32_t> indices, int16_t value) {
  if (item_type_ == dtInt16) PutItem(indices, Variant(value));
}

double TCustomIBCArray::GetItemAsFloat(std::span<const int32_t> indices) {
  if (item_type_ != dtFloat) return 0;
  Variant v;
  GetItem(v, indices);
  return v.AsDouble();
}

void TCustomIBCArray::SetItemAsFloat(std::span<const int32_t> indices, double value) {
  if (item_type_ == dtFloat) PutItem(indices, Variant(value));
}

TDateTime TCustomIBCArray::GetItemAsDateTime(std::span<const int32_t> indices) {
  if (item_type_ != dtDate && item_type_ != dtTime && item_type_ != dtDateTime) return 0;
  Variant v;
  GetItem(v, indices);
  return v.AsDate();
}

void TCustomIBCArray::SetItemAsDateTime(std::span<const int32_t> indices, TDateTime value) {
  if (item_type_ == dtDate || item_type_ == dtTime || item_type_ == dtDateTime)
    PutItem(indices, Variant::FromDate(value));
}

// ---- variant arrays ----------------------------------------------------------------------------

void TCustomIBCArray::GetArrayAsVariant(Variant& value) {
  // A null array (no id, no content) has nothing to read.
  if (GetIsNull()) {
    value = Variant::Null();
    return;
  }
  if (!cached_ || buffer_.empty()) ReadArray();
  const std::vector<TArrayPair> pairs = DescPairs();
  GetSliceAsVariant(value, pairs);
}

void TCustomIBCArray::GetSliceAsVariant(Variant& value, std::span<const TArrayPair> pairs) {
  // Without the cache the slice is read alone; the descriptor gets its bounds back after.
  if (pairs.empty() || static_cast<int>(pairs.size()) != accessor_->GetDimensions()) RaiseError(SArrayDimensionsDiffer);
  const bool readSlice = !cached_ || buffer_.empty();
  TDescRestore restore(desc_.data(), desc_.size(), !cached_);
  ScopeExit atExit([&] { if (!cached_) FreeBuffer(); });
  if (readSlice) ReadArraySlice(pairs);
  CheckBounds(pairs);
  if (pairs.empty() || static_cast<int>(pairs.size()) != accessor_->GetDimensions())
    RaiseError(SArrayDimensionsDiffer);
  std::vector<int32_t> bounds;
  for (const TArrayPair& p : pairs) {
    bounds.push_back(p.Low);
    bounds.push_back(p.High);
  }
  Variant result = VarArrayCreate(bounds, GetVarType());
  std::vector<int32_t> indices(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) indices[k] = pairs[k].Low;
  const size_t count = PairsCount(pairs);
  for (size_t n = 0; n < count; ++n) {
    Variant element;
    GetItemAtOffset(element, ItemOffset(indices));
    VarArrayPut(result, element, indices);
    NextIndices(indices, pairs);
  }
  value = std::move(result);
}

void TCustomIBCArray::PutVariantElements(const Variant& value, bool fromOwnLowBounds) {
  // The variant's indices are the array's own, or (fromOwnLowBounds) counted from the
  // array's lower bounds.
  const std::vector<TArrayPair> pairs = VariantPairs(value);
  const std::vector<TArrayPair> own = DescPairs();
  if (pairs.size() != own.size()) RaiseError(SArrayDimensionsDiffer);
  if (buffer_.empty()) AllocBuffer();
  std::vector<int32_t> indices(pairs.size());
  std::vector<int32_t> target(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) indices[k] = pairs[k].Low;
  const size_t count = PairsCount(pairs);
  for (size_t n = 0; n < count; ++n) {
    for (size_t k = 0; k < pairs.size(); ++k)
      target[k] = fromOwnLowBounds ? indices[k] - pairs[k].Low + own[k].Low : indices[k];
    CheckIndices(target);
    PutItemAtOffset(VarArrayGet(value, indices), ItemOffset(target));
    NextIndices(indices, pairs);
  }
}

void TCustomIBCArray::SetArrayFromVariant(const Variant& value) {
  if (value.IsClear()) {
    ClearArray();
    return;
  }
  if (!VarIsArray(value)) RaiseError(SVarNotArray);
  if (!cached_) AllocBuffer();
  const std::vector<TArrayPair> pairs = VariantPairs(value);
  if (static_cast<int>(pairs.size()) != accessor_->GetDimensions()) RaiseError(SArrayDimensionsDiffer);
  CheckBounds(pairs);
  ScopeExit atExit([&] { if (!cached_) FreeBuffer(); });
  PutVariantElements(value, false);
  if (!cached_) WriteArray();
}

void TCustomIBCArray::SetArrayFromVariantExact(const Variant& value) {
  if (value.IsClear()) {
    ClearArray();
    return;
  }
  if (!VarIsArray(value)) RaiseError(SVarNotArray);
  const std::vector<TArrayPair> pairs = VariantPairs(value);
  if (static_cast<int>(pairs.size()) != accessor_->GetDimensions()) RaiseError(SArrayDimensionsDiffer);
  for (size_t k = 0; k < pairs.size(); ++k) {
    const int i = static_cast<int>(k);
    if (int64_t{pairs[k].High} - pairs[k].Low != int64_t{accessor_->GetUpperBound(i)} - accessor_->GetLowerBound(i))
      RaiseError(SArrayDimensionInvalid);
  }
  if (!cached_ || buffer_.empty()) AllocBuffer();
  ScopeExit atExit([&] { if (!cached_) FreeBuffer(); });
  PutVariantElements(value, true);
  if (!cached_) WriteArray();
}

// ---- attributes --------------------------------------------------------------------------------

std::vector<int32_t> TCustomIBCArray::ParseIndices(std::string_view name) {
  std::vector<int32_t> indices;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '[') {
      open = i;
    } else if (name[i] == ']' && open != std::string_view::npos) {
      indices.push_back(StrToInt(AnsiString(name.substr(open + 1, i - open - 1))));
      open = std::string_view::npos;
    }
  }
  return indices;
}

void TCustomIBCArray::GetAttributeValue(std::string_view name, void*& valueBuf, uint16_t& len, bool& isBlank,
                                        bool& nativeBuffer) {
  isBlank = GetIsNull();
  valueBuf = nullptr;
  if (isBlank && item_type_ != dtObject && item_type_ != 36 && item_type_ != dtArray) {
    nativeBuffer = true;
    return;
  }
  if (!cached_ || buffer_.empty()) ReadArray();
  const std::vector<int32_t> indices = ParseIndices(name);
  CheckIndices(indices);
  // The element's size as its attribute announces it (the innermost level of the type).
  int32_t size = 0;
  if (const TObjectType* type = ObjectType(); type != nullptr) {
    for (size_t k = 1; k < indices.size(); ++k) {
      KESTRO_ASSERT(type->GetAttributeCount() > 0 && type->GetAttribute(0)->ObjectType() != nullptr, "IBCArray");
      type = type->GetAttribute(0)->ObjectType();
    }
    KESTRO_ASSERT(type->GetAttributeCount() > 0, "IBCArray");
    size = type->GetAttribute(0)->Size;
  } else {
    TVarType varType;
    Word dataType;
    GetElementTypeInfo(*accessor_, varType, dataType, size);
  }
  const int32_t length = accessor_->GetLength();
  const bool isString = IsStringElement(*accessor_);
  // Room for the element's bytes (and the zero of a text) whatever the attribute says.
  size = std::max(size, length + (isString ? 1 : 0));
  auto* block = static_cast<uint8_t*>(Marshal::AllocHGlobal(size));
  std::memset(block, 0, static_cast<size_t>(size));
  std::memcpy(block, buffer_.data() + ItemOffset(indices), static_cast<size_t>(length));
  if (isString) block[length] = 0;
  // The descriptor's 16-bit element length.
  len = static_cast<uint16_t>(length);
  valueBuf = block;
  nativeBuffer = false;
}

void TCustomIBCArray::SetAttributeValue(std::string_view name, const void* valueBuf, uint16_t len) {
  const std::vector<int32_t> indices = ParseIndices(name);
  CheckIndices(indices);
  const int32_t offset = ItemOffset(indices);
  if (buffer_.empty()) AllocBuffer();
  size_t n = accessor_->GetLength();
  if (IsStringElement(*accessor_)) n = std::min<size_t>(len, n);
  if (n > 0 && valueBuf != nullptr) std::memcpy(buffer_.data() + offset, valueBuf, n);
}

}  // namespace kestro
