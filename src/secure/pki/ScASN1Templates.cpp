// The texts of the built-in descriptions, one per TScASN1Description value.
#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

// Indexed by TScASN1Description. A slot without its text yet compiles to a tree without
// top-level nodes.
constexpr std::array<std::string_view, ScASN1DescriptionCount> kDescriptions{};

}  // namespace

std::string_view ScASN1DescriptionText(TScASN1Description description) noexcept {
  const auto i = static_cast<size_t>(description);
  return i < kDescriptions.size() ? kDescriptions[i] : std::string_view();
}

}  // namespace kestro
