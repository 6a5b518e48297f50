// The JSON text reader: tokens, numbers, strings, the extended forms and SkipValue.
#include <gtest/gtest.h>

#include <random>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "core/CRParser.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/web/CRJson.h"

namespace kestro {
namespace {

// Drives TJSONTextReader through short texts and checks what it reports at three levels: tags with
// their values, the extended $ forms, and raw lexems. TReader starts a reader on a text; a test
// then asks ReadTag what comes next and calls the Read method that fits, since the reader keeps
// one position that these calls move forward. Tokens turns such a run into strings that T and N
// can spell out as expectations. Further tests cover errors, skipping and positions, compare the
// scan with TJSONParser on fixed and random texts, and read from memory and file streams.
struct TReader {
  explicit TReader(std::string_view text) {
    reader.SetText(text);
    reader.BeginRead();
  }
  AnsiString String(bool unescape = true) {
    AnsiString s;
    int32_t size = 0;
    reader.ReadAnsiString(s, false, unescape, size);
    return s;
  }
  TJSONTextReader reader;
};

// The tokens of a text, with the values read for them: "tag" or "tag value [kind]".
std::vector<std::string> Tokens(std::string_view text) {
  TReader r(text);
  std::vector<std::string> out;
  // Bounds the run, so that a reader which never reports jtNone ends in a failed comparison and
  // not in an endless loop.
  for (int guard = 0; guard < 100; ++guard) {
    const TCRJSONTag tag = r.reader.ReadTag();
    std::string token = std::to_string(tag);
    // For a string, number or boolean the tag only announces the value, and the matching Read call
    // has to take it before the next ReadTag. Brackets, commas, colons and null need no second
    // call.
    if (tag == jtString) {
      token += " " + r.String();
    } else if (tag == jtNumber) {
      AnsiString number;
      TCRJSONTag kind;
      r.reader.ReadNumber(number, kind);
      token += " " + number + " " + std::to_string(kind);
    } else if (tag == jtBoolean) {
      token += r.reader.ReadBoolean() ? " true" : " false";
    }
    out.push_back(token);
    // The end tag is stored before the loop stops, so expected lists finish with T(jtNone).
    if (tag == jtNone) break;
  }
  return out;
}

std::string T(TCRJSONTag tag, std::string rest = "") { return std::to_string(tag) + (rest.empty() ? "" : " " + rest); }
// Repeats the format Tokens builds for a number: the number tag, the text as spelled, then the
// kind, so N("2.5", jtDouble) matches what ReadNumber returned for 2.5.
std::string N(std::string text, TCRJSONTag kind) { return T(jtNumber, text + " " + std::to_string(kind)); }

// The kind of a number follows from its spelling and not its size: 12345678901 is beyond 32 bits
// and still jtInt32, while a point or an exponent gives jtDouble. Words are matched without regard
// to case, and unknown bare words become strings. A comment or a single-quoted text reports jtNone
// at once, so the 1 after the block comment is not reached.
TEST(JsonTextReader, Tokens) {
  struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"{\"a\":[1,2.5,-3e+2]}",
       {T(jtObject), T(jtString, "a"), T(jtColon), T(jtArray), N("1", jtInt32), T(jtComma), N("2.5", jtDouble),
        T(jtComma), N("-3e+2", jtDouble), T(jtArrayEnd), T(jtObjectEnd), T(jtNone)}},
      {"[1e5, 1.0e5, 1e-5, 1E5, 12345678901]",
       {T(jtArray), N("1e5", jtDouble), T(jtComma), N("1.0e5", jtDouble), T(jtComma), N("1e-5", jtDouble), T(jtComma),
        N("1E5", jtDouble), T(jtComma), N("12345678901", jtInt32), T(jtArrayEnd), T(jtNone)}},
      {"[TRUE, False, NULL, abc]",
       {T(jtArray), T(jtBoolean, "true"), T(jtComma), T(jtBoolean, "false"), T(jtComma), T(jtNull), T(jtComma),
        T(jtString, "abc"), T(jtArrayEnd), T(jtNone)}},
      {"[and,not,Or]",
       {T(jtArray), T(jtString, "and"), T(jtComma), T(jtString, "not"), T(jtComma), T(jtString, "Or"), T(jtArrayEnd),
        T(jtNone)}},
      {"[NaN,Infinity,-Infinity]",
       {T(jtArray), N("NaN", jtDouble), T(jtComma), N("Infinity", jtDouble), T(jtComma), N("-Infinity", jtDouble),
        T(jtArrayEnd), T(jtNone)}},
      {"// a comment", {T(jtNone)}},
      {"/* block */ 1", {T(jtNone)}},
      {"'single'", {T(jtNone)}},
      {"", {T(jtNone)}},
      {"[\"a\\\"b\", \"c\\\\\", \"d\"]",
       {T(jtArray), T(jtString, "a\"b"), T(jtComma), T(jtString, "c\\"), T(jtComma), T(jtString, "d"), T(jtArrayEnd),
        T(jtNone)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(JsonTextReader, Unescape) {
  struct {
    const char* raw;
    const char* value;
  } cases[] = {
      {"a\\\"b\\/c\\\\d", "a\"b/c\\d"},
      {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
      {"\\u00e9\\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\\ud83dx", "\xEF\xBF\xBDx"},
      {"\\ude00", "\xEF\xBF\xBD"},
      {"\\u0000", std::string_view("\0", 1).data()},
      {"\\q\\", "\\q\\"},
      {"\\u12", "\\u12"},
  };
  for (const auto& c : cases) {
    AnsiString out;
    TJSONTextReader::Unescape(c.raw, out);
    // The expected value is a plain char pointer, and a comparison through it would stop at the
    // zero byte and see an empty string. This case is therefore compared with a string of length
    // one.
    if (std::string_view(c.raw) == "\\u0000") {
      EXPECT_EQ(out, std::string(1, '\0'));
    } else {
      EXPECT_EQ(out, c.value) << c.raw;
    }
  }
  // A string name is returned raw, its escapes in place.
  TReader r("\"a\\u00e9\"");
  EXPECT_EQ(r.String(false), "a\\u00e9");
}

// For these forms ReadTag looks past the brace at the first name and reports the special tag in
// place of jtObject. The caller then takes the colon and calls the method for that type, which
// reads the rest of the form.
TEST(JsonTextReader, ExtendedForms) {
  {
    // Neither the case of the name nor that of the hex digits matters.
    for (const char* text : {"{\"$oid\":\"000102030405060708090a0b\"}", "{\"$OID\":\"000102030405060708090A0B\"}"}) {
      TReader r(text);
      ASSERT_EQ(r.reader.ReadTag(), jtObjectId) << text;
      ASSERT_TRUE(r.reader.ReadColon());
      TObjectIdBytes id{};
      r.reader.ReadObjectId(id);
      EXPECT_EQ(id, (TObjectIdBytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
  }
  {
    TReader r("{\"$numberLong\":\"5\"}");
    ASSERT_EQ(r.reader.ReadTag(), jtInt64);
    ASSERT_TRUE(r.reader.ReadColon());
    EXPECT_EQ(r.reader.ReadInt64(), 5);
  }
  {
    TReader r("{\"$binary\":\"AQID\",\"$type\":\"0\"}");
    ASSERT_EQ(r.reader.ReadTag(), jtBinary);
    ASSERT_TRUE(r.reader.ReadColon());
    TBytes bytes;
    // Starts at -1 so that the 0 checked below must have come from the reader.
    int32_t subtype = -1;
    EXPECT_EQ(r.reader.ReadBinary(bytes, subtype), 3);
    EXPECT_EQ(bytes, (TBytes{1, 2, 3}));
    EXPECT_EQ(subtype, 0);
  }
  {
    TReader r("{\"$type\":\"0\",\"$binary\":\"AQID\"}");
    // Only the first name decides the form. With $type in front this is an ordinary object, and
    // the name is still there to be read as its first string.
    EXPECT_EQ(r.reader.ReadTag(), jtObject);
    EXPECT_EQ(r.String(), "$type");
  }
  {
    TReader r("{\"$date\":\"2024-03-05 07:08:09.010\"}");
    ASSERT_EQ(r.reader.ReadTag(), jtDateTime);
    ASSERT_TRUE(r.reader.ReadColon());
    EXPECT_DOUBLE_EQ(r.reader.ReadDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 10));
  }
  {
    TReader r("{\"$numberDecimal\":\"" + std::string(50, '7') + "\"}");
    ASSERT_EQ(r.reader.ReadTag(), jtDecimal128);
    ASSERT_TRUE(r.reader.ReadColon());
    AnsiString text;
    r.reader.ReadDecimal128(text);
    // Fifty digits go in and 43 come out: a longer text is cut without an error.
    EXPECT_EQ(text, std::string(43, '7'));
  }
  {
    TReader r("{\"$timestamp\":{\"t\":1,\"i\":2}}");
    ASSERT_EQ(r.reader.ReadTag(), jtTimestamp);
    ASSERT_TRUE(r.reader.ReadColon());
    // Takes the inner brace and the name t as well as the number, so the caller has only the comma
    // to read before asking for the increment.
    EXPECT_EQ(r.reader.ReadTimestampTime(), 1);
    ASSERT_TRUE(r.reader.ReadComma());
    EXPECT_EQ(r.reader.ReadTimestampIncrement(), 2);
    // ReadTimestampIncrement has already taken both closing braces, so nothing is left of the
    // text.
    EXPECT_EQ(r.reader.ReadTag(), jtNone);
  }
}

// Each text breaks one rule of its form: a bare number where a quoted one belongs, a missing
// closing brace, a negative timestamp part, or a fixed value other than true or 1. The error is
// expected from the Read method, after ReadTag has recognised the form by its name.
TEST(JsonTextReader, ExtendedFormErrors) {
  struct {
    const char* text;
    std::function<void(TJSONTextReader&)> read;
    const char* message;
  } cases[] = {
      {"{\"$numberLong\":5}", [](TJSONTextReader& r) { r.ReadInt64(); }, "Invalid Int64"},
      {"{\"$numberLong\":\"x\"}", [](TJSONTextReader& r) { r.ReadInt64(); }, "Invalid Int64"},
      {"{\"$numberLong\":\"5\"", [](TJSONTextReader& r) { r.ReadInt64(); }, "Invalid Int64"},
      {"{\"$binary\":\"AQID\",\"$type\":0}",
       [](TJSONTextReader& r) {
         TBytes b;
         int32_t s;
         r.ReadBinary(b, s);
       },
       "Invalid Binary"},
      {"{\"$timestamp\":{\"t\":-1,\"i\":2}}", [](TJSONTextReader& r) { r.ReadTimestampTime(); }, "Invalid TimeStamp"},
      {"{\"$timestamp\":{\"t\":1,\"i\":-2}}",
       [](TJSONTextReader& r) {
         // The time and the comma are valid here and must be read first, because the negative
         // number is in the second field.
         r.ReadTimestampTime();
         r.ReadComma();
         r.ReadTimestampIncrement();
       },
       "Invalid TimeStamp"},
      {"{\"$oid\":12}",
       [](TJSONTextReader& r) {
         TObjectIdBytes id;
         r.ReadObjectId(id);
       },
       "Invalid ObjectId"},
      {"{\"$undefined\":false}", [](TJSONTextReader& r) { r.ReadUndefined(); }, "Invalid Undefined"},
      {"{\"$minkey\":2}", [](TJSONTextReader& r) { r.ReadMinMaxKey(); }, "Invalid Key"},
      {"{\"$date\":\"yesterday\"}", [](TJSONTextReader& r) { r.ReadDateTime(); }, "Invalid DateTime"},
      {"{\"$ref\":\"c\",\"id\":\"000102030405060708090a0b\"}",
       [](TJSONTextReader& r) {
         // The collection name and the comma are in order; it is the second name, id without its
         // dollar sign, that ReadDBPointerId refuses.
         AnsiString s;
         r.ReadString(s);
         r.ReadComma();
         TObjectIdBytes id;
         r.ReadDBPointerId(id);
       },
       "Invalid DBPointer"},
      {"{\"$code\":\"x\";}",
       [](TJSONTextReader& r) {
         AnsiString code;
         bool scope;
         int32_t size;
         r.ReadJavaCode(code, scope, size);
       },
       "Invalid JavaScript"},
  };
  for (const auto& c : cases) {
    TReader r(c.text);
    r.reader.ReadTag();
    // The $code form is the exception in the order of calls: ReadJavaCode follows ReadTag
    // directly, with no ReadColon between them.
    if (std::string_view(c.text).find("$code") == std::string_view::npos) {
      ASSERT_TRUE(r.reader.ReadColon()) << c.text;
    }
    ExpectError<JSONException>([&] { c.read(r.reader); }, c.message);
  }
  // On an empty text there is no value to take, and these calls raise an error instead of
  // returning a default.
  TReader end("");
  AnsiString text;
  TCRJSONTag kind;
  ExpectError<JSONException>([&] { end.reader.ReadNumber(text, kind); }, "Invalid Number");
  ExpectError<JSONException>([&] { end.reader.ReadBoolean(); }, "Invalid Boolean");
}

TEST(JsonTextReader, SkipValue) {
  struct {
    const char* text;
    TCRJSONTag next;
  } cases[] = {
      {"{\"b\":{\"x\":[1,2]},\"c\":3}", jtComma},
      {"{\"b\":[1]}", jtObjectEnd},
      {"{\"b\":3,\"c\":4}", jtComma},
      {"{\"b\":\"},]\"}", jtObjectEnd},
  };
  for (const auto& c : cases) {
    TReader r(c.text);
    ASSERT_EQ(r.reader.ReadTag(), jtObject);
    ASSERT_EQ(r.reader.ReadTag(), jtString);
    EXPECT_EQ(r.String(), "b");
    ASSERT_TRUE(r.reader.ReadColon());
    // Called straight after the colon, without a ReadTag, it passes over one whole value, nested
    // brackets included. In the last case the brackets are inside a string and must not be
    // counted.
    r.reader.SkipValue();
    EXPECT_EQ(r.reader.ReadTag(), c.next) << c.text;
  }
  // After the opening bracket reported by ReadTag the rest of that value is skipped.
  TReader r("[[1,[2]],3]");
  ASSERT_EQ(r.reader.ReadTag(), jtArray);
  ASSERT_EQ(r.reader.ReadTag(), jtArray);
  // The second ReadTag has taken the inner opening bracket, so the skip covers 1, [2] and the
  // bracket closing that array. What remains is the comma before 3.
  r.reader.SkipValue();
  EXPECT_EQ(r.reader.ReadTag(), jtComma);
}

TEST(JsonTextReader, PositionsAndMisuse) {
  TReader r("  {\"a\" : 1}");
  EXPECT_EQ(r.reader.ReadTag(), jtObject);
  // The brace is at offset 2, yet the token starts at 0: the blanks in front belong to it. After
  // the string the position is 6, just past the closing quote, with the following blank not yet
  // consumed.
  EXPECT_EQ(r.reader.GetTokenStart(), 0);
  r.String();
  EXPECT_EQ(r.reader.GetPosition(), 6);
  EXPECT_TRUE(r.reader.ReadColon());
  EXPECT_FALSE(r.reader.ReadComma());  // stepped back
  EXPECT_EQ(r.reader.ReadTag(), jtNumber);

  TJSONTextReader none;
  EXPECT_THROW(none.BeginRead(), ArgumentException);
  ExpectError<Exception>([&] { none.ReadInt32(); }, "The TJSONTextReader.ReadInt32 function must be overriden");
  // ReadDouble reads the {"$numberDouble":...} form, so it needs a started reader.
  ExpectError<InvalidOperationException>([&] { none.ReadDouble(); }, "The JSON text reader is not started");

  // Over a caller's stream from its position, a given count of bytes.
  TMemoryStream stream;
  const std::string text = "xx[1,2] tail";
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.SetPosition(2);
  TJSONTextReader reader;
  // Five bytes from position 2 are exactly [1,2], so the reader must report jtNone although the
  // stream goes on with the tail. Positions still count from the start of the stream, which is why
  // the first token starts at 2.
  reader.SetStream(&stream, 5);
  reader.BeginRead();
  EXPECT_EQ(reader.ReadTag(), jtArray);
  EXPECT_EQ(reader.GetTokenStart(), 2);
  AnsiString number;
  TCRJSONTag kind;
  for (TCRJSONTag expected : {jtNumber, jtComma, jtNumber, jtArrayEnd, jtNone}) {
    EXPECT_EQ(reader.ReadTag(), expected);
    if (expected == jtNumber) reader.ReadNumber(number, kind);
  }
  EXPECT_EQ(number, "2");
  reader.EndRead();
}

// The reader scans on its own, and must find the lexems the system's lexer finds with the
// settings of JSON: the same codes and texts at the same positions, and the same error for
// a character the lexer does not know.
struct TLexem {
  int32_t code;
  std::string text;
  int64_t position;
};

std::vector<TLexem> LexerLexems(std::string_view text, std::string& error) {
  std::vector<TLexem> out;
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Writing left the stream position at the end; without this the lexer would find nothing to
  // read.
  stream.SetPosition(0);
  std::unique_ptr<TParser> created = TJSONParser::StaticClass()->CreateFromStream(stream, -1, nullptr);
  auto& lexer = static_cast<TJSONParser&>(*created);
  lexer.QuotedString = true;
  lexer.DecSeparator = '.';
  lexer.OmitBlank = true;
  // Comments must come out as lexems of their own, as they do from the reader, or the two lists
  // would drift apart at the first one.
  lexer.OmitComment = false;
  // One of the texts begins with a byte order mark. The lexer is told to pass it, while the reader
  // gets no such call and has to do it by itself.
  lexer.SkipByteOrderMark();
  try {
    for (int i = 0; i < 200; ++i) {
      const int32_t code = lexer.GetNextCode();
      out.push_back({code, lexer.LexemText(), lexer.CurrPos()});
      if (code == lcEnd) break;
    }
  } catch (const Exception& e) {
    // Lexems found before the error are still returned, so the lists are compared up to the bad
    // character and the messages separately.
    error = e.Message();
  }
  return out;
}

std::vector<TLexem> ReaderLexems(std::string_view text, std::string& error) {
  std::vector<TLexem> out;
  TJSONTextReader reader;
  reader.SetText(text);
  reader.BeginRead();
  try {
    for (int i = 0; i < 200; ++i) {
      // Goes below ReadTag to the plain scan, which gives codes comparable with those of the
      // lexer. Both loops stop after 200 lexems or at lcEnd, so a long text is cut at the same
      // place in both lists.
      const int32_t code = reader.NextLexem();
      out.push_back({code, reader.LexemText(), reader.GetPosition()});
      if (code == lcEnd) break;
    }
  } catch (const Exception& e) {
    error = e.Message();
  }
  return out;
}

TEST(JsonTextReader, ScansAsTheSystemLexer) {
  std::vector<std::string> texts = {
      "{\"a\": [1, 2.5, -3e+2, 1.e5, .5, 0012]}",
      "\xEF\xBB\xBF[true,false,null,NaN,Infinity,-Infinity]",
      "'single' \"with \\\" escaped\" \"even \\\\\" \"odd \\\\\\\" still\" end",
      "\"unclosed \\\" to the end",
      "// a line comment\r\n[1] /* a block */ 2 /*/ whole */ 3 /* open",
      "ident_1$x caf\xC3\xA9 _x 9lives 1.2.3 a:b,c;{}|~",
      "\t\r\n  \r[\n]\r\n",
      "[1,\x01]",
      "{\"k\":\"\x7F\"} \x7F",
      "",
      "   ",
  };
  // Mixed texts over the characters JSON and its mistakes are made of.
  const std::string alphabet = "{}[]:,\"'\\/*-+.eE019 \t\r\nabtrufnl$_\xC3\xA9#";
  // The fixed seed gives the same 300 texts on each run, so a failure can be repeated. Lengths run
  // from 0 to 39, and characters are picked byte by byte, which can tear the two bytes of the
  // accented letter apart.
  std::mt19937 random(20261229);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    std::string lexerError, readerError;
    const std::vector<TLexem> expected = LexerLexems(text, lexerError);
    const std::vector<TLexem> found = ReaderLexems(text, readerError);
    EXPECT_EQ(found.size(), expected.size()) << text;
    // Stops at the shorter list, so that lists of different length still show where they first
    // differ without reading past an end.
    for (size_t i = 0; i < std::min(found.size(), expected.size()); ++i) {
      EXPECT_EQ(found[i].code, expected[i].code) << text << " lexem " << i;
      EXPECT_EQ(found[i].text, expected[i].text) << text << " lexem " << i;
      EXPECT_EQ(found[i].position, expected[i].position) << text << " lexem " << i;
    }
    EXPECT_EQ(readerError, lexerError) << text;
  }
}

// The text comes from the caller's memory stream in place, or is read from any other stream;
// either way from the stream's position, for the count given.
TEST(JsonTextReader, ReadsEveryKindOfStream) {
  const std::string text = "xx{\"a\":[1,\"" + std::string(70000, 'z') + "\"]} tail";
  TMemoryStream memory;
  memory.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  sctest::TTempDir dir;
  const AnsiString name = dir.File("doc.json");
  memory.SaveToFile(name);
  TFileStream file(name, fmOpenRead);
  for (TStream* stream : std::initializer_list<TStream*>{&memory, &file}) {
    stream->SetPosition(2);
    TJSONDeserializer d;
    TJSONTextReader reader;
    // The total less 7 leaves out the two leading x characters and the five of the tail, so the
    // count covers the document alone.
    reader.SetStream(stream, static_cast<int64_t>(text.size()) - 7);
    reader.BeginRead();
    std::unique_ptr<TCRJSONValue> tree = d.FromReader(&reader);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(reader.AtEndOfText());
    EXPECT_EQ(tree->StartPos, 2);
    // The end is the offset just past the document, measured in the stream: the total less the
    // five characters of the tail.
    EXPECT_EQ(tree->EndPos, static_cast<int64_t>(text.size()) - 5);
    // The path names member a and then element 1 of its array, counted from zero, which is the
    // long string.
    auto* z = static_cast<TCRJSONString*>(FindByPath(tree.get(), "a.1"));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->GetValue().size(), 70000U);
    reader.EndRead();
  }
}

}  // namespace
}  // namespace kestro
