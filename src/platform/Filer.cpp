#include "platform/Filer.h"

#include <limits>

#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

enum : uint8_t { vaEndOfList = 0, vaFalse = 1, vaTrue = 2, vaInteger = 3, vaString = 4 };

constexpr size_t MaxPropertyName = 255;

[[noreturn]] void InvalidValue() { throw EReadError("Invalid property value"); }

}  // namespace

// --- TFiler ---------------------------------------------------------------------------------

void TFiler::DefineValue(std::string_view name, AnsiString& value, std::string_view defaultValue) {
  DefineProperty(
      name, [&value](TReader& reader) { value = reader.ReadString(); },
      [&value](TWriter& writer) { writer.WriteString(value); }, value != defaultValue);
}

void TFiler::DefineValue(std::string_view name, int32_t& value, int32_t defaultValue) {
  DefineProperty(
      name,
      [&value](TReader& reader) {
        int64_t v = reader.ReadInteger();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) InvalidValue();
        value = static_cast<int32_t>(v);
      },
      [&value](TWriter& writer) { writer.WriteInteger(value); }, value != defaultValue);
}

void TFiler::DefineValue(std::string_view name, bool& value, bool defaultValue) {
  DefineProperty(
      name, [&value](TReader& reader) { value = reader.ReadBoolean(); },
      [&value](TWriter& writer) { writer.WriteBoolean(value); }, value != defaultValue);
}

// --- TWriter --------------------------------------------------------------------------------

void TWriter::WriteProperties(TPersistent& instance) {
  instance.DefinePublishedProperties(this);
  instance.DefineProperties(this);
  const uint8_t end = vaEndOfList;
  Stream().WriteBuffer(&end, 1);
}

void TWriter::DefineProperty(std::string_view name, const TReaderProc&, const TWriterProc& writeData, bool hasData) {
  if (name.empty() || name.size() > MaxPropertyName) throw EWriteError("Invalid property name");
  if (!hasData) return;
  const auto length = static_cast<uint8_t>(name.size());  // 1..255, checked above
  Stream().WriteBuffer(&length, 1);
  Stream().WriteBuffer(name.data(), length);
  writeData(*this);
}

void TWriter::WriteBoolean(bool value) {
  const uint8_t type = value ? vaTrue : vaFalse;
  Stream().WriteBuffer(&type, 1);
}

void TWriter::WriteInteger(int64_t value) {
  uint8_t item[9];
  item[0] = vaInteger;
  StoreLE64(item + 1, static_cast<uint64_t>(value));
  Stream().WriteBuffer(item, sizeof item);
}

void TWriter::WriteString(std::string_view value) {
  if (value.size() > std::numeric_limits<uint32_t>::max()) throw EWriteError("Invalid property value");
  uint8_t head[5];
  head[0] = vaString;
  StoreLE32(head + 1, static_cast<uint32_t>(value.size()));
  Stream().WriteBuffer(head, sizeof head);
  Stream().WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

// --- TReader --------------------------------------------------------------------------------

void TReader::ReadProperties(TPersistent& instance) {
  for (;;) {
    uint8_t length = 0;
    Stream().ReadBuffer(&length, 1);
    if (length == vaEndOfList) return;
    property_name_.resize(length);
    Stream().ReadBuffer(property_name_.data(), length);
    property_found_ = false;
    instance.DefinePublishedProperties(this);
    if (!property_found_) instance.DefineProperties(this);
    if (!property_found_) throw EReadError("Property " + property_name_ + " does not exist");
  }
}

void TReader::DefineProperty(std::string_view name, const TReaderProc& readData, const TWriterProc&, bool) {
  if (property_found_ || !SameText(name, property_name_)) return;
  property_found_ = true;
  readData(*this);
}

uint8_t TReader::ReadValueType() {
  uint8_t type = 0;
  Stream().ReadBuffer(&type, 1);
  return type;
}

bool TReader::ReadBoolean() {
  switch (ReadValueType()) {
    case vaFalse: return false;
    case vaTrue: return true;
    default: InvalidValue();
  }
}

int64_t TReader::ReadInteger() {
  if (ReadValueType() != vaInteger) InvalidValue();
  uint8_t data[8];
  Stream().ReadBuffer(data, sizeof data);
  return static_cast<int64_t>(LoadLE64(data));
}

AnsiString TReader::ReadString() {
  if (ReadValueType() != vaString) InvalidValue();
  uint8_t head[4];
  Stream().ReadBuffer(head, sizeof head);
  const uint32_t length = LoadLE32(head);
  // The count comes from the stream: more than is left is a damaged stream, not a reason
  // to allocate.
  if (static_cast<int64_t>(length) > Stream().GetSize() - Stream().GetPosition())
    throw EReadError("Stream read error");
  AnsiString value(length, '\0');
  Stream().ReadBuffer(value.data(), length);
  return value;
}

}  // namespace kestro
