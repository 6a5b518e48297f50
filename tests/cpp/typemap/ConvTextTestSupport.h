// What the text-source converter tests share: one source text in each of the four string
// forms, and the converters of a family indexed by source form.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ConvTestSupport.h"
#include "core/CRFunctions.h"
#include "datavalues/MemDataStringHeap.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapConvTextSource.h"

namespace kestro::convtest {

inline constexpr std::array<TTextSourceKind, 4> kTextKinds = {
    TTextSourceKind::String, TTextSourceKind::ExtString, TTextSourceKind::WideString,
    TTextSourceKind::ExtWideString};

inline const char* KindName(TTextSourceKind kind) {
  static const char* const names[] = {"dtString", "dtExtString", "dtWideString", "dtExtWideString"};
  return names[static_cast<int>(kind)];
}

// The four converters of one destination, in the order of kTextKinds.
using TextFamily = std::array<TConvertProcedure, 4>;

// A source text held in one of the four forms. 8-bit texts are given as UTF-8 bytes and
// widened for the UTF-16 forms (with '?' for invalid bytes); a UTF-16 text can be given as
// it stands. The Ext forms hold their characters and a terminator in a block of `heap`.
class TextSource {
 public:
  TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;
  ~TextSource() { Free(); }

  // Sets Source and SourceLen (the text's length in units unless `len` is given) and clears
  // SourceOffset.
  void Fill(TConvertInfo& info, TTextSourceKind kind, std::string_view text) {
    if (TTextSourceConverterHelpers::IsWideSource(kind)) {
      FillWide(info, kind, Utf8DecodeString(text));
    } else {
      Free();
      ansi_.assign(text);
      ansi_.push_back('\0');
      info.SourceLen = static_cast<int32_t>(text.size());
      info.SourceOffset = 0;
      if (kind == TTextSourceKind::ExtString) {
        block_ = heap.NewBuf(static_cast<int32_t>(ansi_.size()));
        std::memcpy(block_, ansi_.data(), ansi_.size());
        info.Source = &block_;
      } else {
        info.Source = ansi_.data();
      }
    }
  }

  void FillWide(TConvertInfo& info, TTextSourceKind kind, std::u16string_view text) {
    Free();
    wide_.assign(text);
    wide_.push_back(0);
    info.SourceLen = static_cast<int32_t>(text.size());
    info.SourceOffset = 0;
    if (kind == TTextSourceKind::ExtWideString) {
      block_ = heap.NewBuf(static_cast<int32_t>(wide_.size() * 2));
      std::memcpy(block_, wide_.data(), wide_.size() * 2);
      info.Source = &block_;
    } else {
      info.Source = wide_.data();
    }
  }

  TStringHeap heap;

 private:
  void Free() {
    if (block_ != nullptr) heap.DisposeBuf(block_);
    block_ = nullptr;
  }

  std::string ansi_;
  std::u16string wide_;
  void* block_ = nullptr;
};

}  // namespace kestro::convtest
