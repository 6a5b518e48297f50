// Database information: decoding crafted answers, and the answers of the real engines.
#include <gtest/gtest.h>

#include <vector>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDatabaseInfo.h"

namespace kestro {
namespace {

using Answer = std::vector<uint8_t>;

// An answer in a buffer of the size the reader asks for, zero-filled behind the bytes.
Answer Buffer(std::initializer_list<uint8_t> bytes, size_t size = 1024) {
  Answer buffer(bytes);
  // The zeros behind the answer stand for the unused rest of the reader's buffer, so a decoder
  // that ran past the end item would meet zeros and not foreign memory.
  buffer.resize(size, 0);
  return buffer;
}

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

TEST(IBCDatabaseInfoDecodeTest, Integers) {
  // An answer is the item, a two-byte length with the low byte first, the value, and 1 as the end:
  // 32, 2, 0, 12, 0 is item 32 with the value 12. Values are signed, so FE FF gives -2. An item
  // that was not answered gives 0, except the dialect, item 62, which gives 1.
  struct Case {
    uint8_t item;
    Answer answer;
    int64_t expected;
  } cases[] = {
      {62, Buffer({1}), 1},                  // isc_info_end: a server without dialects
      {62, Buffer({62, 1, 0, 3, 1}), 3},
      {32, Buffer({1}), 0},                  // not answered
      {32, Buffer({2, 0, 0}), 0},            // truncated
      {13, Buffer({13, 2, 0, 1, 5, 1}), 5},  // the level after its count byte
      {32, Buffer({32, 0, 0}), 0},
      {32, Buffer({32, 2, 0, 12, 0, 1}), 12},
      {32, Buffer({32, 2, 0, 0xFE, 0xFF}), -2},
      {30, Buffer({30, 4, 0, 0x78, 0x56, 0x34, 0x12}), 0x12345678},
      {30, Buffer({30, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0x80}), static_cast<int64_t>(0x8000000000000001ULL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.item));
    EXPECT_EQ(TGDSDatabaseInfo::DecodeInt(c.item, c.answer.data(), c.answer.size()), c.expected);
  }
  const Answer three = Buffer({32, 3, 0, 1, 2, 3});
  // A length of 3 fits none of the integer sizes and must raise an error, not return a number made
  // from part of the bytes.
  try {
    TGDSDatabaseInfo::DecodeInt(32, three.data(), three.size());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unsupported length");
  }
}

TEST(IBCDatabaseInfoDecodeTest, TextsAndLists) {
  // The value starts with the number of texts, 2, followed by the length 6 and the first text.
  // Only that first text is returned.
  const Answer version = Buffer({103, 9, 0, 2, 6, 'L', 'I', '-', 'V', '3', '.', 1, 'x', 1});
  EXPECT_EQ(TGDSDatabaseInfo::DecodeString(103, version.data(), version.size()), "LI-V3.");
  // The answer is for item 103, so asking for item 12 gives an empty text and not the wrong value.
  EXPECT_EQ(TGDSDatabaseInfo::DecodeString(12, version.data(), version.size()), "");
  EXPECT_EQ(TGDSDatabaseInfo::DecodeShortString(Buffer({0, 0, 0, 2, 'o', 'k'}).data(), 1024), "ok");

  // The file name has length 3 but is cut at the zero byte, leaving "a". The site name is still
  // found by the full length: skipping all three bytes leads to its own length byte and "hos".
  const Answer id = Buffer({4, 12, 0, 2, 3, 'a', '\0', 'b', 3, 'h', 'o', 's'});
  EXPECT_EQ(TGDSDatabaseInfo::DecodeDBFileName(id.data(), id.size()), "a");
  EXPECT_EQ(TGDSDatabaseInfo::DecodeDBSiteName(id.data(), id.size()), "hos");

  TStringList list;
  // Each pair takes six bytes, a two-byte id and a four-byte count, so length 12 holds two pairs.
  // A count of 0 is listed too.
  const Answer counts = Buffer({23, 12, 0, 128, 0, 5, 0, 0, 0, 129, 0, 0, 0, 0, 0, 1}, 20480);
  TGDSDatabaseInfo::DecodeCountList(counts.data(), counts.size(), list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"128=5", "129=0"}));
  // A length beyond the answer reads only the pairs inside it.
  const uint8_t cut[] = {23, 0xFF, 0xFF, 7, 0, 9, 0, 0, 0, 1};
  // The list is cleared before it is filled: the pairs from the call above are gone. The single
  // byte after 7=9 is too short for another pair and is ignored.
  TGDSDatabaseInfo::DecodeCountList(cut, sizeof cut, list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"7=9"}));

  // Every user comes as an item of its own, so the reader walks on from item to item until the end
  // mark: length 4 is the byte 3 plus BOB.
  const Answer users = Buffer({53, 4, 0, 3, 'B', 'O', 'B', 53, 3, 0, 2, 'A', 'L', 1}, 20480);
  TGDSDatabaseInfo::DecodeUserNames(users.data(), users.size(), list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"BOB", "AL"}));

  // Transactions repeat their item in the same way, with a four-byte number each: 0, 1, 0, 0 is
  // 256.
  const Answer active = Buffer({109, 4, 0, 10, 0, 0, 0, 109, 4, 0, 0, 1, 0, 0, 1});
  TGDSDatabaseInfo::DecodeActiveTransactions(active.data(), active.size(), list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"10", "256"}));
}

TEST(IBCDatabaseInfoDecodeTest, ConnectionChecks) {
  // There are two separate checks: an info object without any connection, and one whose connection
  // exists but is not attached. Each has its own message.
  TGDSDatabaseInfo info;
  try {
    info.GetInt(62);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Connection is not defined");
  }
  auto connection = NewConnection<TGDSConnection>();
  try {
    connection->DatabaseInfo()->GetString(103);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Connection is not connected");
  }
}

class DatabaseInfoLiveTest : public fbtest::FirebirdTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The skip returns before the base set-up runs, so the server variant does no work when there
    // is no server.
    if (GetParam() && fbtest::TestServer() == nullptr) GTEST_SKIP() << "no test server (FB_TEST_PORT is not set)";
    FirebirdTest::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseInfoLiveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Embedded"; });

TEST_P(DatabaseInfoLiveTest, AnswersOfTheEngine) {
  const fbtest::TDbTarget target =
      GetParam() ? fbtest::ServerTarget(CreateServerDb()) : fbtest::EmbeddedTarget(CreateEmbeddedDb());
  auto connection = fbtest::NewTargetConnection(target);
  connection->Connect("");
  TGDSDatabaseInfo* info = connection->DatabaseInfo();

  // The client's version text is the old-style one of the same release as the engine here
  // ("LI-V6.3.11.33637 Firebird 3.0"); the engine's Firebird text says "LI-V3.0...".
  char clientText[256] = {};
  connection->GetGDS()->isc_get_client_version(clientText);
  const std::string client = clientText;
  // The expected text below is cut at the seventh character, so a client with another prefix has
  // to stop the test here.
  ASSERT_EQ(client.substr(0, 7), "LI-V6.3");

  EXPECT_EQ(info->GetInt(isc_info_db_sql_dialect), 3);
  EXPECT_EQ(info->GetInt(isc_info_ods_version), 12);
  EXPECT_FALSE(info->GetBool(isc_info_db_read_only));
  // Behind "LI-V6.3" the two texts are the same: ".11.33637 Firebird 3.0" after "LI-V3.0" gives
  // the engine's own text, whichever build is installed.
  EXPECT_EQ(info->GetString(isc_info_firebird_version), "LI-V3.0" + client.substr(7));
  EXPECT_EQ(info->GetString(isc_info_isc_version), client);
  EXPECT_GE(info->GetInt(isc_info_base_level), 1);
  // The test's own attachment is listed, so at least one user is there; others may be attached to
  // a server at the same time.
  EXPECT_EQ(info->GetUserNames()->Count() >= 1, true);
  EXPECT_EQ(connection->GetServerMajorVersion(), 3);
  EXPECT_TRUE(connection->IsFirebirdServerAtLeast(3));
  EXPECT_FALSE(connection->IsFirebirdServerAtLeast(4));
}

}  // namespace
}  // namespace kestro
