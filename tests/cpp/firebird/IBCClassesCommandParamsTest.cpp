// The Firebird command's parameters: values of every Firebird 3 type bound and read back
// through RETURNING outputs (checked against isql-fb), the descriptor entries the binder
// writes, describing parameters from the server, procedure outputs, blobs and texts in
// character sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "core/CRFunctions.h"
#include "core/CRTimeStamp.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/MemDataValues.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCClassesBlob.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCError.h"
#include "platform/Bcd.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using fbtest::TDbTarget;
using fbtest::MessageOf;

std::string Hex(const void* data, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = static_cast<const uint8_t*>(data)[i];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

Variant Bytes(std::initializer_list<uint8_t> bytes) {
  Variant v = VarArrayCreate({0, static_cast<int32_t>(bytes.size()) - 1}, varByte);
  if (bytes.size() > 0) {
    std::memcpy(VarArrayLock(v), bytes.begin(), bytes.size());
    VarArrayUnlock(v);
  }
  return v;
}

// A value as comparable text: NULL, hexadecimal bytes, dates as yyyy-mm-dd hh:nn:ss.zzz,
// UTF-16 as UTF-8, blobs by their content, anything else VarToStr.
std::string Text(const Variant& v) {
  if (v.IsNull()) return "NULL";
  if (v.IsEmpty()) return "EMPTY";
  if (v.VType() == (varArray | varByte)) {
    const int32_t n = VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
    return Hex(v.ArrayDesc()->Data, static_cast<size_t>(n));
  }
  if (v.VType() == varDate) return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v.AsDate());
  if (v.VType() == varOleStr) return Utf16ToUtf8(*v.WideStringPtr());
  if (v.VType() == varSharedObject) {
    auto* blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(v));
    if (blob == nullptr) return "no blob";
    return blob->IsUnicode() ? Utf16ToUtf8(blob->AsWideString()) : std::string(blob->AsString());
  }
  return VarToStr(v);
}

TDateTime Moment(int y, int mo, int d, int h, int mi, int s, int ms) {
  return EncodeDate(static_cast<Word>(y), static_cast<Word>(mo), static_cast<Word>(d)) +
         EncodeTime(static_cast<Word>(h), static_cast<Word>(mi), static_cast<Word>(s), static_cast<Word>(ms));
}

// The statement on a fixture database: every Firebird 3 value type in one table.
class ParamsFixture : public fbtest::TLiveDb {
 public:
  // A new fixture database: connected, its tables made.
  void Open(const TDbTarget& target) {
    Connect(target);
    CreateTables();
  }
  void Connect(const TDbTarget& target, bool unicode = false, int dialect = 3) {
    ConnectDb(target, [&](TGDSConnection& connection) {
      if (unicode) {
        connection.SetProp(prCharset, Variant("UTF8"));
        connection.SetProp(prUseUnicode, true);
      }
      connection.SetProp(prSQLDialect, dialect);
    });
  }
  void CreateTables() {
    CommitDdl({
        "CREATE TABLE V (ID INTEGER, I16 SMALLINT, I32 INTEGER, I64 BIGINT, F32 FLOAT, F64 DOUBLE PRECISION, "
        "N92 NUMERIC(9,2), N184 NUMERIC(18,4), N156 NUMERIC(15,6), D DATE, TM TIME, TS TIMESTAMP, C5 CHAR(5) CHARACTER SET WIN1252, "
        "VC VARCHAR(20), B BOOLEAN, G CHAR(16) CHARACTER SET OCTETS, O4 CHAR(4) CHARACTER SET OCTETS, "
        "VB VARCHAR(8) CHARACTER SET OCTETS, BL BLOB, TX BLOB SUB_TYPE TEXT, U10 VARCHAR(10) CHARACTER SET UTF8, "
        "W VARCHAR(10) CHARACTER SET WIN1252)",
        "CREATE PROCEDURE PR (X INTEGER) RETURNS (A INTEGER, S VARCHAR(10), C CHAR(5) CHARACTER SET WIN1252) AS BEGIN A = X * 2; "
        "S = NULL; C = 'ab'; END"});
  }
  void Close() { CloseDb(); }

  TParamDesc* Param(TGDSCommand& command, const char* name) { return command.Params().ParamByName(name); }
};

using ParamsLiveTest = fbtest::TEmbeddedLiveTest<ParamsFixture>;
using ParamsServerTest = fbtest::TServerLiveTest<ParamsFixture>;

// ---- every value type bound and read back --------------------------------------------------------

struct TRoundTrip {
  const char* column;
  Word dataType;
  int32_t size;
  Variant value;
  const char* read;  // the RETURNING output as Text shows it
  const char* isql;  // the column as isql-fb lists it (nullptr: not compared)
};

std::vector<TRoundTrip> RoundTrips() {
  return {
      {"I16", dtInt16, 0, Variant(static_cast<short>(-32768)), "-32768", "-32768"},
      {"I32", dtInt32, 0, Variant(2147483647), "2147483647", "2147483647"},
      {"I64", dtInt64, 0, Variant(static_cast<long long>(-9223372036854775807LL)), "-9223372036854775807",
       "-9223372036854775807"},
      {"I32", dtInt16, 0, Variant(static_cast<short>(7)), "7", "7"},
      {"I64", dtUInt32, 0, Variant(4294967295u), "4294967295", "4294967295"},
      {"F32", dtSingle, 0, Variant(1.5f), "1.5", "1.5"},
      {"F64", dtFloat, 0, Variant(-3.25), "-3.25", "-3.250000000000000"},
      {"N184", dtCurrency, 0, Variant(1.23456), "1.2346", "1.2346"},
      {"N184", dtBCD, 0, Variant("-922337203685477.5807"), "-922337203685477.5807", "-922337203685477.5807"},
      {"N184", dtFMTBCD, 0, VarFMTBcdCreate(StrToBcd("12345678901234.5678")), "12345678901234.5678",
       "12345678901234.5678"},
      {"N92", dtFMTBCD, 0, Variant("-1.5"), "-1.50", "-1.50"},
      {"D", dtDate, 0, Variant::FromDate(Moment(2024, 2, 29, 0, 0, 0, 0)), "2024-02-29 00:00:00.000", "2024-02-29"},
      {"D", dtDate, 0, Variant::FromDate(Moment(1, 1, 1, 0, 0, 0, 0)), "0001-01-01 00:00:00.000", "0001-01-01"},
      {"TM", dtTime, 0, Variant::FromDate(EncodeTime(13, 45, 30, 250)), "1899-12-30 13:45:30.250", "13:45:30.2500"},
      {"TS", dtDateTime, 0, Variant::FromDate(Moment(2024, 2, 29, 23, 59, 59, 999)), "2024-02-29 23:59:59.999",
       "2024-02-29 23:59:59.9990"},
      // Text in the default settings' date format.
      {"TS", dtDateTime, 0, Variant("11/17/1858 00:00:00.125"), "1858-11-17 00:00:00.125", "1858-11-17 00:00:00.1250"},
      {"TS", dtSQLTimeStamp, 0, VarSQLTimeStampCreate(TSQLTimeStamp{9999, 12, 31, 1, 2, 3, 4}),
       "9999-12-31 01:02:03.004", "9999-12-31 01:02:03.0040"},
      {"C5", dtFixedChar, 5, Variant("ab"), "ab   ", nullptr},
      {"VC", dtString, 20, Variant("hello"), "hello", "hello"},
      {"VC", dtString, 20, Variant(""), "", ""},
      {"VC", dtWideString, 20, Variant(u"wide"), "wide", "wide"},
      {"VC", dtString, 0, Variant("longer than its size"), "longer than its size", "longer than its size"},
      {"B", dtBoolean, 0, Variant(true), "True", "<true>"},
      {"B", dtBoolean, 0, Variant(false), "False", "<false>"},
      {"G", dtGuid, 0, Variant("{01020304-0506-0708-090A-0B0C0D0E0F10}"), "0102030405060708090A0B0C0D0E0F10",
       "0102030405060708090A0B0C0D0E0F10"},
      {"G", dtGuid, 0, Variant("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF",
       "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"},
      {"O4", dtBytes, 4, Bytes({1, 2, 3, 4}), "01020304", "01020304"},
      {"VB", dtVarBytes, 8, Bytes({0xFF, 0, 0x7F}), "FF007F", "FF007F"},
      {"VB", dtVarBytes, 0, Bytes({}), "", nullptr},
      {"VC", dtString, 20, Variant::Null(), "NULL", "<null>"},
      {"I32", dtUnknown, 0, Variant::Null(), "NULL", "<null>"},
  };
}

// The last "COLUMN value" line of isql-fb's list output for the row of the id.
std::string IsqlValue(const TDbTarget& target, const std::string& column, int id) {
  const std::string out =
      fbtest::Isql(target, "select " + column + " as X from V where ID = " + std::to_string(id) + ";");
  const size_t at = out.rfind("\nX ");
  const size_t start = at == std::string::npos ? (out.rfind("X ", 0) == 0 ? 0 : std::string::npos) : at + 1;
  if (start == std::string::npos) return "isql: " + out;
  std::string line = out.substr(start + 1);
  line = line.substr(0, line.find('\n'));
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first);
}

void RunRoundTrips(ParamsFixture& f) {
  const std::vector<TRoundTrip> cases = RoundTrips();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TRoundTrip& c = cases[i];
    SCOPED_TRACE(std::string(c.column) + " case " + std::to_string(i));
    TGDSCommand& command = f.Command(std::string("INSERT INTO V (ID, ") + c.column + ") VALUES (:ID, :X) RETURNING " +
                                     c.column);
    command.SetProp(prEnableFMTBCD, true);
    TParamDesc* id = f.Param(command, "ID");
    id->SetDataType(dtInt32);
    id->SetValue(Variant(static_cast<int>(i)));
    TParamDesc* x = f.Param(command, "X");
    x->SetDataType(c.dataType);
    x->SetSize(c.size);
    x->SetValue(c.value);
    try {
      command.Execute();
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    TParamDesc* out = f.Param(command, (std::string("RET_") + c.column).c_str());
    EXPECT_EQ(out->GetParamType(), pdOutput);
    EXPECT_EQ(command.InsertedRows(), 1);
    EXPECT_EQ(out->GetNull() ? std::string("NULL") : Text(out->GetValue()), c.read);
  }
  f.transaction_->Commit();
  f.connection_->Disconnect();
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].isql == nullptr) continue;
    EXPECT_EQ(IsqlValue(f.target_, cases[i].column, static_cast<int>(i)), cases[i].isql) << cases[i].column << " " << i;
  }
}

TEST_F(ParamsLiveTest, EveryTypeBoundAndReadBackThroughReturning) { RunRoundTrips(*this); }
TEST_F(ParamsServerTest, EveryTypeBoundAndReadBackThroughReturning) { RunRoundTrips(*this); }

// ---- the descriptor entries the binder writes --------------------------------------------------

TEST_F(ParamsLiveTest, InputEntries) {
  TGDSCommand& command = Command("INSERT INTO V (ID, I32, VC, B, N184, O4, VB, G) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  command.SetProp(prOption40, true);  // the database types decide what an empty text means
  command.Prepare();
  auto set = [&](int i, Word type, int32_t size, const Variant& value) {
    TParamDesc* p = command.Params().Items(i);
    p->SetDataType(type);
    p->SetSize(size);
    p->SetValue(value);
    return p;
  };
  set(0, dtUnknown, 0, Variant::Null());
  set(1, dtInt32, 0, Variant(""));
  set(2, dtString, 20, Variant(""));
  set(3, dtBoolean, 0, Variant(true));
  set(4, dtCurrency, 0, Variant(1.23456));
  set(5, dtBytes, 4, Bytes({1, 2, 3, 4, 5, 6}));  // longer than the column: sent whole
  set(6, dtVarBytes, 8, Bytes({9, 8, 7}));
  set(7, dtGuid, 0, Variant("{01020304-0506-0708-090A-0B0C0D0E0F10}"));
  command.WriteParams();
  TSQLDA& in = *command.InSQLDA();
  ASSERT_EQ(in.Sqld(), 8);
  struct Row {
    int16_t type;
    int16_t scale;
    uint16_t len;
    bool null;
    std::string data;
  } rows[] = {
      {SQL_TEXT, 0, 0, true, ""},                          // NULL of unknown type: nullable SQL_TEXT
      {SQL_LONG, 0, 4, true, ""},                          // '' to INTEGER: NULL
      {SQL_TEXT, 0, 0, false, ""},                         // '' to VARCHAR: empty text
      {SQL_BOOLEAN, 0, 1, false, "0100"},                  // Firebird 3 Boolean
      {SQL_INT64, -4, 8, false, "3A30000000000000"},       // 12346 scale -4
      {SQL_TEXT, 0, 6, false, "010203040506"},             // every byte, never cut to the size
      {SQL_VARYING, 0, 3, false, "0300090807"},            // length word first
      {SQL_TEXT, 0, 16, false, "0102030405060708090A0B0C0D0E0F10"},
  };
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    TSQLVARAccessor* var = in.Vars(i);
    EXPECT_EQ(var->SqlType(), rows[i].type);
    EXPECT_TRUE(var->IsNullable());
    EXPECT_EQ(var->SqlScale(), rows[i].scale);
    if (!rows[i].null) {
      EXPECT_EQ(var->SqlLen(), rows[i].len);
    }
    ASSERT_NE(var->SqlInd(), nullptr);
    EXPECT_EQ(*var->SqlInd(), rows[i].null ? -1 : 0);
    if (rows[i].null) {
      EXPECT_EQ(var->SqlData(), nullptr);
    } else {
      EXPECT_EQ(Hex(var->SqlData(), rows[i].data.size() / 2), rows[i].data);
      EXPECT_EQ(var->SqlData(), static_cast<TIBCParamDesc*>(command.Params().Items(i))->GetItemBuffer(0));
    }
  }
  // The server refuses the bytes that do not fit their column, as it refuses a long text.
  try {
    command.Execute();
    ADD_FAILURE() << "six bytes into CHAR(4) OCTETS were taken";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("string right truncation"), std::string::npos) << e.Message();
  }
  set(5, dtBytes, 4, Bytes({1, 2, 3, 4}));
  command.Execute();
  EXPECT_EQ(command.InsertedRows(), 1);
}

// A text or byte value longer than sqllen (signed 16-bit) takes: for a blob parameter a
// blob of its own, whole; for any other parameter a clear error before the client is called.
TEST_F(ParamsLiveTest, LongValuesGoAsBlobsOrAreRefused) {
  TGDSCommand& other = Command("INSERT INTO V (ID, VC) VALUES (2, ?)");
  other.Prepare();
  TParamDesc* p = other.Params().Items(0);
  p->SetDataType(dtString);
  p->SetValue(Variant(std::string(32768, 'y')));
  try {
    other.Execute();
    ADD_FAILURE() << "a 32768-byte text went to a VARCHAR parameter";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "string right truncation: the value of parameter " + p->GetName() +
                               " is 32768 bytes long, a parameter of this type takes at most 32767 bytes");
  }

  TGDSCommand& command = Command("INSERT INTO V (ID, BL, TX) VALUES (?, ?, ?)");
  command.SetProp(prOption40, true);
  command.Prepare();
  auto set = [&](int i, Word type, const Variant& value) {
    TParamDesc* param = command.Params().Items(i);
    param->SetDataType(type);
    param->SetValue(value);
  };
  set(0, dtInt32, Variant(1));
  set(1, dtBytes, Variant(std::string(70000, '\x7f')));
  set(2, dtString, Variant(std::string(40000, 'x')));
  command.WriteParams();
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    TSQLVARAccessor* var = command.InSQLDA()->Vars(i);
    EXPECT_EQ(var->SqlType(), SQL_BLOB);
    EXPECT_TRUE(var->IsNullable());
    EXPECT_EQ(var->SqlLen(), sizeof(ISC_QUAD));
  }
  command.Execute();
  transaction_->Commit();
  connection_->Disconnect();  // the embedded engine holds its file exclusively
  const std::string out = fbtest::Isql(target_, "select octet_length(BL) as L1, char_length(TX) as L2 from V;");
  EXPECT_NE(out.find("70000"), std::string::npos) << out;
  EXPECT_NE(out.find("40000"), std::string::npos) << out;
}

// With described parameters (as the Python cursor prepares), an empty text is NULL for
// the types that are not text.
TEST_F(ParamsLiveTest, EmptyTextIsNullForOtherTypes) {
  struct Case {
    const char* column;
    bool null;
  } cases[] = {{"I32", true}, {"D", true}, {"B", true}, {"N184", true}, {"VC", false}, {"C5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TGDSCommand& command = Command(std::string("INSERT INTO V (") + c.column + ") VALUES (:X) RETURNING " + c.column);
    command.SetProp(prOption40, true);
    command.Prepare();
    Param(command, "X")->SetValue(Variant(""));
    command.Execute();
    TParamDesc* out = Param(command, (std::string("RET_") + c.column).c_str());
    EXPECT_EQ(out->GetNull(), c.null);
    if (!c.null) {
      EXPECT_EQ(Text(out->GetValue()), c.column[0] == 'C' ? "     " : "");
    }
  }
}

TEST_F(ParamsLiveTest, UnboundInputsTakeNoEntry) {
  TGDSCommand& command = Command("INSERT INTO V (ID, I32) VALUES (?, ?)");
  command.Prepare();
  TParamDesc* extra = command.AddParam();
  extra->SetName("extra");
  command.Params().Items(1)->SetIsBound(false);  // the second of three
  for (int i : {0, 1, 2}) {
    command.Params().Items(i)->SetDataType(dtInt32);
    command.Params().Items(i)->SetValue(Variant(10 + i));
  }
  command.WriteParams();
  ASSERT_EQ(command.InSQLDA()->Sqld(), 2);
  auto* first = static_cast<TIBCParamDesc*>(command.Params().Items(0));
  auto* third = static_cast<TIBCParamDesc*>(command.Params().Items(2));
  EXPECT_EQ(command.InSQLDA()->Vars(0)->SqlData(), first->GetItemBuffer(0));
  EXPECT_EQ(command.InSQLDA()->Vars(1)->SqlData(), third->GetItemBuffer(0));
  command.Execute();
  EXPECT_EQ(fbtest::QueryInt64(*connection_, transaction_->TransactionHandlePtr(), "SELECT I32 FROM V WHERE ID = 10"),
            12);
}

TEST_F(ParamsLiveTest, RefusedValues) {
  struct Case {
    Word dataType;
    Variant value;
    const char* message;
  } cases[] = {
      {dtUnknown, Variant(1), "Unknown data type of parameter X"},
      {dtGuid, Variant("{01020304-0506}"), "'{01020304-0506}' is not a valid GUID value"},
      {dtGuid, Variant("0102030405060708090A0B0C0D0E0F1G"), "'0102030405060708090A0B0C0D0E0F1G' is not a valid GUID value"},
      // Before Firebird 4 a decimal goes as a 64-bit integer: 19 digits do not fit.
      {dtFMTBCD, Variant("1234567890123456789"), "BCD overflow"},
  };
  for (const Case& c : cases) {
    TGDSCommand& command = Command("INSERT INTO V (VC) VALUES (:X)");
    command.Prepare();
    command.Params().Items(0)->SetDataType(c.dataType);
    command.Params().Items(0)->SetValue(c.value);
    EXPECT_EQ(MessageOf([&] { command.Execute(); }), c.message);
    EXPECT_EQ(command.GetCursorState(), csPrepared);
  }
}

// Rows the Firebird 3 client cannot carry: their entries are still typed for the
// Firebird 4 types, and a null needs no conversion.
TEST_F(ParamsLiveTest, Firebird4RowsOfNullValues) {
  struct Case {
    Word dataType;
    Word subType;
    int32_t dbType;
    int16_t sqlType;
    uint16_t len;
  } cases[] = {
      {104, 0, -1, 32756, 8},        {105, 0, -1, 32754, 12},      {dtTime, 102, -1, 32750, 8},
      {dtDateTime, 103, -1, 32748, 12}, {dtFMTBCD, 0, ibcInt128, 32752, 16}, {dtFloat, 0, ibcDecFloat16, 32760, 8},
      {dtFMTBCD, 0, ibcDecFloat34, 32762, 16},
  };
  for (const Case& c : cases) {
    TGDSCommand& command = Command("INSERT INTO V (VC) VALUES (:X)");
    command.Prepare();
    auto* p = static_cast<TIBCParamDesc*>(command.Params().Items(0));
    p->SetDataType(c.dataType);
    p->SetSubDataType(c.subType);
    p->DBType = c.dbType;
    p->SetNull(true);
    command.WriteParams();
    TSQLVARAccessor* var = command.InSQLDA()->Vars(0);
    EXPECT_EQ(var->SqlType(), c.sqlType) << c.dataType;
    EXPECT_EQ(var->SqlLen(), c.len);
    EXPECT_EQ(var->SqlData(), nullptr);
    EXPECT_EQ(*var->SqlInd(), -1);
    EXPECT_EQ(p->ItemSize(), c.len);
  }
  // A value needs the object API of a Firebird 4 client.
  TGDSCommand& command = Command("INSERT INTO V (VC) VALUES (:X)");
  auto* p = static_cast<TIBCParamDesc*>(command.Params().Items(0));
  p->SetDataType(dtFMTBCD);
  p->DBType = ibcInt128;
  p->SetValue(Variant("1"));
  EXPECT_EQ(MessageOf([&] { command.Execute(); }), "Operation is not supported by the database");
}

TEST_F(ParamsLiveTest, DateOnADialect1ConnectionIsATimestamp) {
  Close();
  Connect(target_, false, 1);
  TGDSCommand& command = Command("SELECT 1 FROM RDB$DATABASE WHERE CAST(? AS DATE) IS NOT NULL");
  command.Prepare();
  auto* p = static_cast<TIBCParamDesc*>(command.Params().Items(0));
  p->SetDataType(dtDate);
  p->SetValue(Variant::FromDate(Moment(2024, 2, 29, 0, 0, 0, 0)));
  command.WriteParams();
  TSQLVARAccessor* var = command.InSQLDA()->Vars(0);
  EXPECT_EQ(var->SqlType(), SQL_TYPE_DATE);
  EXPECT_EQ(p->ItemSize(), 8);
  ISC_TIMESTAMP ts;
  std::memcpy(&ts, var->SqlData(), sizeof ts);
  EXPECT_EQ(ts.timestamp_date, 60369);  // days from 1858-11-17
  EXPECT_EQ(ts.timestamp_time, 0u);
}

// ---- describing ------------------------------------------------------------------------------------

TEST_F(ParamsLiveTest, DescribeInputsAndReturning) {
  // Without parsed parameters.
  command_ = std::make_unique<TGDSCommand>();
  TGDSCommand& command = *command_;
  command.SetConnection(connection_.get());
  command.SetTransaction(transaction_);
  command.SetProp(prParamCheck, false);
  command.SetSQL("INSERT INTO V (I32) VALUES (?) RETURNING ID");
  EXPECT_EQ(command.Params().Count(), 0);
  command.SetProp(prOption40, true);
  command.Prepare();
  ASSERT_EQ(command.Params().Count(), 2);
  // Named by the server's alias (Firebird 3 gives none for a value marker).
  EXPECT_EQ(command.Params().Items(0)->GetName(), command.InSQLDA()->Vars(0)->AliasName());
  EXPECT_EQ(command.Params().Items(0)->GetParamType(), pdInput);
  EXPECT_EQ(command.Params().Items(0)->GetDataType(), dtInt32);
  EXPECT_EQ(command.Params().Items(1)->GetName(), "RET_ID");
  EXPECT_EQ(command.Params().Items(1)->GetParamType(), pdOutput);
  EXPECT_TRUE(command.HasOutParams());
  command.Params().Items(0)->SetValue(Variant(5));
  command.Execute();
  EXPECT_TRUE(command.Params().Items(1)->GetNull());

  TGDSCommand& select = Command("SELECT ID, I32, VC FROM V WHERE ID = ?");
  select.Prepare();
  EXPECT_EQ(select.DescribeParams(true, 0), 3);
  EXPECT_EQ(select.Params().Count(), 1);
  EXPECT_EQ(select.Params().Items(0)->GetName(), "p0");

  TGDSCommand& five = Command("INSERT INTO V (ID, I32) VALUES (?, ?)");
  for (int i = 0; i < 3; ++i) five.AddParam()->SetName("extra");
  ASSERT_EQ(five.Params().Count(), 5);
  five.Prepare();
  EXPECT_EQ(five.DescribeParams(true, 0), 0);
  EXPECT_EQ(five.Params().Count(), 2);
}

TEST_F(ParamsLiveTest, DescribeDataTypes) {
  struct Case {
    const char* column;
    bool enableBCD, enableFMTBCD;
    Word dataType;
    int32_t precision, scale, size;
  } cases[] = {
      {"N92", true, false, dtBCD, 10, 2, 0},    {"N92", false, true, dtFMTBCD, 10, 2, 0},
      {"N92", false, false, dtFloat, 10, 2, 0}, {"N156", true, false, dtFloat, 20, 6, 0},
      {"N156", true, true, dtFMTBCD, 20, 6, 0}, {"I16", true, true, dtInt16, 5, 0, 0},
      {"I64", false, false, dtInt64, 20, 0, 0}, {"F32", false, false, dtFloat, 0, 0, 0},
      {"D", false, false, dtDate, 0, 0, 0},     {"TM", false, false, dtTime, 0, 0, 0},
      {"TS", false, false, dtDateTime, 0, 0, 0}, {"B", false, false, dtBoolean, 0, 0, 0},
      {"G", false, false, dtBytes, 0, 0, 16},   {"VB", false, false, dtVarBytes, 0, 0, 8},
      // On a connection without Unicode sizes are bytes: VC is a UTF8 column.
      {"C5", false, false, dtFixedChar, 0, 0, 5}, {"VC", false, false, dtString, 0, 0, 80},
      {"BL", false, false, dtBlob, 0, 0, 0},    {"TX", false, false, dtBlob, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TGDSCommand& command = Command(std::string("SELECT ID FROM V WHERE ") + c.column + " = :X");
    command.SetProp(prEnableBCD, c.enableBCD);
    command.SetProp(prEnableFMTBCD, c.enableFMTBCD);
    command.SetProp(prOption40, true);
    command.Prepare();
    TParamDesc* p = command.Params().Items(0);
    EXPECT_EQ(p->GetName(), "X");
    EXPECT_EQ(p->GetDataType(), c.dataType);
    EXPECT_EQ(p->GetPrecision(), c.precision);
    EXPECT_EQ(p->GetScale(), c.scale);
    EXPECT_EQ(p->GetSize(), c.size);
  }
  // A dialect-1 connection reads scaled numerics as floats, with EnableFMTBCD too.
  Close();
  Connect(target_, false, 1);
  TGDSCommand& command = Command("SELECT ID FROM V WHERE N92 = :X");
  command.SetProp(prEnableFMTBCD, true);
  command.SetProp(prOption40, true);
  command.Prepare();
  EXPECT_EQ(command.Params().Items(0)->GetDataType(), dtFloat);
}

// ---- output values ---------------------------------------------------------------------------------

TEST_F(ParamsLiveTest, ProcedureOutputs) {
  TGDSCommand& command = Command("EXECUTE PROCEDURE PR :X");
  command.SetProp(prOption40, true);
  command.Prepare();
  ASSERT_EQ(command.Params().Count(), 4);
  EXPECT_EQ(command.Params().Items(1)->GetName(), "A");
  EXPECT_EQ(command.Params().Items(3)->GetDataType(), dtFixedChar);
  command.Params().Items(0)->SetValue(Variant(21));
  command.Execute();
  EXPECT_EQ(Text(command.Params().Items(1)->GetValue()), "42");
  EXPECT_TRUE(command.Params().Items(2)->GetNull());  // S is NULL
  EXPECT_EQ(Text(command.Params().Items(3)->GetValue()), "ab   ");
  EXPECT_EQ(command.RowsAffected(), 0);

  command.SetTrimFixedChar(true);
  command.Params().Items(0)->SetValue(Variant(-1));
  command.Execute();
  EXPECT_EQ(Text(command.Params().Items(1)->GetValue()), "-2");
  EXPECT_EQ(Text(command.Params().Items(3)->GetValue()), "ab");
}

TEST_F(ParamsLiveTest, FetchToParamsNeedsAnOpenCursor) {
  TGDSCommand& command = Command("INSERT INTO V (ID) VALUES (1)");
  EXPECT_EQ(MessageOf([&] { command.FetchToParams(); }), "Cursor must be opened");
  command.Prepare();
  command.Execute();
  EXPECT_EQ(MessageOf([&] { command.FetchToParams(); }), "Can't execute statement that doesn't return dataset");
  EXPECT_FALSE(command.Executing());
}

TEST_F(ParamsLiveTest, BlobsInAndOut) {
  TGDSCommand& command = Command("INSERT INTO V (ID, BL, TX) VALUES (:ID, :BL, :TX) RETURNING BL, TX");
  TParamDesc* id = Param(command, "ID");
  id->SetDataType(dtInt32);
  TParamDesc* bl = Param(command, "BL");
  bl->SetDataType(dtBlob);
  bl->CreateObjects();
  TParamDesc* tx = Param(command, "TX");
  tx->SetDataType(dtMemo);
  tx->CreateObjects();
  std::string big(70000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  auto fill = [&](TParamDesc* p, const std::string& content) {
    auto* blob = dynamic_cast<TBlob*>(p->GetObject());
    ASSERT_NE(blob, nullptr);
    blob->Clear();
    blob->Write(0, static_cast<int64_t>(content.size()), content.data());
    p->SetNull(false);
  };
  id->SetValue(Variant(1));
  fill(bl, big);
  fill(tx, "text blob");
  command.Execute();
  TParamDesc* retBL = Param(command, "RET_BL");
  TParamDesc* retTX = Param(command, "RET_TX");
  ASSERT_EQ(retBL->GetDataType(), dtBlob);
  EXPECT_EQ(Text(retBL->GetValue()), big);
  EXPECT_EQ(Text(retTX->GetValue()), "text blob");
  TSharedObject* first = retBL->GetObject();
  const ISC_QUAD firstId = dynamic_cast<TIBCBlob*>(first)->GetID();

  // The blob the output parameter holds takes the next row's id.
  id->SetValue(Variant(2));
  fill(bl, "second");
  tx->SetNull(true);
  command.Execute();
  EXPECT_EQ(retBL->GetObject(), first);
  const ISC_QUAD secondId = dynamic_cast<TIBCBlob*>(first)->GetID();
  EXPECT_FALSE(secondId.gds_quad_high == firstId.gds_quad_high && secondId.gds_quad_low == firstId.gds_quad_low);
  EXPECT_EQ(Text(retBL->GetValue()), "second");
  EXPECT_TRUE(retTX->GetNull());
  transaction_->Commit();
  connection_->Disconnect();
  EXPECT_EQ(IsqlValue(target_, "char_length(BL)", 1), "70000");
  EXPECT_EQ(IsqlValue(target_, "cast(TX as varchar(20))", 1), "text blob");
  EXPECT_EQ(IsqlValue(target_, "cast(BL as varchar(10))", 2), "second");
}

// ---- text in character sets ----------------------------------------------------------------------

TEST_F(ParamsLiveTest, TextOnAUnicodeConnection) {
  Close();
  Connect(target_, true);
  TGDSCommand& describe = Command("SELECT ID FROM V WHERE U10 = :X");
  describe.SetProp(prOption40, true);
  describe.Prepare();
  TParamDesc* x = describe.Params().Items(0);
  EXPECT_EQ(x->GetDataType(), dtWideString);
  EXPECT_EQ(x->GetSize(), 10);
  EXPECT_EQ(describe.InSQLDA()->Vars(0)->SqlLen(), 40);

  struct Case {
    const char* column;
    Word dataType;
    Variant value;
    const char* read;
  } cases[] = {
      {"U10", dtWideString, Variant(u"\u00e4\u00f6\u20ac\U0001F600"), "\xc3\xa4\xc3\xb6\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"U10", dtString, Variant("\xc3\xa4\xc3\xb6\xe2\x82\xac"), "\xc3\xa4\xc3\xb6\xe2\x82\xac"},
      {"W", dtString, Variant("\xc3\xa4\xe2\x82\xac"), "\xc3\xa4\xe2\x82\xac"},
      {"C5", dtFixedWideChar, Variant(u"\u00e4b"), nullptr},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TGDSCommand& command =
        Command(std::string("INSERT INTO V (ID, ") + c.column + ") VALUES (:ID, :X) RETURNING " + c.column);
    command.SetTrimFixedChar(true);
    Param(command, "ID")->SetDataType(dtInt32);
    Param(command, "ID")->SetValue(Variant(id++));
    Param(command, "X")->SetDataType(c.dataType);
    Param(command, "X")->SetSize(10);
    Param(command, "X")->SetValue(c.value);
    command.Execute();
    TParamDesc* out = Param(command, (std::string("RET_") + c.column).c_str());
    if (c.read != nullptr) {
      EXPECT_EQ(out->GetDataType(), dtWideString);
      EXPECT_EQ(Text(out->GetValue()), c.read);
    } else {
      EXPECT_EQ(out->GetDataType(), dtFixedWideChar);
      EXPECT_EQ(Text(out->GetValue()), "\xc3\xa4" "b");
    }
  }
  transaction_->Commit();
  connection_->Disconnect();
  EXPECT_EQ(IsqlValue(target_, "octet_length(U10)", 100), "11");
  EXPECT_EQ(IsqlValue(target_, "octet_length(W)", 102), "2");
}

}  // namespace
}  // namespace kestro
