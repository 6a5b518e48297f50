// Client errors: EIBCError, the fatal error numbers and the texts of status vectors.
#include <gtest/gtest.h>

#include <algorithm>

#include "FbTestEnv.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCError.h"

namespace kestro {
namespace {

using fbtest::FirebirdTest;
using fbtest::RealClient;
using fbtest::StubLibraryPath;

// Pins the list of fatal numbers from both sides: each listed number must be fatal, and the scan
// shows that its neighbours are not.
TEST(IBCError, FatalErrorNumbers) {
  const int32_t fatal[] = {335544528, 335544648, 335544721, 335544726, 335544727, 335544741, 335544856};
  for (int32_t n : fatal) EXPECT_TRUE(EIBCError::IsFatalError(n)) << n;
  // The range takes in all listed numbers, from 335544528 to 335544856. A number that becomes
  // fatal within it must also go into the array, or this loop fails at that number.
  for (int32_t n = 335544500; n <= 335544900; ++n) {
    bool listed = std::find(std::begin(fatal), std::end(fatal), n) != std::end(fatal);
    EXPECT_EQ(EIBCError::IsFatalError(n), listed) << n;
  }
  EXPECT_FALSE(EIBCError::IsFatalError(0));
  // The sign counts: the negated form of a listed number is not fatal.
  EXPECT_FALSE(EIBCError::IsFatalError(-335544528));
}

TEST(IBCError, ErrorCarriesItsFields) {
  try {
    // The arguments are the SQL code, the error number, the message, the SQL message and the
    // SQLSTATE. The lone carriage return must come back unchanged in Message().
    RaiseIBCError(-902, 335544344, "line 1\rline 2", "sql text", "08001");
    FAIL();
  } catch (const ECRError& e) {
    EXPECT_EQ(e.ErrorCode(), -902);
    EXPECT_EQ(e.Message(), "line 1\rline 2");
    EXPECT_TRUE(e.ClassNameIs("EIBCError"));
    // A cast to a reference throws std::bad_cast on a wrong type, so the fields below are never
    // read from another class.
    const auto& ibc = dynamic_cast<const EIBCError&>(e);
    EXPECT_EQ(ibc.ErrorNumber, 335544344);
    EXPECT_EQ(ibc.SqlErrMsg, "sql text");
    EXPECT_EQ(ibc.SQLState, "08001");
  }
  try {
    RaiseError("Connection is not defined");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_TRUE(e.ClassNameIs("Exception"));
    EXPECT_EQ(e.Message(), "Connection is not defined");
  }
}

// An embedded attach of a file that is not there: the client's own texts.
TEST_F(FirebirdTest, ErrorInfoOfFailedAttach) {
  TGDS* gds = RealClient();
  std::string path = EmbeddedDbPath("missing.fdb");
  ISC_STATUS_ARRAY status = {};
  isc_db_handle db = 0;
  ISC_STATUS result = gds->isc_attach_database(status, static_cast<short>(path.size()), path.c_str(), &db, 0, nullptr);
  // The checks below read the status vector, which describes an error only after a failed call, so
  // the test stops here if the attach worked.
  ASSERT_GT(result, 0);
  int32_t sqlCode = gds->isc_sqlcode(status);
  EXPECT_EQ(sqlCode, -902);

  int32_t number = 0;
  AnsiString msg, sqlMsg, state;
  gds->GetErrorInfo(sqlCode, true, status, number, msg, sqlMsg, state);
  EXPECT_EQ(number, 335544344);
  // The lines are joined by a line feed with none after the last; the last line is the operating
  // system's own text.
  EXPECT_EQ(msg, "I/O error during \"open\" operation for file \"" + path +
                     "\"\nError while trying to open file\nNo such file or directory");
  EXPECT_EQ(sqlMsg,
            "Unsuccessful execution caused by a system error that precludes successful execution of subsequent "
            "statements");
  EXPECT_EQ(state, "08001");
}

// A status vector of isc_random clusters: each one is a message line of its own text.
struct TRandomVector {
  ISC_STATUS_ARRAY v = {};
  // Each text takes four slots and the end mark one more: two texts fill v[0] to v[7] and put
  // isc_arg_end into v[8]. The array has 20 slots, so four texts (17 slots) are the limit. The
  // vector keeps just the pointers, so the texts must outlive it; string literals do.
  explicit TRandomVector(std::initializer_list<const char*> texts) {
    int i = 0;
    for (const char* t : texts) {
      v[i++] = isc_arg_gds;
      v[i++] = isc_random;
      v[i++] = isc_arg_string;
      v[i++] = reinterpret_cast<ISC_STATUS>(t);
    }
    v[i] = isc_arg_end;
  }
};

TEST(IBCError, ErrorInfoJoinsLinesAndDecodesUtf8OnlyInUnicodeMode) {
  TGDS* gds = RealClient();
  TRandomVector two({"first", "second"});
  int32_t number = 0;
  AnsiString msg, sqlMsg, state;
  gds->GetErrorInfo(-104, false, two.v, number, msg, sqlMsg, state);
  EXPECT_EQ(number, isc_random);
  EXPECT_EQ(msg, "first\nsecond");
  EXPECT_FALSE(sqlMsg.empty());
  EXPECT_EQ(state.size(), 5u);

  // "café" in UTF-8, then a Latin-1 byte that is no UTF-8.
  TRandomVector texts({"caf\xC3\xA9", "\xE9t\xE9"});
  // In Unicode mode valid UTF-8 passes unchanged, while each stray E9 byte becomes a question mark
  // and the t between them stays.
  gds->GetErrorInfo(-104, true, texts.v, number, msg, sqlMsg, state);
  EXPECT_EQ(msg, "caf\xC3\xA9\n?t?");
  gds->GetErrorInfo(-104, false, texts.v, number, msg, sqlMsg, state);
  EXPECT_EQ(msg, "caf\xC3\xA9\n\xE9t\xE9");
}

TEST(IBCError, ErrorInfoWithoutTheNewerEntries) {
  // Two clusters without text arguments. Both give a message line, but the reported number comes
  // from the first, 111.
  ISC_STATUS_ARRAY status = {isc_arg_gds, 111, isc_arg_gds, 222, isc_arg_end};
  int32_t number = 0;
  AnsiString msg, sqlMsg, state;

  // fb_interpret, fb_sqlstate.
  TGDS full(StubLibraryPath("full"));
  full.GetErrorInfo(-999, false, status, number, msg, sqlMsg, state);
  EXPECT_EQ(msg, "interpret 111\ninterpret 222");
  EXPECT_EQ(state, "HY000");

  // Neither: isc_interprete reads the lines, the SQLSTATE is empty.
  TGDS bare(StubLibraryPath("bare"));
  bare.GetErrorInfo(-999, false, status, number, msg, sqlMsg, state);
  EXPECT_EQ(number, 111);
  EXPECT_EQ(msg, "interprete 111\ninterprete 222");
  EXPECT_EQ(sqlMsg, "stub sql message -999");
  EXPECT_EQ(state, "");
}

}  // namespace
}  // namespace kestro
