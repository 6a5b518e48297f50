// The Firebird connection against the embedded engine and the loopback server: attach and
// detach, the DPB of the attach, error processing, properties, database creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDatabaseInfo.h"
#include "firebird/IBCClassesTransaction.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::FirebirdServerTest;
using fbtest::FirebirdTest;
using fbtest::NewTargetConnection;
using fbtest::ServerTarget;

// GetProp returns its result through an out parameter; this wrapper lets a property be read inside
// an expectation.
Variant Prop(TGDSConnection& connection, int32_t id) {
  Variant value;
  connection.GetProp(id, value);
  return value;
}

// Only whole lines that are exactly equal count. A result of 1 thus shows both that a line is
// there and that a later attach did not add it again.
int CountLines(const TStringList& lines, const char* text) {
  int n = 0;
  for (int i = 0; i < lines.Count(); ++i) n += lines.Strings(i) == text ? 1 : 0;
  return n;
}

using ConnectionEmbeddedTest = FirebirdTest;
using ConnectionServerTest = FirebirdServerTest;

TEST_F(ConnectionEmbeddedTest, AttachDetachAndReuseOfTheDPB) {
  auto connection = NewTargetConnection(EmbeddedTarget(CreateEmbeddedDb()));
  // Counting starts after the database was created, so the first Connect is call number 1 whatever
  // the creation did.
  KESTRO_COUNT_ENTRY(isc_attach_database) attaches;

  connection->Connect("");
  ASSERT_TRUE(connection->GetConnected());
  EXPECT_NE(connection->GetDatabaseHandle(), 0u);
  EXPECT_EQ(attaches.Calls(), 1);
  EXPECT_EQ(Prop(*connection, prDBSQLDialect).AsInteger(), 3);
  EXPECT_EQ(Prop(*connection, prSQLDialect).AsInteger(), 3);
  // The 3.0 client takes the path as UTF-8: the line and its item (77, 0) end the DPB.
  EXPECT_EQ(CountLines(*connection->GetParams(), "utf8_filename"), 1);
  const int32_t length = connection->DPBLength();
  // The two reads below index back from the end of the buffer, so a shorter one has to stop the
  // test here.
  ASSERT_GE(length, 2);
  EXPECT_EQ(connection->DPB()[length - 2], 77);
  EXPECT_EQ(connection->DPB()[length - 1], 0);
  EXPECT_FALSE(connection->DPBDirty());

  // Connect on an open connection does nothing: no second attach call is made and the handle stays
  // the same.
  const isc_db_handle handle = connection->GetDatabaseHandle();
  connection->Connect("");
  EXPECT_EQ(attaches.Calls(), 1);
  EXPECT_EQ(connection->GetDatabaseHandle(), handle);

  connection->Disconnect();
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetDatabaseHandle(), 0u);
  connection->Disconnect();  // nothing to do

  connection->SetProp(prSQLDialect, 3);  // the dialect does not enter the DPB
  EXPECT_FALSE(connection->DPBDirty());
  // The second attach reuses the buffer that was built for the first one. If the utf8_filename
  // line were added per attach, the count would be 2 and the buffer two bytes longer.
  connection->Connect("");
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_EQ(attaches.Calls(), 2);
  EXPECT_EQ(CountLines(*connection->GetParams(), "utf8_filename"), 1);
  EXPECT_EQ(connection->DPBLength(), length);

  connection->Disconnect();
  // The role is part of the buffer, unlike the dialect property above, so a change marks the
  // buffer for rebuilding before the next attach.
  connection->SetProp(prRole, "R");
  EXPECT_TRUE(connection->DPBDirty());
}

TEST_F(ConnectionEmbeddedTest, FailedAttachAndErrorProcessing) {
  // The path is only composed, no database is created there, so the attach itself has to fail.
  auto connection = NewTargetConnection(EmbeddedTarget(EmbeddedDbPath("missing.fdb")));
  try {
    connection->Connect("");
    FAIL() << "attached to a missing file";
  } catch (const EIBCError& e) {
    // One exception carries two codes: ErrorCode is the SQL code, -902, and ErrorNumber is the
    // client's own code, isc_io_error.
    EXPECT_EQ(e.ErrorCode(), -902);
    EXPECT_EQ(e.ErrorNumber, isc_io_error);
    EXPECT_NE(e.Message().find("missing.fdb"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetDatabaseHandle(), 0u);
  EXPECT_EQ(connection->GetLastSQLCode(), -902);
  EXPECT_GT(connection->DPBLength(), 0);  // the DPB stays built

  // The error handler sees the error first; clearing the fail flag turns it into a
  // silent abort.
  static int hookCalls;
  static int32_t hookErrorNumber;
  static bool clearFail;
  // The hook's variables are static and outlive the test body, so the count is set back for a
  // repeated run in the same process.
  hookCalls = 0;
  // The plus sign turns the lambda into a plain function pointer, which works only without
  // captures. That is why it reports through static variables.
  connection->ErrorHook = TErrorHook(+[](const Exception& E, bool& fail, bool&, bool&, int32_t, uint8_t&) {
    ++hookCalls;
    const auto* error = dynamic_cast<const EIBCError*>(&E);
    hookErrorNumber = error != nullptr ? error->ErrorNumber : 0;
    // The flag is passed by reference, and the connection looks at it after the hook returns to
    // choose between EIBCError and EAbort.
    if (clearFail) fail = false;
  });
  clearFail = false;
  EXPECT_THROW(connection->Connect(""), EIBCError);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(hookErrorNumber, isc_io_error);
  clearFail = true;
  // Clearing the flag changes the type of the exception, not the outcome: Connect still throws and
  // the connection stays closed, so a caller cannot go on as if it were attached.
  EXPECT_THROW(connection->Connect(""), EAbort);
  EXPECT_EQ(hookCalls, 2);
  EXPECT_FALSE(connection->GetConnected());
}

TEST_F(ConnectionEmbeddedTest, PassphraseInThePathIsNotShown) {
  auto connection = NewConnection<TGDSConnection>();
  connection->SetProp(prClientLibrary, fbtest::kClientLibrary);
  connection->SetProp(prServer, "127.0.0.1");
  connection->SetProp(prPort, "1");
  connection->SetProp(prDatabase, "/nowhere/x.fdb");
  connection->SetProp(prSSLEnabled, true);
  connection->SetProp(prSSLClientPassPhrase, "s3cr3t-phrase");
  // The path is put together from the properties alone, before any attach: server and port, the
  // SSL options between question marks, then a colon and the database file.
  EXPECT_EQ(connection->GetDatabasePath(), "127.0.0.1/1?ssl=true?clientPassPhrase=s3cr3t-phrase??:/nowhere/x.fdb");

  // A client that names the path in its message, as it does for a file it cannot open.
  const std::string path = connection->GetDatabasePath();
  std::string message;
  {
    // The attach is made to fail with an error that has the whole path as its argument. The
    // message built from it would repeat the passphrase if the connection did not mask it.
    fbtest::ScopedClientFault<&TGDS::isc_attach_database> fault(fbtest::RealClient(), 1,
                                                                fbtest::ClientError(isc_io_error, {"open", path.c_str()}));
    std::string attached;
    // The name comes with a separate length, so it is copied by that length and not up to a
    // terminating zero.
    fault.Observe([&](ISC_STATUS*, short length, const ISC_SCHAR* name, isc_db_handle*, short, const ISC_SCHAR*) {
      attached.assign(name, static_cast<size_t>(length));
    });
    try {
      connection->Connect("");
    } catch (const EIBCError& e) {
      message = e.Message();
    }
    // Masking must touch only the message. The client still has to receive the real passphrase, or
    // an SSL attach could not work.
    EXPECT_EQ(attached, path);
  }
  // Only the value is replaced, by three stars. Server, port and file stay readable, so the
  // message still tells which database could not be opened.
  EXPECT_NE(message.find("127.0.0.1/1?ssl=true?clientPassPhrase=***??:/nowhere/x.fdb"), std::string::npos)
      << message;
  EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
  EXPECT_FALSE(connection->GetConnected());
}

TEST_F(ConnectionServerTest, AttachAndWrongPassword) {
  const fbtest::TDbTarget target = ServerTarget(CreateServerDb());
  auto connection = NewTargetConnection(target);
  connection->Connect("");
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_EQ(Prop(*connection, prDBSQLDialect).AsInteger(), 3);
  // Over the network the path is server, slash, port, colon and database.
  EXPECT_EQ(connection->GetDatabasePath(), target.Server + "/" + target.Port + ":" + target.Database);
  connection->Disconnect();

  // The legacy login compares only 8 characters: the wrong one differs at the start.
  connection->SetProp(prPassword, "wrong-" + target.Password);
  try {
    connection->Connect("");
    FAIL() << "attached with a wrong password";
  } catch (const EIBCError& e) {
    EXPECT_EQ(e.ErrorCode(), -902);
    EXPECT_EQ(e.ErrorNumber, 335544472);
    EXPECT_EQ(e.SQLState, "28000");
    EXPECT_EQ(e.Message(),
              "Your user name and password are not defined. Ask your database administrator to set up a Firebird "
              "login.");
    // The password that was tried contains the real one, so this search would find it if the
    // message echoed what was sent.
    EXPECT_EQ(e.Message().find(target.Password), std::string::npos);
  }
  EXPECT_EQ(connection->GetDatabaseHandle(), 0u);
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetLastSQLCode(), -902);
}

TEST_F(ConnectionEmbeddedTest, ParamsProperty) {
  auto connection = NewTargetConnection(EmbeddedTarget(CreateEmbeddedDb()));
  connection->SetProp(prParams, "num_buffers=100;sweep_interval=0");
  ASSERT_EQ(connection->GetParams()->Count(), 2);
  EXPECT_EQ(connection->GetParams()->Strings(0), "num_buffers=100");
  EXPECT_EQ(connection->GetParams()->Strings(1), "sweep_interval=0");
  // Reading the property joins the lines with a line feed, whatever separator was used when it was
  // set.
  EXPECT_EQ(Prop(*connection, prParams).AsString(), "num_buffers=100\nsweep_interval=0");

  // Splitting: CR and LF separate too; separators inside quotes do not; empty pieces go.
  connection->SetProp(prParams, "  a=1\r\nb='x;y'\n;;c=\"p;q\"  ");
  // The pieces are a=1, b='x;y' and c="p;q". CR LF counts as one break in effect, since the empty
  // piece between the two characters is dropped like the one between the semicolons.
  ASSERT_EQ(connection->GetParams()->Count(), 3);
  EXPECT_EQ(connection->GetParams()->Strings(1), "b='x;y'");
  EXPECT_EQ(connection->GetParams()->Strings(2), "c=\"p;q\"");

  connection->SetProp(prParams, "num_buffers=100;sweep_interval=0");
  connection->Connect("");
  // A change of the list while connected is refused.
  try {
    // The list itself cannot disconnect on behalf of its caller, so it refuses the change; the
    // property setter below disconnects instead.
    connection->GetParams()->Add("num_buffers=200");
    FAIL() << "changed while connected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an opened connection");
  }
  // A different text through the property disconnects first.
  connection->SetProp(prParams, "num_buffers=150");
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(Prop(*connection, prParams).AsString(), "num_buffers=150");
  // The same lines again leave a connected connection alone.
  connection->Connect("");
  // The text read back has line feeds where semicolons may have been set, but it splits into the
  // same lines. The setter sees no change and keeps the attachment.
  const AnsiString current = Prop(*connection, prParams).AsString();
  connection->SetProp(prParams, current);
  EXPECT_TRUE(connection->GetConnected());
}

TEST_F(ConnectionEmbeddedTest, MisuseAndProperties) {
  auto connection = NewTargetConnection(EmbeddedTarget(CreateEmbeddedDb()));
  try {
    // DropDatabase works through an open attachment, so on a closed connection it must fail before
    // it reaches the client.
    connection->DropDatabase();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an closed connection");
  }
  try {
    connection->CreateObject(35, nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid object type");
  }
  try {
    connection->SetProp(9999, 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Internal error in TCRConnection.SetProp.\r\nInvalid Prop: 9999");
  }
  Variant unused;
  // This property can be set but not read: asking for it raises an error rather than returning an
  // empty value.
  EXPECT_THROW(connection->GetProp(prGDSFlag1007, unused), Exception);  // stored only

  // Before any attach a character takes one byte and no server says more.
  EXPECT_EQ(Prop(*connection, prMaxStringSize).AsInteger(), 65536);
  EXPECT_EQ(Prop(*connection, prPort).AsString(), "3050");
  EXPECT_EQ(Prop(*connection, prCharLength).AsInteger(), 0);
  connection->SetProp(prCharLength, 2);
  EXPECT_EQ(Prop(*connection, prCharLength).AsInteger(), 2);
  // The limit in bytes is divided by the character length: 65536 / 2 = 32768.
  EXPECT_EQ(Prop(*connection, prMaxStringSize).AsInteger(), 32768);
  // The length goes back to its initial 0, so that the limit after the attach follows from the
  // server and the character set.
  connection->SetProp(prCharLength, 0);

  KESTRO_COUNT_ENTRY(isc_database_info) infos;
  connection->Connect("");
  // A Firebird 3 server takes 262144 bytes, in characters of the test database's character
  // set UTF8, four bytes each.
  EXPECT_EQ(Prop(*connection, prMaxStringSize).AsInteger(), 262144 / 4);
  // The attach may ask for database information too, so the test compares differences and not
  // totals. One property read can take more than one call, hence the stored number in asked.
  const int before = infos.Calls();
  EXPECT_FALSE(Prop(*connection, prDatabaseReadOnly).AsBoolean());
  const int asked = infos.Calls() - before;
  EXPECT_GE(asked, 1);
  EXPECT_FALSE(Prop(*connection, prDatabaseReadOnly).AsBoolean());
  EXPECT_EQ(infos.Calls() - before, asked);  // kept
  // The kept read-only answer belongs to one attachment. After detaching and attaching again the
  // same number of calls has to be made, or the property would show the state of an earlier
  // attachment.
  connection->Disconnect();
  connection->Connect("");
  const int reattached = infos.Calls();
  EXPECT_FALSE(Prop(*connection, prDatabaseReadOnly).AsBoolean());
  EXPECT_EQ(infos.Calls() - reattached, asked);  // asked again after a new attach

  // "LI-V3.0.11.33637 Firebird 3.0" gives "3.0.11.33637".
  const AnsiString full = connection->GetServerVersionFull();
  EXPECT_EQ(full.substr(4, connection->GetServerVersion().size()), connection->GetServerVersion());
  EXPECT_EQ(connection->GetServerVersion().substr(0, 2), "3.");
  EXPECT_EQ(connection->GetServerMajorVersion(), 3);
  EXPECT_EQ(connection->GetClientVersion(), "3.0");
  EXPECT_TRUE(connection->IsFirebird3Client());
  // CheckIsValid asks the server and stores the outcome; IsValid only returns what was stored.
  // Without an attachment the check gives false and does not throw.
  connection->CheckIsValid();
  EXPECT_TRUE(connection->IsValid());
  connection->Disconnect();
  connection->CheckIsValid();  // asks with no attachment
  EXPECT_FALSE(connection->IsValid());
}

TEST_F(ConnectionEmbeddedTest, CreateAndDropDatabase) {
  const std::string path = EmbeddedDbPath("made.fdb");
  auto connection = NewTargetConnection(EmbeddedTarget(path));
  // For CreateDatabase the params are clauses of the CREATE DATABASE statement, not the name=value
  // lines that an attach puts into its parameter buffer.
  connection->SetProp(prParams, "PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
  connection->CreateDatabase();
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_EQ(Prop(*connection, prDBSQLDialect).AsInteger(), 3);
  EXPECT_EQ(connection->DatabaseInfo()->GetInt(isc_info_db_sql_dialect), 3);
  EXPECT_TRUE(std::filesystem::exists(path));
  try {
    connection->CreateDatabase();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an opened connection");
  }
  // The connection lets go of the file first, so that the raw client below opens the database on
  // its own.
  connection->Disconnect();

  // Another client reads the new database as dialect 3.
  isc_db_handle db = Attach(path);
  ASSERT_NE(db, 0u);
  Detach(db);

  // DropDatabase needs an open connection. It removes the file and leaves the connection closed
  // with a zero handle, so no Disconnect has to follow.
  connection->Connect("");
  connection->DropDatabase();
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetDatabaseHandle(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ConnectionEmbeddedTest, BorrowedAttachmentIsNotDetached) {
  auto source = NewTargetConnection(EmbeddedTarget(CreateEmbeddedDb()));
  source->Connect("");
  auto borrower = NewConnection<TGDSConnection>();
  // The borrower shares the handle and the client object of the source without owning them, so the
  // source has to stay attached for as long as the borrower uses them.
  borrower->AssignConnect(source.get());
  EXPECT_TRUE(borrower->GetConnected());
  EXPECT_FALSE(borrower->OwnsHandle());
  EXPECT_EQ(borrower->GetDatabaseHandle(), source->GetDatabaseHandle());
  EXPECT_EQ(borrower->GetGDS(), source->GetGDS());
  EXPECT_EQ(borrower->DatabaseInfo()->GetInt(isc_info_db_sql_dialect), 3);
  {
    // The counter lives only in this block, so it sees the borrower's Disconnect and not the real
    // detach of the source later.
    KESTRO_COUNT_ENTRY(isc_detach_database) detaches;
    borrower->Disconnect();
    EXPECT_EQ(detaches.Calls(), 0);
  }
  EXPECT_FALSE(borrower->GetConnected());
  // After letting go of the borrowed handle the connection owns again, so an attachment it opens
  // itself later will be detached by it.
  EXPECT_TRUE(borrower->OwnsHandle());
  EXPECT_EQ(source->DatabaseInfo()->GetInt(isc_info_db_sql_dialect), 3);  // still attached

  try {
    source->SetDatabaseHandle(12345);  // its own attachment is open
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an opened connection");
  }
}

TEST(IBCClassesConnectionUnit, DescriptorsFollowTheUnicodeFlag) {
  auto connection = NewConnection<TGDSConnection>();
  // The descriptor is made before the flag is set. It has to read the flag from its connection on
  // each call, because a copy taken here would stay false.
  TSQLDA descriptor(connection.get(), vtGDS);
  EXPECT_FALSE(descriptor.UseUnicode());
  connection->SetProp(prUseUnicode, true);
  EXPECT_TRUE(descriptor.UseUnicode());
  EXPECT_EQ(connection->ConnectionCharset(), "UNICODE_FSS");
}

TEST_F(ConnectionEmbeddedTest, DatabaseExtensionChoosesTheClientKind) {
  fbtest::RealClient();  // a library is loaded: the empty name binds it
  auto connection = NewConnection<TGDSConnection>();
  // The extensions .fdb and .fb, in either case, raise the kind from 0 to 1. With .gdb the kind
  // stays as it was, and in /d.d/x the dot belongs to a directory, so there is no extension to
  // judge.
  struct Case {
    const char* database;
    uint8_t kindBefore, kindAfter;
  } cases[] = {
      {"/d/x.fdb", 0, 1}, {"/d/X.FB", 0, 1}, {"/d/x.gdb", 1, 1}, {"/d/x.gdb", 0, 0}, {"/d.d/x", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    // The kind is global and not part of the connection, so each case sets its starting value, and
    // the extension is judged when the library is bound.
    GDSClientKind = c.kindBefore;
    connection->SetProp(prDatabase, c.database);
    connection->BindClientLibrary();
    EXPECT_EQ(GDSClientKind.load(), c.kindAfter);
    EXPECT_NE(connection->GetGDS(), nullptr);
  }
  // The last case leaves the global kind at 0, which must not carry over into later tests.
  GDSClientKind = 1;
}

}  // namespace
}  // namespace kestro
