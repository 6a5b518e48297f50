// CRVector: vector values and their element stores.
#include "dataaccess/CRVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// A sparse code is its dense code plus 7 (43 and 50, 47 and 54). vtBit has no sparse partner,
// which is why the bit methods never look up a sparse index.
constexpr uint16_t vtFloat16 = 43, vtFloat32 = 44, vtFloat64 = 45, vtInt8 = 46, vtUInt8 = 47,
                   vtBit = 48;
constexpr uint16_t vtSparseFloat16 = 50, vtSparseFloat32 = 51, vtSparseFloat64 = 52,
                   vtSparseInt8 = 53, vtSparseUInt8 = 54;

[[noreturn]] void RaiseVector(const AnsiString& message) { throw Exception(message); }

// Fixed-point text with the owner's number of decimals: at precision 2 the value 2.5 gives "2.50",
// with the decimal separator taken from the owner's settings.
AnsiString FloatText(const TCRVectorValue* store, double value) {
  return Format("%.*f", {static_cast<int>(store->Owner->Precision()), value},
                store->Owner->FormatSettings());
}

double ParseFloat(const TCRVectorValue* store, const AnsiString& text) {
  return StrToFloat(Trim(text), store->Owner->FormatSettings());
}

// The stores of fixed-size numbers.
template <typename T>
class TTypedVectorValue : public TCRVectorValue {
 public:
  explicit TTypedVectorValue(TCRVector* owner) : TCRVectorValue(owner) {
    // The base class turns counts into bytes with ElementSize, so it must be set before the first
    // SetCount.
    ElementSize = sizeof(T);
  }
  // Reads without a bounds check and without growing. Callers that can't be sure the position
  // exists call GetElementAddress first.
  T Get(int32_t position) const {
    return Load<T>(Data.data() + static_cast<size_t>(position) * sizeof(T));
  }
  // Writing past the end is allowed, because GetElementAddress grows the store: Put(5, v) on a
  // store of 3 elements leaves Count at 6.
  void Put(int32_t position, T value) {
    Store<T>(GetElementAddress(position), value);
  }
  // Both values are read before either is written, otherwise the second Put would store the first
  // one's result.
  void Exchange(int32_t i, int32_t j) override {
    T a = Get(i), b = Get(j);
    Put(i, b);
    Put(j, a);
  }
};

// Elements are kept as raw 16-bit half patterns; only the text methods convert to and from a real
// number.
class THalfVectorValue : public TTypedVectorValue<uint16_t> {
 public:
  using TTypedVectorValue::TTypedVectorValue;
  AnsiString GetElementAsString(int32_t p) override {
    // Makes the position exist before Get reads it, so even a read can lengthen the store. The
    // other stores do the same.
    GetElementAddress(p);
    return FloatText(this, HalfToFloat(Get(p)));
  }
  void SetElementFromString(int32_t p, const AnsiString& text) override {
    Put(p, FloatToHalf(static_cast<float>(ParseFloat(this, text))));
  }
  Variant GetElementAsVariant(int32_t p) override {
    GetElementAddress(p);
    // The variant carries the bit pattern and not the number: an element of 1.0 comes out as 15360
    // (0x3C00). SetElementFromVariant expects the same pattern back.
    return Variant(static_cast<unsigned short>(Get(p)));
  }
  void SetElementFromVariant(int32_t p, const Variant& v) override {
    Put(p, static_cast<uint16_t>(v.AsInt64()));
  }
  // The cast of other is unchecked; TCRVector::Compare has made sure that both vectors have the
  // same element type, and so the same store class.
  int CompareElement(const TCRVectorValue* other, int32_t i) const override {
    return CompareHalf(Get(i), static_cast<const THalfVectorValue*>(other)->Get(i));
  }
};

template <typename F>
class TFloatVectorValue : public TTypedVectorValue<F> {
 public:
  using TTypedVectorValue<F>::TTypedVectorValue;
  using TTypedVectorValue<F>::Get;
  using TTypedVectorValue<F>::Put;
  // An absolute tolerance that isn't scaled to the operands: the floats 1e-8 and 5e-8 differ by
  // 4e-8, less than 1.19e-07, and compare as equal.
  static constexpr double kEpsilon = sizeof(F) == 4 ? 1.19e-07 : 2.22e-16;
  AnsiString GetElementAsString(int32_t p) override {
    this->GetElementAddress(p);
    return FloatText(this, Get(p));
  }
  void SetElementFromString(int32_t p, const AnsiString& text) override {
    Put(p, static_cast<F>(ParseFloat(this, text)));
  }
  Variant GetElementAsVariant(int32_t p) override {
    this->GetElementAddress(p);
    return Variant(Get(p));
  }
  void SetElementFromVariant(int32_t p, const Variant& v) override {
    if constexpr (sizeof(F) == 4) {
      Put(p, v.AsSingle());
    } else {
      Put(p, v.AsDouble());
    }
  }
  int CompareElement(const TCRVectorValue* other, int32_t i) const override {
    F a = Get(i), b = static_cast<const TFloatVectorValue*>(other)->Get(i);
    if (std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= kEpsilon) return 0;
    return a < b ? -1 : 1;
  }
};

template <typename I>
class TIntVectorValue : public TTypedVectorValue<I> {
 public:
  using TTypedVectorValue<I>::TTypedVectorValue;
  using TTypedVectorValue<I>::Get;
  using TTypedVectorValue<I>::Put;
  AnsiString GetElementAsString(int32_t p) override {
    this->GetElementAddress(p);
    // Widened first, so that the one-byte element is written as a number and not taken for a
    // character.
    return IntToStr(static_cast<int32_t>(Get(p)));
  }
  void SetElementFromString(int32_t p, const AnsiString& text) override {
    Put(p, static_cast<I>(StrToInt(text)));
  }
  Variant GetElementAsVariant(int32_t p) override {
    this->GetElementAddress(p);
    // The signedness is kept in the variant's type: the byte 0xFF is -1 from an int8_t store and
    // 255 from a uint8_t store.
    if constexpr (std::is_signed_v<I>) {
      return Variant(static_cast<signed char>(Get(p)));
    } else {
      return Variant(static_cast<unsigned char>(Get(p)));
    }
  }
  void SetElementFromVariant(int32_t p, const Variant& v) override {
    if constexpr (std::is_signed_v<I>) {
      Put(p, v.AsShortInt());
    } else {
      Put(p, v.AsByte());
    }
  }
  int CompareElement(const TCRVectorValue* other, int32_t i) const override {
    I a = Get(i), b = static_cast<const TIntVectorValue*>(other)->Get(i);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
};

// Count counts bits; Data holds Count div 8 bytes.
class TBitVectorValue : public TCRVectorValue {
 public:
  // ElementSize is left alone here, since SetCount, GetElementAddress and SetBytes, which use it
  // in the base class, are all overridden for bits.
  explicit TBitVectorValue(TCRVector* owner) : TCRVectorValue(owner) {}
  int32_t ByteCount() const { return static_cast<int32_t>(Data.size()); }

  void SetCount(int32_t n) override {
    if (n == Count) return;
    // Checked before anything changes, so a refused count leaves the store as it was: 16 gives two
    // bytes, 12 raises.
    if (n % 8 != 0) RaiseVector("Dimension mismatch. The value must be a multiple of 8.");
    Count = n;
    Data.resize(static_cast<size_t>(n / 8));
  }
  // Grows to whole bytes, so that a bit past the end can be reached.
  uint8_t* GetElementAddress(int32_t position) override {
    // With Count 8, position 10 gives (10 / 8 + 1) * 8 = 16, so the new count always passes the
    // multiple-of-8 check in SetCount.
    if (position >= Count) SetCount((position / 8 + 1) * 8);
    if (Count == 0) return nullptr;
    return Data.data() + position / 8;
  }
  // Bit 0 is the lowest bit of byte 0. Position 10 is bit 2 of byte 1, so a second byte of 0x04
  // makes it true.
  bool GetBit(int32_t i) const { return (Data[static_cast<size_t>(i / 8)] >> (i % 8)) & 1; }
  // Changes one bit and leaves the other seven of its byte alone. May grow the store, so the
  // byte's address is taken afresh on each call.
  void PutBit(int32_t i, bool value) {
    uint8_t* b = GetElementAddress(i);
    if (value) {
      *b = static_cast<uint8_t>(*b | (1u << (i % 8)));
    } else {
      *b = static_cast<uint8_t>(*b & ~(1u << (i % 8)));
    }
  }
  AnsiString GetElementAsString(int32_t p) override {
    GetElementAddress(p);
    return GetBit(p) ? "1" : "0";
  }
  void SetElementFromString(int32_t p, const AnsiString& text) override {
    PutBit(p, static_cast<uint8_t>(StrToInt(text)) == 1);
  }
  Variant GetElementAsVariant(int32_t p) override {
    GetElementAddress(p);
    return Variant(static_cast<unsigned char>(GetBit(p) ? 1 : 0));
  }
  void SetElementFromVariant(int32_t p, const Variant& v) override {
    // Only the number 1 sets the bit; 2 or -1 clears it. SetAsBitArray differs: there any nonzero
    // byte sets it.
    PutBit(p, v.AsInt64() == 1);
  }
  void SetBytes(const void* source, int32_t size) override {
    // The size is in bytes and the count in bits, so 2 bytes give 16 elements. A null source
    // empties the store.
    SetCount(source != nullptr ? size * 8 : 0);
    if (source != nullptr && size > 0) std::memcpy(Data.data(), source, static_cast<size_t>(size));
  }
  void Exchange(int32_t i, int32_t j) override {
    bool a = GetBit(i), b = GetBit(j);
    PutBit(i, b);
    PutBit(j, a);
  }
  // The whole byte arrays decide, first difference first.
  int CompareElement(const TCRVectorValue* other, int32_t) const override {
    // The position is ignored, so the first call from TCRVector::Compare already decides; for
    // equal arrays the further calls return 0 again. Bytes are compared as unsigned numbers, so
    // within a byte bit 7 outweighs bit 0.
    const TBytes& o = other->Data;
    size_t n = std::min(Data.size(), o.size());
    for (size_t k = 0; k < n; ++k) {
      if (Data[k] != o[k]) return Data[k] < o[k] ? -1 : 1;
    }
    if (Data.size() != o.size()) return Data.size() < o.size() ? -1 : 1;
    return 0;
  }
};

// Gives every store class a creator of the same signature, so that GetElementClass can return a
// plain function pointer.
template <typename Store>
std::unique_ptr<TCRVectorValue> MakeStore(TCRVector* owner) {
  return std::make_unique<Store>(owner);
}

}  // namespace

// ---- half precision ---------------------------------------------------------------

uint16_t FloatToHalf(float value) {
  uint32_t f;
  // Copying the bytes is the defined way to get at a float's bits; a pointer cast would break the
  // aliasing rules.
  std::memcpy(&f, &value, 4);
  const uint32_t s = (f >> 16) & 0x8000u;
  // The exponent bias is 127 in a float and 15 in a half, hence minus 112. The sign moves from bit
  // 31 to bit 15, and the mantissa has to lose 13 of its 23 bits.
  int32_t e = static_cast<int32_t>((f >> 23) & 0xFFu) - 112;
  uint32_t m = f & 0x7FFFFFu;
  // The common case, a normal half. 0x1000 is half of the last kept bit, so adding it before the
  // shift rounds to nearest. For 1.5: e = 15, m = 0x400000, and 0x3C00 + 0x200 = 0x3E00.
  if (e > 0 && e < 30) {
    // A rounding carry out of the mantissa runs into the exponent.
    return static_cast<uint16_t>(s | ((static_cast<uint32_t>(e) << 10) + ((m + 0x1000u) >> 13)));
  }
  if (f == 0) return 0;
  if (e <= 0) {
    // Below 2^-25 the value is less than half of the smallest half, 2^-24, and becomes 0; the sign
    // is dropped with it.
    if (e < -10) return 0;
    // A subnormal half has no implied leading 1, so that bit is made explicit and shifted into
    // place. For 2^-24: e = -9, 0x800000 >> 10 = 0x2000, and the final shift by 13 leaves 0x0001.
    m = (m | 0x800000u) >> (1 - e);
    if (m & 0x1000u) m += 0x2000u;
    return static_cast<uint16_t>(s | (m >> 13));
  }
  // 143 is the all-ones float exponent 255 less 112: infinity or NaN. A NaN keeps the upper ten
  // bits of its mantissa, so 0x7FC00000 becomes 0x7E00.
  if (e == 143) {
    if (m == 0) return static_cast<uint16_t>(s | 0x7C00u);
    return static_cast<uint16_t>(s | 0x7C00u | (m >> 13));
  }
  // Here e is at least 30, and rounding may push the value out of range, so the carry into the
  // exponent is made by hand. 65504 needs no rounding and gives 0x7BFF, the largest finite half;
  // 65520 rounds up, e becomes 31 and the result is infinity.
  if (m & 0x1000u) {
    m += 0x2000u;
    if (m & 0x800000u) {
      m = 0;
      ++e;
    }
  }
  if (e > 30) return static_cast<uint16_t>(s | 0x7C00u);
  return static_cast<uint16_t>(s | (static_cast<uint32_t>(e) << 10) | (m >> 13));
}

float HalfToFloat(uint16_t value) {
  const uint32_t s = static_cast<uint32_t>(value & 0x8000u) << 16;
  int32_t e = (value >> 10) & 0x1F;
  uint32_t m = value & 0x3FFu;
  uint32_t f;
  if (e == 0 && m == 0) {
    // A zero keeps its sign.
    f = s;
  } else if (e == 0) {
    // Every subnormal half is a normal float, so the mantissa is shifted up until its leading 1
    // reaches bit 10, with the exponent lowered each time. For 0x0001 that takes ten shifts: e =
    // -9, float exponent 103, value 2^-24. The loop ends because m isn't 0 here.
    e = 1;
    while ((m & 0x400u) == 0) {
      m <<= 1;
      --e;
    }
    m &= 0x3FFu;
    f = s | (static_cast<uint32_t>(e + 112) << 23) | (m << 13);
  } else if (e == 31) {
    // Infinity and NaN: the exponent becomes the float's all-ones one, and a NaN's mantissa bits
    // move back up by 13.
    f = s | 0x7F800000u | (m << 13);
  } else {
    f = s | (static_cast<uint32_t>(e + 112) << 23) | (m << 13);
  }
  float result;
  std::memcpy(&result, &f, 4);
  return result;
}

// Orders two halves by their bits, without converting them. A NaN on either side counts as equal
// to anything, and +0 equals -0.
int CompareHalf(uint16_t a, uint16_t b) {
  auto isNaN = [](uint16_t h) { return (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0; };
  if (isNaN(a) || isNaN(b)) return 0;
  const uint16_t ma = a & 0x7FFFu, mb = b & 0x7FFFu;
  if (ma == 0 && mb == 0) return 0;
  const bool na = (a & 0x8000u) != 0, nb = (b & 0x8000u) != 0;
  if (!na && nb) return 1;
  if (na && !nb) return -1;
  // With equal signs the patterns can be compared as integers, since the exponent lies above the
  // mantissa.
  if (!na) return a < b ? -1 : (a > b ? 1 : 0);
  // For negatives the larger magnitude is the smaller number: -2 (0xC000) against -1 (0xBC00)
  // compares 0x4000 with 0x3C00 and gives -1.
  return mb < ma ? -1 : (mb > ma ? 1 : 0);
}

// ---- element store ----------------------------------------------------------------

void TCRVectorValue::SetCount(int32_t n) {
  // Setting the same count touches nothing, so the old elements stay. Code that needs an empty
  // store must go through a count of 0.
  if (n == Count) return;
  Count = n;
  Data.resize(static_cast<size_t>(n) * static_cast<size_t>(ElementSize));
}

uint8_t* TCRVectorValue::GetElementAddress(int32_t position) {
  // Growing may move Data, so a pointer returned earlier must not be used after another call that
  // can lengthen the store.
  if (position >= Count) SetCount(position + 1);
  // Only a negative position on an empty store gets here, since any other position has just made
  // Count at least 1.
  if (Count == 0) return nullptr;
  return Data.data() + static_cast<size_t>(position) * static_cast<size_t>(ElementSize);
}

AnsiString TCRVectorValue::GetElementAsString(int32_t) { return AnsiString(); }
void TCRVectorValue::SetElementFromString(int32_t, const AnsiString&) {}
Variant TCRVectorValue::GetElementAsVariant(int32_t) { return Variant(); }
void TCRVectorValue::SetElementFromVariant(int32_t, const Variant&) {}

void TCRVectorValue::SetBytes(const void* source, int32_t size) {
  // The size must be a whole number of elements: 6 bytes for a 4-byte element raise. The test
  // comes before the resize, so a refused call leaves the old content.
  if (size < 0 || size % ElementSize != 0) RaiseVector("Invalid bytes number");
  SetCount(source != nullptr ? size / ElementSize : 0);
  if (source != nullptr && size > 0) std::memcpy(Data.data(), source, static_cast<size_t>(size));
}

// ---- vector -------------------------------------------------------------------------

TCRVector::TCRVector(uint16_t elementType, int32_t dimensions)
    : element_type_(elementType),
      is_sparse_(IsSparseType(elementType)),
      precision_(GetPrecision(elementType)),
      start_index_(GetStartIndex()),
      open_bracket_(GetOpenBracket()),
      close_bracket_(GetCloseBracket()),
      separator_(GetSeparator()),
      format_settings_(DefaultFormatSettings()) {
  format_settings_.DecimalSeparator = GetDecimalSeparator();
  // The store must exist before SetDimensions, which sizes it. An unsupported element type raises
  // here, from GetElementClass.
  store_ = GetElementClass(elementType)(this);
  SetDimensions(dimensions);
}

TCRVector::~TCRVector() {
  if (store_) store_->Count = 0;
  store_.reset();
}

int32_t TCRVector::GetPrecision(uint16_t) const { return 0; }

// Used for messages only. It also names 42 and 49, for which GetElementClass has no store.
AnsiString TCRVector::GetElementTypeName(uint16_t elementType) {
  switch (elementType) {
    case 42: case 49: return "Variant";
    case 43: case 50: return "Float16";
    case 44: case 51: return "Float32";
    case 45: case 52: return "Float64";
    case 46: case 53: return "Int8";
    case 47: case 54: return "UInt8";
    case 48: return "Bit";
    default: return AnsiString();
  }
}

// Dense and sparse vectors of one number type share a store class. The store knows nothing of
// sparseness; which index a stored element has is kept in sparse_indexes_.
TCRVectorValueFactory TCRVector::GetElementClass(uint16_t elementType) {
  switch (elementType) {
    case vtFloat16: case vtSparseFloat16: return &MakeStore<THalfVectorValue>;
    case vtFloat32: case vtSparseFloat32: return &MakeStore<TFloatVectorValue<float>>;
    case vtFloat64: case vtSparseFloat64: return &MakeStore<TFloatVectorValue<double>>;
    case vtInt8: case vtSparseInt8: return &MakeStore<TIntVectorValue<int8_t>>;
    case vtUInt8: case vtSparseUInt8: return &MakeStore<TIntVectorValue<uint8_t>>;
    case vtBit: return &MakeStore<TBitVectorValue>;
    default: RaiseVector("Unsupported vector type");
  }
}

void TCRVector::SetDimensions(int32_t n) {
  // Tested first, so a refused value changes neither the dimensions nor the elements.
  if (n < 0 || n > GetMaxDimensions()) {
    RaiseVector(Format("Invalid vector dimensions. The value must be in range 0 - %d.",
                       {GetMaxDimensions()}));
  }
  dimensions_ = n;
  // A sparse vector starts without stored elements whatever its dimensions, because only written
  // indexes take up room.
  store_->SetCount(is_sparse_ ? 0 : n);
  sparse_indexes_.clear();
}

void TCRVector::Clear() {
  // dimensions_ stays as it is. A dense vector then has dimensions but no elements until a write,
  // or a read through GetElementAddress, grows the store again.
  store_->SetCount(0);
  sparse_indexes_.clear();
}

void TCRVector::SetIsNull(bool) { Clear(); }

// Guards the unchecked casts of store_ in the typed accessors, so it has to run before them.
void TCRVector::CheckType(std::initializer_list<uint16_t> accepted) const {
  if (std::find(accepted.begin(), accepted.end(), element_type_) == accepted.end()) {
    const AnsiString name = GetElementTypeName(element_type_);
    RaiseVector(Format("Cannot access a %s vector as desired type", {name}));
  }
}

// With start index 1 and 3 dimensions, 1 to 3 are accepted. With 0 dimensions there is no upper
// limit and only the start index is tested.
void TCRVector::CheckIndex(int32_t index) const {
  if (index < start_index_ || (dimensions_ > 0 && index > start_index_ + dimensions_ - 1)) {
    RaiseVector(Format("Index out of range. The value must be in range %d - %d.",
                       {start_index_, start_index_ + dimensions_ - 1}));
  }
}

// Turns a vector index into a store position. In a sparse vector sparse_indexes_[k] belongs to the
// store's element k, so one position serves both; -1 means the index isn't stored.
int32_t TCRVector::FindPosition(int32_t index) const {
  if (!is_sparse_) return index - start_index_;
  // The binary search relies on sorted indexes, which every write outside bulk mode restores.
  auto it = std::lower_bound(sparse_indexes_.begin(), sparse_indexes_.end(), index);
  if (it == sparse_indexes_.end() || *it != index) {
    // While indexes are appended unsorted, search them all.
    if (bulk_update_) {
      auto lin = std::find(sparse_indexes_.begin(), sparse_indexes_.end(), index);
      if (lin != sparse_indexes_.end()) return static_cast<int32_t>(lin - sparse_indexes_.begin());
    }
    return -1;
  }
  return static_cast<int32_t>(it - sparse_indexes_.begin());
}

void TCRVector::WriteElement(int32_t index, const std::function<void(int32_t)>& write) {
  if (!is_sparse_) {
    write(index - start_index_);
    return;
  }
  // An index that is already stored is overwritten, so the last of several writes to it wins and
  // no index is held twice.
  int32_t pos = FindPosition(index);
  if (pos >= 0) {
    write(pos);
    return;
  }
  // The first position past the end: writing there makes the store grow by one element.
  pos = store_->Count;
  {
    ScopeFail onFailure([&] { store_->SetCount(pos); });
    write(pos);
  }
  sparse_indexes_.push_back(index);
  if (!bulk_update_) SortIndexes();
}

void TCRVector::SortIndexes() {
  if (is_sparse_ && sparse_indexes_.size() > 1) QuickSort(0, static_cast<int32_t>(sparse_indexes_.size()) - 1);
}

// Sorts the indexes and moves the store's elements in step, so the pairs stay together. Indexes 7,
// 2, 5 with values a, b, c: the first pass around pivot 2 gives 2, 7, 5, the next around 7 gives
// 2, 5, 7, and the values end as b, c, a.
void TCRVector::QuickSort(int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t i = lo, j = hi;
    // Kept as a value and not as a position, since the swaps below may move the pivot element.
    const int32_t pivot = sparse_indexes_[static_cast<size_t>(lo + (hi - lo) / 2)];
    while (i <= j) {
      while (sparse_indexes_[static_cast<size_t>(i)] < pivot) ++i;
      while (sparse_indexes_[static_cast<size_t>(j)] > pivot) --j;
      if (i <= j) {
        // When both meet on one element there is nothing to swap, but both must still step on or
        // the loop would not end.
        if (i != j) {
          std::swap(sparse_indexes_[static_cast<size_t>(i)], sparse_indexes_[static_cast<size_t>(j)]);
          store_->Exchange(i, j);
        }
        ++i;
        --j;
      }
    }
    // Recurse into the smaller part, loop over the larger.
    if (j - lo < hi - i) {
      // The recursive call gets at most half of the range, so the depth grows only with the
      // logarithm of the count, even for unlucky input.
      QuickSort(lo, j);
      lo = i;
    } else {
      QuickSort(i, hi);
      hi = j;
    }
  }
}

// A write of one element; for a sparse vector a missing element is appended (its index
// after its value, and the store cut back when the value fails) and the indexes are kept
// sorted unless in bulk mode.
#define KESTRO_VECTOR_WRITE(STORE, INDEX, VALUE)                    \
  do {                                                              \
    auto* store_typed = (STORE);                                    \
    WriteElement(INDEX, [&](int32_t p) { store_typed->Put(p, VALUE); }); \
  } while (0)

uint16_t TCRVector::AsHalf(int32_t index) const {
  CheckType({vtFloat16, vtSparseFloat16});
  CheckIndex(index);
  const int32_t pos = FindPosition(index);
  // An index that a sparse vector doesn't hold reads as 0. The other typed getters follow the same
  // rule.
  if (pos < 0) return 0;
  auto* s = static_cast<THalfVectorValue*>(store_.get());
  // After Clear a dense vector's store may be shorter than its dimensions, so the position is made
  // to exist before it is read. This const method can therefore lengthen the store.
  s->GetElementAddress(pos);
  return s->Get(pos);
}

void TCRVector::SetAsHalf(int32_t index, uint16_t value) {
  CheckType({vtFloat16, vtSparseFloat16});
  CheckIndex(index);
  KESTRO_VECTOR_WRITE(static_cast<THalfVectorValue*>(store_.get()), index, value);
}

float TCRVector::AsSingle(int32_t index) const {
  CheckType({vtFloat16, vtSparseFloat16, vtFloat32, vtSparseFloat32});
  // Widening a half to a float is exact. The index check is left to AsHalf.
  if (element_type_ == vtFloat16 || element_type_ == vtSparseFloat16) return HalfToFloat(AsHalf(index));
  CheckIndex(index);
  const int32_t pos = FindPosition(index);
  if (pos < 0) return 0;
  auto* s = static_cast<TFloatVectorValue<float>*>(store_.get());
  s->GetElementAddress(pos);
  return s->Get(pos);
}

void TCRVector::SetAsSingle(int32_t index, float value) {
  CheckType({vtFloat16, vtSparseFloat16, vtFloat32, vtSparseFloat32});
  if (element_type_ == vtFloat16 || element_type_ == vtSparseFloat16) {
    // Narrowing rounds: 0.1 is stored as the half nearest to it and reads back as about 0.099976.
    SetAsHalf(index, FloatToHalf(value));
    return;
  }
  CheckIndex(index);
  KESTRO_VECTOR_WRITE(static_cast<TFloatVectorValue<float>*>(store_.get()), index, value);
}

double TCRVector::AsDouble(int32_t index) const {
  CheckType({vtFloat16, vtSparseFloat16, vtFloat32, vtSparseFloat32, vtFloat64, vtSparseFloat64});
  // Narrower types go down step by step, double to single to half, so each conversion exists in
  // one place only.
  if (element_type_ != vtFloat64 && element_type_ != vtSparseFloat64) return AsSingle(index);
  CheckIndex(index);
  const int32_t pos = FindPosition(index);
  if (pos < 0) return 0;
  auto* s = static_cast<TFloatVectorValue<double>*>(store_.get());
  s->GetElementAddress(pos);
  return s->Get(pos);
}

void TCRVector::SetAsDouble(int32_t index, double value) {
  CheckType({vtFloat16, vtSparseFloat16, vtFloat32, vtSparseFloat32, vtFloat64, vtSparseFloat64});
  if (element_type_ != vtFloat64 && element_type_ != vtSparseFloat64) {
    // For a half vector the value is rounded twice, first to float here and then to half in
    // SetAsSingle.
    SetAsSingle(index, static_cast<float>(value));
    return;
  }
  CheckIndex(index);
  KESTRO_VECTOR_WRITE(static_cast<TFloatVectorValue<double>*>(store_.get()), index, value);
}

int8_t TCRVector::AsShortInt(int32_t index) const {
  CheckType({vtInt8, vtSparseInt8});
  CheckIndex(index);
  const int32_t pos = FindPosition(index);
  if (pos < 0) return 0;
  auto* s = static_cast<TIntVectorValue<int8_t>*>(store_.get());
  s->GetElementAddress(pos);
  return s->Get(pos);
}

void TCRVector::SetAsShortInt(int32_t index, int8_t value) {
  CheckType({vtInt8, vtSparseInt8});
  CheckIndex(index);
  KESTRO_VECTOR_WRITE(static_cast<TIntVectorValue<int8_t>*>(store_.get()), index, value);
}

uint8_t TCRVector::AsByte(int32_t index) const {
  CheckType({vtUInt8, vtSparseUInt8});
  CheckIndex(index);
  const int32_t pos = FindPosition(index);
  if (pos < 0) return 0;
  auto* s = static_cast<TIntVectorValue<uint8_t>*>(store_.get());
  s->GetElementAddress(pos);
  return s->Get(pos);
}

void TCRVector::SetAsByte(int32_t index, uint8_t value) {
  CheckType({vtUInt8, vtSparseUInt8});
  CheckIndex(index);
  KESTRO_VECTOR_WRITE(static_cast<TIntVectorValue<uint8_t>*>(store_.get()), index, value);
}

bool TCRVector::AsBit(int32_t index) const {
  CheckType({vtBit});
  CheckIndex(index);
  auto* s = static_cast<TBitVectorValue*>(store_.get());
  // Bit vectors are never sparse, so the position is plain arithmetic and needs no lookup.
  const int32_t pos = index - start_index_;
  s->GetElementAddress(pos);
  return s->GetBit(pos);
}

void TCRVector::SetAsBit(int32_t index, bool value) {
  CheckType({vtBit});
  CheckIndex(index);
  static_cast<TBitVectorValue*>(store_.get())->PutBit(index - start_index_, value);
}

#undef KESTRO_VECTOR_WRITE

Variant TCRVector::AsVariant(int32_t index) const {
  CheckIndex(index);
  const int32_t pos = FindPosition(index);
  // A missing element is an 8-bit zero whatever the element type, so the variant's type can differ
  // from that of stored elements.
  if (pos < 0) return Variant(static_cast<signed char>(0));
  return store_->GetElementAsVariant(pos);
}

void TCRVector::SetAsVariant(int32_t index, const Variant& value) {
  if (!is_sparse_) {
    // No upper bound: the store grows; a position before the first is refused.
    if (index < start_index_) CheckIndex(index);
    store_->SetElementFromVariant(index - start_index_, value);
    return;
  }
  // The index isn't checked against the dimensions; SetAsSparseArray counts on that, writing its
  // items first and raising dimensions_ afterwards.
  WriteElement(index, [&](int32_t p) { store_->SetElementFromVariant(p, value); });
}

void TCRVector::CheckDenseSetter(std::initializer_list<uint16_t> accepted) const {
  // Comes before the type check, so that a sparse vector gets the message that points to
  // AsSparseArray.
  if (is_sparse_) {
    RaiseVector("Cannot access a sparse vector as a consistent array. Use AsSparseArray instead.");
  }
  CheckType(accepted);
}

namespace {

// Builds a full array of Dimensions() elements. A dense vector of type T itself is copied in one
// go; sparse and narrower ones go through the getter, which converts and fills in 0 for missing
// indexes.
template <typename T, typename Getter>
std::vector<T> GatherArray(const TCRVector& v, uint16_t ownType, Getter get) {
  std::vector<T> result(static_cast<size_t>(v.Dimensions()));
  if (v.ElementType() == ownType) {
    const TBytes& data = v.Store()->Data;
    // The smaller size wins, as the store may be shorter than the dimensions: 3 floats wanted and
    // 2 stored copy 8 of 12 bytes, and the last stays 0.
    std::memcpy(result.data(), data.data(), std::min(data.size(), result.size() * sizeof(T)));
    return result;
  }
  for (int32_t i = 0; i < v.Dimensions(); ++i) result[static_cast<size_t>(i)] = get(v.StartIndex() + i);
  return result;
}

}  // namespace

std::vector<uint16_t> TCRVector::AsHalfArray() const {
  CheckType({vtFloat16, vtSparseFloat16});
  return GatherArray<uint16_t>(*this, vtFloat16, [this](int32_t i) { return AsHalf(i); });
}

std::vector<float> TCRVector::AsSingleArray() const {
  CheckType({vtFloat16, vtSparseFloat16, vtFloat32, vtSparseFloat32});
  return GatherArray<float>(*this, vtFloat32, [this](int32_t i) { return AsSingle(i); });
}

std::vector<double> TCRVector::AsDoubleArray() const {
  CheckType({vtFloat16, vtSparseFloat16, vtFloat32, vtSparseFloat32, vtFloat64, vtSparseFloat64});
  return GatherArray<double>(*this, vtFloat64, [this](int32_t i) { return AsDouble(i); });
}

std::vector<int8_t> TCRVector::AsShortIntArray() const {
  CheckType({vtInt8, vtSparseInt8});
  return GatherArray<int8_t>(*this, vtInt8, [this](int32_t i) { return AsShortInt(i); });
}

std::vector<uint8_t> TCRVector::AsByteArray() const {
  CheckType({vtUInt8, vtSparseUInt8});
  return GatherArray<uint8_t>(*this, vtUInt8, [this](int32_t i) { return AsByte(i); });
}

std::vector<uint8_t> TCRVector::AsBitArray() const {
  CheckType({vtBit});
  auto* s = static_cast<TBitVectorValue*>(store_.get());
  // One byte per bit, 0 or 1. The length comes from the store's count and not from the dimensions.
  std::vector<uint8_t> result(static_cast<size_t>(s->Count));
  for (int32_t i = 0; i < s->Count; ++i) result[static_cast<size_t>(i)] = s->GetBit(i) ? 1 : 0;
  return result;
}

void TCRVector::SetAsHalfArray(const std::vector<uint16_t>& values) {
  CheckDenseSetter({vtFloat16});
  // Applies the range check before any bytes are copied, so an array that is too long raises with
  // the old elements still in place.
  SetDimensions(static_cast<int32_t>(values.size()));
  store_->SetBytes(values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size() * 2));
}

void TCRVector::SetAsSingleArray(const std::vector<float>& values) {
  CheckDenseSetter({vtFloat16, vtFloat32});
  SetDimensions(static_cast<int32_t>(values.size()));
  if (element_type_ == vtFloat32) {
    store_->SetBytes(values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size() * 4));
    return;
  }
  // Half elements need a conversion, so the values can't be copied as bytes and go in one by one.
  for (size_t i = 0; i < values.size(); ++i) SetAsSingle(start_index_ + static_cast<int32_t>(i), values[i]);
}

void TCRVector::SetAsDoubleArray(const std::vector<double>& values) {
  CheckDenseSetter({vtFloat16, vtFloat32, vtFloat64});
  SetDimensions(static_cast<int32_t>(values.size()));
  if (element_type_ == vtFloat64) {
    store_->SetBytes(values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size() * 8));
    return;
  }
  for (size_t i = 0; i < values.size(); ++i) SetAsDouble(start_index_ + static_cast<int32_t>(i), values[i]);
}

void TCRVector::SetAsShortIntArray(const std::vector<int8_t>& values) {
  CheckDenseSetter({vtInt8});
  SetDimensions(static_cast<int32_t>(values.size()));
  store_->SetBytes(values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size()));
}

void TCRVector::SetAsByteArray(const std::vector<uint8_t>& values) {
  CheckDenseSetter({vtUInt8});
  SetDimensions(static_cast<int32_t>(values.size()));
  store_->SetBytes(values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size()));
}

void TCRVector::SetAsBitArray(const std::vector<uint8_t>& values) {
  CheckDenseSetter({vtBit});
  // The length must be a multiple of 8; an array of 9 raises in the store's SetCount.
  SetDimensions(static_cast<int32_t>(values.size()));
  auto* s = static_cast<TBitVectorValue*>(store_.get());
  s->SetCount(static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) s->PutBit(static_cast<int32_t>(i), values[i] != 0);
}

std::vector<TSparseArrayItem> TCRVector::AsSparseArray() const {
  std::vector<TSparseArrayItem> result;
  if (is_sparse_) {
    for (int32_t i = 0; i < store_->Count; ++i) {
      // Index and value are taken from the same position; sorted indexes make the items come out
      // in ascending order.
      result.push_back({sparse_indexes_[static_cast<size_t>(i)], store_->GetElementAsVariant(i)});
    }
  } else {
    // A dense vector lists every dimension, zeros included, with indexes counted from
    // start_index_.
    for (int32_t i = 0; i < dimensions_; ++i) result.push_back({start_index_ + i, store_->GetElementAsVariant(i)});
  }
  return result;
}

void TCRVector::SetAsSparseArray(const std::vector<TSparseArrayItem>& items) {
  if (!is_sparse_) {
    RaiseVector("Cannot access a consistent vector as a sparse array. Use appropriate AsArray instead.");
  }
  Clear();
  // Bulk mode puts off sorting to one pass at the end instead of one after each appended item.
  bulk_update_ = true;
  // Runs on an exception as well, so that the flag can't stay set and the items already taken in
  // are sorted for the binary search.
  ScopeExit atExit([&] {
    bulk_update_ = false;
    SortIndexes();
  });
  int32_t largest = 0;
  for (const TSparseArrayItem& item : items) {
    SetAsVariant(item.Index, item.Value);
    largest = std::max(largest, item.Index);
  }
  if (dimensions_ < largest) {
    // SetDimensions is called only for its error here. If it succeeded it would drop the elements
    // just written, which is why the normal case assigns dimensions_ directly.
    if (largest > GetMaxDimensions()) SetDimensions(largest);  // raises the range message
    dimensions_ = largest;
  }
}

void TCRVector::SetElementAsString(int32_t index, const AnsiString& text) {
  if (!is_sparse_) {
    // For a dense vector the number is a position counted from 0, not from start_index_ as in
    // SetAsVariant.
    store_->SetElementFromString(index, text);
    return;
  }
  WriteElement(index, [&](int32_t p) { store_->SetElementFromString(p, text); });
}

// Finds the bracketed part and counts its items. With square brackets and a comma, "[1,2,3]" gives
// First 2 and Last 6, both counted from 1, and a Count of 3. SetAsString takes a 0 in First or
// Last as a missing bracket.
TCRVector::TBrackets TCRVector::ParseBrackets(std::string_view text) const {
  TBrackets r;
  const size_t open = text.find(open_bracket_);
  if (open == std::string_view::npos) return r;
  r.First = static_cast<int32_t>(open) + 2;
  const size_t close = text.find(close_bracket_, open + 1);
  if (close == std::string_view::npos) return r;
  r.Last = static_cast<int32_t>(close);
  r.Items = text.substr(open + 1, close - open - 1);
  bool content = false;
  for (char c : r.Items) {
    if (c == separator_) {
      ++r.Count;
    } else if (c != ' ') {
      content = true;
    }
  }
  // There is one item more than separators, but only if something other than blanks was seen, so
  // "[]" and "[ ]" count 0 items.
  if (content) ++r.Count;
  return r;
}

// Walks the stored elements, so a sparse vector's text holds its values without their indexes.
AnsiString TCRVector::GetAsString() const {
  AnsiString result(1, open_bracket_);
  for (int32_t i = 0; i < store_->Count; ++i) {
    if (i > 0) result += separator_;
    result += store_->GetElementAsString(i);
  }
  result += close_bracket_;
  return result;
}

void TCRVector::SetAsString(std::string_view text) {
  const TBrackets b = ParseBrackets(text);
  // Raised before the old content is touched.
  if (b.First == 0 || b.Last == 0) RaiseVector("Invalid vector string");
  // Sizes a dense store and empties a sparse one, so the loop below starts from a clean set of
  // indexes.
  SetDimensions(b.Count);
  if (b.Count > 0) {
    bulk_update_ = true;
    ScopeExit atExit([&] {
      bulk_update_ = false;
      SortIndexes();
    });
    size_t start = 0;
    for (int32_t i = 0; i < b.Count; ++i) {
      size_t end = b.Items.find(separator_, start);
      // The last item has no separator after it and runs to the end. In "1.5, 2" the first item
      // ends at 3, the next starts at 4, and Trim removes its blank.
      if (end == std::string_view::npos) end = b.Items.size();
      SetElementAsString(i, Trim(b.Items.substr(start, end - start)));
      start = end + 1;
    }
  }
  TCRSharedObject::SetAsString(text);
}

// The pointer is lent, not copied: it holds only until the store is resized or destroyed. For a
// sparse vector the bytes are the values alone.
void TCRVector::GetBytes(const uint8_t*& pointer, int32_t& size) const {
  pointer = store_->Data.data();
  size = static_cast<int32_t>(store_->Data.size());
}

void TCRVector::Assign(const TCRSharedObject* source) {
  // Gives null for a null source as well as for an object of another class, so both raise the same
  // error.
  const auto* src = dynamic_cast<const TCRVector*>(source);
  if (src == nullptr) throw EInvalidCast("Invalid class typecast");
  // The element types must match because the bytes are taken over without conversion.
  if (!InheritsFrom(src->ClassType()) || src->element_type_ != element_type_) {
    RaiseVector("Invalid assign type");
  }
  const uint8_t* p;
  int32_t size;
  src->GetBytes(p, size);
  store_->SetBytes(size > 0 ? p : nullptr, size);
  // GetBytes carries no indexes, so they are copied separately, in the same order as the values.
  if (src->is_sparse_) sparse_indexes_ = src->sparse_indexes_;
  TCRSharedObject::Assign(source);
}

int TCRVector::Compare(const TCRVector* other) const {
  // Also protects the stores' CompareElement, which casts the other store without a check.
  if (other == nullptr || !other->InheritsFrom(ClassType()) || other->element_type_ != element_type_) {
    RaiseVector("Invalid compare type");
  }
  // The element count decides before any value: three elements of 1 are greater than two of 9.
  if (store_->Count != other->store_->Count) return store_->Count > other->store_->Count ? 1 : -1;
  for (int32_t i = 0; i < store_->Count; ++i) {
    const int r = store_->CompareElement(other->store_.get(), i);
    // The first differing element settles the result; later ones aren't looked at.
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace kestro
