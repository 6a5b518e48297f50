// Marshal: the allocator, string pointers and interface references. (The typed reads and
// writes, BitConverter and Buffer are inline in the header; the encodings are in
// CLRClassesEncoding.cpp.)
#include "core/CLRClasses.h"

#include <cstdlib>

namespace kestro {

// =====================================================================================
// Marshal
// =====================================================================================

void* Marshal::AllocHGlobal(intptr_t size) {
  if (size < 0) RaiseOutOfMemory();
  // malloc(0) may answer nullptr; a block of one byte keeps "never nil" true.
  void* p = std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
  if (p == nullptr) RaiseOutOfMemory();
  return p;
}

void* Marshal::ReAllocHGlobal(void* address, intptr_t size) {
  if (size < 0) RaiseOutOfMemory();
  // realloc(p, 0) frees the block; keep one byte instead.
  void* p = std::realloc(address, size == 0 ? 1 : static_cast<size_t>(size));
  if (p == nullptr) RaiseOutOfMemory();
  return p;
}

void Marshal::FreeHGlobal(void* address) noexcept { std::free(address); }

AnsiString Marshal::PtrToStringAnsi(const void* address) {
  if (address == nullptr) return AnsiString();
  return AnsiString(static_cast<const char*>(address));
}

AnsiString Marshal::PtrToStringAnsi(const void* address, int32_t length) {
  if (address == nullptr || length <= 0) return AnsiString();
  return AnsiString(static_cast<const char*>(address), static_cast<size_t>(length));
}

WideString Marshal::PtrToStringUni(const void* address) {
  if (address == nullptr) return WideString();
  // The address need not be aligned for char16_t: read unit by unit.
  const auto* p = static_cast<const uint8_t*>(address);
  size_t n = 0;
  while (Read<uint16_t>(p, static_cast<int32_t>(2 * n)) != 0) ++n;
  return PtrToStringUni(address, static_cast<int32_t>(n));
}

WideString Marshal::PtrToStringUni(const void* address, int32_t length) {
  if (address == nullptr || length <= 0) return WideString();
  WideString result(static_cast<size_t>(length), u'\0');
  std::memcpy(result.data(), address, 2 * static_cast<size_t>(length));
  return result;
}

namespace {
// The address handed out for empty texts (one zero character of either width).
const char16_t kEmptyText[1] = {0};
}  // namespace

void* Marshal::StringToHGlobalAnsi(const AnsiString& text) noexcept {
  return const_cast<void*>(text.empty() ? static_cast<const void*>(kEmptyText)
                                        : static_cast<const void*>(text.data()));
}

void* Marshal::StringToHGlobalUni(const WideString& text) noexcept {
  return const_cast<void*>(text.empty() ? static_cast<const void*>(kEmptyText)
                                        : static_cast<const void*>(text.data()));
}

IInterface* Marshal::GetIUnknownForObject(IInterface* object) {
  if (object != nullptr) object->AddRef();
  return object;
}

}  // namespace kestro
