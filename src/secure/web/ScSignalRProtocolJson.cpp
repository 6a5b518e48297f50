// The JSON hub protocol: hub messages as JSON records and back, with their values bound
// to the types the hub connection's binder names.
#include <vector>

#include "core/CLRClasses.h"
#include "platform/Format.h"
#include "platform/Interfaces.h"
#include "secure/foundation/ScUtils.h"
#include "secure/web/ScSignalRProtocol.h"

namespace kestro {

namespace {

// Two places raise this text: BindArguments when the one array argument holds no array, and
// ConvertArguments for a conversion that fails. The converter's own message is not carried along.
constexpr const char* kBindingError =
    "Error binding arguments. Make sure that the types of the provided values match the types of the hub "
    "method being invoked";

// These numbers are the values of the record's "type" member. ParseRecord starts from -1 to mean
// that no type was read, so no enumerator may take that value.
enum THubMessageType : int32_t {
  hmInvocation = 1,
  hmStreamItem = 2,
  hmCompletion = 3,
  hmStreamInvocation = 4,
  hmCancelInvocation = 5,
  hmPing = 6,
  hmClose = 7,
};

[[noreturn]] void RaiseMissing(std::string_view name) {
  throw InvalidDataException(Format("Missing required property '%s'. ", {name}));
}

[[noreturn]] void RaiseWrongType(std::string_view name, TCRJSONTag expected) {
  throw InvalidDataException(Format("Expected '%s' to be of type %s", {name, TJsonUtils::GetTokenString(expected)}));
}

// Frees the objects of the values it watches when it goes, unless released: values that
// did not pass into a message.
class TObjectValuesGuard {
 public:
  // The guard keeps a pointer to the array, not to its elements, so values assigned to the array
  // after the guard was made are watched too. Declare the guard after the variable it watches: it
  // is then destroyed first, while the variable still exists.
  explicit TObjectValuesGuard(TVariantArray& values) : values_(&values) {}
  explicit TObjectValuesGuard(Variant& value) : value_(&value) {}
  ~TObjectValuesGuard() { Free(); }
  TObjectValuesGuard(const TObjectValuesGuard&) = delete;
  TObjectValuesGuard& operator=(const TObjectValuesGuard&) = delete;

  void Free() {
    if (values_ != nullptr)
      for (Variant& v : *values_) FreeVariantObject(v);
    if (value_ != nullptr) FreeVariantObject(*value_);
  }
  // Call this only once the message that takes the values has been constructed. An exception
  // before that point, such as one from RaiseMissing, must still find the guard armed, or the
  // bound objects would leak.
  void Release() {
    values_ = nullptr;
    value_ = nullptr;
  }

 private:
  TVariantArray* values_ = nullptr;
  Variant* value_ = nullptr;
};

// Only the steps that need a type ask for the binder, so a ping, a close or a completion without a
// result parses with a null one. Where the exception ends up depends on the caller: for arguments
// and stream items it turns into a binding-failure message, for a completion result it leaves
// ParseRecord.
IScInvocationBinder& Need(IScInvocationBinder* binder) {
  if (binder == nullptr) throw ArgumentException("Binder");
  return *binder;
}

// The copy of a caught exception that a binding-failure message keeps.
std::unique_ptr<Exception> CopyOf(const std::exception& e) {
  // A caught exception ends with its handler while the message lives on, hence the copy. An
  // exception that does not derive from Exception keeps only its what() text.
  if (auto* own = dynamic_cast<const Exception*>(&e)) return CloneException(own);
  return std::make_unique<Exception>(e.what());
}

// Consumes a value token that the reader only peeked at (numbers and Booleans), so that
// a loop passing over stray tokens moves on.
void PassOver(TJSONTextReader& reader) {
  if (reader.Tag() == jtNumber || reader.Tag() == jtBoolean) {
    AnsiString ignored;
    reader.ReadStringValue(ignored, false);
  }
}

// The caller has already read the opening tag, so the current tag is tested before anything more
// is read. Commas between members arrive as tags of their own and go through the branch that
// passes over what is not a string.
std::unique_ptr<TStrValueStringList> ReadHeaders(TJSONTextReader& reader) {
  if (reader.Tag() != jtObject) RaiseWrongType("headers", jtObject);
  auto headers = std::make_unique<TStrValueStringList>();
  for (;;) {
    const TCRJSONTag tag = reader.ReadTag();
    // Without this test a record cut off inside its headers would keep the loop running, since the
    // closing brace never comes.
    if (tag == jtNone) throw JSONException("Unexpected end when reading message headers");
    if (tag == jtObjectEnd) break;
    if (tag != jtString) {
      PassOver(reader);
      continue;
    }
    // Header names are the caller's data: their escapes are decoded like the values'.
    AnsiString name;
    int32_t size = 0;
    reader.ReadAnsiString(name, false, true, size);
    if (!reader.ReadColon()) throw JSONException("Invalid value separator");
    TJsonUtils::CheckRead(&reader);
    // Nothing is converted here: a header such as "a":1 is refused, and the message names the
    // header at fault.
    if (reader.Tag() != jtString)
      throw InvalidDataException(
          Format("Expected header '%s' to be of type %s", {name, TJsonUtils::GetTokenString(jtString)}));
    AnsiString value;
    reader.ReadAnsiString(value, false, true, size);
    headers->SetValue(name, value);
  }
  return headers;
}

// Ids are appended to what the vector holds. Numbers and Booleans are accepted beside strings and
// kept as text, so ["1",2] gives two ids.
void ReadStreamIds(TJSONTextReader& reader, std::vector<AnsiString>& ids) {
  TJsonUtils::CheckRead(&reader);
  if (reader.Tag() != jtArray) RaiseWrongType("streamIds", jtArray);
  TCRJSONTag tag;
  // Two tags end the loop: the closing bracket, and jtNone when the input runs out. The test after
  // the loop tells them apart, so a list cut short is not taken for a whole one.
  while ((tag = reader.ReadTag()) != jtNone && tag != jtArrayEnd) {
    if (tag == jtComma) continue;
    AnsiString id;
    if (tag == jtString || tag == jtNumber || tag == jtBoolean) {
      reader.ReadStringValue(id, true);
    } else {
      id = reader.LexemText();
    }
    ids.push_back(std::move(id));
  }
  if (tag == jtNone) throw JSONException("Unexpected end when reading JSON");
}

// A name written as a member name, preceded by a comma unless it comes first.
void WriteName(TJSONTextWriter& writer, std::string_view name) {
  writer.WriteComma();
  // The last argument switches escaping, as the header names in WriteHeaders show. The names
  // passed to this helper are the protocol's own literals and need none; a name that comes from
  // data must not be written through here.
  writer.WriteString(name, false, false);
  writer.WriteColon();
}

void WriteStringMember(TJSONTextWriter& writer, std::string_view name, std::string_view value) {
  WriteName(writer, name);
  writer.WriteString(value, false, true);
}

// With no headers the member is left out altogether rather than written as an empty object.
void WriteHeaders(TJSONTextWriter& writer, const TScHubInvocationMessage& message) {
  const TStrValueStringList* headers = message.Headers();
  if (headers == nullptr || headers->Count() == 0) return;
  WriteName(writer, "headers");
  writer.WriteObjectBegin(0);
  for (int i = 0; i < headers->Count(); ++i) {
    writer.WriteComma();
    // Header names come from the caller: escaped, so that any name stays one JSON string.
    writer.WriteString(headers->Keys(i), false, true);
    writer.WriteColon();
    writer.WriteString(headers->ValueFromIndex(i), false, true);
  }
  writer.WriteObjectEnd();
}

// An invocation may go without an id, and then the member is left out. ParseRecord demands an id
// for the other kinds written through here: stream invocations, stream items, completions and
// cancellations.
void WriteInvocationId(TJSONTextWriter& writer, const TScHubInvocationMessage& message) {
  if (!message.InvocationId().empty()) WriteStringMember(writer, "invocationId", message.InvocationId());
}

// No comma is written first, so this must be the first member after the opening brace. The members
// that follow go through WriteName, which sees to the comma.
void WriteType(TJSONTextWriter& writer, int32_t type) {
  writer.WriteString("type", false, false);
  writer.WriteColon();
  writer.WriteInt32(type);
}

}  // namespace

TScJsonHubProtocol::TScJsonHubProtocol()
    : TScHubProtocol("json", 1, tfText),
      serializer_(std::make_unique<TObjectSerializer>()),
      deserializer_(std::make_unique<TJSONToObjectDeserializer>()) {}

TScJsonHubProtocol::~TScJsonHubProtocol() = default;

// --- Reading -----------------------------------------------------------------------------------

bool TScJsonHubProtocol::TryParseMessage(std::unique_ptr<TScReadOnlySequence>& buffer, IScInvocationBinder* binder,
                                         std::unique_ptr<TScHubMessage>& message) {
  // Cleared first, so that a false result or an exception leaves no message from an earlier call
  // in the caller's hands.
  message.reset();
  std::unique_ptr<TScReadOnlySequence> payload;
  if (!TScTextMessageParser::TryParseMessage(buffer, payload)) return false;
  IntfPtr<IScInvocationBinder> hold(binder);
  // The stream reads from the payload without owning it, so the payload has to be declared before
  // it and live until the parse is over.
  TScReadOnlyStream stream(payload.get());
  message = ParseMessage(&stream, binder);
  // Null stands for a record whose type number ParseRecord does not know. The result is then false
  // although a record was read, the same answer as when the parser found none.
  return message != nullptr;
}

// Malformed JSON thus reaches the caller as InvalidDataException, like a missing or mistyped
// property. Other exceptions pass through as they are.
std::unique_ptr<TScHubMessage> TScJsonHubProtocol::ParseMessage(TStream* stream, IScInvocationBinder* binder) {
  try {
    return ParseRecord(stream, binder);
  } catch (const JSONException& e) {
    throw InvalidDataException("Error reading JSON: \r\n" + e.Message());
  }
}

// Works in two passes, because members may come in any order while binding needs the type, target
// and id. In {"arguments":[5],"target":"Add","type":1} the array is read before the method is
// known, so arguments, item and result are first kept as JSON trees and bound only after the
// closing brace.
std::unique_ptr<TScHubMessage> TScJsonHubProtocol::ParseRecord(TStream* stream, IScInvocationBinder* binder) {
  int32_t type = -1;
  AnsiString invocationId, target, error;
  std::vector<AnsiString> streamIds;
  std::unique_ptr<TStrValueStringList> headers;
  std::unique_ptr<TCRJSONValue> resultValue, itemValue, argumentsValue;
  bool hasResult = false, hasItem = false, hasArguments = false;
  {
    TJSONDeserializer trees;
    TJSONTextReader reader;
    reader.SetStream(stream, -1);
    reader.BeginRead();
    TJsonUtils::CheckRead(&reader);
    if (reader.Tag() != jtObject)
      throw InvalidDataException(Format("Unexpected JSON token type '%s'. Expected a JSON Object",
                                        {TJsonUtils::GetTokenString(reader.Tag())}));
    // A null tree means the input ended inside the value. If a member occurs twice, the later tree
    // replaces the earlier one.
    auto readTree = [&](std::unique_ptr<TCRJSONValue>& into) {
      into = trees.FromReader(&reader);
      if (!into) throw JSONException("Unexpected end when reading JSON");
    };
    for (;;) {
      TJsonUtils::CheckRead(&reader);
      const TCRJSONTag tag = reader.Tag();
      if (tag == jtObjectEnd) break;
      if (tag != jtString) {
        PassOver(reader);
        continue;
      }
      AnsiString name;
      reader.ReadString(name);
      if (!reader.ReadColon()) throw JSONException("Invalid value separator");
      // Names are compared exactly, case included: "Type" is an unknown member and is skipped with
      // its value.
      if (name == "type") {
        type = TJsonUtils::ReadAsInt32(&reader, name);
      } else if (name == "invocationId") {
        TJsonUtils::ReadAsString(&reader, invocationId, name);
      } else if (name == "target") {
        TJsonUtils::ReadAsString(&reader, target, name);
      } else if (name == "error") {
        TJsonUtils::ReadAsString(&reader, error, name);
      } else if (name == "streamIds") {
        ReadStreamIds(reader, streamIds);
      } else if (name == "result") {
        readTree(resultValue);
        hasResult = true;
      } else if (name == "item") {
        readTree(itemValue);
        hasItem = true;
      } else if (name == "arguments") {
        readTree(argumentsValue);
        // The cast to TCRJSONArray in the binding step below relies on this check. It applies
        // whatever the record's type is, as the type may not have been read yet.
        if (dynamic_cast<TCRJSONArray*>(argumentsValue.get()) == nullptr) RaiseWrongType("arguments", jtArray);
        hasArguments = true;
      } else if (name == "headers") {
        TJsonUtils::CheckRead(&reader);
        headers = ReadHeaders(reader);
      } else {
        reader.SkipValue();
      }
    }
  }

  std::unique_ptr<TScHubMessage> message;
  switch (type) {
    case -1:
      // RaiseMissing never returns, so this case cannot run on into the invocation case below it.
      RaiseMissing("type");
    case hmInvocation:
    case hmStreamInvocation: {
      TVariantArray arguments;
      TObjectValuesGuard argumentObjects(arguments);
      bool asArray = false;
      std::unique_ptr<Exception> bindingError;
      // Binding comes before the checks for missing members. Arguments that do not fit therefore
      // give a binding-failure message even when the target is empty, while a record with no
      // arguments goes on to the checks.
      if (hasArguments) {
        try {
          TExtTypeInfoArray types;
          // When the binder answers false the arguments stay empty, and the message is still made
          // without them.
          if (Need(binder).GetParameterTypes(target, types, asArray))
            arguments = BindArguments(static_cast<const TCRJSONArray&>(*argumentsValue), types, asArray);
        } catch (const std::exception& e) {
          // Kept instead of rethrown, so that the caller gets a message with the id and target of
          // the failed invocation rather than only an exception.
          bindingError = CopyOf(e);
        }
      }
      if (bindingError) {
        // This leaves by break, not by return, so that the headers can still be attached at the
        // end.
        message = std::make_unique<TScInvocationBindingFailureMessage>(invocationId, target, std::move(bindingError));
        break;
      }
      // A plain invocation without an id passes this line; a streaming one needs the id to match
      // its items to it.
      if (type == hmStreamInvocation && invocationId.empty()) RaiseMissing("invocationId");
      if (target.empty()) RaiseMissing("target");
      if (!hasArguments) RaiseMissing("arguments");
      if (type == hmInvocation) {
        message = std::make_unique<TScInvocationMessage>(invocationId, target, arguments, asArray, true, streamIds);
      } else {
        message = std::make_unique<TScStreamInvocationMessage>(invocationId, target, arguments, true, streamIds);
      }
      // From here on the values belong to the message, and freeing them here as well would destroy
      // them under it.
      argumentObjects.Release();
      break;
    }
    case hmStreamItem: {
      Variant item;
      TObjectValuesGuard itemObject(item);
      if (hasItem) {
        // Naming the type and converting the value are both inside the try, so either failure is
        // reported as a message that carries the stream's id. That happens before the id is
        // checked and may therefore carry an empty one.
        try {
          const TExtTypeInfo itemType = Need(binder).GetStreamItemType(invocationId);
          deserializer_->ToVariant(item, itemValue.get(), itemType.VarType, itemType.ObjClass);
        } catch (const std::exception& e) {
          itemObject.Free();
          // A stream binding failure carries no headers.
          return std::make_unique<TScStreamBindingFailureMessage>(invocationId, CopyOf(e));
        }
      }
      if (invocationId.empty()) RaiseMissing("invocationId");
      if (!hasItem) RaiseMissing("item");
      message = std::make_unique<TScStreamItemMessage>(invocationId, item);
      itemObject.Release();
      break;
    }
    case hmCompletion: {
      Variant result;
      TObjectValuesGuard resultObject(result);
      // Unlike arguments and stream items, a result that cannot be bound raises out of
      // ParseRecord. The binder is asked only when a result was sent, and hasResult keeps a call
      // that returned nothing apart from one that returned a value.
      if (hasResult) {
        const TExtTypeInfo resultType = Need(binder).GetReturnType(invocationId);
        deserializer_->ToVariant(result, resultValue.get(), resultType.VarType, resultType.ObjClass);
      }
      if (invocationId.empty()) RaiseMissing("invocationId");
      // An error and a result exclude each other. An empty "error" counts as none, so "error":""
      // beside a result is accepted.
      if (!error.empty() && hasResult) throw InvalidDataException(kErrorOrResultText);
      message = std::make_unique<TScCompletionMessage>(invocationId, error, result, hasResult);
      resultObject.Release();
      break;
    }
    case hmCancelInvocation:
      if (invocationId.empty()) RaiseMissing("invocationId");
      message = std::make_unique<TScCancelInvocationMessage>(invocationId);
      break;
    case hmPing:
      return std::make_unique<TScPingMessage>();
    case hmClose:
      return std::make_unique<TScCloseMessage>(error);
    default:
      // An unknown type is no error here: the null travels up and makes TryParseMessage answer
      // false.
      return nullptr;
  }
  if (headers)
    if (auto* invocation = dynamic_cast<TScHubInvocationMessage*>(message.get())) invocation->SetHeaders(headers.get());
  return message;
}

TVariantArray TScJsonHubProtocol::BindArguments(const TCRJSONArray& arguments, const TExtTypeInfoArray& types,
                                                bool asArray) {
  const int32_t paramCount = static_cast<int32_t>(types.size());
  const int32_t argCount = arguments.Elements().Count();
  // The counts must match exactly: two values for a one-parameter method raise "provides 2
  // argument(s) but target expects 1". A method that takes its arguments as one array must also be
  // sent exactly one, which the Items(0) below relies on.
  if (argCount != paramCount || (asArray && argCount != 1))
    throw InvalidDataException(
        Format("Invocation provides %d argument(s) but target expects %d", {argCount, paramCount}));
  if (!asArray) return ConvertArguments(arguments, types, false);
  // One array argument: a JSON array, or a string holding the text of one.
  TJSONDeserializer trees;
  // Both [[1,2]] and ["[1,2]"] end up as an array of two elements, each converted to the type of
  // the single parameter.
  std::unique_ptr<TCRJSONValue> inner = trees.FromText(arguments.Elements().Items(0)->GetAsString());
  auto* array = dynamic_cast<const TCRJSONArray*>(inner.get());
  if (array == nullptr) throw InvalidDataException(kBindingError);
  return ConvertArguments(*array, types, true);
}

TVariantArray TScJsonHubProtocol::ConvertArguments(const TCRJSONArray& arguments, const TExtTypeInfoArray& types,
                                                   bool sameType) {
  const TCRJSONElements& elements = arguments.Elements();
  // Sized before the first conversion, so that the handler below can walk the whole array,
  // including the slots not reached yet.
  TVariantArray values(static_cast<size_t>(elements.Count()));
  try {
    for (int i = 0; i < elements.Count(); ++i) {
      // With sameType one type serves every element; otherwise types are matched by position, and
      // the caller must have checked that there are as many types as elements.
      const TExtTypeInfo& type = types[sameType ? 0 : static_cast<size_t>(i)];
      deserializer_->ToVariant(values[static_cast<size_t>(i)], elements.Items(i), type.VarType, type.ObjClass);
    }
  } catch (const std::exception&) {
    // The guard in ParseRecord sees these values only once they are returned. If the third
    // conversion fails, the objects of the first two have to be freed here.
    for (Variant& v : values) FreeVariantObject(v);
    throw InvalidDataException(kBindingError);
  }
  return values;
}

// --- Writing -----------------------------------------------------------------------------------

void TScJsonHubProtocol::WriteMessage(const TScHubMessage* message, TStream* stream) {
  if (message == nullptr) throw ArgumentException("Message");
  // Refused before anything is written, so that the stream holds no broken record.
  const bool writable = message->Is<TScHubInvocationMessage>() || message->Is<TScPingMessage>() ||
                        message->Is<TScCloseMessage>();
  // Binding failures arise from reading and have no record of their own, so they are refused
  // although they pass the first test.
  if (!writable || message->Is<TScInvocationBindingFailureMessage>())
    throw InvalidOperationException(Format("Unsupported message type: %s", {message->ClassName()}));
  {
    TJSONTextWriter writer(stream);
    writer.WriteObjectBegin(0);
    auto writeValue = [&](std::string_view name, const Variant& value) {
      WriteName(writer, name);
      serializer_->WriteValue(&writer, value);
    };
    auto writeMethodInvocation = [&](const TScHubMethodInvocationMessage& m, int32_t type) {
      WriteType(writer, type);
      WriteHeaders(writer, m);
      WriteInvocationId(writer, m);
      WriteStringMember(writer, "target", m.Target());
      WriteName(writer, "arguments");
      writer.WriteArrayBegin(0);
      // The second bracket pair makes the whole list one argument: values 1 and 2 go out as
      // [[1,2]] instead of [1,2], the form that BindArguments unpacks on reading.
      if (m.ArgumentsAsArray()) writer.WriteArrayBegin(0);
      for (const Variant& argument : m.Arguments()) {
        writer.WriteComma();
        serializer_->WriteValue(&writer, argument);
      }
      if (m.ArgumentsAsArray()) writer.WriteArrayEnd();
      writer.WriteArrayEnd();
      if (!m.StreamIds().empty()) {
        WriteName(writer, "streamIds");
        writer.WriteArrayBegin(0);
        for (const AnsiString& id : m.StreamIds()) {
          writer.WriteComma();
          writer.WriteString(id, false, true);
        }
        writer.WriteArrayEnd();
      }
    };
    if (auto* invocation = dynamic_cast<const TScInvocationMessage*>(message)) {
      writeMethodInvocation(*invocation, hmInvocation);
    } else if (auto* streamInvocation = dynamic_cast<const TScStreamInvocationMessage*>(message)) {
      writeMethodInvocation(*streamInvocation, hmStreamInvocation);
    } else if (auto* item = dynamic_cast<const TScStreamItemMessage*>(message)) {
      WriteType(writer, hmStreamItem);
      WriteHeaders(writer, *item);
      WriteInvocationId(writer, *item);
      writeValue("item", item->Item());
    } else if (auto* completion = dynamic_cast<const TScCompletionMessage*>(message)) {
      WriteType(writer, hmCompletion);
      WriteHeaders(writer, *completion);
      WriteInvocationId(writer, *completion);
      // An error takes the place of the result, since a record with both would be refused by
      // ParseRecord. With neither, the completion only says that the call has ended.
      if (!completion->Error().empty()) {
        WriteStringMember(writer, "error", completion->Error());
      } else if (completion->HasResult()) {
        writeValue("result", completion->Result());
      }
    } else if (auto* cancel = dynamic_cast<const TScCancelInvocationMessage*>(message)) {
      WriteType(writer, hmCancelInvocation);
      WriteHeaders(writer, *cancel);
      WriteInvocationId(writer, *cancel);
    } else if (dynamic_cast<const TScPingMessage*>(message) != nullptr) {
      WriteType(writer, hmPing);
    } else if (auto* close = dynamic_cast<const TScCloseMessage*>(message)) {
      WriteType(writer, hmClose);
      if (!close->Error().empty()) WriteStringMember(writer, "error", close->Error());
    } else {
      throw InvalidOperationException(Format("Unsupported message type: %s", {message->ClassName()}));
    }
    writer.WriteObjectEnd();
  }
  // Written once the writer has gone out of scope, so that nothing the writer puts out can land
  // behind the separator that ends the record.
  TScTextMessageFormatter::WriteRecordSeparator(stream);
}

TBytes TScJsonHubProtocol::GetMessageBytes(const TScHubMessage* message) {
  TMemoryStream stream;
  WriteMessage(message, &stream);
  // Writing leaves the position at the end, and the read below has to start at the first byte. The
  // bytes include the record separator.
  stream.SetPosition(0);
  TBytes bytes(static_cast<size_t>(stream.GetSize()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), stream.GetSize());
  return bytes;
}

}  // namespace kestro
