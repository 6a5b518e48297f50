/*
 * Overwrites buffers with zeros before they are emptied, replaced or outgrown, both for TSecret
 * and for AnsiString texts. TSecret's copying and appending build on Assign and Clear, and rely on
 * bytes_ being either empty or ending in a NUL. The AnsiString functions manage wiping and growth
 * by hand.
 */
#include "platform/Secret.h"

#include <string.h>

namespace kestro {

void SecureZero(void* buffer, size_t count) noexcept {
  if (buffer != nullptr && count > 0) explicit_bzero(buffer, count);
}

TSecret& TSecret::operator=(const TSecret& other) {
  if (this != &other) Assign(other.View());
  return *this;
}

TSecret& TSecret::operator=(TSecret&& other) noexcept {
  if (this != &other) {
    Clear();
    bytes_.swap(other.bytes_);
  }
  return *this;
}

void TSecret::Assign(std::string_view text) {
  if (!text.empty() && !bytes_.empty() && text.data() >= bytes_.data() &&
      text.data() < bytes_.data() + bytes_.size()) {
    // A part of the own text: copied out first.
    TSecret part(text);
    *this = std::move(part);
    return;
  }
  Clear();
  // One byte more for the NUL, so that neither step below has to reallocate.
  bytes_.reserve(text.size() + 1);
  bytes_.assign(text.begin(), text.end());
  bytes_.push_back('\0');
}

void TSecret::Append(std::string_view text) {
  if (text.empty()) return;
  if (bytes_.empty()) {
    Assign(text);
    return;
  }
  const TSecret copy(text);  // text may be a part of the own buffer, which may move
  // Takes off the old NUL so that the new text follows directly: "ab\0" plus "cd" becomes
  // "abcd\0".
  bytes_.pop_back();
  bytes_.insert(bytes_.end(), copy.View().begin(), copy.View().end());
  bytes_.push_back('\0');
}

void TSecret::Clear() noexcept {
  SecureZero(bytes_.data(), bytes_.capacity());
  bytes_.clear();
}

void SecureWipe(AnsiString& text) noexcept {
  // data() spans the capacity plus the terminator, in the heap or inside the object.
  SecureZero(text.data(), text.capacity());
  text.clear();
}

void SecureAppend(AnsiString& text, std::string_view piece) {
  const size_t needed = text.size() + piece.size();
  if (needed > text.capacity()) {
    AnsiString grown;
    grown.reserve(needed * 2 > 64 ? needed * 2 : 64);
    grown.append(text);
    grown.append(piece);
    // Wiped only after both appends, so piece may be a part of text.
    SecureWipe(text);
    text.swap(grown);
    return;
  }
  text.append(piece);
}

void SecureAppend(AnsiString& text, char c) { SecureAppend(text, std::string_view(&c, 1)); }

void SecureAssign(AnsiString& target, AnsiString&& value) noexcept {
  SecureWipe(target);
  target.swap(value);
  // A short text lies inside the object, so the swap may leave its bytes in value.
  SecureWipe(value);
}

}  // namespace kestro
