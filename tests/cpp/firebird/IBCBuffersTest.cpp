// The parameter buffer writer and the information reply reader, and the buffers and
// replies of the units that use them. The builder tables hold the bytes the builders
// wrote before they shared the writer; the reader tables pin how a reply is walked,
// including the replies the server never sends (cut, truncated, inconsistent).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "firebird/IBCBuffers.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCClassesDatabaseInfo.h"
#include "firebird/IBCConsts.h"

namespace kestro {
namespace {

using fbtest::MessageOf;
using Bytes = std::vector<uint8_t>;

std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// ---- the writer ------------------------------------------------------------------------------

AnsiString NameOf(uint8_t code) { return "item_" + std::to_string(code); }

TEST(IBCParamBufferWriterTest, ItemsLimitsAndStorage) {
  TWipingVector<uint8_t> storage;
  int32_t length = -1;
  TParamBufferWriter writer(storage, length, 16, &NameOf);
  writer.Start();
  EXPECT_EQ(length, 0);
  EXPECT_EQ(storage.size(), 16u);

  writer.Start(2);
  writer.Code(7);
  writer.Byte(3, 0xFE);
  writer.Int16(4, -2);
  writer.Int32(5, 70000);
  writer.Int32(6, -1);
  writer.Text(8, "ab");
  writer.Text(9, "");
  writer.Bare(10, 1);
  writer.Empty(11);
  EXPECT_EQ(Hex(storage.data(), static_cast<size_t>(length)),
            "02"            // version
            "07"            // code alone
            "0301fe"        // byte
            "0402feff"      // 16-bit
            "050470110100"  // 32-bit
            "0604ffffffff"
            "08026162"      // text
            "0900"
            "0a01"          // bare
            "0b00");        // empty
  // Grown in whole steps, zero behind the bytes in use.
  EXPECT_EQ(storage.size(), 32u);
  for (size_t i = static_cast<size_t>(length); i < storage.size(); ++i) EXPECT_EQ(storage[i], 0) << i;
  EXPECT_TRUE(writer.HasItem(7));
  EXPECT_TRUE(writer.HasItem(11));
  EXPECT_FALSE(writer.HasItem(2));  // the version byte is no item

  // 255 bytes fit a length byte; 256 are refused, naming the item and not the text.
  writer.Start(1);
  writer.Text(28, std::string(255, 'x'));
  EXPECT_EQ(length, 1 + 2 + 255);
  EXPECT_EQ(storage[2], 255);
  EXPECT_EQ(MessageOf([&] { writer.Text(29, std::string(256, 's')); }),
            "The value of item_29 is too long: 256 bytes (at most 255)");
  EXPECT_EQ(length, 1 + 2 + 255);  // nothing of the refused item was written

  // Start again: the earlier bytes are gone, not only the count.
  writer.Start(1);
  EXPECT_EQ(length, 1);
  for (size_t i = 1; i < storage.size(); ++i) ASSERT_EQ(storage[i], 0) << i;
  EXPECT_FALSE(writer.HasItem(28));

  writer.Text(29, "secret");
  writer.Discard();
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(storage.empty());
}

TEST(IBCParamBufferWriterTest, ClientBufferLimit) {
  CheckClientBufferLength(32767, SDPBTooLong);
  EXPECT_EQ(MessageOf([] { CheckClientBufferLength(32768, SDPBTooLong); }),
            "The database parameter buffer is too long: 32768 bytes (at most 32767)");
  EXPECT_EQ(MessageOf([] { CheckClientBufferLength(40000, SDatabasePathTooLong); }),
            "The database path is too long: 40000 bytes (at most 32767)");
}

// ---- the builders, byte for byte -------------------------------------------------------------

// Every Params line "name=7" for a 3.0 and a 2.5 client: the items after 1, 63, 1, 3 (the
// version and the dialect), or the error. Names not listed are refused as unsupported.
TEST(IBCParamBufferBuildersTest, EveryDatabaseParameterName) {
  struct Row {
    const char* name;
    const char* client30;
    const char* client25;
  };
  const Row rows[] = {
      {"num_buffers", "050107", "050107"},
      {"verify", "090107", "090107"},
      {"sweep", "0a0102", "0a0102"},
      {"dbkey_scope", "0d0107", "0d0107"},
      {"damaged", "110107", "110107"},
      {"license", "120137", "120137"},
      {"sys_user_name", "130137", "130137"},
      {"encrypt_key", "140137", "140137"},
      {"activate_shadow", "150100", "150100"},
      {"sweep_interval", "160407000000", "160407000000"},
      {"delete_shadow", "170100", "170100"},
      {"force_write", "180107", "180107"},
      {"begin_log", "190100", "190100"},
      {"quit_log", "1a0100", "1a0100"},
      {"no_reserve", "1b0107", "1b0107"},
      {"user_name", "1c0137", "1c0137"},
      {"password", "1d0137", "1d0137"},
      {"password_enc", "1e0137", "1e0137"},
      {"online_dump", "2107", "2107"},
      {"old_file_size", "220107", "220107"},
      {"old_file_name", "240137", "240137"},
      {"lc_messages", "2f0137", "2f0137"},
      {"lc_ctype", "300137", "300137"},
      {"overwrite", "360107", "360107"},
      {"sql_role_name", "3c0137", "3c0137"},
      {"sql_dialect", "3f0107", "3f0107"},
      {"process_name", "4a0137", "4a0137"},
      {"instance_name", "4b0137", "4b0137"},
      {"old_overwrite", "4c07", "4c07"},
      {"utf8_filename", "4d00", "4d00"},
      {"sys_encrypt_password", "550137", "550137"},
      {"session_time_zone", "5b0137", ""},
      {"set_bind", "5d0137", ""},
      {"decfloat_round", "5e0137", ""},
      {"decfloat_traps", "5f0137", ""},
  };
  std::map<std::string, const Row*> placed;
  for (const Row& row : rows) placed[row.name] = &row;
  TGDS gds(fbtest::kClientLibrary);
  for (const bool old : {false, true}) {
    gds.ClientVersion.Version = old ? GDSVersion(2, 5) : GDSVersion(3);
    for (const std::string_view name : DPBNames) {
      if (name.empty()) continue;
      SCOPED_TRACE(std::string(name) + (old ? " 2.5" : " 3.0"));
      auto connection = NewConnection<TGDSConnection>();
      connection->BindGDS(&gds);
      connection->SetProp(prParams, std::string(name) + "=7");
      const auto row = placed.find(std::string(name));
      if (row == placed.end()) {
        EXPECT_EQ(MessageOf([&] { connection->BuildDPB(); }), "Unsupported DPB constant (isc_dpb_" + std::string(name) + ")");
        continue;
      }
      connection->BuildDPB();
      EXPECT_EQ(Hex(connection->DPB(), static_cast<size_t>(connection->DPBLength())),
                std::string("013f0103") + (old ? row->second->client25 : row->second->client30));
    }
  }
}

// Every TPB line in three forms ("name=T", "name=9", "name"): the bytes after the version
// byte 3, or the error.
TEST(IBCParamBufferBuildersTest, EveryTransactionParameterName) {
  struct Row {
    const char* name;
    const char* withText;
    const char* withNumber;
    const char* bare;
  } rows[] = {
      {"consistency", "01", "01", "01"},       {"concurrency", "02", "02", "02"},
      {"shared", "03", "03", "03"},             {"protected", "04", "04", "04"},
      {"exclusive", "05", "05", "05"},          {"wait", "06", "06", "06"},
      {"nowait", "07", "07", "07"},             {"read", "08", "08", "08"},
      {"write", "09", "09", "09"},              {"lock_read", "0a0154", "0a0139", "0a00"},
      {"lock_write", "0b0154", "0b0139", "0b00"},
      {"verb_time", "!Unsupported TPB constant (isc_tpb_verb_time)", "!Unsupported TPB constant (isc_tpb_verb_time)",
       "!Unsupported TPB constant (isc_tpb_verb_time)"},
      {"commit_time", "!Unsupported TPB constant (isc_tpb_commit_time)",
       "!Unsupported TPB constant (isc_tpb_commit_time)", "!Unsupported TPB constant (isc_tpb_commit_time)"},
      {"ignore_limbo", "0e", "0e", "0e"},       {"read_committed", "0f", "0f", "0f"},
      {"autocommit", "10", "10", "10"},         {"rec_version", "11", "11", "11"},
      {"no_rec_version", "12", "12", "12"},     {"restart_requests", "13", "13", "13"},
      {"no_auto_undo", "14", "14", "14"},       {"no_savepoint", "15", "15", "15"},
      {"lock_timeout", "15040a000000", "150409000000", "15040a000000"},
  };
  ASSERT_EQ(std::size(rows), TPBNames.size());
  for (const Row& row : rows) {
    for (const auto& [line, expected] : {std::pair{std::string(row.name) + "=T", row.withText},
                                         std::pair{std::string(row.name) + "=9", row.withNumber},
                                         std::pair{std::string(row.name), row.bare}}) {
      SCOPED_TRACE(line);
      TGDSTransaction transaction;
      transaction.SetProp(prIsolationLevel, static_cast<int>(ilCustom));
      transaction.SetProp(prTPBParams, line);
      if (expected[0] == '!') {
        EXPECT_EQ(MessageOf([&] { transaction.BuildTPB(); }), expected + 1);
        EXPECT_EQ(transaction.TPBLength(), 0);
        continue;
      }
      transaction.BuildTPB();
      EXPECT_EQ(Hex(transaction.TPB(), static_cast<size_t>(transaction.TPBLength())), std::string("03") + expected);
    }
  }
}

// Every combination of the blob's five settings.
TEST(IBCParamBufferBuildersTest, EveryBlobParameterCombination) {
  const char* const expected[32] = {
      "",
      "01010101",
      "010201fe",
      "010101010201fe",
      "01040104",
      "01010101040104",
      "010201fe040104",
      "010101010201fe040104",
      "0105012c",
      "0101010105012c",
      "010201fe05012c",
      "010101010201fe05012c",
      "0104010405012c",
      "0101010104010405012c",
      "010201fe04010405012c",
      "010101010201fe04010405012c",
      "01030101",
      "01010101030101",
      "010201fe030101",
      "010101010201fe030101",
      "01040104030101",
      "01010101040104030101",
      "010201fe040104030101",
      "010101010201fe040104030101",
      "0105012c030101",
      "0101010105012c030101",
      "010201fe05012c030101",
      "010101010201fe05012c030101",
      "0104010405012c030101",
      "0101010104010405012c030101",
      "010201fe04010405012c030101",
      "010101010201fe04010405012c030101",
  };
  for (int mask = 0; mask < 32; ++mask) {
    SCOPED_TRACE(mask);
    TIBCBlob* blob = TIBCBlob::CreateWithHandles(0, 0);
    if (mask & 1) blob->SetSubType(1);
    if (mask & 2) blob->SetTargetSubType(-2);
    if (mask & 4) blob->SetCharsetId(4);
    if (mask & 8) blob->SetTargetCharsetId(300);  // one byte of it, as before
    if (mask & 16) blob->SetStreamed(true);
    blob->BuildBPB();
    EXPECT_EQ(Hex(blob->BPB(), static_cast<size_t>(blob->BPBLength())), expected[mask]);
    blob->Release();
  }
}

// ---- the reader ------------------------------------------------------------------------------

// The items a reader yields: "code:length:value-hex", '*' after a value cut by the end.
std::string Walk(const Bytes& reply) {
  TInfoReader reader(reply.data(), reply.size());
  TInfoItem item;
  std::string out;
  while (reader.Next(item)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(item.Code) + ":" + std::to_string(item.Length) + ":" +
           Hex(item.Value, item.Available) + (item.Complete() ? "" : "*");
  }
  return out;
}

TEST(IBCInfoReaderTest, Walks) {
  struct Case {
    const char* reply;
    const char* items;
  } cases[] = {
      {"", ""},
      {"01", ""},
      {"020000", ""},                                 // isc_info_truncated
      {"1502000300 01", "21:2:0300"},                 // then isc_info_end
      {"150200030004010007 0200", "21:2:0300 4:1:07"},  // stops at isc_info_truncated
      {"1504000300", "21:4:0300*"},                   // a value cut by the end
      {"15", ""},                                     // a cut header
      {"150200", "21:2:*"},
      {"150000 160000", "21:0: 22:0:"},
      {"17ffff01", "23:65535:01*"},
  };
  for (const Case& c : cases) {
    std::string hex;
    for (const char* p = c.reply; *p; ++p)
      if (*p != ' ') hex += *p;
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(Walk(FromHex(hex)), c.items);
  }
}

TEST(IBCInfoReaderTest, ValuesNeverReadPastTheReply) {
  const Bytes reply = FromHex("0e0400feffffff" "0f020081");
  TInfoReader reader(reply.data(), reply.size());
  TInfoItem item;
  ASSERT_TRUE(reader.Next(item));
  EXPECT_EQ(item.Int32(0), -2);
  EXPECT_EQ(item.Integer(), -2);
  // The accessors read the reply, not only the value (the blob's values rely on it).
  EXPECT_EQ(item.Unsigned(0, 8), 0x8100020f'fffffffeULL);
  ASSERT_TRUE(reader.Next(item));
  EXPECT_FALSE(item.Complete());  // two bytes stated, one in the reply
  EXPECT_EQ(item.Int16(0), 0x81);  // the byte beyond the reply reads as 0
  EXPECT_EQ(item.Integer(), 0x81);
  EXPECT_EQ(item.Unsigned(0, 4), 0x81u);
  EXPECT_EQ(item.Text(0, 10), "\x81");
  EXPECT_EQ(item.Text(1, 1), "");
  EXPECT_FALSE(reader.Next(item));

  // The isc_vax_integer rule: 1 to 4 bytes, sign-extended; 0 for another length.
  for (const auto& [hex, value] : {std::pair{"100100ff", -1}, std::pair{"10030001ff7f", 0x7fff01},
                                   std::pair{"10030001ff80", -0x7f00ff}, std::pair{"100500ffffffff01", 0},
                                   std::pair{"100000", 0}}) {
    const Bytes one = FromHex(hex);
    TInfoReader r(one.data(), one.size());
    ASSERT_TRUE(r.Next(item)) << hex;
    EXPECT_EQ(item.Integer(), value) << hex;
  }

  // A value read as a reply of its own; codes without a length are stepped over.
  const Bytes nested = FromHex("170900" "0e02000500" "0f010009" "07" "01");
  TInfoReader outer(nested.data(), nested.size());
  ASSERT_TRUE(outer.Next(item));
  TInfoReader inner(item);
  TInfoItem sub;
  ASSERT_TRUE(inner.Next(sub));
  EXPECT_EQ(sub.Code, 14);
  EXPECT_EQ(sub.Int16(0), 5);
  ASSERT_TRUE(inner.Next(sub));
  EXPECT_EQ(sub.Code, 15);
  EXPECT_TRUE(sub.Complete());
  EXPECT_FALSE(inner.Next(sub));  // the value ends
  EXPECT_FALSE(outer.SkipCode(8));
  EXPECT_TRUE(outer.SkipCode(7));
  EXPECT_FALSE(outer.Next(item));
  EXPECT_EQ(outer.Position(), nested.size() - 1);
}

// Replies the server does not send, as the parsers read them: an isc_info_truncated
// marker ends every walk, and a reply without an answer gives nothing.
TEST(IBCInfoReaderTest, ParsersStopAtTheTruncationMarker) {
  // Blob information: the total length behind a marker is not taken.
  TIBCBlob* blob = TIBCBlob::CreateWithHandles(0, 0);
  uint8_t blobReply[IBCBlobInfo::ReplySize] = {isc_info_blob_num_segments, 1, 0, 3, isc_info_truncated, 0, 0,
                                               isc_info_blob_total_length, 1, 0, 9, isc_info_end};
  blob->ParseBlobInfo(blobReply);
  EXPECT_EQ(blob->NumSegments(), 3);
  EXPECT_EQ(blob->TotalLength(), 0);
  blob->Release();

  // Row counters: the walk of the counters ends at the marker.
  const Bytes counts = FromHex("171100" "0e040005000000" "020000" "0f040006000000" "01");
  int32_t inserted = -1, updated = -1, deleted = -1;
  EXPECT_TRUE(TGDSCommand::ParseRecordCounts(counts.data(), static_cast<int32_t>(counts.size()), inserted, updated,
                                             deleted));
  EXPECT_EQ(inserted, 5);
  EXPECT_EQ(updated, 0);

  // Relation aliases: two announced, the second behind a marker.
  const Bytes aliases = FromHex("04" "07040002000000" "09040001000000" "19010041" "08" "02"
                                "09040002000000" "19010042" "08" "01");
  std::vector<std::string> taken;
  TGDSRecordSet::ParseRelationAliases(aliases.data(), aliases.size(), 4, [&](int32_t index, std::string_view alias) {
    taken.push_back(std::to_string(index) + "=" + std::string(alias));
  });
  EXPECT_EQ(taken, (std::vector<std::string>{"0=A"}));

  // Database information: an answer that is isc_info_end or the marker holds no text, and
  // list items follow their stated lengths.
  Bytes unanswered = FromHex("01000004" "41424344");
  EXPECT_EQ(TGDSDatabaseInfo::DecodeShortString(unanswered.data(), unanswered.size()), "");
  unanswered[0] = isc_info_truncated;
  EXPECT_EQ(TGDSDatabaseInfo::DecodeDBFileName(unanswered.data(), unanswered.size()), "");
  TStringList list;
  const Bytes users = FromHex("350300" "024142" "350200" "0143" "01");
  TGDSDatabaseInfo::DecodeUserNames(users.data(), users.size(), list);
  EXPECT_EQ(list.CommaText(), "AB,C");
  const Bytes active = FromHex("6d0800" "0a00000000000000" "6d0400" "0b000000" "01");
  TGDSDatabaseInfo::DecodeActiveTransactions(active.data(), active.size(), list);
  EXPECT_EQ(list.CommaText(), "10,11");
}

// The aliases of a real statement, read from the engine's reply.
class AliasFixture : public fbtest::TLiveDb {
 protected:
  void Open(const fbtest::TDbTarget& target) {
    ConnectDb(target);
    CommitDdl({"CREATE TABLE T1 (A INTEGER)", "CREATE TABLE T2 (B INTEGER)"});
  }
  void Close() { CloseDb(); }
};
using AliasLiveTest = fbtest::TEmbeddedLiveTest<AliasFixture>;

TEST_F(AliasLiveTest, RelationAliasesOfAJoin) {
  auto recordSet = NewRecordSet<TGDSRecordSet>();
  recordSet->SetConnection(connection_.get());
  recordSet->SetTransaction(transaction_);
  recordSet->SetSQL("SELECT X.A, Y.B, 1 AS C FROM T1 X JOIN T2 Y ON X.A = Y.B");
  recordSet->Open();
  TSQLDA* da = recordSet->SQLDA();
  ASSERT_NE(da, nullptr);
  ASSERT_EQ(da->Sqld(), 3);
  EXPECT_EQ(da->Vars(0)->RelationAlias, "X");
  EXPECT_EQ(da->Vars(1)->RelationAlias, "Y");
  EXPECT_EQ(da->Vars(2)->RelationAlias, "");
  recordSet->Close();
}

}  // namespace
}  // namespace kestro
