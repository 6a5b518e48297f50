// What the SignalR tests share: byte strings as chains of pool segments cut where a test
// asks, and the cut points that cover every segment count a record can fall into.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "secure/tls/ScPipe.h"

namespace kestro::signalrtest {

// The bytes of text in one segment per piece; pieces end at the given offsets (ascending,
// each inside the text), so n cuts give n + 1 segments.
class TChain {
 public:
  TChain(std::string_view text, const std::vector<size_t>& cuts) {
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(text.size());
    for (size_t end : ends) {
      auto segment = std::make_unique<TScBufferSegment>();
      int32_t size = 0;
      const auto length = static_cast<int32_t>(end - start);
      uint8_t* block = ScMemoryPool()->Allocate(length + 1, size);
      segment->SetOwnedMemory(block, size);
      if (length > 0) TScMemoryRefHelper::CopyFromBuffer(text.data() + start, length, segment->AvailableMemory());
      segment->SetEnd(length);
      if (!segments_.empty()) segments_.back()->SetNext(segment.get());
      segments_.push_back(std::move(segment));
      start = end;
    }
  }

  // The whole chain as a sequence.
  std::unique_ptr<TScReadOnlySequence> Sequence() const {
    return std::make_unique<TScReadOnlySequence>(segments_.front().get(), 0, segments_.back().get(),
                                                 segments_.back()->End());
  }

 private:
  std::vector<std::unique_ptr<TScBufferSegment>> segments_;
};

// Every way to cut text into 1, 2 or 3 non-empty segments.
inline std::vector<std::vector<size_t>> AllCuts(std::string_view text) {
  std::vector<std::vector<size_t>> cuts{{}};
  for (size_t a = 1; a < text.size(); ++a) {
    cuts.push_back({a});
    for (size_t b = a + 1; b < text.size(); ++b) cuts.push_back({a, b});
  }
  return cuts;
}

inline std::string Text(const TScReadOnlySequence& sequence) {
  const TBytes bytes = sequence.ToArray();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace kestro::signalrtest
