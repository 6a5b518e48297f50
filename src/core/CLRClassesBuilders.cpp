// String builders and MemoryStream (declared in CLRClasses.h).
#include <algorithm>
#include <cstring>
#include <new>

#include "core/CLRClasses.h"

namespace kestro {

namespace {

constexpr const char* kUnit = "CLRClasses";

}  // namespace

// ---- builders ----

template <class CharT>
TStringBuilderBase<CharT>::TStringBuilderBase(int32_t capacity) {
  KESTRO_ASSERT(capacity >= 0, kUnit);
  Resize(capacity);
}

template <class CharT>
TStringBuilderBase<CharT>::TStringBuilderBase(TStringView text, int32_t capacity) : TStringBuilderBase(capacity) {
  Append(text);
}

template <class CharT>
void TStringBuilderBase<CharT>::Resize(int64_t capacity) {
  if (capacity > INT32_MAX) RaiseOutOfMemory();
  try {
    buffer_.resize(static_cast<size_t>(capacity));  // new cells are zero
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
}

template <class CharT>
void TStringBuilderBase<CharT>::Reserve(int32_t n) {
  KESTRO_ASSERT(n >= 0, kUnit);
  const int32_t capacity = Capacity();
  if (capacity - length_ < n) Resize(static_cast<int64_t>(n) + length_ + capacity / 2);
}

template <class CharT>
void TStringBuilderBase<CharT>::SetLength(int32_t n) {
  Reserve(n);
  length_ = n;
}

template <class CharT>
CharT TStringBuilderBase<CharT>::Chars(int32_t index) const {
  if (index < 0 || index >= Capacity()) return CharT(0);
  return buffer_[static_cast<size_t>(index)];
}

template <class CharT>
void TStringBuilderBase<CharT>::Append(TStringView text) {
  if (text.empty()) return;
  KESTRO_ASSERT(text.size() <= INT32_MAX, kUnit);
  AppendChars(text.data(), 0, static_cast<int32_t>(text.size()));
}

template <class CharT>
void TStringBuilderBase<CharT>::AppendRange(TStringView text, int32_t startIndex, int32_t count) {
  if (count == 0) return;
  KESTRO_ASSERT(startIndex >= 0 && count > 0 && static_cast<size_t>(startIndex) <= text.size() &&
                    static_cast<size_t>(count) <= text.size() - static_cast<size_t>(startIndex),
                kUnit);
  AppendChars(text.data(), startIndex, count);
}

template <class CharT>
void TStringBuilderBase<CharT>::AppendChars(const CharT* chars, int32_t startIndex, int32_t count) {
  if (count == 0) return;
  KESTRO_ASSERT(chars != nullptr && startIndex >= 0 && count > 0, kUnit);
  Reserve(count);
  std::memcpy(buffer_.data() + length_, chars + startIndex, static_cast<size_t>(count) * sizeof(CharT));
  length_ += count;
}

template <class CharT>
void TStringBuilderBase<CharT>::AppendChar(CharT c) {
  const int32_t capacity = Capacity();
  if (length_ >= capacity) Resize(static_cast<int64_t>(capacity) / 2 + length_ + 1);
  buffer_[static_cast<size_t>(length_)] = c;
  ++length_;
}

template <class CharT>
void TStringBuilderBase<CharT>::AppendRepeated(CharT c, int32_t count) {
  if (count == 0) return;
  Reserve(count);
  std::fill_n(buffer_.begin() + length_, count, c);
  length_ += count;
}

template <class CharT>
void TStringBuilderBase<CharT>::AppendBuilder(const TStringBuilderBase* other) {
  if (other == nullptr || other->length_ == 0) return;
  const int32_t count = other->length_;
  Reserve(count);
  // After growing: other may be this builder, whose buffer may have moved.
  std::memcpy(buffer_.data() + length_, other->buffer_.data(), static_cast<size_t>(count) * sizeof(CharT));
  length_ += count;
}

template <class CharT>
void TStringBuilderBase<CharT>::Insert(int32_t index, TStringView text) {
  KESTRO_ASSERT(index >= 0 && index <= length_ && text.size() <= INT32_MAX, kUnit);
  if (text.empty()) return;
  const int32_t n = static_cast<int32_t>(text.size());
  Reserve(n);
  CharT* p = buffer_.data();
  std::memmove(p + index + n, p + index, static_cast<size_t>(length_ - index) * sizeof(CharT));
  std::memcpy(p + index, text.data(), static_cast<size_t>(n) * sizeof(CharT));
  length_ += n;
}

template <class CharT>
void TStringBuilderBase<CharT>::Replace(TStringView oldText, TStringView newText) {
  if (oldText.empty()) return;
  KESTRO_ASSERT(oldText.size() <= INT32_MAX && newText.size() <= INT32_MAX, kUnit);
  const int32_t a = static_cast<int32_t>(oldText.size());
  const int32_t b = static_cast<int32_t>(newText.size());
  // The first occurrence at or after `from`, searched only inside the text.
  auto find = [&](int32_t from) -> int32_t {
    TStringView text(buffer_.data(), static_cast<size_t>(length_));
    size_t p = text.find(oldText, static_cast<size_t>(from));
    return p == TStringView::npos ? -1 : static_cast<int32_t>(p);
  };
  int32_t p = find(0);
  while (p >= 0) {
    if (b < a) {
      CharT* s = buffer_.data();
      std::memcpy(s + p, newText.data(), static_cast<size_t>(b) * sizeof(CharT));
      std::memmove(s + p + b, s + p + a, static_cast<size_t>(length_ - p - a) * sizeof(CharT));
    } else if (b > a) {
      Reserve(b - a);
      CharT* s = buffer_.data();
      std::memmove(s + p + b, s + p + a, static_cast<size_t>(length_ - p - a) * sizeof(CharT));
      std::memcpy(s + p, newText.data(), static_cast<size_t>(b) * sizeof(CharT));
    } else {
      std::memcpy(buffer_.data() + p, newText.data(), static_cast<size_t>(b) * sizeof(CharT));
    }
    length_ += b - a;
    p = find(p + b);
  }
}

template class TStringBuilderBase<char>;
template class TStringBuilderBase<char16_t>;

// ---- MemoryStream ----

MemoryStream::MemoryStream(int32_t capacity) {
  KESTRO_ASSERT(capacity >= 0, kUnit);
  EnsureCapacity(capacity);
}

void MemoryStream::EnsureCapacity(int64_t n) {
  if (n <= Capacity()) return;
  if (n > INT32_MAX) RaiseOutOfMemory();
  try {
    data_.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

void MemoryStream::Close() {
  data_.clear();
  data_.shrink_to_fit();
}

void MemoryStream::SetLength(int32_t n) {
  KESTRO_ASSERT(n >= 0, kUnit);
  const int64_t capacity = Capacity();
  if (capacity < n) EnsureCapacity(std::max<int64_t>(capacity + capacity / 2, n));
  length_ = n;
}

void MemoryStream::SetPosition(int32_t n) {
  if (length_ < n) SetLength(n);
  position_ = n;
}

int32_t MemoryStream::Read(void* dest, int32_t offset, int32_t count) {
  if (position_ < 0 || count < 1) return 0;
  // Bounded by the length, and by the array (which Close empties).
  const int32_t end = std::min(length_, Capacity());
  if (position_ >= end) return 0;
  const int32_t k = std::min(count, end - position_);
  std::memcpy(static_cast<uint8_t*>(dest) + offset, data_.data() + position_, static_cast<size_t>(k));
  position_ += k;
  return k;
}

int32_t MemoryStream::Read(TBytes& dest, int32_t offset, int32_t count) {
  if (count < 1) return 0;
  KESTRO_ASSERT(offset >= 0 && static_cast<int64_t>(offset) + count <= static_cast<int64_t>(dest.size()), kUnit);
  return Read(static_cast<void*>(dest.data()), offset, count);
}

uint8_t MemoryStream::ReadByte() {
  KESTRO_ASSERT(position_ >= 0 && position_ < std::min(length_, Capacity()), kUnit);
  return data_[static_cast<size_t>(position_++)];
}

void MemoryStream::Write(const void* src, int32_t offset, int32_t count) {
  if (count < 1 || position_ < 0) return;
  const int64_t end = static_cast<int64_t>(position_) + count;
  if (end > INT32_MAX) RaiseOutOfMemory();
  if (length_ < end)
    SetLength(static_cast<int32_t>(end));
  else
    EnsureCapacity(end);  // after Close the array may be shorter than the length
  std::memcpy(data_.data() + position_, static_cast<const uint8_t*>(src) + offset, static_cast<size_t>(count));
  position_ = static_cast<int32_t>(end);
}

void MemoryStream::Write(const TBytes& src, int32_t offset, int32_t count) {
  if (count < 1) return;
  KESTRO_ASSERT(offset >= 0 && static_cast<int64_t>(offset) + count <= static_cast<int64_t>(src.size()), kUnit);
  Write(static_cast<const void*>(src.data()), offset, count);
}

void MemoryStream::WriteByte(uint8_t value) { Write(&value, 0, 1); }

int32_t MemoryStream::Seek(int32_t offset, int32_t origin) {
  int64_t p = position_;
  switch (origin) {
    case 0: p = offset; break;
    case 1: p += offset; break;
    case 2: p = static_cast<int64_t>(length_) - offset; break;
    default: break;
  }
  position_ = static_cast<int32_t>(std::clamp<int64_t>(p, 0, Capacity()));
  return position_;
}

TBytes MemoryStream::ToArray() const {
  const int32_t n = std::clamp(position_, 0, Capacity());
  return TBytes(data_.begin(), data_.begin() + n);
}

}  // namespace kestro
