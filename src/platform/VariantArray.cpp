// Variant arrays: creation, copying, bounds, element access and locking.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/Variant.h"
#include "platform/Scope.h"
#include "platform/VariantInternal.h"

namespace kestro {
namespace {

// Counts dimensions, not numbers: a bounds list may hold up to 128 entries, a low and a high for
// each.
constexpr int kMaxDims = 64;

[[noreturn]] void RaiseArrayCreate() { throw EVariantError("Error creating variant or safe array"); }
[[noreturn]] void RaiseNotArray() { throw EVariantError("Variant is not an array"); }
[[noreturn]] void RaiseBounds() { throw EVariantError("Variant or safe array index out of bounds"); }

// Zero doubles as "cannot be an element", which IsArrayElementType relies on; varString and
// varUnknown are refused that way. A new element type that is not plain bytes also needs its own
// branch in AllocData, FreeData and CopyArray.
uint32_t ElementSize(TVarType t) noexcept {
  switch (t) {
    case varBoolean: case varShortInt: case varByte: return 1;
    case varSmallint: case varWord: return 2;
    case varInteger: case varSingle: case varLongWord: return 4;
    case varDouble: case varCurrency: case varDate: case varInt64: case varUInt64: return 8;
    case varOleStr: return sizeof(WideString);
    case varVariant: return sizeof(Variant);
    default: return 0;
  }
}

// Allocates and initialises the storage of a (descriptor-complete) array.
void AllocData(TVarArray& a) {
  // Data stays null for an empty array. Element access never reaches it, because some dimension
  // then has no elements and ElementIndex refuses every index.
  if (a.Count == 0) return;
  void* p = ::operator new(a.Count * a.ElementSize, std::nothrow);
  if (!p) RaiseOutOfMemory();
  if (a.ElementType == varVariant) {
    auto* v = static_cast<Variant*>(p);
    // The memory is raw, so each element must be constructed before anyone assigns to it or
    // destroys it.
    for (size_t i = 0; i < a.Count; ++i) new (v + i) Variant();
  } else if (a.ElementType == varOleStr) {
    auto* w = static_cast<WideString*>(p);
    for (size_t i = 0; i < a.Count; ++i) new (w + i) WideString();
  } else {
    std::memset(p, 0, a.Count * a.ElementSize);
  }
  a.Data = p;
}

void FreeData(TVarArray& a) noexcept {
  if (!a.Data) return;
  if (a.ElementType == varVariant) {
    auto* v = static_cast<Variant*>(a.Data);
    // Runs the full release of each element, nested arrays included; the operator delete below
    // returns only the raw memory.
    for (size_t i = 0; i < a.Count; ++i) v[i].~Variant();
  } else if (a.ElementType == varOleStr) {
    auto* w = static_cast<WideString*>(a.Data);
    for (size_t i = 0; i < a.Count; ++i) w[i].~WideString();
  }
  ::operator delete(a.Data);
  a.Data = nullptr;
}

const TVarArray& ArrayOf(const Variant& v) {
  // ArrayDesc gives nullptr for varByRef tags too, so a by-reference list of variants (0x600C)
  // raises here like any non-array.
  const TVarArray* a = v.ArrayDesc();
  if (!a) RaiseNotArray();
  return *a;
}

TVarArray& ArrayOf(Variant& v) {
  TVarArray* a = v.ArrayDesc();
  if (!a) RaiseNotArray();
  return *a;
}

// The element number of the indices (last index fastest).
size_t ElementIndex(const TVarArray& a, std::span<const int32_t> indices) {
  if (indices.size() != a.Bounds.size()) RaiseBounds();
  size_t index = 0;
  for (size_t d = 0; d < indices.size(); ++d) {
    const TVarArrayBound& b = a.Bounds[d];
    // Computed in 64 bits: index 2147483647 with low bound -1 gives 2147483648, which would
    // overflow an int32_t.
    const int64_t offset = int64_t{indices[d]} - b.LowBound;
    if (offset < 0 || offset >= b.ElementCount) RaiseBounds();
    // With bounds (0,2) and (1,4) the dimensions hold 3 and 4 elements; indices {2, 3} give 2
    // after the first round, then 2 * 4 + 2 = 10 of 12.
    index = index * static_cast<size_t>(b.ElementCount) + static_cast<size_t>(offset);
  }
  return index;
}

}  // namespace

namespace varimpl {

bool IsArrayElementType(TVarType t) noexcept { return ElementSize(t) != 0; }

TVarArray* NewArray(std::span<const int32_t> bounds, TVarType elementType) {
  if (bounds.empty() || bounds.size() % 2 != 0 || bounds.size() / 2 > kMaxDims) RaiseArrayCreate();
  if (!IsArrayElementType(elementType)) RaiseVarBadType();
  // The unique_ptr frees the descriptor if a later bound is refused or the storage cannot be had.
  auto a = std::make_unique<TVarArray>();
  a->ElementType = elementType;
  a->ElementSize = ElementSize(elementType);
  size_t count = 1;
  for (size_t i = 0; i < bounds.size(); i += 2) {
    // The bounds (1,0) give 0, an allowed empty dimension; a high bound one lower gives -1 and is
    // refused. The full 32-bit range would give 2^32, too many for ElementCount.
    const int64_t n = int64_t{bounds[i + 1]} - bounds[i] + 1;
    if (n < 0 || n > INT32_MAX) RaiseArrayCreate();
    // Dividing the limit instead of multiplying the counts keeps the test itself from wrapping,
    // and n is checked first to avoid dividing by zero. AllocData relies on this when it computes
    // the byte size.
    if (n != 0 && count > SIZE_MAX / a->ElementSize / static_cast<size_t>(n)) RaiseArrayCreate();
    count *= static_cast<size_t>(n);
    a->Bounds.push_back({bounds[i], static_cast<int32_t>(n)});
  }
  a->Count = count;
  AllocData(*a);
  return a.release();
}

// Builds an independent array. LockCount is not taken over, so the copy of a locked array starts
// unlocked.
TVarArray* CopyArray(const TVarArray& src) {
  auto a = std::make_unique<TVarArray>();
  a->ElementType = src.ElementType;
  a->ElementSize = src.ElementSize;
  a->Bounds = src.Bounds;
  a->Count = src.Count;
  if (src.Count != 0 && src.Data) {
    if (src.ElementType == varVariant || src.ElementType == varOleStr) {
      AllocData(*a);
      // TVarArray has no destructor that frees Data, so the unique_ptr alone would leak the
      // elements when copying one of them throws.
      ScopeFail onFailure([&] { FreeData(*a); });
      if (src.ElementType == varVariant) {
        const auto* from = static_cast<const Variant*>(src.Data);
        auto* to = static_cast<Variant*>(a->Data);
        // An element that is itself an array comes back here through the variant's own copy, so
        // nesting is copied to its full depth.
        for (size_t i = 0; i < src.Count; ++i) to[i] = from[i];
      } else {
        const auto* from = static_cast<const WideString*>(src.Data);
        auto* to = static_cast<WideString*>(a->Data);
        for (size_t i = 0; i < src.Count; ++i) to[i] = from[i];
      }
    } else {
      void* p = ::operator new(src.Count * src.ElementSize, std::nothrow);
      if (!p) RaiseOutOfMemory();
      // Plain values need no construction, so the bytes are copied straight into raw memory
      // without zeroing it first.
      std::memcpy(p, src.Data, src.Count * src.ElementSize);
      a->Data = p;
    }
  }
  return a.release();
}

void FreeArray(TVarArray* a) noexcept {
  if (!a) return;
  FreeData(*a);
  delete a;
}

}  // namespace varimpl

Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType) {
  Variant v;
  // The tag is still Empty while NewArray runs, so an exception leaves nothing for v to release.
  v.u_.arr = varimpl::NewArray(bounds, elementType);
  v.vt_ = static_cast<TVarType>(varArray | elementType);
  return v;
}

int VarArrayDimCount(const Variant& a) { return static_cast<int>(ArrayOf(a).Bounds.size()); }

int32_t VarArrayLowBound(const Variant& a, int dim) {
  const TVarArray& arr = ArrayOf(a);
  if (dim < 1 || dim > static_cast<int>(arr.Bounds.size())) RaiseBounds();
  return arr.Bounds[dim - 1].LowBound;
}

int32_t VarArrayHighBound(const Variant& a, int dim) {
  const TVarArray& arr = ArrayOf(a);
  if (dim < 1 || dim > static_cast<int>(arr.Bounds.size())) RaiseBounds();
  const TVarArrayBound& b = arr.Bounds[dim - 1];
  // Low bound 1 with 3 elements gives 3, and with none gives 0. The 64-bit sum matters at the top
  // of the range, where low plus count can pass INT32_MAX before 1 is taken off.
  return static_cast<int32_t>(int64_t{b.LowBound} + b.ElementCount - 1);
}

Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices) {
  const TVarArray& arr = ArrayOf(a);
  const size_t i = ElementIndex(arr, indices);
  if (arr.ElementType == varVariant) return static_cast<const Variant*>(arr.Data)[i];
  if (arr.ElementType == varOleStr) return Variant(static_cast<const WideString*>(arr.Data)[i]);
  Variant v;
  const auto* p = static_cast<const uint8_t*>(arr.Data) + i * arr.ElementSize;
  // Copies only ElementSize bytes, the width of the one element, since the next element follows
  // directly behind it.
  VariantAccess::SetScalar(v, arr.ElementType, [&](auto& u) { std::memcpy(static_cast<void*>(&u), p, arr.ElementSize); });
  return v;
}

void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices) {
  TVarArray& arr = ArrayOf(a);
  // The position is settled before any conversion, so a bad index raises first. Locks are not
  // consulted: elements may be written while the array is locked.
  const size_t i = ElementIndex(arr, indices);
  if (arr.ElementType == varVariant) {
    static_cast<Variant*>(arr.Data)[i] = value;
    return;
  }
  if (arr.ElementType == varOleStr) {
    static_cast<WideString*>(arr.Data)[i] = value.AsWideString();
    return;
  }
  // A value of the right type is used in place through src, with an Empty variant standing in
  // here. An Integer 7 put into a varDouble array is converted to 7.0 first; a failing conversion
  // raises before the element is touched.
  const Variant converted = value.VType() == arr.ElementType ? Variant() : VarAsType(value, arr.ElementType);
  const Variant& src = value.VType() == arr.ElementType ? value : converted;
  auto* p = static_cast<uint8_t*>(arr.Data) + i * arr.ElementSize;
  std::memcpy(p, &VariantAccess::Data(src), arr.ElementSize);
}

void* VarArrayLock(Variant& a) {
  TVarArray& arr = ArrayOf(a);
  // Locks nest: after two of them, one unlock still leaves the array protected from Clear and
  // assignment, so the returned pointer stays valid. It is null for an array without elements.
  ++arr.LockCount;
  return arr.Data;
}

void VarArrayUnlock(Variant& a) {
  TVarArray& arr = ArrayOf(a);
  // Keeps the count from going negative, which would make a later lock go unnoticed by
  // CheckUnlocked.
  if (arr.LockCount <= 0) throw EVariantError("Variant array is not locked");
  --arr.LockCount;
}

}  // namespace kestro
