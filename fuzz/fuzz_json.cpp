// JSON text: the reader in both string forms, and each tree written, copied, compared and
// searched.
#include "FuzzCommon.h"
#include "secure/web/CRJson.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string text = fuzz::TextOf(data, size);
  for (const auto form : {jsAnsiString, jsWideString}) {
    fuzz::Attempt([&] {
      TJSONDeserializer reader;
      auto tree = reader.FromText(text, nullptr, form);
      if (tree == nullptr) return;
      TJSONSerializer writer;
      writer.ToText(tree.get());
      auto copy = tree->Clone(nullptr, nullptr);
      (void)copy->IsEqual(*tree);
      (void)FindByPath(tree.get(), "o.x.2.y");
    });
  }
}
