// Trees to writers and readers to trees.
#include <typeinfo>

#include "core/CLRClasses.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "secure/web/CRJsonHelpers.h"
#include "secure/web/CRJsonSerializer.h"

namespace kestro {

// Builds a serializer for this one call, so the text comes from a fresh text writer and touches no
// writer that another serializer keeps. A caller with many values to convert saves the repeated
// creation by holding one TJSONSerializer and calling ToText on it.
AnsiString TCRJSONValue::GetAsString() const {
  TJSONSerializer serializer;
  return serializer.ToText(this);
}

// --- TJSONSerializer -------------------------------------------------------------------------

TJSONSerializer::~TJSONSerializer() = default;

const TCustomJSONWriterClass* TJSONSerializer::GetWriterClass() const { return TJSONTextWriter::StaticClass(); }

// Keeps one writer between calls and replaces it when the class differs. The comparison is exact,
// unlike the InheritsFrom test in SelectReader: a kept writer of a derived class is not used where
// its base class is asked for.
TCustomJSONWriter& TJSONSerializer::SelectWriter(const TCustomJSONWriterClass* writerClass) {
  if (!writer_ || writer_->ClassType() != writerClass) {
    // The old writer goes first, so if CreateWriter throws, writer_ is left empty and the next
    // call creates a writer again.
    writer_.reset();
    writer_ = writerClass->CreateWriter();
    // Its output is written in large pieces; every call here flushes it at its end.
    if (auto* streamWriter = dynamic_cast<TJSONStreamWriter*>(writer_.get())) streamWriter->SetBuffered(true);
  }
  return *writer_;
}

// A null value writes nothing, since WriteNode returns at once. A writer class that is not a
// stream writer has no text to fetch, so the result is then empty.
AnsiString TJSONSerializer::ToText(const TCRJSONValue* value) {
  TCustomJSONWriter& writer = SelectWriter(GetWriterClass());
  writer.Reset();
  WriteValue(value);
  auto* streamWriter = dynamic_cast<TJSONStreamWriter*>(&writer);
  return streamWriter != nullptr ? streamWriter->GetText() : AnsiString();
}

void TJSONSerializer::ToTextStream(const TCRJSONValue* value, TStream* stream) {
  TCustomJSONWriter& writer = SelectWriter(GetWriterClass());
  // The stream is set before Reset, so the reset already applies to the new target rather than to
  // the one of the previous call.
  if (auto* streamWriter = dynamic_cast<TJSONStreamWriter*>(&writer)) streamWriter->SetStream(stream);
  writer.Reset();
  WriteValue(value);
}

// Chooses the writer call by the node's class, cheapest test first: the exact ANSI class, then its
// descendants, then wide strings, and for other string classes whatever StringType reports. A null
// node becomes an empty string, so a missing name, pattern or option still fills its place in the
// output. The two flags go to the writer unchanged.
void TJSONSerializer::WriteString(const TCRJSONString* node, bool withLength, bool escape) {
  TCustomJSONWriter& w = *writer_;
  if (node == nullptr) {
    w.WriteAnsiString("", withLength, escape);
  } else if (typeid(*node) == typeid(TCRJSONAnsiString)) {
    // The common kind without the cast's walk through the class tree.
    w.WriteAnsiString(static_cast<const TCRJSONAnsiString*>(node)->Text(), withLength, escape);
  } else if (const auto* ansi = dynamic_cast<const TCRJSONAnsiString*>(node)) {
    w.WriteAnsiString(ansi->Text(), withLength, escape);
  } else if (const auto* wide = dynamic_cast<const TCRJSONWideString*>(node)) {
    w.WriteWideString(wide->Text(), withLength, escape);
  } else if (node->StringType() == jsWideString) {
    w.WriteWideString(node->GetAsWideString(), withLength, escape);
  } else {
    w.WriteAnsiString(node->GetAsAnsiString(), withLength, escape);
  }
}

namespace {

// A member or element must be a value the writer has a form for: a missing one, or a
// pair, bytes or token node, would leave a name or comma with nothing after it.
[[noreturn]] void RaiseInvalidMember(TCRJSONTag tag) {
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                         {"TJSONSerializer.WriteValue", "Value.Tag", IntToStr(static_cast<int>(tag))}));
}

// A null pointer counts as jtNone and raises too. The check matters because WriteNode silently
// writes nothing for a tag it has no case for; both container loops call it before the comma, so
// nothing of the bad entry has been written when it raises.
inline void CheckMemberValue(const TCRJSONValue* value) {
  const TCRJSONTag tag = value != nullptr ? value->Tag() : jtNone;
  switch (tag) {
    case jtNone:
    case jtObjectEnd:
    case jtPair:
    case jtArrayEnd:
    case jtComma:
    case jtColon:
    case jtBytes:
      RaiseInvalidMember(tag);
    default:
      break;
  }
}

}  // namespace

// Each member goes out as comma (from the second on), tag, name, colon, value. The tag precedes
// the name because BSON stores an element's type byte ahead of its name. Two members a and b give:
// begin, tag, a, colon, value, comma, tag, b, colon, value, end.
void TJSONSerializer::WriteObject(const TCRJSONObject& object) {
  TCustomJSONWriter& w = *writer_;
  w.WriteObjectBegin(object.Size());
  const TCRJSONPairs& pairs = object.Pairs();
  for (int i = 0; i < pairs.Count(); ++i) {
    const TCRJSONPair* pair = pairs.Items(i);
    CheckMemberValue(pair->Value());
    if (i > 0) w.WriteComma();
    w.WriteTag(pair->Value());
    // Names are written without escaping because ReadPair reads them without unescaping: a name
    // keeps its escapes in the tree, and escaping it here would double them.
    WriteString(pair->Name(), false, false);
    w.WriteColon();
    WriteNode(pair->Value());
  }
  w.WriteObjectEnd();
}

// The entry point for a whole tree. Only this level flushes; the recursion runs through WriteNode,
// so nested values stay in the writer's buffer until the root is complete.
void TJSONSerializer::WriteValue(const TCRJSONValue* value) {
  WriteNode(value);
  if (auto* streamWriter = dynamic_cast<TJSONStreamWriter*>(writer_.get())) streamWriter->Flush();
}

// Dispatches on Tag and then casts statically, so a node class must report the tag that belongs to
// its own type. A new value kind needs a case here and one in TJSONDeserializer::ReadValue;
// without the case here, a root of that kind would produce no output and no error.
void TJSONSerializer::WriteNode(const TCRJSONValue* value) {
  if (value == nullptr) return;
  TCustomJSONWriter& w = *writer_;
  switch (value->Tag()) {
    case jtObject:
      WriteObject(*static_cast<const TCRJSONObject*>(value));
      break;
    case jtArray: {
      const auto* array = static_cast<const TCRJSONArray*>(value);
      w.WriteArrayBegin(array->Size());
      const TCRJSONElements& elements = array->Elements();
      for (int i = 0; i < elements.Count(); ++i) {
        CheckMemberValue(elements.Items(i));
        if (i > 0) w.WriteComma();
        w.WriteTag(elements.Items(i));
        // The index stands where an object member has its name: BSON keys array elements by "0",
        // "1" and so on, after the type byte. Hence the order tag, index, value.
        w.WriteElementIndex(i);
        WriteNode(elements.Items(i));
      }
      w.WriteArrayEnd();
      break;
    }
    case jtString:
      WriteString(static_cast<const TCRJSONString*>(value), true, true);
      break;
    case jtNumber: {
      const auto* number = static_cast<const TCRJSONNumber*>(value);
      // The number goes out as the text it was read with, not as a converted value, so 1.50 does
      // not turn into 1.5.
      w.WriteNumber(number->Text(), number->NumberType);
      break;
    }
    case jtBoolean:
      w.WriteBoolean(static_cast<const TCRJSONBoolean*>(value)->Value);
      break;
    case jtNull:
      w.WriteNull();
      break;
    case jtObjectId:
      w.WriteObjectId(static_cast<const TCRJSONObjectId*>(value)->GetValue());
      break;
    case jtInt32:
      w.WriteInt32(static_cast<const TCRJSONInt32*>(value)->Value);
      break;
    case jtInt64:
      w.WriteInt64(static_cast<const TCRJSONInt64*>(value)->Value, true);
      break;
    case jtDateTime:
      w.WriteDateTime(static_cast<const TCRJSONDateTime*>(value)->Value);
      break;
    case jtJavaCode:
      w.WriteJavaCodeBegin();
      WriteString(static_cast<const TCRJSONJavaCode*>(value)->Code(), true, true);
      w.WriteJavaCodeEnd();
      break;
    case jtUndefined:
      w.WriteUndefined();
      break;
    case jtJavaScopeCode: {
      const auto* code = static_cast<const TCRJSONJavaScopeCode*>(value);
      w.WriteJavaScopeCodeBegin(code->Size());
      w.WriteJavaCodeBegin();
      WriteString(code->Code(), true, true);
      w.WriteComma();
      w.WriteScopeBegin();
      if (code->Scope() != nullptr) {
        WriteObject(*code->Scope());
      } else {
        // A missing scope is written as an empty object, because the scoped form needs a document
        // after the code.
        TCRJSONObject empty(nullptr);
        WriteObject(empty);
      }
      w.WriteScopeEnd();
      w.WriteJavaCodeEnd();
      break;
    }
    case jtRegex: {
      const auto* regex = static_cast<const TCRJSONRegex*>(value);
      w.WriteRegexBegin();
      // Pattern and options are written without a length, as BSON holds both as zero-terminated
      // strings. ReadRegex matches this by reading them in the name form.
      WriteString(regex->Pattern(), false, true);
      w.WriteRegexPatternEnd();
      w.WriteComma();
      w.WriteRegexOptionsBegin();
      WriteString(regex->Options(), false, true);
      w.WriteRegexEnd();
      break;
    }
    case jtTimestamp:
      w.WriteTimestamp(*static_cast<const TCRJSONTimestamp*>(value));
      break;
    case jtBinary: {
      const auto* binary = static_cast<const TCRJSONBinary*>(value);
      static const TBytes kNoBytes;
      // Missing parts get defaults: no bytes and subtype 0. The subtype is a single byte in the
      // output, so the mask keeps the low eight bits of the stored integer: 0x105 would be written
      // as 0x05.
      w.WriteBinary(binary->Bytes() != nullptr ? binary->Bytes()->GetValue() : kNoBytes,
                    static_cast<uint8_t>(binary->Subtype() != nullptr ? binary->Subtype()->Value & 0xFF : 0));
      break;
    }
    case jtDouble:
      w.WriteDouble(static_cast<const TCRJSONDouble*>(value)->Value);
      break;
    case jtMinKey:
      w.WriteMinKey();
      break;
    case jtMaxKey:
      w.WriteMaxKey();
      break;
    case jtDBPointer: {
      const auto* pointer = static_cast<const TCRJSONDBPointer*>(value);
      w.WriteDBPointerBegin();
      // Written with its length but unescaped, the counterpart of the read in ReadValue, which
      // takes the reference in the value form without unescaping.
      WriteString(pointer->Ref(), true, false);
      w.WriteComma();
      w.WriteDBPointerIdBegin();
      static const TObjectIdBytes kNoId{};
      w.WriteDBPointerId(pointer->Id() != nullptr ? pointer->Id()->GetValue() : kNoId);
      w.WriteDBPointerEnd();
      break;
    }
    case jtDecimal128:
      w.WriteDecimal128(static_cast<const TCRJSONDecimal128*>(value)->Text());
      break;
    default:
      break;
  }
}

// --- TJSONDeserializer -----------------------------------------------------------------------

namespace {

void Check(bool condition, const char* message) {
  if (!condition) throw JSONException(message);
}

// Counts the containers being read; one too many raises.
class TDepthGuard {
 public:
  // The test comes before the increment: a constructor that throws gets no destructor call, so the
  // count must still be unchanged then. With a limit of 3, the third nested container enters at
  // depth 2 and a fourth raises. Objects and arrays share the counter, which bounds the recursion
  // of ReadObject and ReadArray on deeply nested input.
  TDepthGuard(int& depth, int limit, const char* message) : depth_(depth) {
    if (depth_ >= limit) throw JSONException(message);
    ++depth_;
  }
  ~TDepthGuard() { --depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int& depth_;
};

// The entries of a container being read at one depth: emptied when the container is done,
// or when an error leaves it.
class TPendingEntries {
 public:
  using TSlots = std::vector<std::vector<std::unique_ptr<TCRJSONValue>>>;
  // Gives each nesting depth its own list, so a container inside another cannot disturb the
  // entries its parent has gathered. At depth 1 with no slots yet, the vector grows to two.
  // Clearing a list keeps its capacity, so later containers at the same depth reuse the memory.
  TPendingEntries(TSlots& slots, int depth) : slots_(slots), slot_(static_cast<size_t>(depth)) {
    if (slots_.size() <= slot_) slots_.resize(slot_ + 1);
    slots_[slot_].clear();
  }
  // After success the list holds only emptied pointers; after an exception it still owns the
  // entries read so far, and this destroys them.
  ~TPendingEntries() { slots_[slot_].clear(); }
  TPendingEntries(const TPendingEntries&) = delete;
  TPendingEntries& operator=(const TPendingEntries&) = delete;
  // Looked up at each use: a deeper container may have grown the slots since.
  std::vector<std::unique_ptr<TCRJSONValue>>& List() { return slots_[slot_]; }

 private:
  TSlots& slots_;
  size_t slot_;
};

}  // namespace

TJSONDeserializer::~TJSONDeserializer() { FreeReader(); }

// Deletes the reader only when the deserializer created it; one passed to FromReader is merely
// forgotten.
void TJSONDeserializer::FreeReader() {
  if (owns_reader_) delete reader_;
  reader_ = nullptr;
  owns_reader_ = false;
  // The cached cast must go with the reader: a new reader could be allocated at the same address,
  // and MarkStart, which compares addresses, would then use the old pointer.
  stream_reader_of_ = nullptr;
  stream_reader_ = nullptr;
}

const TCustomJSONReaderClass* TJSONDeserializer::GetReaderClass() const { return TJSONTextReader::StaticClass(); }

// Reuses the deserializer's own reader when it is of the asked class or derived from it. Ownership
// is a flag beside a raw pointer, because the same field also holds callers' readers; owns_reader_
// is set only once the new reader exists.
TCustomJSONReader& TJSONDeserializer::SelectReader(const TCustomJSONReaderClass* readerClass) {
  // A caller's reader (FromReader) is not reused for the deserializer's own reading.
  if (reader_ == nullptr || !owns_reader_ || !reader_->ClassType()->InheritsFrom(readerClass)) {
    FreeReader();
    reader_ = readerClass->CreateReader().release();
    owns_reader_ = true;
  }
  return *reader_;
}

// The user data and string type are kept as members for the whole recursive read: ReadObject
// stamps UserData on the objects it makes, and StringType picks the class of the string nodes.
// Text without any token gives a null result rather than an error.
std::unique_ptr<TCRJSONValue> TJSONDeserializer::FromText(std::string_view text, void* userData,
                                                          TJSONStringType stringType) {
  UserData = userData;
  StringType = stringType;
  auto* reader = dynamic_cast<TJSONStreamReader*>(&SelectReader(GetReaderClass()));
  // GetReaderClass must name a stream reader, since the input is handed over through SetText or
  // SetStream.
  KESTRO_ASSERT(reader != nullptr, "ScJson");
  reader->SetText(text);
  return Read();
}

std::unique_ptr<TCRJSONValue> TJSONDeserializer::FromStream(TStream* stream, void* userData,
                                                            TJSONStringType stringType) {
  UserData = userData;
  StringType = stringType;
  auto* reader = dynamic_cast<TJSONStreamReader*>(&SelectReader(GetReaderClass()));
  KESTRO_ASSERT(reader != nullptr, "ScJson");
  reader->SetStream(stream, -1);
  return Read();
}

// Reads one value from a reader the caller has already started. Read calls neither BeginRead nor
// EndRead here and does not test for trailing text, so the caller can take several values in a row
// from one reader and ends it himself.
std::unique_ptr<TCRJSONValue> TJSONDeserializer::FromReader(TCustomJSONReader* reader, void* userData,
                                                            TJSONStringType stringType) {
  UserData = userData;
  StringType = stringType;
  // A reader that is already held is not freed first, as the pointer just passed in would then be
  // dangling.
  if (reader != reader_) FreeReader();
  reader_ = reader;
  owns_reader_ = false;
  return Read();
}

std::unique_ptr<TCRJSONValue> TJSONDeserializer::Read() {
  TCustomJSONReader& reader = *reader_;
  depth_ = 0;
  // Outside the try block: if the start itself fails, EndRead is not called on a reader that never
  // began.
  if (owns_reader_) reader.BeginRead();
  std::unique_ptr<TCRJSONValue> result;
  try {
    const TCRJSONTag tag = reader.ReadTag();
    if (tag != jtNone) {
      result = ReadValue(nullptr, tag);
      // A bracket, comma or colon is no value.
      Check(result != nullptr, "Invalid value");
    }
    // A whole text holds one value: what follows it would be lost.
    if (owns_reader_) {
      // Applies to text readers only. "1 2" raises here after the 1, while trailing blanks and
      // comments pass.
      if (auto* text = dynamic_cast<TJSONTextReader*>(&reader)) {
        Check(text->AtEndOfText(), "Invalid text after the value");
      }
    }
  } catch (...) {
    if (owns_reader_) {
      try {
        reader.EndRead();
      } catch (...) {
        // The reading's own error is rethrown below; the end's would only hide it.
      }
    }
    throw;
  }
  // Placed after the try block so that an error raised by EndRead itself goes straight to the
  // caller and does not cause a second EndRead.
  if (owns_reader_) reader.EndRead();
  return result;
}

// Records where a node begins. It must run before the next token is read, because the reader's
// token start moves on with it. The cast to the stream reader is done once per reader and kept,
// since this runs for every container and pair; a reader without a stream leaves SourceStream
// null.
void TJSONDeserializer::MarkStart(TCRJSONValue& node) {
  if (stream_reader_of_ != reader_) {
    stream_reader_of_ = reader_;
    stream_reader_ = dynamic_cast<TJSONStreamReader*>(reader_);
  }
  node.SourceStream = stream_reader_ != nullptr ? stream_reader_->Stream() : nullptr;
  node.StartPos = reader_->GetTokenStart();
}

// Takes the reader's position at the moment of the call, so it belongs after the last read of the
// value, closing bracket included.
void TJSONDeserializer::MarkEnd(TCRJSONValue& node) { node.EndPos = reader_->GetPosition(); }

// nameForm selects how the reader takes the string and unescape whether escapes are replaced.
// Names use true/false, string values false/true, regex parts true/true and the DBPointer
// reference false/false. The size the reader reports is stored on the node.
std::unique_ptr<TCRJSONString> TJSONDeserializer::ReadStringNode(TCRJSONValue* parent, bool nameForm, bool unescape) {
  int32_t size = 0;
  if (StringType == jsWideString) {
    auto node = std::make_unique<TCRJSONWideString>(parent);
    WideString text;
    reader_->ReadWideString(text, nameForm, unescape, size);
    node->SetAsWideString(text);
    node->SetSize(size);
    return node;
  }
  auto node = std::make_unique<TCRJSONAnsiString>(parent);
  AnsiString text;
  reader_->ReadAnsiString(text, nameForm, unescape, size);
  node->MoveValue(std::move(text));
  node->SetSize(size);
  return node;
}

// Expects the opening token to be taken already. Pairs are gathered in the pending list of this
// depth and moved into the object at the end, so its pair list can be reserved at the exact count
// in one step.
std::unique_ptr<TCRJSONObject> TJSONDeserializer::ReadObject(TCRJSONValue* parent) {
  TDepthGuard depth(depth_, kMaxDepth, "Invalid Object");
  TCustomJSONReader& reader = *reader_;
  auto object = std::make_unique<TCRJSONObject>(parent);
  MarkStart(*object);
  object->UserData = UserData;
  object->SetSize(reader.ReadObjectBegin());
  // Built after the depth guard, so depth_ already counts this object: the outermost container
  // uses slot 1.
  TPendingEntries pairs(pending_, depth_);
  for (;;) {
    const TCRJSONTag tag = reader.ReadTag();
    // The input ended inside the object, or a square bracket closes it, as in {"a":1].
    if (tag == jtNone || tag == jtArrayEnd) throw JSONException("Invalid Object");
    if (tag == jtObjectEnd) break;
    if (tag == jtComma) continue;
    std::unique_ptr<TCRJSONPair> pair = ReadPair(object.get(), tag);
    if (!pair) break;
    // ReadPair returns a pair without a value when ReadValueTag reports jtNone; such a pair must
    // not get into the tree.
    Check(pair->Value() != nullptr, "Invalid value");
    pairs.List().push_back(std::move(pair));
  }
  // Holding a reference is sound only from here on: the nested containers are finished, so nothing
  // can grow the slots and move this list.
  auto& read = pairs.List();
  object->Pairs().Reserve(static_cast<int>(read.size()));
  // The slots are typed for plain values because arrays share them. The downcast holds since this
  // list received nothing but the pairs pushed in the loop above.
  for (auto& pair : read) object->AddPair(std::unique_ptr<TCRJSONPair>(static_cast<TCRJSONPair*>(pair.release())));
  MarkEnd(*object);
  return object;
}

std::unique_ptr<TCRJSONPair> TJSONDeserializer::ReadPair(TCRJSONValue* parent, TCRJSONTag tag) {
  TCustomJSONReader& reader = *reader_;
  auto pair = std::make_unique<TCRJSONPair>(parent);
  MarkStart(*pair);
  pair->SetName(ReadStringNode(parent, true, false));
  Check(reader.ReadColon(), "Invalid Object");
  // In BSON the tag read before the name already describes the value, so the binary reader returns
  // it unchanged. In text that tag belongs to the name, and the value's own tag has to be read
  // after the colon.
  const TCRJSONTag valueTag = reader.ReadValueTag(tag);
  if (valueTag == jtNone) return pair;
  std::unique_ptr<TCRJSONValue> value = ReadValue(pair.get(), valueTag);
  Check(value != nullptr, "Invalid value");
  pair->SetValue(std::move(value));
  MarkEnd(*pair);
  return pair;
}

// Works like ReadObject, but the reader supplies the sets of tags that end an array or are invalid
// in it, as the two formats close arrays differently.
std::unique_ptr<TCRJSONArray> TJSONDeserializer::ReadArray(TCRJSONValue* parent) {
  TDepthGuard depth(depth_, kMaxDepth, "Invalid Array");
  TCustomJSONReader& reader = *reader_;
  auto array = std::make_unique<TCRJSONArray>(parent);
  MarkStart(*array);
  array->SetSize(reader.ReadArrayBegin());
  TPendingEntries elements(pending_, depth_);
  AnsiString index;
  for (;;) {
    const TCRJSONTag tag = reader.ReadTag();
    // Tested before the end tags, so a tag present in both sets would raise rather than end the
    // array.
    if (reader.InvalidArrayTags() & JSONTagBit(tag)) throw JSONException("Invalid Array");
    if (reader.ArrayEndTags() & JSONTagBit(tag)) break;
    if (tag == jtComma) continue;
    // BSON stores the index as the element's name, which must be consumed before the value can be
    // read; the text reader just clears the string. The index itself is not used, as order alone
    // places the elements.
    reader.ReadArrayIndex(index);
    std::unique_ptr<TCRJSONValue> element = ReadValue(array.get(), tag);
    if (!element) throw JSONException("Invalid value");
    elements.List().push_back(std::move(element));
  }
  auto& read = elements.List();
  array->Elements().Reserve(static_cast<int>(read.size()));
  for (auto& element : read) array->AddElement(std::move(element));
  MarkEnd(*array);
  return array;
}

// The calls follow the text form: colon, pattern, comma, options key, options, end. The binary
// reader answers the punctuation calls with true and does nothing for the key and the end, so one
// sequence serves both formats.
std::unique_ptr<TCRJSONRegex> TJSONDeserializer::ReadRegex(TCRJSONValue* parent) {
  TCustomJSONReader& reader = *reader_;
  auto regex = std::make_unique<TCRJSONRegex>(parent);
  MarkStart(*regex);
  Check(reader.ReadColon(), "Invalid Regex");
  regex->SetPattern(ReadStringNode(regex.get(), true, true));
  Check(reader.ReadComma(), "Invalid Regex");
  reader.ReadRegexOptionsKey();
  regex->SetOptions(ReadStringNode(regex.get(), true, true));
  reader.ReadRegexEnd();
  MarkEnd(*regex);
  return regex;
}

// Turns an already reported tag into a node, reading the rest of the value in the order its format
// demands. A null result means the tag is not a value, and the callers turn it into an "Invalid
// value" error. Source positions are marked only for containers, pairs, regexes, timestamps and
// DBPointers.
std::unique_ptr<TCRJSONValue> TJSONDeserializer::ReadValue(TCRJSONValue* parent, TCRJSONTag tag) {
  TCustomJSONReader& reader = *reader_;
  switch (tag) {
    case jtObject:
      return ReadObject(parent);
    case jtArray:
      return ReadArray(parent);
    case jtString:
      return ReadStringNode(parent, false, true);
    case jtNumber: {
      AnsiString text;
      TCRJSONTag numberType = jtInt32;
      reader.ReadNumber(text, numberType);
      // No text means no number was there; the null becomes the caller's "Invalid value".
      if (text.empty()) return nullptr;
      // The text is kept as read: what is no number would be written back as no JSON.
      Check(IsJSONNumber(text), "Invalid Number");
      auto number = std::make_unique<TCRJSONNumber>(parent);
      number->MoveValue(std::move(text));
      number->NumberType = numberType;
      return number;
    }
    case jtBoolean: {
      auto node = std::make_unique<TCRJSONBoolean>(parent);
      node->Value = reader.ReadBoolean();
      return node;
    }
    case jtNull:
      return std::make_unique<TCRJSONNull>(parent);
    case jtObjectId: {
      auto node = std::make_unique<TCRJSONObjectId>(parent);
      Check(reader.ReadColon(), "Invalid ObjectId");
      TObjectIdBytes bytes{};
      reader.ReadObjectId(bytes);
      node->SetValue(bytes);
      node->SetSize(24);
      return node;
    }
    case jtInt32: {
      auto node = std::make_unique<TCRJSONInt32>(parent);
      Check(reader.ReadColon(), "Invalid Integer");
      node->Value = reader.ReadInt32();
      return node;
    }
    case jtInt64: {
      auto node = std::make_unique<TCRJSONInt64>(parent);
      Check(reader.ReadColon(), "Invalid Int64");
      node->Value = reader.ReadInt64();
      return node;
    }
    case jtDateTime: {
      auto node = std::make_unique<TCRJSONDateTime>(parent);
      Check(reader.ReadColon(), "Invalid DateTime");
      node->Value = reader.ReadDateTime();
      return node;
    }
    case jtDouble: {
      auto node = std::make_unique<TCRJSONDouble>(parent);
      Check(reader.ReadColon(), "Invalid Double");
      node->Value = reader.ReadDouble();
      node->SetSize(8);
      return node;
    }
    case jtDecimal128: {
      auto node = std::make_unique<TCRJSONDecimal128>(parent);
      Check(reader.ReadColon(), "Invalid Decimal128");
      AnsiString text;
      reader.ReadDecimal128(text);
      node->MoveValue(std::move(text));
      // The sizes set for fixed-width kinds are their binary widths: 16 bytes for a 128-bit
      // decimal, 8 for a double.
      node->SetSize(16);
      return node;
    }
    case jtUndefined: {
      auto node = std::make_unique<TCRJSONUndefined>(parent);
      Check(reader.ReadColon(), "Invalid Undefined");
      reader.ReadUndefined();
      node->SetSize(0);
      return node;
    }
    case jtMinKey:
    case jtMaxKey: {
      std::unique_ptr<TCRJSONValue> node;
      if (tag == jtMinKey) {
        node = std::make_unique<TCRJSONMinKey>(parent);
      } else {
        node = std::make_unique<TCRJSONMaxKey>(parent);
      }
      Check(reader.ReadColon(), "Invalid Key");
      reader.ReadMinMaxKey();
      node->SetSize(0);
      return node;
    }
    case jtJavaCode: {
      AnsiString code;
      bool hasScope = false;
      int32_t size = 0;
      // The tag alone does not tell whether a scope follows; hasScope, set by this call, decides
      // which of the two node classes is made.
      reader.ReadJavaCode(code, hasScope, size);
      // The node that will own the code must exist first, as it is passed as the parent. That is
      // why creation is wrapped here and called in both branches.
      auto makeCode = [&](TCRJSONValue* owner) -> std::unique_ptr<TCRJSONString> {
        std::unique_ptr<TCRJSONString> node;
        if (StringType == jsWideString) {
          node = std::make_unique<TCRJSONWideString>(owner);
        } else {
          node = std::make_unique<TCRJSONAnsiString>(owner);
        }
        node->SetValue(code);
        node->SetSize(size);
        return node;
      };
      if (!hasScope) {
        auto node = std::make_unique<TCRJSONJavaCode>(parent);
        node->SetCode(makeCode(node.get()));
        return node;
      }
      // The text form "$code" then "$scope": the scope object follows with its brace.
      auto node = std::make_unique<TCRJSONJavaScopeCode>(parent);
      node->SetCode(makeCode(node.get()));
      // ReadObject expects the opening brace to be consumed, so the text form must take that token
      // here.
      Check(reader.ReadTag() == jtObject, "Invalid JavaScript");
      node->SetScope(ReadObject(node.get()));
      reader.ReadJavaScopeCodeEnd();
      return node;
    }
    case jtJavaScopeCode: {
      auto node = std::make_unique<TCRJSONJavaScopeCode>(parent);
      reader.ReadJavaScopeCodeBegin();
      AnsiString code;
      bool hasScope = false;
      int32_t size = 0;
      reader.ReadJavaCode(code, hasScope, size);
      std::unique_ptr<TCRJSONString> codeNode;
      if (StringType == jsWideString) {
        codeNode = std::make_unique<TCRJSONWideString>(node.get());
      } else {
        codeNode = std::make_unique<TCRJSONAnsiString>(node.get());
      }
      codeNode->SetValue(code);
      codeNode->SetSize(size);
      node->SetCode(std::move(codeNode));
      // No tag is read first, unlike the text form above: the BSON scope document starts directly
      // with its length. ReadJavaScopeCodeEnd is not called either, because the value ends with
      // its scope document and the binary reader does not override that method, so the call would
      // raise the base's abstract-method error.
      node->SetScope(ReadObject(node.get()));
      return node;
    }
    case jtRegex:
      return ReadRegex(parent);
    case jtTimestamp: {
      auto node = std::make_unique<TCRJSONTimestamp>(parent);
      MarkStart(*node);
      Check(reader.ReadColon(), "Invalid TimeStamp");
      // The order is fixed: time, separator, increment. Each read advances the reader, so the
      // calls cannot be swapped or merged into one expression.
      node->SetTime(std::make_unique<TCRJSONInt32>(node.get(), reader.ReadTimestampTime()));
      Check(reader.ReadComma(), "Invalid TimeStamp");
      node->SetIncrement(std::make_unique<TCRJSONInt32>(node.get(), reader.ReadTimestampIncrement()));
      node->SetSize(8);
      MarkEnd(*node);
      return node;
    }
    case jtBinary: {
      auto node = std::make_unique<TCRJSONBinary>(parent);
      Check(reader.ReadColon(), "Invalid Binary");
      node->SetSubtype(std::make_unique<TCRJSONInt32>(node.get()));
      node->SetBytes(std::make_unique<TCRJSONBytes>(node.get()));
      int32_t subtype = 0;
      // The bytes are read straight into the node's own buffer, which is why the bytes node is
      // attached beforehand. The subtype comes back through the reference and is stored
      // afterwards.
      const int32_t length = reader.ReadBinary(node->Bytes()->MutableValue(), subtype);
      node->Subtype()->Value = subtype;
      node->Bytes()->SetSize(length);
      node->Subtype()->SetSize(4);
      return node;
    }
    case jtDBPointer: {
      auto node = std::make_unique<TCRJSONDBPointer>(parent);
      MarkStart(*node);
      Check(reader.ReadColon(), "Invalid DBPointer");
      node->SetRef(ReadStringNode(node.get(), false, false));
      Check(reader.ReadComma(), "Invalid DBPointer");
      auto id = std::make_unique<TCRJSONObjectId>(node.get());
      TObjectIdBytes bytes{};
      reader.ReadDBPointerId(bytes);
      id->SetValue(bytes);
      id->SetSize(24);
      node->SetId(std::move(id));
      MarkEnd(*node);
      return node;
    }
    // Closing brackets, commas, colons and jtNone end up here. Null rather than an exception lets
    // each caller raise its own error.
    default:
      return nullptr;
  }
}

}  // namespace kestro
