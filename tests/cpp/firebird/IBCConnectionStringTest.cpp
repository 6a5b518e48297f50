// The Firebird connection-string keys, read into and written from a Firebird connection.
#include <gtest/gtest.h>

#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConnectionString.h"

namespace kestro {
namespace {

// The fixture joins a string builder to a connection through a property getter and setter, so
// parsing a string changes the connection's properties and writing one reads them back. The tests
// stay at that level and never call Connect.
class IBCConnectionStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = NewConnection<TGDSConnection>();
    builder_ = TIBCConnectionStringBuilder::StaticClass()->Create(GetPropAccessor(connection_.get()),
                                                                  SetPropAccessor(connection_.get()));
  }

  // Reads straight from the connection and not through the builder, so an expectation shows what
  // the connection really received.
  Variant Prop(int32_t id) {
    Variant value;
    connection_->GetProp(id, value);
    return value;
  }

  // Declared before the builder because members are destroyed in reverse order: the builder, made
  // with accessors to this connection, goes first.
  std::unique_ptr<TGDSConnection, TCRConnectionDeleter> connection_;
  std::unique_ptr<TConnectionStringBuilder> builder_;
};

TEST_F(IBCConnectionStringTest, KeysAndSynonymsSetTheirProperties) {
  builder_->SetConnectionString("Server=h;Port=3051;User=u");
  EXPECT_EQ(Prop(prServer).AsString(), "h");
  EXPECT_EQ(Prop(prPort).AsString(), "3051");
  EXPECT_EQ(Prop(prUsername).AsString(), "u");

  // Key names are matched in several spellings: short synonyms such as uid and pwd, and SSL keys
  // both with and without spaces. The user also moves from "u" to "reader", so a stale value would
  // show.
  builder_->SetConnectionString("uid=reader;pwd=x;Host=srv;Database=/d/x.fdb;ClientLibrary=libfbclient.so.2;"
                                "charset=UTF8;Role=R;UseUnicode=True;WireCompression=True;UseSSL=True;"
                                "SSL Server Public File=ca.pem;SSLClientPassPhrase=pp");
  EXPECT_EQ(Prop(prUsername).AsString(), "reader");
  EXPECT_EQ(Prop(prPassword).AsString(), "x");
  EXPECT_EQ(Prop(prServer).AsString(), "srv");
  EXPECT_EQ(Prop(prDatabase).AsString(), "/d/x.fdb");
  EXPECT_EQ(Prop(prClientLibrary).AsString(), "libfbclient.so.2");
  EXPECT_EQ(Prop(prCharset).AsString(), "UTF8");
  EXPECT_EQ(Prop(prRole).AsString(), "R");
  EXPECT_TRUE(Prop(prUseUnicode).AsBoolean());
  EXPECT_TRUE(Prop(prWireCompression).AsBoolean());
  EXPECT_TRUE(Prop(prSSLEnabled).AsBoolean());
  EXPECT_EQ(Prop(prSSLServerPublicFile).AsString(), "ca.pem");
  EXPECT_EQ(Prop(prSSLClientPassPhrase).AsString(), "pp");
}

TEST_F(IBCConnectionStringTest, EnumerationTexts) {
  struct Case {
    const char* text;
    int32_t prop;
    int expected;
  } cases[] = {
      {"Protocol=local", prProtocol, 3},      {"Protocol=NetBEUI", prProtocol, 1},
      {"Protocol=TCP", prProtocol, 0},        {"Protocol=tcp", prProtocol, 0},
      {"Protocol=_TCP", prProtocol, 0},       {"IP Version=ivIPv6", prIPVersion, 1},
      {"IP Version=ivipv4", prIPVersion, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // SPX reads back as 2, which no Protocol row expects, so a row whose key was ignored would
    // fail.
    builder_->SetConnectionString("Protocol=SPX;IP Version=ivIPv4");  // a value to move away from
    builder_->SetConnectionString(c.text);
    EXPECT_EQ(Prop(c.prop).AsInteger(), c.expected);
  }
  // A name the enumeration lacks is refused (a mistyped protocol must not mean TCP), and
  // so are a port outside 0..65535 and a dialect outside 1..3; the text stays as it was.
  const char* refused[] = {"Protocol=carrier-pigeon", "IPVersion=IPv4", "Port=65536", "Port=-1", "SQLDialect=4",
                           "SQLDialect=0"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    builder_->SetConnectionString("Protocol=SPX;Port=3051");
    EXPECT_THROW(builder_->SetConnectionString(text), EConnectionStringError);
    // Still 2, the SPX set just before. This holds for the port and dialect rows too, so a refused
    // string does not put the protocol back to its default.
    EXPECT_EQ(Prop(prProtocol).AsInteger(), 2);
  }
}

TEST_F(IBCConnectionStringTest, DialectDefaultAndUnknownKey) {
  builder_->SetConnectionString("Server=h");
  EXPECT_EQ(Prop(prSQLDialect).AsInteger(), 3);
  builder_->SetConnectionString("SQLDialect=1");
  EXPECT_EQ(Prop(prSQLDialect).AsInteger(), 1);
  try {
    // The known Server key comes first, and the error must name only the unknown key, without its
    // value.
    builder_->SetConnectionString("Server=h;Flavour=mild");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Connection parameter name is unknown: Flavour");
  }
}

TEST_F(IBCConnectionStringTest, DefaultsAreLeftOutWhenWritten) {
  builder_->SetConnectionString("Server=h;Port=0;User=u");
  EXPECT_EQ(builder_->GetConnectionString(), "Data Source=h;User ID=u");
  // Port 0 and port 3050 both count as the default and are left out. Keys are written under their
  // main names, so Server comes out as Data Source and User as User ID.
  builder_->SetConnectionString("Server=h;Port=3050;User=u");
  EXPECT_EQ(builder_->GetConnectionString(), "Data Source=h;User ID=u");
  // The user set by the previous string is absent from the result: each accepted string starts
  // again from the defaults instead of adding to the last one.
  builder_->SetConnectionString("Server=h;Port=3051;Protocol=NetBEUI;IP Version=ivIPv6;SQLDialect=1");
  EXPECT_EQ(builder_->GetConnectionString(),
            "Data Source=h;Port=3051;Protocol=NetBEUI;IP Version=ivIPv6;SQLDialect=1");
}

}  // namespace
}  // namespace kestro
