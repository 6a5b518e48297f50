// The serializer and deserializer of the JSON and BSON documents: trees to writers, and
// readers to trees.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Streams.h"
#include "secure/web/CRJsonModel.h"
#include "secure/web/CRJsonReader.h"
#include "secure/web/CRJsonWriter.h"

namespace kestro {

// --- Serializer and deserializer ---------------------------------------------------------------

// Walks a tree and drives a writer: JSON text (extended JSON for the BSON kinds) or BSON.
// The writer is kept between calls while the same class is asked for.
class TJSONSerializer : public TObject {
  KESTRO_CLASS(TJSONSerializer, TObject)
 public:
  TJSONSerializer() = default;
  ~TJSONSerializer() override;
  TJSONSerializer(const TJSONSerializer&) = delete;
  TJSONSerializer& operator=(const TJSONSerializer&) = delete;

  // The writer class for text output.
  virtual const TCustomJSONWriterClass* GetWriterClass() const;
  TCustomJSONWriter* Writer() const { return writer_.get(); }

  // The node as UTF-8 JSON text; nullptr, a pair or bytes alone give the empty text.
  AnsiString ToText(const TCRJSONValue* value);
  // The node as JSON text into the stream, which is emptied first.
  void ToTextStream(const TCRJSONValue* value, TStream* stream);
  // The node as a BSON document into the stream, which is emptied first; the sizes of
  // the containers are stored into their nodes first.
  void ToBinary(TCRJSONValue* value, TStream* stream);

  // Writes the node with the current writer.
  void WriteValue(const TCRJSONValue* value);

 private:
  TCustomJSONWriter& SelectWriter(const TCustomJSONWriterClass* writerClass);
  // WriteValue without the flush at its end: for the nodes inside the one written.
  void WriteNode(const TCRJSONValue* value);
  void WriteString(const TCRJSONString* node, bool withLength, bool escape);
  void WriteObject(const TCRJSONObject& object);
  std::unique_ptr<TCustomJSONWriter> writer_;
};

// Builds trees from JSON text, a text stream, a BSON stream or a caller's reader. The
// result belongs to the caller. Containers deeper than kMaxDepth raise "Invalid Object" or
// "Invalid Array", so that no document can exhaust the stack.
class TJSONDeserializer : public TObject {
  KESTRO_CLASS(TJSONDeserializer, TObject)
 public:
  static constexpr int kMaxDepth = 512;

  TJSONDeserializer() = default;
  ~TJSONDeserializer() override;
  TJSONDeserializer(const TJSONDeserializer&) = delete;
  TJSONDeserializer& operator=(const TJSONDeserializer&) = delete;

  // The reader class for text input.
  virtual const TCustomJSONReaderClass* GetReaderClass() const;

  TCustomJSONReader* Reader() const { return reader_; }
  bool OwnsReader() const { return owns_reader_; }
  void* UserData = nullptr;
  TJSONStringType StringType = jsAnsiString;

  // nullptr for an empty text.
  std::unique_ptr<TCRJSONValue> FromText(std::string_view text, void* userData = nullptr,
                                         TJSONStringType stringType = jsAnsiString);
  // From the stream's position to its end.
  std::unique_ptr<TCRJSONValue> FromStream(TStream* stream, void* userData = nullptr,
                                           TJSONStringType stringType = jsAnsiString);
  std::unique_ptr<TCRJSONValue> FromBinaryStream(TStream* stream, void* userData = nullptr,
                                                 TJSONStringType stringType = jsAnsiString);
  // Reads on from the reader's state; the reader is neither owned, started nor ended.
  std::unique_ptr<TCRJSONValue> FromReader(TCustomJSONReader* reader, void* userData = nullptr,
                                           TJSONStringType stringType = jsAnsiString);

 protected:
  virtual std::unique_ptr<TCRJSONPair> ReadPair(TCRJSONValue* parent, TCRJSONTag tag);
  virtual std::unique_ptr<TCRJSONRegex> ReadRegex(TCRJSONValue* parent);

  std::unique_ptr<TCRJSONValue> ReadValue(TCRJSONValue* parent, TCRJSONTag tag);
  std::unique_ptr<TCRJSONObject> ReadObject(TCRJSONValue* parent);
  std::unique_ptr<TCRJSONArray> ReadArray(TCRJSONValue* parent);
  // A string node by StringType, read with the reader's flags; Size as the reader gives it.
  std::unique_ptr<TCRJSONString> ReadStringNode(TCRJSONValue* parent, bool nameForm, bool unescape);
  // The reader's stream and token start into a node that records where it came from.
  void MarkStart(TCRJSONValue& node);
  void MarkEnd(TCRJSONValue& node);

 private:
  TCustomJSONReader& SelectReader(const TCustomJSONReaderClass* readerClass);
  std::unique_ptr<TCRJSONValue> Read();
  void FreeReader();
  TCustomJSONReader* reader_ = nullptr;
  bool owns_reader_ = false;
  int depth_ = 0;
  // The reader as a stream reader (nullptr for another kind), looked up once per reader.
  const TCustomJSONReader* stream_reader_of_ = nullptr;
  TJSONStreamReader* stream_reader_ = nullptr;
  // Per depth, the entries of the container being read, moved into it at its end, so
  // that its list is allocated once at its size.
  std::vector<std::vector<std::unique_ptr<TCRJSONValue>>> pending_;
};

}  // namespace kestro
