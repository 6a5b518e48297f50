#include "net/ScConsts.h"

#include <array>

namespace kestro {

namespace {

struct TErrorRow {
  std::string_view name;
  std::string_view text;
};

#define KESTRO_SC_ERROR_ROW(name, text) TErrorRow{#name, text},
constexpr std::array<TErrorRow, ScErrorCodeCount> kErrors{{KESTRO_SC_ERROR_CODES(KESTRO_SC_ERROR_ROW)}};
#undef KESTRO_SC_ERROR_ROW

static_assert(seSuccess == 0);

}  // namespace

std::string_view ScErrorText(TScErrorCode code) noexcept {
  return code < kErrors.size() ? kErrors[code].text : std::string_view();
}

std::string_view ScErrorName(TScErrorCode code) noexcept {
  return code < kErrors.size() ? kErrors[code].name : std::string_view();
}

}  // namespace kestro
