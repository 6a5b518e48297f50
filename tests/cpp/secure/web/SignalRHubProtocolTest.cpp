// The JSON hub protocol: messages written as records, records read into messages with
// their values bound through a table-driven test binder, object values freed exactly once,
// and Python's json as the reference for the texts on both sides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "platform/Interfaces.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/web/ScJsonSerializator.h"
#include "secure/web/ScSignalRProtocol.h"
#include "secure/web/SignalRTestUtils.h"

namespace kestro {
namespace {

using signalrtest::AllCuts;
using signalrtest::TChain;

// Number of TPoint objects in existence, shared by the tests and the fuzz run. It must be back at
// 0 whenever no message is held: a positive value means a leak, a negative one an object destroyed
// twice.
int g_points_alive = 0;

// The object type that JSON objects are bound to. Its constructor and destructor keep
// g_points_alive, and the destructor is an override, so deleting a point through its base class is
// counted as well.
class TPoint : public TSerializedObject {
  KESTRO_PUBLISHED_CLASS(TPoint, TSerializedObject)
 public:
  TPoint() { ++g_points_alive; }
  ~TPoint() override { --g_points_alive; }
  int32_t X = 0;
  int32_t Y = 0;
  // The names given here are the JSON member names, in the order they are written. A member absent
  // from the record leaves its field at 0, as Y in {"X":5}.
  static std::vector<TPropInfo> PublishedProperties() {
    return {FieldProp<&TPoint::X>("X"), FieldProp<&TPoint::Y>("Y")};
  }
};

// The second part of a type is the class to create, so it is null for plain values and set for
// kPoint alone.
const TExtTypeInfo kInt{varInteger, nullptr};
const TExtTypeInfo kString{varString, nullptr};
const TExtTypeInfo kPoint{varByRef, TPoint::StaticClass()};

// The methods a hub would offer, and the result and item types of known invocations.
class TTestBinder : public TInterfacedObject, public IScInvocationBinder {
 public:
  // These two overrides send calls made through the interface to the one count kept by
  // TInterfacedObject, which the IntfPtr holders rely on.
  int AddRef() override { return TInterfacedObject::AddRef(); }
  int Release() override { return TInterfacedObject::Release(); }

  // An unknown target returns false and leaves types and asArray as they were.
  bool GetParameterTypes(const AnsiString& target, TExtTypeInfoArray& types, bool& asArray) override {
    // Each entry holds the parameter types and the flag for a method that takes one array. With
    // the flag set, the single type is that of the elements: "Sum" receives [[1,2,3]] as one
    // argument and yields three integers.
    static const std::map<AnsiString, std::pair<TExtTypeInfoArray, bool>> methods = {
        {"Send", {{kInt, kString}, false}}, {"None", {{}, false}},           {"Two", {{kInt, kInt}, false}},
        {"Sum", {{kInt}, true}},            {"Obj", {{kPoint, kInt}, false}}, {"Points", {{kPoint}, true}},
    };
    auto it = methods.find(target);
    if (it == methods.end()) return false;
    types = it->second.first;
    asArray = it->second.second;
    return true;
  }
  // The invocation id picks the result type, so a record chooses its own binding: "obj" for a
  // point, "str" for a string, anything else for an integer.
  TExtTypeInfo GetReturnType(const AnsiString& invocationId) override {
    return invocationId == "obj" ? kPoint : invocationId == "str" ? kString : kInt;
  }
  TExtTypeInfo GetStreamItemType(const AnsiString& invocationId) override {
    // Raising here stands for a stream the caller does not know. The protocol must turn it into a
    // StreamBindingFailure message instead of letting it escape.
    if (invocationId == "fail") throw EInvalidOperation("no such stream");
    // An empty id also gives the point type, so that a record lacking its invocationId can still
    // lead to an object, which must then be freed when the record is refused.
    return invocationId == "obj" || invocationId.empty() ? kPoint : kInt;
  }
};

// A message as one line of text, so that a table can say what a record must give.
AnsiString Describe(const TScHubMessage* m) {
  // Records of an unknown type, such as {"type":99}, are consumed without giving a message, and
  // this is the text the table expects for them.
  if (m == nullptr) return "(none)";
  AnsiString text;
  if (auto* x = dynamic_cast<const TScInvocationMessage*>(m)) {
    // ToString prints the same argument list with or without the array flag, so the flag is added
    // by hand. Otherwise a lost flag would go unnoticed.
    text = x->ToString() + (x->ArgumentsAsArray() ? " as array" : "");
  } else if (auto* x = dynamic_cast<const TScStreamInvocationMessage*>(m)) {
    text = x->ToString();
  } else if (auto* x = dynamic_cast<const TScCompletionMessage*>(m)) {
    text = x->ToString();
  } else if (auto* x = dynamic_cast<const TScStreamItemMessage*>(m)) {
    text = x->ToString();
  } else if (auto* x = dynamic_cast<const TScInvocationBindingFailureMessage*>(m)) {
    text = "BindingFailure " + x->Target() + ": " + x->BindingError()->Message();
  } else if (auto* x = dynamic_cast<const TScStreamBindingFailureMessage*>(m)) {
    text = "StreamBindingFailure " + x->InvocationId() + ": " + x->BindingError()->ClassName();
    // The text is added just for a plain Exception, the class under which the binder's own "no
    // such stream" arrives. For a derived class such as InvalidDataException the class name alone
    // is compared, so the tables do not depend on its wording.
    if (x->BindingError()->ClassType() == Exception::StaticClass()) text += " " + x->BindingError()->Message();
  } else if (auto* x = dynamic_cast<const TScCancelInvocationMessage*>(m)) {
    text = "Cancel " + x->InvocationId();
  } else if (auto* x = dynamic_cast<const TScCloseMessage*>(m)) {
    text = "Close " + x->Error();
  } else if (dynamic_cast<const TScPingMessage*>(m) != nullptr) {
    text = "Ping";
  }
  // Headers are appended as name=value for the messages that carry them, and the list may be null.
  // A ping has none, so {"type":6,"headers":{"a":"1"}} is described as "Ping" alone. A message
  // class matched by no branch above leaves the text empty before this point.
  if (auto* x = dynamic_cast<const TScHubInvocationMessage*>(m); x != nullptr && x->Headers() != nullptr)
    for (int i = 0; i < x->Headers()->Count(); ++i) text += " " + x->Headers()->Keys(i) + "=" + x->Headers()->ValueFromIndex(i);
  return text;
}

class SignalRHubProtocol : public ::testing::Test {
 protected:
  // The message of one record (with its separator added), which must be consumed.
  std::unique_ptr<TScHubMessage> Parse(std::string_view record, const std::vector<size_t>& cuts = {}) {
    const std::string text = std::string(record) + '\x1e';
    // The text and its segments end with this call while the returned message lives on, so a
    // message must not refer to the bytes it was read from.
    TChain chain(text, cuts);
    std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
    std::unique_ptr<TScHubMessage> message;
    // The check sits in a destructor so that it runs on return and on an exception alike: a
    // refused record has to be consumed too. It holds a reference to the buffer pointer, because
    // parsing replaces the sequence, and it is declared after the buffer so that it is destroyed
    // first.
    struct TConsumed {
      std::unique_ptr<TScReadOnlySequence>& buffer;
      ~TConsumed() { EXPECT_TRUE(buffer && buffer->IsEmpty()); }
    } consumed{buffer};
    const bool parsed = protocol.TryParseMessage(buffer, binder.get(), message);
    // False and a null message go together. False does not always mean that more data is needed: a
    // record of unknown type is consumed and gives false as well.
    EXPECT_EQ(parsed, message != nullptr);
    return message;
  }

  // The bytes include the record separator, so expected texts must end with it.
  std::string Written(const TScHubMessage& message) {
    const TBytes bytes = protocol.GetMessageBytes(&message);
    return std::string(bytes.begin(), bytes.end());
  }

  TScJsonHubProtocol protocol;
  IntfPtr<TTestBinder> binder{new TTestBinder()};
};

TEST_F(SignalRHubProtocol, NameVersionAndFormat) {
  EXPECT_EQ(protocol.Name(), "json");
  EXPECT_EQ(protocol.Version(), 1);
  EXPECT_EQ(protocol.TransferFormat(), tfText);
  EXPECT_TRUE(protocol.IsVersionSupported(1));
  EXPECT_FALSE(protocol.IsVersionSupported(2));
}

TEST_F(SignalRHubProtocol, Writing) {
  // The list is declared before the messages that use it, so it still exists when the cancel
  // message is written.
  TStrValueStringList headers;
  headers.Add("a", "1");
  headers.Add("b\"", "x\"y");
  auto cancel = std::make_unique<TScCancelInvocationMessage>("9");
  cancel->SetHeaders(&headers);
  // The table holds shared pointers because the elements of an initializer list can only be
  // copied, which a unique pointer does not allow. Empty ids, errors and stream lists are left out
  // of the record, while an empty argument list stays as []. An unset item is written as null. The
  // integer 9007199254740993 is 2^53 + 1, which a double cannot hold, so it goes out as text
  // inside a "$numberLong" object.
  const std::pair<std::shared_ptr<TScHubMessage>, const char*> cases[] = {
      {std::make_shared<TScInvocationMessage>("1", "Send", TVariantArray{Variant(5), Variant(AnsiString("x"))}, false, false,
                                              std::vector<AnsiString>{}),
       R"({"type":1,"invocationId":"1","target":"Send","arguments":[5,"x"]})"},
      {std::make_shared<TScInvocationMessage>("", "Sum", TVariantArray{Variant(1), Variant(2), Variant(3)}, true, false,
                                              std::vector<AnsiString>{}),
       R"({"type":1,"target":"Sum","arguments":[[1,2,3]]})"},
      {std::make_shared<TScStreamInvocationMessage>("2", "Count", TVariantArray{}, false,
                                                    std::vector<AnsiString>{"s1", "s2"}),
       R"({"type":4,"invocationId":"2","target":"Count","arguments":[],"streamIds":["s1","s2"]})"},
      {std::make_shared<TScInvocationMessage>("", "Big", TVariantArray{Variant(int64_t{9007199254740993}), Variant::Null()},
                                              false, false, std::vector<AnsiString>{}),
       R"({"type":1,"target":"Big","arguments":[{"$numberLong":"9007199254740993"},null]})"},
      {std::make_shared<TScInvocationMessage>("q\"\\", "t\"\\", TVariantArray{}, false, false, std::vector<AnsiString>{}),
       R"({"type":1,"invocationId":"q\"\\","target":"t\"\\","arguments":[]})"},
      {std::make_shared<TScStreamItemMessage>("1", Variant()), R"({"type":2,"invocationId":"1","item":null})"},
      {std::make_shared<TScStreamItemMessage>("1", Variant(true)), R"({"type":2,"invocationId":"1","item":true})"},
      {std::shared_ptr<TScHubMessage>(TScCompletionMessage::WithResult("1", Variant(42))),
       R"({"type":3,"invocationId":"1","result":42})"},
      {std::shared_ptr<TScHubMessage>(TScCompletionMessage::WithError("1", "x")), R"({"type":3,"invocationId":"1","error":"x"})"},
      {std::shared_ptr<TScHubMessage>(TScCompletionMessage::Empty("1")), R"({"type":3,"invocationId":"1"})"},
      {std::shared_ptr<TScHubMessage>(std::move(cancel)), R"({"type":5,"headers":{"a":"1","b\"":"x\"y"},"invocationId":"9"})"},
      {std::make_shared<TScPingMessage>(), R"({"type":6})"},
      {std::make_shared<TScCloseMessage>(""), R"({"type":7})"},
      {std::make_shared<TScCloseMessage>("bye"), R"({"type":7,"error":"bye"})"},
  };
  for (const auto& [message, expected] : cases) {
    const std::string record = std::string(expected) + '\x1e';
    // GetMessageBytes and WriteMessage must agree, so both are compared with the same record.
    EXPECT_EQ(Written(*message), record);
    // The same record through a pipe.
    TScPipe pipe;
    {
      // The inner scope destroys the stream before the pipe is flushed, so whatever it passes on
      // at its end is part of what is read below.
      TScPipeWriterStream stream(pipe.Writer());
      protocol.WriteMessage(message.get(), &stream);
    }
    pipe.Writer()->Flush();
    TScReadResult result;
    ASSERT_TRUE(pipe.Reader()->TryRead(result));
    EXPECT_EQ(signalrtest::Text(*result.Buffer), record);
    pipe.Reader()->AdvanceTo(result.Buffer->End());
  }
}

TEST_F(SignalRHubProtocol, WritingRefusesOtherMessages) {
  const TScHandshakeRequestMessage request("json", 1);
  const TScInvocationBindingFailureMessage failure("1", "T", nullptr);
  // The list type is spelled out because the two pointers have different types, from which no
  // common element type could be deduced.
  for (const TScHubMessage* message : std::initializer_list<const TScHubMessage*>{&request, &failure}) {
    TMemoryStream stream;
    // The type is refused before the first byte goes out. Otherwise a caller writing to a
    // connection would leave an unfinished record in front of the next message.
    ExpectError<InvalidOperationException>([&] { protocol.WriteMessage(message, &stream); },
                                           "Unsupported message type: " + message->ClassName());
    EXPECT_EQ(stream.GetSize(), 0);  // nothing half-written
  }
}

struct TParseCase {
  const char* record;
  const char* expected;  // the message's description; "!" + the exception's text; "!^" + its start
};

TEST_F(SignalRHubProtocol, Parsing) {
  // The table below keeps only character pointers, so these strings need names and must outlive
  // it.
  const std::string inv1 = "InvocationMessage { InvocationId: \"1\", Target: \"Send\", Arguments: [ 5, x ], StreamIds: [  ] }";
  const std::string sum = "InvocationMessage { InvocationId: \"\", Target: \"Sum\", Arguments: [ 1, 2, 3 ], StreamIds: [  ] } as array";
  const std::string bindError =
      "BindingFailure Send: Error binding arguments. Make sure that the types of the provided values match the "
      "types of the hub method being invoked";
  // Members may come in any order: the second row has its arguments before the target that gives
  // them their types, so they have to be kept until both are known. Names are case-sensitive, but
  // header names are not: "a":"1" followed by "A":"2" gives a=2. Values without a name between
  // members are passed over, as in the ping row with 5 and true. A null result differs from an
  // absent one, and an unknown target gives an invocation without arguments rather than a failure.
  const TParseCase cases[] = {
      {R"({"type":1,"invocationId":"1","target":"Send","arguments":[5,"x"]})", inv1.c_str()},
      {R"({"arguments":[5,"x"],"other":{"type":2,"a":[{}]},"target":"Send","z":null,"type":1,"invocationId":"1"})", inv1.c_str()},
      {R"({"type":1,"invocationId":"1","target":"Send","arguments":[5,"x"],"streamIds":[]})", inv1.c_str()},
      {R"({"Type":1,"target":"Send","arguments":[5,"x"]})", "!Missing required property 'type'. "},
      {R"({"type":99,"target":"x"})", "(none)"},
      {R"({"type":1,"target":"None","arguments":[]})",
       "InvocationMessage { InvocationId: \"\", Target: \"None\", Arguments: [  ], StreamIds: [  ] }"},
      {R"({"type":1,"target":"None"})", "!Missing required property 'arguments'. "},
      {R"({"type":1,"arguments":[]})", "!Missing required property 'target'. "},
      {R"({"type":1,"target":"Unknown","arguments":[1,2]})",
       "InvocationMessage { InvocationId: \"\", Target: \"Unknown\", Arguments: [  ], StreamIds: [  ] }"},
      {R"({"type":1,"target":"Two","arguments":[]})",
       "BindingFailure Two: Invocation provides 0 argument(s) but target expects 2"},
      {R"({"type":1,"target":"Sum","arguments":[[1,2,3]]})", sum.c_str()},
      {R"({"type":1,"target":"Sum","arguments":["[1,2,3]"]})", sum.c_str()},
      {R"({"type":1,"target":"Sum","arguments":[1,2,3]})",
       "BindingFailure Sum: Invocation provides 3 argument(s) but target expects 1"},
      {R"({"type":1,"target":"Sum","arguments":[{"a":1}]})",
       "BindingFailure Sum: Error binding arguments. Make sure that the types of the provided values match the "
       "types of the hub method being invoked"},
      {R"({"type":1,"target":"Send","arguments":["five","x"]})", bindError.c_str()},
      {R"({"type":4,"target":"Send","arguments":[5,"x"]})", "!Missing required property 'invocationId'. "},
      {R"({"type":4,"invocationId":"2","target":"Send","arguments":[5,"x"],"streamIds":["a","b\"c"]})",
       "StreamInvocation { InvocationId: \"2\", Target: \"Send\", Arguments: [ 5, x ], StreamIds: [ a, b\"c ] }"},
      {R"({"type":2,"invocationId":"s","item":3})", "StreamItem { InvocationId: \"s\", Item: 3 }"},
      {R"({"type":2,"invocationId":"s","item":null})", "StreamItem { InvocationId: \"s\", Item: <null> }"},
      {R"({"type":2,"invocationId":"s","item":"three"})", "StreamBindingFailure s: InvalidDataException"},
      {R"({"type":2,"invocationId":"fail","item":3})", "StreamBindingFailure fail: Exception no such stream"},
      {R"({"type":2,"invocationId":"s"})", "!Missing required property 'item'. "},
      {R"({"type":2,"item":{"X":1}})", "!Missing required property 'invocationId'. "},
      {R"({"type":3,"invocationId":"7"})", "Completion { InvocationId: \"7\", Error: <null> }"},
      {R"({"type":3,"invocationId":"7","result":5})", "Completion { InvocationId: \"7\", Error: <null>, Result: 5 }"},
      {R"({"type":3,"invocationId":"7","result":null})", "Completion { InvocationId: \"7\", Error: <null>, Result: <null> }"},
      {R"({"type":3,"invocationId":"str","result":null})",
       "Completion { InvocationId: \"str\", Error: <null>, Result: <null> }"},
      {R"({"type":3,"invocationId":"7","error":"bad \"x\""})", "Completion { InvocationId: \"7\", Error: \"bad \"x\"\" }"},
      {R"({"type":3,"invocationId":"7","error":"e","result":5})",
       "!Expected either \"Error\" or \"Result\" to be provided, but not both"},
      {R"({"type":3,"result":5})", "!Missing required property 'invocationId'. "},
      {R"({"type":5,"invocationId":"c","headers":{"a":"1","A":"2"}})", "Cancel c a=2"},
      {R"({"type":5,"headers":{"k":"v\u00e9"},"invocationId":"c"})", "Cancel c k=v\xC3\xA9"},
      {R"({"type":5,"invocationId":"c","headers":{"b\"\u00e9":"x\"y"}})", "Cancel c b\"\xC3\xA9=x\"y"},
      {R"({"type":5})", "!Missing required property 'invocationId'. "},
      {R"({"type":6,"headers":{"a":"1"}})", "Ping"},
      {R"({"type":6, 5, true, "x":[1]})", "Ping"},
      {R"({"type":7})", "Close "},
      {R"({"type":7,"error":"bye"})", "Close bye"},
      {R"({"type":"1"})", "!Expected 'type' to be of type jtNumber"},
      {R"({"type":1,"target":5})", "!Expected 'target' to be of type jtString"},
      {R"({"type":3,"invocationId":null})", "!Expected 'invocationId' to be of type jtString"},
      {R"({"type":3,"error":[]})", "!Expected 'error' to be of type jtString"},
      {R"({"type":1,"streamIds":{}})", "!Expected 'streamIds' to be of type jtArray"},
      {R"({"type":1,"target":"Send","arguments":{}})", "!Expected 'arguments' to be of type jtArray"},
      {R"({"type":5,"headers":[]})", "!Expected 'headers' to be of type jtObject"},
      {R"({"type":5,"headers":{"a":1}})", "!Expected header 'a' to be of type jtString"},
      {R"([1])", "!Unexpected JSON token type 'jtArray'. Expected a JSON Object"},
      {R"("x")", "!Unexpected JSON token type 'jtString'. Expected a JSON Object"},
      {"", "!Unexpected end when reading JSON"},
      {R"({"type":1)", "!Unexpected end when reading JSON"},
      {R"({"type" 1})", "!Error reading JSON: \r\nInvalid value separator"},
      {R"({"type":1,"streamIds":["a")", "!Error reading JSON: \r\nUnexpected end when reading JSON"},
      {R"({"type":5,"headers":{"a":"1")", "!Error reading JSON: \r\nUnexpected end when reading message headers"},
      {R"({"type":5,"headers":{"a" "1"}})", "!Error reading JSON: \r\nInvalid value separator"},
      {R"({"type":3,"result":)", "!Error reading JSON: \r\nUnexpected end when reading JSON"},
      {R"({"type":3,"invocationId":"7","result":[1,2)", "!^Error reading JSON: \r\n"},
  };
  for (const TParseCase& c : cases) {
    const std::string expected = c.expected;
    // The try block is inside the loop, so a refused record does not stop the rows after it. An
    // exception of another type is not caught here and ends the test.
    try {
      std::unique_ptr<TScHubMessage> message = Parse(c.record);
      // A row that expects an exception but parses fails here too, since no description begins
      // with an exclamation mark.
      EXPECT_EQ(Describe(message.get()), expected) << c.record;
    } catch (const InvalidDataException& e) {
      // For "!^" the two marks are dropped and just the start of the message is compared, which
      // leaves the rest of the reader's wording open.
      if (expected.starts_with("!^")) {
        EXPECT_TRUE(e.Message().starts_with(expected.substr(2))) << c.record << " -> " << e.Message();
      } else {
        // The "Error reading JSON: " prefix marks an error met while reading a value or a
        // separator. A record that ends between its top-level members, such as {"type":1, gives
        // the plain text without it.
        EXPECT_EQ("!" + e.Message(), expected) << c.record;
      }
    }
  }
}

TEST_F(SignalRHubProtocol, CompletionResultThatDoesNotConvertRaises) {
  // A completion result that does not fit its type raises, while a bad argument or stream item
  // comes back as a binding failure message. Callers have to handle the two differently.
  EXPECT_ANY_THROW(Parse(R"({"type":3,"invocationId":"7","result":"seven"})"));
  EXPECT_ANY_THROW(Parse(R"({"type":3,"invocationId":"obj","result":[1]})"));
  // The failed conversion to a point must leave no half-filled object behind.
  EXPECT_EQ(g_points_alive, 0);
}

TEST_F(SignalRHubProtocol, RecordsAcrossSegments) {
  const std::string record = R"({"type":1,"invocationId":"1","target":"Send","arguments":[5,"x"]})";
  for (const auto& cuts : AllCuts(record + '\x1e'))
    EXPECT_EQ(Describe(Parse(record, cuts).get()),
              "InvocationMessage { InvocationId: \"1\", Target: \"Send\", Arguments: [ 5, x ], StreamIds: [  ] }");
  // Two records and a partial third: one message per call, then nothing.
  TChain chain("{\"type\":6}\x1e{\"type\":7}\x1e{\"type\"", {5, 13});
  // The cuts fall inside member names: the first segment is {"typ and the third begins with
  // type":7}, so each of the two complete records spans two segments.
  std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
  std::unique_ptr<TScHubMessage> message;
  ASSERT_TRUE(protocol.TryParseMessage(buffer, binder.get(), message));
  EXPECT_EQ(Describe(message.get()), "Ping");
  ASSERT_TRUE(protocol.TryParseMessage(buffer, binder.get(), message));
  EXPECT_EQ(Describe(message.get()), "Close ");
  // The third record has no separator yet. The message left from the call before is cleared, and
  // the partial text stays in the buffer until more data arrives.
  EXPECT_FALSE(protocol.TryParseMessage(buffer, binder.get(), message));
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(signalrtest::Text(*buffer), "{\"type\"");
}

TEST_F(SignalRHubProtocol, ObjectValuesAreFreedOnce) {
  {
    std::unique_ptr<TScHubMessage> m = Parse(R"({"type":1,"target":"Obj","arguments":[{"X":1,"Y":2},3]})");
    auto* invocation = dynamic_cast<TScInvocationMessage*>(m.get());
    ASSERT_NE(invocation, nullptr);
    // The message owns the objects among its arguments, so the point read below is valid only
    // while m exists.
    EXPECT_TRUE(invocation->OwnsArgumentObjects());
    ASSERT_EQ(invocation->Arguments().size(), 2u);
    // The static cast holds because the binder names TPoint as the type of the first parameter of
    // "Obj".
    auto* point = static_cast<TPoint*>(invocation->Arguments()[0].RefPointer());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->X, 1);
    EXPECT_EQ(point->Y, 2);
    EXPECT_EQ(g_points_alive, 1);
    // Written back, the object goes out as its published properties.
    EXPECT_EQ(Written(*m), "{\"type\":1,\"target\":\"Obj\",\"arguments\":[{\"X\":1,\"Y\":2},3]}\x1e");
  }
  // Writing the message must not take the point away from it, so the point is destroyed once, at
  // the end of the scope.
  EXPECT_EQ(g_points_alive, 0);
  // The second argument fails after the first object was made.
  EXPECT_EQ(Describe(Parse(R"({"type":1,"target":"Obj","arguments":[{"X":1},"three"]})").get()),
            "BindingFailure Obj: Error binding arguments. Make sure that the types of the provided values match the "
            "types of the hub method being invoked");
  // No invocation ever took over the first point, so freeing it was up to the code that bound the
  // arguments.
  EXPECT_EQ(g_points_alive, 0);
  // Two elements have become points when the 7 fails to convert, and both must go. Only the first
  // fourteen characters, the length of "BindingFailure", are compared.
  EXPECT_EQ(Describe(Parse(R"({"type":1,"target":"Points","arguments":[[{"X":1},{"X":2},7]]})").get()).substr(0, 14),
            "BindingFailure");
  EXPECT_EQ(g_points_alive, 0);
  {
    // The array comes as a string holding JSON text, which is parsed a second time and gives the
    // same two points as a real array would.
    std::unique_ptr<TScHubMessage> m = Parse(R"({"type":1,"target":"Points","arguments":["[{\"X\":1},{\"X\":2}]"]})");
    EXPECT_EQ(dynamic_cast<TScInvocationMessage&>(*m).Arguments().size(), 2u);
    EXPECT_EQ(g_points_alive, 2);
  }
  EXPECT_EQ(g_points_alive, 0);
  // A result or an item object lives as long as its message, also when the record is refused.
  { auto m = Parse(R"({"type":3,"invocationId":"obj","result":{"X":5}})"); EXPECT_EQ(g_points_alive, 1); }
  { auto m = Parse(R"({"type":2,"invocationId":"obj","item":{"Y":5}})"); EXPECT_EQ(g_points_alive, 1); }
  EXPECT_EQ(g_points_alive, 0);
  // Having both members can be noticed only after they have been read, by which time the result
  // may already be an object. The refusal must free it.
  ExpectError<InvalidDataException>([&] { Parse(R"({"type":3,"invocationId":"obj","error":"e","result":{"X":5}})"); },
                                    "Expected either \"Error\" or \"Result\" to be provided, but not both");
  EXPECT_EQ(g_points_alive, 0);
  // The id is found missing at the end of the record, after the item has been seen. The binder
  // answers an empty id with the point type, so this covers an item object that no message
  // receives.
  ExpectError<InvalidDataException>([&] { Parse(R"({"type":2,"item":{"X":5}})"); },
                                    "Missing required property 'invocationId'. ");
  EXPECT_EQ(g_points_alive, 0);
}

TEST_F(SignalRHubProtocol, TextsAgainstPythonJson) {
  // Records written here, each with the Python value it must load as.
  std::string ours;
  // The second text of each pair is a Python literal that the script evaluates. Its escapes are
  // doubled so that Python, not the C++ compiler, resolves them. The first record mixes non-ASCII
  // text, quotes, a tab and a control character.
  const std::pair<std::shared_ptr<TScHubMessage>, const char*> written[] = {
      {std::make_shared<TScInvocationMessage>("1", "S\u00e9nd \"q\" \\ /\t\x01", TVariantArray{Variant(-5), Variant(2.5),
                                              Variant(AnsiString("\xE2\x82\xAC\n")), Variant(true), Variant::Null()},
                                              false, false, std::vector<AnsiString>{"a"}),
       "{'type': 1, 'invocationId': '1', 'target': 'S\\u00e9nd \"q\" \\\\ /\\t\\x01', 'arguments': [-5, 2.5, "
       "'\\u20ac\\n', True, None], 'streamIds': ['a']}"},
      {std::shared_ptr<TScHubMessage>(TScCompletionMessage::WithResult("2", Variant(AnsiString("r")))),
       "{'type': 3, 'invocationId': '2', 'result': 'r'}"},
      {std::make_shared<TScInvocationMessage>("", "Sum", TVariantArray{Variant(1), Variant(2)}, true, false,
                                              std::vector<AnsiString>{}),
       "{'type': 1, 'target': 'Sum', 'arguments': [[1, 2]]}"},
      {std::make_shared<TScPingMessage>(), "{'type': 6}"},
  };
  // Written already ends with \x1e, which parts the record from its Python value, and \x1d closes
  // the pair. The script unpacks exactly two pieces per pair, so neither character may appear raw
  // inside a text; the writer has to escape control characters.
  for (const auto& [message, python] : written) ours += Written(*message) + python + '\x1d';
  // Records Python writes (escaped to ASCII), each with what it must read as here.
  constexpr char kScript[] = R"PY(
import json, sys
bad = 0
parts = open(sys.argv[1], encoding="utf-8").read().split("\x1d")
for part in parts:
    if not part: continue
    record, expected = part.split("\x1e")
    if json.loads(record) != eval(expected):
        bad += 1
        print("DIFF", repr(record), expected)
print("bad", bad)
with open(sys.argv[2], "w", encoding="utf-8") as out:
    for m in [
        {"type": 1, "invocationId": "\u00e9\U0001F600", "target": "Send", "arguments": [5, "\u20ac \"x\" \\"]},
        {"type": 3, "invocationId": "7", "result": 42, "headers": {"h\u00e9": "\n"}},
        {"type": 2, "invocationId": "s", "item": -3},
        {"invocationId": "c", "type": 5},
    ]:
        out.write(json.dumps(m) + "\x1e")
)PY";
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("check.py"), sctest::Bytes(kScript));
  sctest::WriteFile(dir.File("ours.txt"), sctest::Bytes(ours));
  const std::string result = sctest::RunOk("/usr/bin/python3 " + dir.File("check.py") + " " + dir.File("ours.txt") +
                                           " " + dir.File("theirs.txt"));
  // The script prints each differing record before its count, so the whole output is attached to
  // the failure.
  EXPECT_NE(result.find("bad 0"), std::string::npos) << result;

  const TBytes theirs = sctest::ReadFile(dir.File("theirs.txt"));
  TChain chain(std::string(theirs.begin(), theirs.end()), {});
  std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
  const char* expected[] = {
      "InvocationMessage { InvocationId: \"\xC3\xA9\xF0\x9F\x98\x80\", Target: \"Send\", Arguments: [ 5, \xE2\x82\xAC \"x\" \\ ], StreamIds: [  ] }",
      "Completion { InvocationId: \"7\", Error: <null>, Result: 42 } h\xC3\xA9=\n",
      "StreamItem { InvocationId: \"s\", Item: -3 }",
      "Cancel c",
  };
  // All records sit in one buffer, and each call must take exactly one of them, leaving nothing
  // after the fourth.
  for (const char* e : expected) {
    std::unique_ptr<TScHubMessage> message;
    ASSERT_TRUE(protocol.TryParseMessage(buffer, binder.get(), message));
    EXPECT_EQ(Describe(message.get()), e);
  }
  EXPECT_TRUE(buffer->IsEmpty());
}

// Seeded fuzzing: mutated hub and handshake records, whole or cut into segments, are read;
// format errors are expected, faults, hangs and objects left alive are not. The run is a
// child process, so that a crash fails this test alone.
int FuzzRecords(uint32_t randomSeed, int rounds) {
  // Most seeds bind points, so that a mutation can break a record after an object has been
  // created. The last one is a handshake request for the second half of each round.
  static const char* const kSeeds[] = {
      R"({"type":1,"invocationId":"1","target":"Obj","arguments":[{"X":1,"Y":2},3],"streamIds":["a"],"headers":{"h":"v"}})",
      R"({"type":1,"target":"Points","arguments":["[{\"X\":1},{\"Y\":2}]"]})",
      R"({"type":3,"invocationId":"obj","result":{"X":5}})",
      R"({"type":2,"invocationId":"obj","item":{"Y":5}})",
      R"({"type":4,"invocationId":"2","target":"Send","arguments":[5,"x\u00e9"]})",
      R"({"protocol":"json","version":1})",
  };
  static const char* const kPieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\x1e", "null", "5",
                                        "true", "{\"$numberLong\":\"1\"}", "\"type\":", "\"headers\":{", "-"};
  // A given seed always produces the same sequence of numbers, so a failing round can be run
  // again.
  std::mt19937 random(randomSeed);
  TScJsonHubProtocol protocol;
  IntfPtr<TTestBinder> binder(new TTestBinder());
  int parsed = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string seed = kSeeds[random() % std::size(kSeeds)];
    TBytes data(seed.begin(), seed.end());
    sctest::Mutate(data, random);
    std::string text(data.begin(), data.end());
    // The emptiness test comes before the remainder, which would otherwise divide by zero when the
    // mutation has removed all the text.
    if (random() % 2 == 0 && !text.empty()) text.insert(random() % text.size(), kPieces[random() % std::size(kPieces)]);
    text += '\x1e';
    std::vector<size_t> cuts;
    // The cut lies between 1 and size - 1, so neither segment is empty: for ten bytes the
    // remainder is 0 to 8 and the cut 1 to 9.
    if (text.size() > 2 && random() % 2 == 0) cuts.push_back(1 + random() % (text.size() - 1));
    TChain chain(text, cuts);
    std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
    try {
      // Inserted separators can make several records of one text, so reading goes on until the
      // buffer is empty. The limit of 64 ends the round even if a call consumes nothing.
      for (int n = 0; n < 64 && buffer && !buffer->IsEmpty(); ++n) {
        std::unique_ptr<TScHubMessage> message;
        protocol.TryParseMessage(buffer, binder.get(), message);
        if (message) {
          // Writing the message back runs the writer on unusual content too. Binding failure
          // messages are refused by it, which ends the reading for this round, so the count covers
          // only messages that passed both ways.
          protocol.GetMessageBytes(message.get());
          ++parsed;
        }
      }
    } catch (const Exception&) {
    }
    // The sequence is built anew because the loop above has used up the first one. The handshake
    // reader gets the same text from its beginning.
    buffer = chain.Sequence();
    try {
      std::unique_ptr<TScHandshakeRequestMessage> request;
      TScHandshakeProtocol::TryParseRequestMessage(buffer, request);
    } catch (const Exception&) {
    }
    // All messages of the round have been destroyed by now, also when an exception ended the loop,
    // so any point still counted has lost its owner.
    if (g_points_alive != 0) {
      ADD_FAILURE() << "points left alive after round " << round;
      return -1;
    }
  }
  return parsed;
}

// In the test's own process, which ends normally: the leak check at its exit covers the
// rounds too.
TEST(SignalRFuzz, MutatedRecordsNeverCrash) {
  alarm(120);  // a record that loops forever ends the test
  // At least one message must have been read, which shows that the mutations leave some records
  // intact. The -1 of a leaking round fails the same check.
  EXPECT_GE(FuzzRecords(20261227, 3000), 1);
  // The pending alarm is cancelled, since it would otherwise end the process during a later test.
  alarm(0);
}

}  // namespace
}  // namespace kestro
