// BSON: the binary reader in both string forms, each tree written as text and as BSON again.
#include "FuzzCommon.h"
#include "platform/Streams.h"
#include "secure/web/CRJson.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  for (const auto form : {jsAnsiString, jsWideString}) {
    fuzz::Attempt([&] {
      TMemoryStream stream;
      if (size > 0) stream.WriteBuffer(data, static_cast<int64_t>(size));
      stream.SetPosition(0);
      TJSONDeserializer reader;
      auto tree = reader.FromBinaryStream(&stream, nullptr, form);
      if (tree == nullptr) return;
      TJSONSerializer writer;
      writer.ToText(tree.get());
      TMemoryStream again;
      writer.ToBinary(tree.get(), &again);
    });
  }
}
