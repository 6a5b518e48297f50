// Test helper: an object's streamed properties (platform/Filer.h) as bytes, and back.
#pragma once

#include <string>
#include <string_view>

#include "platform/Filer.h"

namespace kestro {

// What a TWriter writes for the object.
inline std::string StreamProperties(TPersistent& instance) {
  TMemoryStream stream;
  TWriter(stream).WriteProperties(instance);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
}

// Reads the bytes into the object with a TReader.
inline void LoadProperties(TPersistent& instance, std::string_view bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TReader(stream).ReadProperties(instance);
}

}  // namespace kestro
