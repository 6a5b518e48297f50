// Component persistence: the properties of a TPersistent written to a stream as named
// values, and read back.
//
// An object names what it streams in the two hooks of TPersistent (DefinePublishedProperties,
// then DefineProperties), calling TFiler::DefineProperty once per property with its name, how
// its value is read (from a TReader), how it is written (to a TWriter) and whether it has
// data to write. A TWriter writes each property that has data; a TReader, for each name it
// meets in the stream, runs the reader of the property of that name. TFiler::DefineValue is
// the common case: a field read and written as it is and stored only when it differs from
// its default, so that an object left at its defaults writes nothing.
//
//   void TMyOptions::DefineProperties(TFiler* filer) {
//     inherited::DefineProperties(filer);
//     filer->DefineValue("Path", path_, "");
//   }
//
// The stream: for each stored property its name (one length byte, 1 to 255, then the name's
// bytes) and the values its writer wrote; a zero byte ends the list. A value is a type byte
// and its data: 1 False, 2 True, 3 an integer (8 bytes, least significant first), 4 a text
// (its byte count in 4 bytes, least significant first, then the bytes).
//
// Errors: a name that is empty or longer than 255 bytes raises EWriteError "Invalid property
// name"; on reading, a name the object does not define raises EReadError "Property <name>
// does not exist", a value of another type than the one asked for (or out of the field's
// range) EReadError "Invalid property value", and a stream that ends early EReadError
// "Stream read error".
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Persistent.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace kestro {

class TReader;
class TWriter;

using TReaderProc = std::function<void(TReader& reader)>;
using TWriterProc = std::function<void(TWriter& writer)>;

class TFiler : public TObject {
  KESTRO_CLASS(TFiler, TObject)
 public:
  explicit TFiler(TStream& stream) : stream_(stream) {}
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;

  // One streamed property: a writer runs writeData when hasData is true; a reader runs
  // readData when the stream holds the property.
  virtual void DefineProperty(std::string_view name, const TReaderProc& readData, const TWriterProc& writeData,
                              bool hasData) = 0;

  // A field streamed as it is, stored only when it differs from defaultValue.
  void DefineValue(std::string_view name, AnsiString& value, std::string_view defaultValue);
  void DefineValue(std::string_view name, int32_t& value, int32_t defaultValue);
  void DefineValue(std::string_view name, bool& value, bool defaultValue);

  TStream& Stream() const { return stream_; }

 private:
  TStream& stream_;
};

class TWriter : public TFiler {
  KESTRO_CLASS(TWriter, TFiler)
 public:
  explicit TWriter(TStream& stream) : TFiler(stream) {}

  // The stored properties of the object, published ones first, and the end of the list.
  void WriteProperties(TPersistent& instance);

  void WriteBoolean(bool value);
  void WriteInteger(int64_t value);
  void WriteString(std::string_view value);

  void DefineProperty(std::string_view name, const TReaderProc& readData, const TWriterProc& writeData,
                      bool hasData) override;
};

class TReader : public TFiler {
  KESTRO_CLASS(TReader, TFiler)
 public:
  explicit TReader(TStream& stream) : TFiler(stream) {}

  // Reads properties up to the end of the list into the object: each name goes to the
  // object's property of that name (ASCII letters compared without case).
  void ReadProperties(TPersistent& instance);

  bool ReadBoolean();
  int64_t ReadInteger();
  AnsiString ReadString();

  void DefineProperty(std::string_view name, const TReaderProc& readData, const TWriterProc& writeData,
                      bool hasData) override;

 private:
  uint8_t ReadValueType();

  AnsiString property_name_;  // the property being read
  bool property_found_ = false;
};

}  // namespace kestro
