// The character-set step after an attach, the server version and the size limit, over the
// embedded engine (and the loopback server when it runs): character-set ids and bytes per
// character, a database without a default character set, unknown and quoted names, the
// internal transaction's state, and Ping.
#include <gtest/gtest.h>

#include <string>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClasses.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::NewTargetConnection;
using fbtest::TDbTarget;

// The quote inside the name has to be doubled, so that UTF8') OR (1=1 stays one string literal
// inside UPPER(...) and the condition around it keeps its shape.
TEST(IBCClassesConnectionCharsetQueryTest, QuotedCharsetName) {
  const AnsiString named = GDSCharsetQuery("UTF8') OR (1=1");
  EXPECT_NE(named.find("AND (CST.RDB$CHARACTER_SET_NAME = UPPER('UTF8'') OR (1=1'))"), AnsiString::npos) << named;
  EXPECT_EQ(named.rfind("SELECT CST.RDB$CHARACTER_SET_ID CONN_CH, CST.RDB$BYTES_PER_CHARACTER CONN_CH_LEN,\r\n", 0), 0u);
  // An empty name takes the other form of the condition: the connection's set is then the default
  // set of the database, joined by column, with no literal and no UPPER.
  const AnsiString own = GDSCharsetQuery("");
  EXPECT_NE(own.find("AND ((CST.RDB$CHARACTER_SET_NAME = DB.RDB$CHARACTER_SET_NAME) OR "), AnsiString::npos);
  EXPECT_EQ(own.find("UPPER("), AnsiString::npos);
}

class ConnectionCharsetTest : public fbtest::FirebirdTest {
 protected:
  // A null charset leaves prCharset untouched, which is not the same call as setting an empty
  // name. The property has to be set before Connect, because the attach sends it and the
  // character-set query after it uses it.
  fbtest::TGDSConnectionPtr Connect(const TDbTarget& target, const char* charset) {
    fbtest::TGDSConnectionPtr connection = NewTargetConnection(target);
    if (charset != nullptr) connection->SetProp(prCharset, charset);
    connection->Connect("");
    return connection;
  }
};

TEST_F(ConnectionCharsetTest, CharsetIdsAndLengths) {
  const TDbTarget utf8Db = EmbeddedTarget(CreateEmbeddedDb("utf8.fdb"));
  {
    auto c = Connect(utf8Db, "UTF8");
    EXPECT_EQ(c->CharsetID(), 4);
    EXPECT_EQ(c->GetCharLength(), 4);
    EXPECT_EQ(c->DBCharsetID(), 4);
    EXPECT_EQ(c->DBCharLength(), 4);
    // The character-set query runs in the internal transaction, and the attach must not leave that
    // transaction open behind it.
    EXPECT_FALSE(c->GetGDSTransaction()->GetInTransaction());

    // Unknown and quoted names on the connected connection: no row, no error.
    c->SetProp(prCharset, "NO_SUCH_SET");
    // Without a row the connection's own values fall back to id 0 and one byte per character. The
    // values of the database itself are not affected and stay at 4.
    EXPECT_EQ(c->CharsetID(), 0);
    EXPECT_EQ(c->GetCharLength(), 1);
    c->SetProp(prCharset, "UTF8') OR (1=1");
    EXPECT_EQ(c->CharsetID(), 0);
    EXPECT_EQ(c->GetCharLength(), 1);
    EXPECT_EQ(c->DBCharsetID(), 4);
    EXPECT_TRUE(c->GetConnected());

    // Inside an active internal transaction the query leaves it active.
    c->GetGDSTransaction()->StartTransaction();
    // The lower-case name is found because the query compares with UPPER of it. The transaction
    // was started by the caller here, so only the caller may end it.
    c->SetProp(prCharset, "win1252");
    EXPECT_EQ(c->CharsetID(), 53);
    EXPECT_EQ(c->GetCharLength(), 1);
    EXPECT_TRUE(c->GetGDSTransaction()->GetInTransaction());
    c->GetGDSTransaction()->Commit();
  }
  {
    // The attach accepts the lower-case spelling as well and gives the same id as UTF8.
    auto c = Connect(utf8Db, "utf8");
    EXPECT_EQ(c->CharsetID(), 4);
  }
  {
    // A fixed CharLength is reset to 1 by the query.
    fbtest::TGDSConnectionPtr c = NewTargetConnection(utf8Db);
    c->SetProp(prCharset, "UTF8");
    c->SetProp(prCharLength, 2);
    c->Connect("");
    EXPECT_EQ(c->CharsetID(), 4);
    EXPECT_EQ(c->GetCharLength(), 1);
  }
}

TEST_F(ConnectionCharsetTest, DatabaseWithoutDefaultCharset) {
  const std::string path = EmbeddedDbPath("none.fdb");
  {
    // The database is made through the raw client, because the statement must carry no DEFAULT
    // CHARACTER SET clause. Both handles start at zero: CREATE DATABASE needs no transaction and
    // returns its own attachment in db, which is detached before the connection under test
    // attaches to the file.
    TGDS* gds = fbtest::RealClient();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    const std::string sql = "CREATE DATABASE " + fbtest::SqlQuoted(path);
    ASSERT_EQ(gds->isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr), 0);
    gds->isc_detach_database(status, &db);
  }
  auto c = Connect(EmbeddedTarget(path), nullptr);
  EXPECT_EQ(c->DBCharsetID(), 0);
  EXPECT_EQ(c->DBCharLength(), 1);
  EXPECT_EQ(c->CharsetID(), 0);
  EXPECT_EQ(c->GetCharLength(), 1);
}

TEST_F(ConnectionCharsetTest, ServerFactsAndPing) {
  auto c = Connect(EmbeddedTarget(CreateEmbeddedDb()), "UTF8");
  EXPECT_TRUE(c->IsFirebirdServer());
  EXPECT_EQ(c->GetServerVersion(), "3.0.11.33637");
  EXPECT_EQ(c->GetServerMajorVersion(), 3);
  EXPECT_EQ(c->GetServerMinorVersion(), 0);
  EXPECT_EQ(c->GetSizeLimit(), 262144);
  EXPECT_EQ(c->GetCharsetBytesPerChar(3, "RDB$FIELD_NAME"), 3);
  EXPECT_EQ(c->GetCharsetBytesPerChar(3, "NAME"), 3);
  EXPECT_EQ(c->GetCharsetBytesPerChar(59, "X"), 4);

  TGDSTransaction* t = c->GetGDSTransaction();
  // Ping must leave the transaction as it found it: not started stays not started, and an active
  // one stays active for its owner.
  c->Ping();
  EXPECT_FALSE(t->GetInTransaction());
  t->StartTransaction();
  c->Ping();
  EXPECT_TRUE(t->GetInTransaction());
  t->Commit();
}

TEST_F(ConnectionCharsetTest, NoSetBindOnFirebird3) {
  // The database is made before the counters exist, so the calls needed for its creation do not
  // enter the counts.
  const TDbTarget target = EmbeddedTarget(CreateEmbeddedDb());
  KESTRO_COUNT_ENTRY(isc_dsql_execute_immediate) immediates;
  KESTRO_COUNT_ENTRY(isc_dsql_prepare) prepares;
  auto c = Connect(target, "UTF8");
  EXPECT_EQ(immediates.Calls(), 0);
  EXPECT_EQ(prepares.Calls(), 1);  // the character-set query only
}

class ConnectionCharsetServerTest : public fbtest::FirebirdServerTest {};

TEST_F(ConnectionCharsetServerTest, OverLoopback) {
  fbtest::TGDSConnectionPtr c = NewTargetConnection(fbtest::ServerTarget(CreateServerDb()));
  c->SetProp(prCharset, "UTF8");
  c->Connect("");
  EXPECT_EQ(c->CharsetID(), 4);
  EXPECT_EQ(c->GetCharLength(), 4);
  EXPECT_EQ(c->DBCharsetID(), 4);
  EXPECT_EQ(c->GetServerMajorVersion(), 3);
}

}  // namespace
}  // namespace kestro
