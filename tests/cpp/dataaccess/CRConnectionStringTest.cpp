// Connection strings: grammar, parameter table and builder.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "dataaccess/CRConnectionString.h"
#include "platform/StrUtils.h"

namespace kestro {
namespace {

// --- Fixture: a map-backed property store and two builders ---------------------------------------

constexpr int32_t kUser = 1;
constexpr int32_t kPassword = 2;
constexpr int32_t kServer = 3;
constexpr int32_t kDatabase = 24;
constexpr int32_t kPort = 25;
constexpr int32_t kUseSSL = 64;
constexpr int32_t kRole = 1003;
constexpr int32_t kProtocol = 1024;
constexpr int32_t kName = 1100;
constexpr int32_t kOdd = 1101;
constexpr int32_t kThird = 1200;
constexpr int32_t kMode = 50001;
constexpr int32_t kAutocommit = 50002;
constexpr int32_t kPoolId = 50004;
constexpr int32_t kTimeKind = 101;
constexpr int32_t kExtra = 60000;  // read by WriteExtraParams only

// The names keep their source prefix here. The Protocol key is registered with the prefix "_", so
// value 3 is written as "Local", and both "spx" and "_spx" read back as 2.
const TEnumTypeInfo kProtocolInfo("_TProtocol", {"_TCP", "_NetBEUI", "_SPX", "_Local"});
const TEnumTypeInfo kTimeKindInfo("TTimeKind", {"tkLocal", "tkUTC"});

// Holds the owner's values; logs every set; can be told to fail.
class TStore {
 public:
  std::map<int32_t, Variant> values;
  std::vector<std::pair<int32_t, Variant>> sets;
  std::function<void(int32_t, const Variant&)> onSet;  // may raise
  std::function<void(int32_t)> onGet;                  // may raise

  // A property that was never set reads as Null, which the builder takes as nothing to write. That
  // is why a test can fill in one value and expect a text with one pair.
  Variant GetProp(int32_t prop) {
    if (onGet) onGet(prop);
    auto it = values.find(prop);
    return it != values.end() ? it->second : Variant::Null();
  }
  void SetProp(int32_t prop, const Variant& value) {
    // The set is logged before onSet can raise, and the value is stored after it. A refused set
    // therefore shows up in sets while values keeps the old value.
    sets.emplace_back(prop, value);
    if (onSet) onSet(prop, value);
    values[prop] = value;
  }
  std::vector<int32_t> SetIds() const {
    std::vector<int32_t> ids;
    for (const auto& s : sets) ids.push_back(s.first);
    return ids;
  }
  // Both accessors are bound to this store object, so the store has to outlive every builder that
  // was created with them.
  TGetConnectionStringParamMethod Getter() { return MethodOf<&TStore::GetProp>(this); }
  TSetConnectionStringParamMethod Setter() { return MethodOf<&TStore::SetProp>(this); }
};

// A third builder, linked by the driver builder in the chain tests.
class TThirdBuilder : public TCRConnectionStringBuilder {
  KESTRO_CLASS_META(TThirdBuilder, TCRConnectionStringBuilder, TConnectionStringBuilderClass)
 public:
  TThirdBuilder() = default;

 protected:
  void InitParams() override {
    TCRConnectionStringBuilder::InitParams();
    AddParam(ppNormal, "Third", {}, kThird, cspString, Variant(""));
  }
};

// The driver's keys (the linked builder): drops pairs named "Legacy".
struct TDriverBuilderClass : TConnectionStringBuilderClass {
  using TConnectionStringBuilderClass::TConnectionStringBuilderClass;
  // Goes by the name alone, in any letter case, and whatever the value. It is asked about pairs
  // that no builder in the chain has claimed.
  bool SkipParam(std::string_view name, std::string_view) const override { return SameText(name, "Legacy"); }
};

class TDriverBuilder : public TCRConnectionStringBuilder {
  KESTRO_CLASS_META(TDriverBuilder, TCRConnectionStringBuilder, TDriverBuilderClass)
 public:
  TDriverBuilder() = default;

 protected:
  // The order of these calls matters to the tests: defaults are set in this order, pairs of equal
  // priority are written in it, and the table test expects Role at index 7, counted from 0.
  void InitParams() override {
    TCRConnectionStringBuilder::InitParams();
    AddParam(ppNormal, "Data Source", {"Host", "Server"}, kServer, cspString, Variant(""));
    AddParam(ppNormal, "Database", {}, kDatabase, cspString, Variant(""));
    // Two values keep Port out of the text: its default 3050 and the omit value 0. The default is
    // a 16-bit integer, while values parsed from text compare equal to a plain Variant(3051), so
    // the comparison with the default has to work across integer types.
    AddParamValues(ppNormal, "Port", {}, kPort, cspInteger, Variant(static_cast<int16_t>(3050)), {Variant(0)});
    AddParam(ppNormal, "User ID", {"UserID", "UID", "User"}, kUser, cspString, Variant(""));
    AddParam(ppNormal, "Password", {"PWD"}, kPassword, cspString, Variant(""));
    AddParam(ppNormal, "Protocol", {}, kProtocol, cspEnum, Variant(0), &kProtocolInfo, "_");
    AddParam(ppNormal, "Use SSL", {"UseSSL"}, kUseSSL, cspBoolean, Variant(false));
    AddParam(ppNormal, "Role", {}, kRole, cspString, Variant(""));
    // With a Null default there is nothing to reset to and nothing to compare with. Replacing the
    // text leaves the owner's Name alone, and an empty string is written as "Name=" where Role
    // would be left out.
    AddParam(ppNormal, "Name", {}, kName, cspString, Variant::Null());
    // 42 is a type code the builder does not know, so converting this key in either direction
    // raises "Unknown parameter type". As its default is Null and the store normally has no value
    // for it, ordinary writing never gets as far as converting it.
    AddParam(ppNormal, "Odd", {}, kOdd, 42, Variant::Null());
    // The default "x" is there on purpose: if the ignored id were not respected, SetDefaults would
    // hand it to the store and the IgnoredPropertyId test would see the set.
    AddParam(ppNormal, "Ignored", {}, TCRConnectionStringBuilder::IgnoredPropId, cspString, Variant("x"));
  }
};

// The module's keys (the main builder, derived from the abstract base like the module's
// own builder): drops an empty "DSN", links the driver builder, records CheckParamValue
// and writes an extra pair.
struct TModuleBuilderClass : TConnectionStringBuilderClass {
  using TConnectionStringBuilderClass::TConnectionStringBuilderClass;
  // Both conditions count. "dsn=" is dropped silently, but "DSN=x" is still reported as an unknown
  // name.
  bool SkipParam(std::string_view name, std::string_view value) const override {
    return value.empty() && IsNameInList(name, {"DSN"});
  }
};

struct TChecked {
  AnsiString name;
  AnsiString value;
  bool wasQuoted;
};

class TModuleBuilder : public TConnectionStringBuilder {
  KESTRO_CLASS_META(TModuleBuilder, TConnectionStringBuilder, TModuleBuilderClass)
 public:
  TModuleBuilder() = default;
  // Grows with every parse, so a test that counts entries clears it first.
  std::vector<TChecked> checked;

  // Receives the value after trimming and unquoting; wasQuoted is the one trace left of the
  // quotes. For Name="x" it gets x and true, for Role= y it gets y and false.
  void CheckParamValue(const AnsiString& name, const AnsiString& value, bool wasQuoted) override {
    checked.push_back({name, value, wasQuoted});
  }
  void WriteExtraParams(AnsiString& text, bool withValue) override {
    // kExtra is in no parameter table, so it is read straight through the getter. In tests that do
    // not store it the result is Null and the written text stays unchanged.
    const Variant extra = GetPropValue()(kExtra);
    if (VarIsNull(extra)) return;
    // The text already holds the pairs of the own and the linked tables, so a separator is needed
    // unless they wrote nothing.
    if (!text.empty()) text += ';';
    // Without values this serves GetParamNames, which wants the bare key in the same place.
    text += withValue ? "Extra=" + extra.AsString() : AnsiString("Extra");
  }

 protected:
  // The registration order differs from the priorities on purpose. Defaults are set as listed
  // (PoolId, Autocommit, Mode, TimeKind), while pairs are applied and written by priority (Mode
  // first, PoolId last), so a mix-up of the two orders fails a test.
  void InitParams() override {
    AddParam(ppLow, "PoolId", {"pool_id"}, kPoolId, cspInteger, Variant(0));
    AddParam(ppNormal, "Autocommit", {}, kAutocommit, cspBoolean, Variant(true));
    AddParam(ppHighest, "Mode", {}, kMode, cspString, Variant(""));
    AddParam(ppNormal, "TimeKind", {}, kTimeKind, cspEnum, Variant(0), &kTimeKindInfo, "tk");
  }
  // The base Create comes first so that the accessors are in place when the driver builder is
  // linked; the linked builder then works on the same getter and setter.
  void Create(TGetConnectionStringParamMethod getPropValue, TSetConnectionStringParamMethod setPropValue) override {
    TConnectionStringBuilder::Create(getPropValue, setPropValue);
    SetLinkedBuilderClass(TDriverBuilder::StaticClass());
  }
};

class ConnectionStringTest : public ::testing::Test {
 protected:
  void SetUp() override { builder = TModuleBuilder::StaticClass()->Create(store.Getter(), store.Setter()); }
  // The cast holds because SetUp creates the builder through TModuleBuilder's own class object.
  TModuleBuilder& Module() { return static_cast<TModuleBuilder&>(*builder); }

  // The message of the EConnectionStringError that f raises ("" when none).
  template <class F>
  static AnsiString ErrorOf(F&& f) {
    // Other exception types are not caught here and fail the test. A conversion error that escaped
    // without being wrapped would therefore be noticed, not mistaken for success.
    try {
      f();
    } catch (const EConnectionStringError& e) {
      return e.Message();
    }
    return "";
  }

  // Declared before the builder, so it is destroyed after it and the builder's bound accessors
  // stay valid for the builder's whole life.
  TStore store;
  std::unique_ptr<TConnectionStringBuilder> builder;
};

using TPairs = std::vector<std::pair<AnsiString, AnsiString>>;

// Keeps the order, the spelling of the keys and duplicates, so a comparison covers these too.
TPairs PairsOf(const TStrValueStringList& list) {
  TPairs pairs;
  for (int i = 0; i < list.Count(); ++i) pairs.emplace_back(list.Keys(i), list.ValueFromIndex(i));
  return pairs;
}

// --- Grammar -----------------------------------------------------------------------------------

TEST_F(ConnectionStringTest, ParseTable) {
  struct TCase {
    const char* text;
    TPairs pairs;
    const char* error;
  };
  const TCase cases[] = {
      {"Database=a.fdb;;Password=x;", {{"Database", "a.fdb"}, {"Password", "x"}}, ""},
      {"  \t\r\n ", {}, ""},
      {";;", {}, ""},
      {"= x", {}, "Connection parameter name missing"},
      {"; =x", {}, "Connection parameter name missing"},
      {"Role=r;  =x", {}, "Connection parameter name missing"},
      {"Data Source=srv", {{"Data Source", "srv"}}, ""},
      {"  Role =  r  ;", {{"Role", "r"}}, ""},
      {"user id=a;USER ID=b", {}, "Connection parameter can't be added twice: USER ID"},
      {"Password=a=b", {{"Password", "a=b"}}, ""},
      {"Password=\" a;b=\"\"c\"\" \"", {{"Password", "a;b=\"c\""}}, ""},
      {"Password", {{"Password", ""}}, ""},
      {"Password;Role=r", {{"Password", ""}, {"Role", "r"}}, ""},
      {"Name=x/*;y*/;Role=r", {{"Name", "x/*;y*/"}, {"Role", "r"}}, ""},
      {"Name=x/*;Role=r", {{"Name", "x/*;Role=r"}}, ""},
      {"Password=\"abc;Role=r", {{"Password", "\"abc;Role=r"}}, ""},
      {"Path=//host/x;Role=r", {{"Path", "//host/x"}, {"Role", "r"}}, ""},
      {"Name='a;b'", {{"Name", "'a"}, {"b'", ""}}, ""},
      {"Name=AND OR NOT", {{"Name", "AND OR NOT"}}, ""},
      {"Password=a\x01" "b;Role=r", {{"Password", "a\x01" "b"}, {"Role", "r"}}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A row with an error text leaves its pairs empty, and they are not compared.
    if (*c.error != 0) {
      EXPECT_EQ(ErrorOf([&] { builder->ParseConnectionString(c.text, false); }), c.error);
    } else {
      EXPECT_EQ(PairsOf(*builder->ParseConnectionString(c.text, false)), c.pairs);
    }
  }
}

TEST_F(ConnectionStringTest, ParseDuplicatesAndCheckParamValue) {
  // The second argument allows duplicates. Both pairs are kept with their own spelling, although
  // the names differ only in case.
  EXPECT_EQ(PairsOf(*builder->ParseConnectionString("a=1;A=2", true)), (TPairs{{"a", "1"}, {"A", "2"}}));

  // Drops whatever the previous parse recorded, so that the count below covers this text alone.
  Module().checked.clear();
  builder->ParseConnectionString("Name=\"x\";Role= y ", false);
  ASSERT_EQ(Module().checked.size(), 2u);
  EXPECT_EQ(Module().checked[0].value, "x");
  EXPECT_TRUE(Module().checked[0].wasQuoted);
  EXPECT_EQ(Module().checked[1].value, "y");
  EXPECT_FALSE(Module().checked[1].wasQuoted);
}

TEST(ConnectionStringParserTest, OwnQuoteAndEmptyKeywordTable) {
  // The table has to exist and be empty. With it in place, words such as AND come out as
  // identifiers and can be used in names and values.
  ASSERT_NE(ConnectionStringKeywordLexems(), nullptr);
  EXPECT_EQ(ConnectionStringKeywordLexems()->Count(), 0);

  // The apostrophes come out as separate symbols around the identifier x, making three lexemes,
  // while "y" is a single string lexeme whose text no longer has its quotes.
  auto parser = CreateParser<TConnectionStringParser>("AND 'x' \"y\"");
  EXPECT_EQ(parser->KeywordTable(), ConnectionStringKeywordLexems());
  AnsiString text;
  EXPECT_EQ(parser->GetNext(text), lcIdent);  // no keyword code for AND
  EXPECT_EQ(text, "AND");
  EXPECT_EQ(parser->GetNext(text), 7);  // the apostrophe is a plain symbol
  EXPECT_EQ(text, "'");
  EXPECT_EQ(parser->GetNext(text), lcIdent);
  EXPECT_EQ(parser->GetNext(text), 7);
  EXPECT_EQ(parser->GetNext(text), lcString);
  EXPECT_EQ(text, "y");
  EXPECT_EQ(parser->GetNext(text), lcEnd);
}

TEST(ConnectionStringQuotingTest, QuoteAndUnquote) {
  const TConnectionStringBuilderClass* cls = TConnectionStringBuilder::StaticClass();
  struct TCase {
    const char* value;
    const char* quoted;
  };
  const TCase cases[] = {
      {"plain", "plain"},
      {"in ner", "in ner"},
      {"a;b", "\"a;b\""},
      {"a=b", "\"a=b\""},
      {"a\"b", "\"a\"\"b\""},
      {"x/*y", "\"x/*y\""},
      {"x*/y", "x*/y"},
      {"//x", "//x"},
      {"\"q\"", "\"q\""},                                        // already quoted
      {"\"a\"\"b\"", "\"a\"\"b\""},                              // already quoted, inner quote doubled
      {"\"x\";Role=\"y\"", "\"\"\"x\"\";Role=\"\"y\"\"\""},  // looks quoted, but would split
      {"\"", "\"\"\"\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    // The class object and the static method are two ways to the same rule and have to agree.
    EXPECT_EQ(cls->QuoteValue(c.value), c.quoted);
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue(c.value), c.quoted);
  }

  AnsiString text;
  // Starts as true so that the false expected below proves UnquoteValue writes the flag even when
  // it removes nothing.
  bool wasQuoted = true;
  // A single quote character cannot be both the opening and the closing one, so it counts as plain
  // text.
  cls->UnquoteValue("\"", text, wasQuoted);
  EXPECT_EQ(text, "\"");
  EXPECT_FALSE(wasQuoted);
  cls->UnquoteValue("\" a\"\"b \"", text, wasQuoted);
  EXPECT_EQ(text, "a\"b");
  EXPECT_TRUE(wasQuoted);
  EXPECT_TRUE(cls->IsQuoted("\"\""));
  EXPECT_FALSE(cls->IsQuoted("\"x"));
  EXPECT_EQ(cls->GetQuoteChars(), "\";=");
  // Names are compared whole and without regard to case. Nothing is trimmed, so "dsn " with its
  // trailing blank does not match.
  EXPECT_TRUE(TConnectionStringBuilderClass::IsNameInList("dsn", {"HOST", "DSN"}));
  EXPECT_FALSE(TConnectionStringBuilderClass::IsNameInList("dsn ", {"DSN"}));
}

// --- Applying a text ----------------------------------------------------------------------------

TEST_F(ConnectionStringTest, ApplyByPriorityThenLinkedThenSkippedThenUnknown) {
  // The duplicate check looks at the names as written, not at the property behind them. User ID
  // and its synonym UID therefore both pass, kUser is set twice, and the later value b wins.
  builder->ApplyConnectionString("Role=r;PoolId=3;Autocommit=False;Mode=m;User ID=a;UID=b");
  // Own keys by priority (Mode highest, PoolId low), then the linked builder's in text order.
  EXPECT_EQ(store.SetIds(), (std::vector<int32_t>{kMode, kAutocommit, kPoolId, kRole, kUser, kUser}));
  EXPECT_EQ(store.values[kUser].AsString(), "b");

  // Each builder's SkipParam drops its own kind of left-over pair.
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("dsn=;Legacy=x;Role=q"); }), "");
  EXPECT_EQ(store.values[kRole].AsString(), "q");
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("DSN=x"); }), "Connection parameter name is unknown: DSN");

  // The first pair no one claimed is named; what was applied stays applied.
  store.sets.clear();
  // Unknown names are reported after the known pairs have been applied. Database stands behind
  // Bogus in the text and is set all the same, and Other is not mentioned.
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Role=r2;Bogus=1;Other=2;Database=d"); }),
            "Connection parameter name is unknown: Bogus");
  EXPECT_EQ(store.values[kRole].AsString(), "r2");
  EXPECT_EQ(store.values[kDatabase].AsString(), "d");
}

TEST_F(ConnectionStringTest, IgnoredPropertyId) {
  // Asked of the linked builder because it derives from TCRConnectionStringBuilder, the class that
  // defines the ignored id.
  EXPECT_TRUE(builder->LinkedBuilder()->IsParamIgnored(-8));
  EXPECT_FALSE(builder->LinkedBuilder()->IsParamIgnored(-7));
  EXPECT_FALSE(builder->IsParamIgnored(-8));  // the abstract base ignores nothing

  builder->ApplyConnectionString("Ignored=abc");  // claimed, but never set
  builder->LinkedBuilder()->SetDefaults();
  for (const auto& s : store.sets) EXPECT_NE(s.first, -8);
  // Plants a value that differs from the default "x", so the pair would be written if the id were
  // not ignored.
  store.values[-8] = Variant("zzz");
  EXPECT_EQ(builder->GetConnectionString().find("Ignored"), AnsiString::npos);
}

// --- Replacing the text ------------------------------------------------------------------------

TEST_F(ConnectionStringTest, SetConnectionStringResetsThenApplies) {
  store.values[kName] = Variant("kept");  // no default: stays the owner's
  // Every key with a default is reset first, which is what removes leftovers of an earlier text.
  // kServer and kPort thus appear twice in the log: once with their default and once with the
  // value from the text.
  builder->SetConnectionString("server=db;port=3051");
  // Linked defaults (list order, non-null, not ignored), own defaults, then the pairs.
  EXPECT_EQ(store.SetIds(), (std::vector<int32_t>{kServer, kDatabase, kPort, kUser, kPassword, kProtocol, kUseSSL,
                                                  kRole, kPoolId, kAutocommit, kMode, kTimeKind, kServer, kPort}));
  const AnsiString text = builder->GetConnectionString();
  // Port is written because 3051 differs from 3050, and Name because it was never reset. The keys
  // that hold their defaults are left out.
  EXPECT_EQ(text, "Data Source=db;Port=3051;Name=kept");

  store.sets.clear();
  // Setting the text that the builder itself would write now is a no-op: not even the defaults are
  // set, so the owner sees no needless changes.
  builder->SetConnectionString(text);
  EXPECT_TRUE(store.sets.empty());
}

TEST_F(ConnectionStringTest, SetConnectionStringRestoresOnFailure) {
  builder->SetConnectionString("Data Source=a;Role=r");
  // By the time Bogus is reported, the defaults have been set and Data Source is already b. The
  // old text has to be applied again to bring back a and r.
  EXPECT_EQ(ErrorOf([&] { builder->SetConnectionString("Data Source=b;Bogus=1"); }),
            "Connection parameter name is unknown: Bogus");
  EXPECT_EQ(builder->GetConnectionString(), "Data Source=a;Role=r");
  EXPECT_EQ(store.values[kServer].AsString(), "a");

  // A restore that fails too is given up after one try; the first error stands.
  int restoreTries = 0;
  store.onSet = [&](int32_t prop, const Variant& value) {
    // The condition matches the old Role value alone. The reset to an empty string and the new
    // value x get through, so the counter moves only when the restore tries to put r back.
    if (prop == kRole && value.AsString() == "r") {
      ++restoreTries;
      throw Exception("role refused");
    }
  };
  EXPECT_EQ(ErrorOf([&] { builder->SetConnectionString("Role=x;Bogus=1"); }),
            "Connection parameter name is unknown: Bogus");
  EXPECT_EQ(restoreTries, 1);
}

// --- Text to value -----------------------------------------------------------------------------

TEST_F(ConnectionStringTest, TextToValue) {
  struct TCase {
    const char* text;
    int32_t prop;
    Variant expected;
  };
  // Booleans accept the words in any case and numbers, where anything but zero is true, so -2.5
  // gives true. Enumeration names match in any case, with or without their prefix, and by default
  // an unknown name gives 0 without an error. For strings the outer blanks go and the inner ones
  // stay.
  const TCase cases[] = {
      {"Use SSL=1", kUseSSL, Variant(true)},       {"UseSSL=0", kUseSSL, Variant(false)},
      {"Use SSL=-2.5", kUseSSL, Variant(true)},    {"Use SSL=true", kUseSSL, Variant(true)},
      {"Use SSL=FALSE", kUseSSL, Variant(false)},  {"Port=3051", kPort, Variant(3051)},
      {"Protocol=local", kProtocol, Variant(3)},   {"Protocol=_spx", kProtocol, Variant(2)},
      {"Protocol=NetBEUI", kProtocol, Variant(1)}, {"Protocol=Bogus", kProtocol, Variant(0)},
      {"TimeKind=utc", kTimeKind, Variant(1)},     {"Name=  a  b ", kName, Variant("a  b")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // 77 is not an expected result in any row, so a set that never happened cannot pass for a
    // correct one.
    store.values[c.prop] = Variant(77);
    builder->ApplyConnectionString(c.text);
    // The type is checked as well as the value: Use SSL=1 has to arrive as a boolean, not as the
    // number 1.
    EXPECT_EQ(store.values[c.prop].VType(), c.expected.VType());
    EXPECT_TRUE(store.values[c.prop] == c.expected);
  }

  // The message shows the key as the table spells it, not as the text does: port becomes Port, and
  // usessl below becomes Use SSL.
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("port=abc"); }),
            "Invalid connection parameter or value:\r\n  Port=abc\r\n\"abc\" is an invalid integer");
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("usessl=yes"); }),
            "Invalid connection parameter or value:\r\n  Use SSL=yes\r\n\"yes\" is not a valid boolean.");
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Odd=1"); }),
            "Invalid connection parameter or value:\r\n  Odd=1\r\nUnknown parameter type");

  // A connection-string error of the owner passes unwrapped; a secret never shows.
  store.onSet = [](int32_t prop, const Variant& value) {
    if (prop == kRole) throw EConnectionStringError("role is read-only");
    // Repeats the value in the owner's own message on purpose. Masking has to reach into that text
    // too, not just into the line with the key.
    if (prop == kPassword) throw Exception("rejected: " + value.AsString());
  };
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Role=x"); }), "role is read-only");
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("PWD=hunter2"); }),
            "Invalid connection parameter or value:\r\n  Password=***\r\nrejected: ***");
}

// A careless text can put a secret into a pair that is not the Password pair; no error
// shows any part of it, only the position and the key.
TEST_F(ConnectionStringTest, ErrorsNeverShowWhatMayBeASecret) {
  struct TCase {
    const char* text;
    const char* error;
  };
  const TCase cases[] = {
      {"Password=ab;cd", "Connection parameter name is unknown: the pair at position 13"},
      {"  Password=ab;cd=ef", "Connection parameter name is unknown: the pair at position 15"},
      {"Password=ab;Port=cd", "Invalid connection parameter or value:\r\n  Port=***\r\n\"***\" is an invalid integer"},
      {"Port=\"1;Password=secret", "Invalid connection parameter or value:\r\n  Port=***\r\n\"***\" is an invalid integer"},
      {"Port=/*;Password=secret", "Invalid connection parameter or value:\r\n  Port=***\r\n\"***\" is an invalid integer"},
      {"Role=r;\"x;Password=secret", "Connection parameter name is unknown: the pair at position 8"},
      {"Password=a;b;Role=x;b=c", "Connection parameter can't be added twice: the pair at position 21"},
      // The '=' forgotten: the key and its secret are one unknown name.
      {"Role=r;Password secret", "Connection parameter name is unknown: the pair at position 8"},
      // Nothing may be secret before the Password pair: the usual messages.
      {"Bogus=1;Password=x", "Connection parameter name is unknown: Bogus"},
      {"Port=abc;Password=x", "Invalid connection parameter or value:\r\n  Port=abc\r\n\"abc\" is an invalid integer"},
      {"Port=\"abc\"", "Invalid connection parameter or value:\r\n  Port=abc\r\n\"abc\" is an invalid integer"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const AnsiString error = ErrorOf([&] { builder->ApplyConnectionString(c.text); });
    EXPECT_EQ(error, c.error);
    // These two checks do not depend on the expected texts above, so a wrong expectation added to
    // the table cannot hide a leak.
    EXPECT_EQ(error.find("secret"), AnsiString::npos);
    EXPECT_EQ(error.find("cd"), AnsiString::npos);
  }
}

TEST_F(ConnectionStringTest, PairPositions) {
  std::vector<TConnectionStringPair> pairs;
  // Positions count from 1 and ignore trimming. For a=1 the value starts at 5 and End is 6, the
  // blank before the semicolon. For c= x the value position is 15, right after the equals sign,
  // although x itself is at 16. A pair without an equals sign has value position 0, and the empty
  // pair between the two semicolons gets no entry.
  builder->ParseConnectionString("  a=1 ; b ;;c= x", false, &pairs);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].Position, 3);
  EXPECT_EQ(pairs[0].ValuePosition, 5);
  EXPECT_EQ(pairs[0].End, 6);
  EXPECT_EQ(pairs[1].Position, 9);
  EXPECT_EQ(pairs[1].ValuePosition, 0);
  EXPECT_EQ(pairs[2].Position, 13);
  EXPECT_EQ(pairs[2].ValuePosition, 15);
  EXPECT_EQ(pairs[2].End, 16);
}

// An owner may narrow an integer key to a range and refuse unknown enumeration names;
// the error names the key.
TEST_F(ConnectionStringTest, RangesAndStrictEnumerations) {
  // The lookup goes on into the linked builder and returns the table entry itself, so the changes
  // below take effect in later conversions.
  TConnectionStringParam* port = builder->FindParamByName("Port");
  port->MinValue = 0;
  // Both limits belong to the range: 65535 is accepted below, while -1 and 96236 are refused.
  port->MaxValue = 65535;
  // Without this flag, Protocol=Bogus would quietly become 0, as in the TextToValue test.
  builder->FindParamByName("Protocol")->RejectUnknownNames = true;
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Port=96236"); }),
            "Invalid connection parameter or value:\r\n  Port=96236\r\nValue out of range (0..65535)");
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Port=-1"); }),
            "Invalid connection parameter or value:\r\n  Port=-1\r\nValue out of range (0..65535)");
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Port=65535;Protocol=spx"); }), "");
  EXPECT_TRUE(store.values[kPort] == Variant(65535));
  // The message lists the names without their "_" prefix, the way they are written into a text.
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Protocol=Bogus"); }),
            "Invalid connection parameter or value:\r\n  Protocol=Bogus\r\n"
            "Unknown value; expected one of: TCP, NetBEUI, SPX, Local");
}

TEST_F(ConnectionStringTest, SecretParameters) {
  struct TCase {
    const char* name;
    const char* synonym;
    bool secret;
  };
  // The name and the synonyms are both looked at: Key is secret because of its synonym
  // KeyPassword. Pass on its own is not enough.
  const TCase cases[] = {
      {"Password", "PWD", true},
      {"SSL ClientPassPhrase", "x", true},
      {"Key", "KeyPassword", true},
      {"Role", "Pass", false},
  };
  // Starts above the ids of the fixture, and each row takes a new one. AddParam with an id that is
  // already in the table would replace that entry.
  int32_t prop = 70000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionStringParam* param = builder->AddParam(ppNormal, c.name, {c.synonym}, ++prop, cspString, Variant(""));
    EXPECT_EQ(param->IsSecret(), c.secret);
  }
}

// --- Value to text -----------------------------------------------------------------------------

class TUnknownObject : public TInterfacedObject {};

TEST_F(ConnectionStringTest, ValueToText) {
  // Holds a reference for the whole test, so the object outlives the Variant in the table below.
  IntfPtr<TUnknownObject> unknown(new TUnknownObject());
  struct TCase {
    const char* key;
    Variant value;
    const char* text;  // or the error message
  };
  // Strings pass through unchecked, even "12x" for an integer key. Other values have to suit the
  // key: the number 1 is no boolean here, although the text "1" is accepted when reading. An
  // enumeration needs an integer type and a known ordinal, so both 9 and 2.0 are refused.
  const TCase cases[] = {
      {"Port", Variant(), "Value can't be Empty"},
      {"Port", Variant::Null(), "Value can't be Null"},
      {"Port", Variant(static_cast<IInterface*>(unknown.get())), "Value can't be Unknown"},
      {"Port", Variant("12x"), "12x"},
      {"Port", Variant(static_cast<uint8_t>(7)), "7"},
      {"Port", Variant(true), "1"},
      {"Port", Variant(3.5), "Could not convert into ordinal value"},
      {"Use SSL", Variant(true), "True"},
      {"Use SSL", Variant("maybe"), "maybe"},
      {"Use SSL", Variant(1), "Could not convert into boolean value"},
      {"Name", Variant(12), "12"},
      {"Name", Variant(u"wide"), "wide"},
      {"Protocol", Variant(3), "Local"},
      {"Protocol", Variant("Whatever"), "Whatever"},
      {"Protocol", Variant(9), "Could not convert into enumeration"},
      {"Protocol", Variant(2.0), "Could not convert into enumeration"},
      {"TimeKind", Variant(static_cast<uint8_t>(1)), "UTC"},
      {"Odd", Variant(1), "Unknown parameter type"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key);
    const TConnectionStringParam* param = builder->FindParamByName(c.key);
    ASSERT_NE(param, nullptr);
    AnsiString got;
    // ValueToText raises the bare conversion error. The wrapping with the key name is added on the
    // way through GetConnectionString, which the next test covers.
    try {
      got = builder->ValueToText(*param, c.value);
    } catch (const Exception& e) {
      got = e.Message();
    }
    EXPECT_EQ(got, c.text);
  }
}

TEST_F(ConnectionStringTest, GetParamTextWrapsErrors) {
  store.values[kPort] = Variant(3.5);
  EXPECT_EQ(ErrorOf([&] { builder->GetConnectionString(); }),
            "Internal error\r\nConnection parameter: Port\r\nCould not convert into ordinal value");
  // An empty Variant is not the same as Null: Null means the property is not set and is skipped,
  // Empty is an error.
  store.values[kPort] = Variant();
  EXPECT_EQ(ErrorOf([&] { builder->GetConnectionString(); }),
            "Internal error\r\nConnection parameter: Port\r\nValue can't be Empty");
  // Port stands before Role in the table. Its bad value has to go, or its error would come up
  // before Role is read.
  store.values.erase(kPort);

  store.onGet = [](int32_t prop) {
    if (prop == kRole) throw EConnectionStringError("no role now");
  };
  EXPECT_EQ(ErrorOf([&] { builder->GetConnectionString(); }), "no role now");
}

// --- Writing -----------------------------------------------------------------------------------

TEST_F(ConnectionStringTest, WhatIsWritten) {
  struct TCase {
    int32_t prop;
    Variant value;
    const char* text;
  };
  // A value is left out if it is Null, equals the default or an omit value when compared as text,
  // or is an empty string for a non-string key. This is why the string "3050" counts as the
  // default of Port.
  const TCase cases[] = {
      {kPort, Variant(static_cast<int16_t>(3050)), ""},  // the default
      {kPort, Variant(0), ""},                            // an omit value
      {kPort, Variant("3050"), ""},                       // compared as text
      {kPort, Variant(""), ""},                           // empty string of a non-string key
      {kPort, Variant(3051), "Port=3051"},
      {kUseSSL, Variant(false), ""},
      {kUseSSL, Variant(true), "Use SSL=True"},
      {kRole, Variant::Null(), ""},
      {kRole, Variant(""), ""},
      {kRole, Variant("a;b"), "Role=\"a;b\""},
      {kRole, Variant("a=b"), "Role=\"a=b\""},
      {kRole, Variant("a\"b"), "Role=\"a\"\"b\""},
      {kRole, Variant("x/*y"), "Role=\"x/*y\""},
      {kRole, Variant("\"q\""), "Role=\"q\""},
      {kProtocol, Variant(0), ""},
      {kProtocol, Variant(3), "Protocol=Local"},
      {kAutocommit, Variant(true), ""},
      {kAutocommit, Variant(false), "Autocommit=False"},
      {kTimeKind, Variant(1), "TimeKind=UTC"},
      {kName, Variant(""), "Name="},  // no default: an empty string is a value
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Leaves one property with a value. The others read as Null and add nothing to the text.
    store.values.clear();
    store.values[c.prop] = c.value;
    EXPECT_EQ(builder->GetConnectionString(), c.text);
  }
}

TEST_F(ConnectionStringTest, WritingOrderAndNames) {
  store.values = {{kRole, Variant("r")},     {kUser, Variant("u")},       {kPort, Variant(1)},
                  {kServer, Variant("s")},   {kPoolId, Variant(3)},       {kTimeKind, Variant(1)},
                  {kAutocommit, Variant(false)}, {kMode, Variant("m")},   {kExtra, Variant("1")}};
  // The own keys come first by priority, and in table order within one priority: Mode, then
  // Autocommit and TimeKind, then PoolId. The linked builder's keys follow in its table order, and
  // the extra pair comes last.
  EXPECT_EQ(builder->GetConnectionString(),
            "Mode=m;Autocommit=False;TimeKind=UTC;PoolId=3;Data Source=s;Port=1;User ID=u;Role=r;Extra=1");
  // The names follow the same order and the same omissions as the text: Database and Protocol have
  // no value here and are not listed.
  EXPECT_EQ(builder->GetParamNames(), "Mode;Autocommit;TimeKind;PoolId;Data Source;Port;User ID;Role;Extra");
}

TEST_F(ConnectionStringTest, EqualValuesWriteEqualTexts) {
  TStore other;
  auto second = TModuleBuilder::StaticClass()->Create(other.Getter(), other.Setter());
  // The two texts differ in synonyms, order, letter case, the enumeration prefix and the boolean
  // spelling (false and 0). Written back, both give the table's names in the table's order.
  builder->SetConnectionString("uid=u;SERVER=s;port=3051;autocommit=false;Protocol=spx;pool_id=2");
  second->SetConnectionString("PoolId=2;Protocol=_SPX;Autocommit=0;Data Source=s;User=u;Port=3051");
  EXPECT_EQ(builder->GetConnectionString(), second->GetConnectionString());
  EXPECT_EQ(builder->GetConnectionString(),
            "Autocommit=False;PoolId=2;Data Source=s;Port=3051;User ID=u;Protocol=SPX");
}

TEST_F(ConnectionStringTest, RoundTripOfTrickyValues) {
  const char* values[] = {";",      "a=b",   "a\"b",  "\"",         "x/*y", "x*/y", "a /* b */ c",
                          "in ner", "",      "\"q\"x", "x\"q\"",     "//",   "'a;b'",
                          "\"x\";Role=\"y\"", "a\x01;b"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    store.values.clear();
    // The two keys take different roads for an empty value: Name is written as "Name=", Password
    // is left out as its default, and both have to read back as an empty string.
    store.values[kName] = Variant(value);
    store.values[kPassword] = Variant(value);
    const AnsiString text = builder->GetConnectionString();

    // A fresh store, so that what is read back can come from the text alone.
    TStore other;
    auto second = TModuleBuilder::StaticClass()->Create(other.Getter(), other.Setter());
    second->SetConnectionString(text);
    EXPECT_EQ(other.values[kName].AsString(), value);
    EXPECT_EQ(other.values[kPassword].AsString(), value);
    // Guards against a value that breaks out of its pair: if "x";Role="y" were written unquoted,
    // Role would be y here.
    EXPECT_EQ(other.values[kRole].AsString(), "");
    // Writing again has to give the same text, so quotes do not pile up from one round to the
    // next.
    EXPECT_EQ(second->GetConnectionString(), text);
  }
}

// --- The table ---------------------------------------------------------------------------------

TEST_F(ConnectionStringTest, TableReplaceFindAndList) {
  TConnectionStringBuilder* driver = builder->LinkedBuilder();
  const int count = driver->ParamCount();
  // The property id is what identifies an entry. As kRole is already in the table, its entry is
  // replaced in place: the count stays, the index stays 7, and the old name no longer finds
  // anything.
  TConnectionStringParam* role = driver->AddParam(ppHigh, "Rolle", {"R"}, kRole, cspString, Variant(""));
  EXPECT_EQ(driver->ParamCount(), count);
  EXPECT_EQ(driver->GetParam(7), role);
  EXPECT_EQ(builder->FindParamByName("ROLE"), nullptr);
  EXPECT_EQ(builder->FindParamByName("r"), role);
  EXPECT_EQ(builder->FindParamByProp(kRole), role);
  EXPECT_EQ(builder->FindParamByName("autocommit")->PropId, kAutocommit);
  driver->RemoveParam(kRole);
  EXPECT_EQ(driver->ParamCount(), count - 1);
  EXPECT_EQ(builder->FindParamByProp(kRole), nullptr);

  // A chain of three: searched and listed in order.
  driver->SetLinkedBuilderClass(TThirdBuilder::StaticClass());
  EXPECT_EQ(builder->FindParamByProp(kThird)->Name, "Third");
  EXPECT_EQ(builder->FindParamByName("third")->PropId, kThird);
  // Lists the tables in chain order, each as registered and not by priority, so PoolId comes first
  // despite its low priority. The 1 added below is the third builder's single key.
  const std::vector<TConnectionStringParam*> all = builder->GetAllParams();
  ASSERT_EQ(all.size(), static_cast<size_t>(builder->ParamCount() + driver->ParamCount() + 1));
  EXPECT_EQ(all.front()->Name, "PoolId");
  EXPECT_EQ(all[builder->ParamCount()]->Name, "Data Source");
  EXPECT_EQ(all.back()->Name, "Third");
}

TEST_F(ConnectionStringTest, OmitValuesAreAnArray) {
  const TConnectionStringParam* port = builder->FindParamByName("port");
  // The one omit value 0 is kept as an array with bounds 0 to 0. A key added without omit values
  // has Null there, so code that reads them has to check for an array first.
  ASSERT_TRUE(VarIsArray(port->OmitValues));
  EXPECT_EQ(VarArrayLowBound(port->OmitValues, 1), 0);
  EXPECT_EQ(VarArrayHighBound(port->OmitValues, 1), 0);
  EXPECT_TRUE(VarIsNull(builder->FindParamByName("role")->OmitValues));
}

TEST_F(ConnectionStringTest, LinkedBuilderAndHooks) {
  TConnectionStringBuilder* driver = builder->LinkedBuilder();
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(driver->ClassNameIs("TDriverBuilder"));
  EXPECT_TRUE(SameMethod(driver->GetPropValue(), builder->GetPropValue()));
  EXPECT_TRUE(SameMethod(driver->SetPropValue(), builder->SetPropValue()));
  // The property setter compares the classes and keeps the existing builder, while
  // SetLinkedBuilderClass further down creates a new one even for the same class.
  builder->SetLinkedBuilderClassProperty(TDriverBuilder::StaticClass());
  EXPECT_EQ(builder->LinkedBuilder(), driver);  // the same class: nothing happens

  // Text hooks pass down the chain and run before / after conversion.
  std::vector<int32_t> seen;
  struct THooks {
    std::vector<int32_t>* seen;
    // Runs on the text before it is converted, and what it returns is used in place of that text.
    // For Port it returns the text unchanged, which is then converted as usual.
    AnsiString In(int32_t prop, const AnsiString& text) {
      seen->push_back(prop);
      return prop == kServer && text == "localhost" ? AnsiString("127.0.0.1") : text;
    }
    AnsiString Out(int32_t prop, const AnsiString& text) { return prop == kRole ? text + "!" : text; }
  } hooks{&seen};
  // Set on the module builder only, although Data Source and Port belong to the driver builder;
  // the expected ids below show that the hooks reached it.
  builder->SetTextToValueHook(MethodOf<&THooks::In>(&hooks));
  builder->SetValueToTextHook(MethodOf<&THooks::Out>(&hooks));
  builder->ApplyConnectionString("Host=localhost;Port=7");
  EXPECT_EQ(seen, (std::vector<int32_t>{kServer, kPort}));
  EXPECT_EQ(store.values[kServer].AsString(), "127.0.0.1");
  store.values = {{kRole, Variant("admin")}};
  EXPECT_EQ(builder->GetConnectionString(), "Role=admin!");
  // Replaces the linked builder, so the driver pointer taken above is not used from here on.
  builder->SetLinkedBuilderClass(TDriverBuilder::StaticClass());  // a new one gets the hooks
  EXPECT_TRUE(SameMethod(builder->LinkedBuilder()->TextToValueHook(), builder->TextToValueHook()));
  EXPECT_TRUE(SameMethod(builder->LinkedBuilder()->ValueToTextHook(), builder->ValueToTextHook()));
  EXPECT_EQ(builder->GetConnectionString(), "Role=admin!");

  // The default hook is given at creation and copied into the linked builder.
  struct TDefaults {
    // Changes the default itself, not a stored value, so it affects both the reset and the
    // decision what to write.
    void Hook(int32_t prop, Variant& value) {
      if (prop == kPort) value = Variant(4000);
    }
  } defaults;
  TStore other;
  auto second = TModuleBuilder::StaticClass()->CreateWithAccessors(other.Getter(), other.Setter(),
                                                                   MethodOf<&TDefaults::Hook>(&defaults));
  second->SetConnectionString("Role=r");
  // The text does not mention Port, so 4000 comes from the reset. It equals the hooked default and
  // is left out of the text; 3050, the table's own default, now differs from it and is written.
  EXPECT_TRUE(other.values[kPort] == Variant(4000));
  EXPECT_EQ(second->GetConnectionString(), "Role=r");
  other.values[kPort] = Variant(3050);
  EXPECT_EQ(second->GetConnectionString(), "Port=3050;Role=r");

  builder->SetLinkedBuilderClass(nullptr);
  EXPECT_EQ(builder->LinkedBuilder(), nullptr);
  // Without the link, Role is in no table, so the same kind of text that worked before is now
  // refused.
  EXPECT_EQ(ErrorOf([&] { builder->ApplyConnectionString("Role=r"); }), "Connection parameter name is unknown: Role");
}

TEST_F(ConnectionStringTest, CreateNeedsBothAccessors) {
  // Either accessor missing fails at creation, not at the first read or write. The abstract base
  // is refused even with both given, while TCRConnectionStringBuilder can be created and simply
  // has an empty table.
  EXPECT_THROW(TModuleBuilder::StaticClass()->Create(nullptr, store.Setter()), EAssertionFailed);
  EXPECT_THROW(TModuleBuilder::StaticClass()->Create(store.Getter(), nullptr), EAssertionFailed);
  EXPECT_THROW(TConnectionStringBuilder::StaticClass()->Create(store.Getter(), store.Setter()), EAssertionFailed);
  auto plain = TCRConnectionStringBuilder::StaticClass()->Create(store.Getter(), store.Setter());
  EXPECT_EQ(plain->ParamCount(), 0);
  EXPECT_EQ(plain->GetConnectionString(), "");
}

// An owner with the SetProp / GetProp pair of the data-access classes.
class TPropOwner {
 public:
  std::map<int32_t, Variant> props;
  bool SetProp(int32_t prop, const Variant& value) {
    props[prop] = value;
    return true;
  }
  bool GetProp(int32_t prop, Variant& value) {
    auto it = props.find(prop);
    value = it != props.end() ? it->second : Variant::Null();
    return true;
  }
};

TEST(ConnectionStringAccessorsTest, OverSetPropAndGetProp) {
  TPropOwner owner;
  // The helpers adapt the owner's bool-returning pair to the two method types that the builder
  // expects. The owner is declared first, so it outlives the builder that calls into it.
  auto builder = TModuleBuilder::StaticClass()->Create(GetPropAccessor(&owner), SetPropAccessor(&owner));
  builder->SetConnectionString("Host=h;PoolId=4");
  EXPECT_EQ(owner.props[kServer].AsString(), "h");
  EXPECT_EQ(builder->GetConnectionString(), "PoolId=4;Data Source=h");
}

}  // namespace
}  // namespace kestro
