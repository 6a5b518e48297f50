// Byte-exact access to buffers: values read from and written to any address with memcpy
// (no alignment needed, no aliasing rule broken), and the fixed-order integer forms that
// wire formats, parameter buffers and digests use.
//
//   Load<T>(p), Store(p, v)        T in the machine's own byte order
//   Load<T>(p, offset), Store(p, offset, v)   the same at p + offset bytes
//   LoadLE16/32/64, StoreLE16/32/64   little-endian (least significant byte first)
//   LoadBE16/32/64, StoreBE16/32/64   big-endian (most significant byte first)
//
// T must be trivially copyable. Nothing here checks a length: the caller owns the bounds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kestro {

template <class T>
inline T Load(const void* p) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "Load needs a trivially copyable type");
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void Store(void* p, const T& v) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "Store needs a trivially copyable type");
  std::memcpy(p, &v, sizeof v);
}

template <class T>
inline T Load(const void* p, std::ptrdiff_t offset) noexcept {
  return Load<T>(static_cast<const unsigned char*>(p) + offset);
}

template <class T>
inline void Store(void* p, std::ptrdiff_t offset, const T& v) noexcept {
  Store<T>(static_cast<unsigned char*>(p) + offset, v);
}

namespace bytes_detail {

inline uint16_t Swap(uint16_t v) noexcept { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) noexcept { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) noexcept { return __builtin_bswap64(v); }

template <class U, std::endian Order>
inline U LoadOrdered(const void* p) noexcept {
  U v = Load<U>(p);
  if constexpr (std::endian::native != Order) v = Swap(v);
  return v;
}

template <class U, std::endian Order>
inline void StoreOrdered(void* p, U v) noexcept {
  if constexpr (std::endian::native != Order) v = Swap(v);
  Store<U>(p, v);
}

}  // namespace bytes_detail

inline uint16_t LoadLE16(const void* p) noexcept { return bytes_detail::LoadOrdered<uint16_t, std::endian::little>(p); }
inline uint32_t LoadLE32(const void* p) noexcept { return bytes_detail::LoadOrdered<uint32_t, std::endian::little>(p); }
inline uint64_t LoadLE64(const void* p) noexcept { return bytes_detail::LoadOrdered<uint64_t, std::endian::little>(p); }
inline uint16_t LoadBE16(const void* p) noexcept { return bytes_detail::LoadOrdered<uint16_t, std::endian::big>(p); }
inline uint32_t LoadBE32(const void* p) noexcept { return bytes_detail::LoadOrdered<uint32_t, std::endian::big>(p); }
inline uint64_t LoadBE64(const void* p) noexcept { return bytes_detail::LoadOrdered<uint64_t, std::endian::big>(p); }

inline void StoreLE16(void* p, uint16_t v) noexcept { bytes_detail::StoreOrdered<uint16_t, std::endian::little>(p, v); }
inline void StoreLE32(void* p, uint32_t v) noexcept { bytes_detail::StoreOrdered<uint32_t, std::endian::little>(p, v); }
inline void StoreLE64(void* p, uint64_t v) noexcept { bytes_detail::StoreOrdered<uint64_t, std::endian::little>(p, v); }
inline void StoreBE16(void* p, uint16_t v) noexcept { bytes_detail::StoreOrdered<uint16_t, std::endian::big>(p, v); }
inline void StoreBE32(void* p, uint32_t v) noexcept { bytes_detail::StoreOrdered<uint32_t, std::endian::big>(p, v); }
inline void StoreBE64(void* p, uint64_t v) noexcept { bytes_detail::StoreOrdered<uint64_t, std::endian::big>(p, v); }

}  // namespace kestro
