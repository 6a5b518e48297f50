// Memory for secrets (passwords, pass phrases, keys): wiped whenever it is given up.
//
//  - SecureZero overwrites bytes in a way the compiler cannot drop.
//  - TWipingAllocator wipes every block before it frees it, so that a container of it that
//    grows, shrinks or goes leaves no copy of its bytes behind.
//  - TSecret holds one secret text in such a block: copies are deep, a move leaves the
//    source empty, assignment, Clear and the destructor wipe what was held.
//  - SecureWipe overwrites an AnsiString (its whole capacity, the buffer inside the object
//    of a short text included) and empties it; SecureAppend appends without leaving the
//    old buffer behind when the text grows. They serve the transient AnsiString copies a
//    secret makes on its way through interfaces that take texts (connection strings, values
//    of parameters); TWipeOnExit wipes a set of them when its scope ends, also on failure.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace kestro {

void SecureZero(void* buffer, size_t count) noexcept;

template <class T>
struct TWipingAllocator {
  using value_type = T;

  TWipingAllocator() noexcept = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* p, size_t count) noexcept {
    SecureZero(p, count * sizeof(T));
    std::allocator<T>().deallocate(p, count);
  }

  template <class U>
  bool operator==(const TWipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A byte vector that wipes what it gives up.
template <class T>
using TWipingVector = std::vector<T, TWipingAllocator<T>>;

class TSecret {
 public:
  TSecret() = default;
  explicit TSecret(std::string_view text) { Assign(text); }
  TSecret(const TSecret& other) { Assign(other.View()); }
  TSecret(TSecret&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  TSecret& operator=(const TSecret& other);
  TSecret& operator=(TSecret&& other) noexcept;
  TSecret& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  ~TSecret() { Clear(); }

  // The text (without the NUL that always follows it in the buffer).
  std::string_view View() const noexcept {
    return bytes_.empty() ? std::string_view() : std::string_view(bytes_.data(), bytes_.size() - 1);
  }
  const char* CStr() const noexcept { return bytes_.empty() ? "" : bytes_.data(); }
  size_t Size() const noexcept { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  bool Empty() const noexcept { return Size() == 0; }

  void Assign(std::string_view text);
  void Append(std::string_view text);
  // Wipes and empties.
  void Clear() noexcept;

  bool operator==(const TSecret& other) const noexcept { return View() == other.View(); }
  bool operator==(std::string_view other) const noexcept { return View() == other; }

 private:
  TWipingVector<char> bytes_;  // the text and a NUL, or nothing
};

// Overwrites the whole buffer of the text with zeros and empties it.
void SecureWipe(AnsiString& text) noexcept;
// text += piece; when the text must grow, the old buffer is wiped before it is freed.
void SecureAppend(AnsiString& text, std::string_view piece);
void SecureAppend(AnsiString& text, char c);
// Wipes target, then moves value into it.
void SecureAssign(AnsiString& target, AnsiString&& value) noexcept;

// Wipes the texts when the scope ends (also when it is left by an exception).
class TWipeOnExit {
 public:
  TWipeOnExit(std::initializer_list<AnsiString*> texts) : texts_(texts) {}
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;
  ~TWipeOnExit() {
    for (AnsiString* text : texts_)
      if (text != nullptr) SecureWipe(*text);
  }

 private:
  std::vector<AnsiString*> texts_;
};

}  // namespace kestro
