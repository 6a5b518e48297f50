// The database parameter buffer of a connection, byte for byte, for a 3.0 and a 2.5 client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FbTestEnv.h"
#include "firebird/IBCClassesConnection.h"

namespace kestro {
namespace {

using Bytes = std::vector<int>;

// Bytes of a text, for the expected tables.
Bytes Str(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A connection bound to a private library object whose client version the test chooses.
class IBCClassesDPBTest : public ::testing::Test {
 protected:
  // The library object is private to the test, because the test overwrites its client version, and
  // other tests that share an object would see the false version.
  void SetUp() override {
    gds_ = std::make_unique<TGDS>(fbtest::kClientLibrary);
    connection_ = NewConnection<TGDSConnection>();
    connection_->BindGDS(gds_.get());
  }
  // The connection keeps a plain pointer to the library object, so it has to go first.
  void TearDown() override {
    connection_.reset();
    gds_.reset();
  }

  void SetClientVersion(int major, int minor) { gds_->ClientVersion.Version = GDSVersion(major, minor); }

  // Each call builds anew and copies the bytes out, so a result stays comparable after the next
  // build changes the connection's buffer.
  Bytes Dpb() {
    connection_->BuildDPB();
    const uint8_t* p = connection_->DPB();
    return Bytes(p, p + connection_->DPBLength());
  }

  void Set(int32_t prop, const Variant& value) { connection_->SetProp(prop, value); }

  std::unique_ptr<TGDS> gds_;
  std::unique_ptr<TGDSConnection, TCRConnectionDeleter> connection_;
};

// An item is its number, a length byte and the value: item 63, one byte, dialect 3. It ends the
// part that comes from the settings.
const Bytes kDialect3 = {63, 1, 3};

TEST_F(IBCClassesDPBTest, Settings) {
  SetClientVersion(3, 0);
  // With nothing set the buffer holds only the version byte 1 and the dialect.
  EXPECT_EQ(Dpb(), Cat({{1}, kDialect3}));

  Set(prUsername, "reader");
  EXPECT_EQ(Dpb(), Cat({{1, 28, 6}, Str("reader"), kDialect3}));

  // An empty text drops its item altogether; no item of length 0 is written.
  Set(prUsername, "");
  Set(prUseUnicode, true);
  EXPECT_EQ(Dpb(), Cat({{1, 48, 11}, Str("UNICODE_FSS"), kDialect3}));
  // A named character set wins over the Unicode flag and is written as typed, without changing its
  // case.
  Set(prCharset, "utf8");
  EXPECT_EQ(Dpb(), Cat({{1, 48, 4}, Str("utf8"), kDialect3}));
  Set(prUseUnicode, false);
  Set(prCharset, "WIN1252");
  EXPECT_EQ(Dpb(), Cat({{1, 48, 7}, Str("WIN1252"), kDialect3}));
  Set(prCharset, "");

  Set(prWireCompression, true);
  EXPECT_EQ(Dpb(), Cat({{1, 87, 20}, Str("WireCompression=True"), kDialect3}));
  // Wire compression is left out for a 2.5 client although the property is still set, and comes
  // back when the version is 3.0 again.
  SetClientVersion(2, 5);
  EXPECT_EQ(Dpb(), Cat({{1}, kDialect3}));
  SetClientVersion(3, 0);

  // Every setting, in the order of the buffer.
  Set(prUsername, "u");
  Set(prPassword, "pw");
  Set(prCharset, "UTF8");
  Set(prRole, "R");
  Set(prTrustedAuth, true);
  Set(prNoDBTriggers, true);
  Set(prSQLDialect, 1);
  // The order of the items is fixed and does not follow the order of the calls: compression was
  // set first, yet it stands just before the dialect.
  EXPECT_EQ(Dpb(), Cat({{1, 28, 1}, Str("u"), {29, 2}, Str("pw"), {48, 4}, Str("UTF8"), {60, 1}, Str("R"),
                        {73, 1, 0, 72, 1, 1, 87, 20}, Str("WireCompression=True"), {63, 1, 1}}));
}

TEST_F(IBCClassesDPBTest, ParamsLines) {
  // Whole numbers go lowest byte first: sweep_interval=20000 gives item 22, length 4 and the bytes
  // 32, 78, 0, 0, since 32 + 78 * 256 = 20000. Names match in any case, with or without the
  // isc_dpb_ prefix, and spaces around name and value are dropped.
  struct Case {
    const char* params;
    int major, minor;
    Bytes items;  // after 1, 63, 1, 3
  } cases[] = {
      {"isc_dpb_num_buffers=1000;sweep=5;no_reserve=1", 3, 0, {5, 1, 232, 10, 1, 2, 27, 1, 1}},
      {"sweep_interval=20000", 3, 0, {22, 4, 32, 78, 0, 0}},
      {"online_dump=1", 3, 0, {33, 1}},
      {"old_overwrite = 0", 3, 0, {76, 0}},
      {"activate_shadow=anything", 3, 0, {21, 1, 0}},
      {"utf8_filename", 3, 0, {77, 0}},
      {"UTF8_FILENAME=ignored", 3, 0, {77, 0}},
      {"verbose", 3, 0, {}},
      {"=5", 3, 0, {}},
      {"session_time_zone=UTC", 2, 5, {}},
      {"session_time_zone=UTC", 3, 0, Cat({{91, 3}, Str("UTC")})},
      {"wirecompression=false", 3, 0, Cat({{87, 21}, Str("WireCompression=false")})},
      {"wirecompression=false", 2, 5, {}},
      {"lc_messages = fr_FR ", 3, 0, Cat({{47, 5}, Str("fr_FR")})},
      {"sql_dialect=1", 3, 0, {63, 1, 1}},  // a second dialect item: settings and lines are not merged
  };
  // The connection is the same for all cases. Setting prParams replaces the earlier lines, so no
  // items pile up from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    SetClientVersion(c.major, c.minor);
    Set(prParams, c.params);
    EXPECT_EQ(Dpb(), Cat({{1}, kDialect3, c.items}));
  }
}

TEST_F(IBCClassesDPBTest, LinesThatCannotBePlaced) {
  SetClientVersion(3, 0);
  struct Case {
    const char* params;
    const char* message;
  } cases[] = {
      {"foo=1", "Unknown DPB constant (foo)"},
      {"isc_dpb_foo", ""},  // no '=': skipped, no error
      {"num_buffers=100;cdd_pathname=x", "Unsupported DPB constant (isc_dpb_cdd_pathname)"},
      {"num_buffers=many", "\"many\" is an invalid integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Set(prParams, c.params);
    ASSERT_TRUE(connection_->DPBDirty());
    // An empty message marks the line that is skipped without an error, leaving only the settings
    // in the buffer.
    if (*c.message == '\0') {
      EXPECT_EQ(Dpb(), Cat({{1}, kDialect3}));
      continue;
    }
    try {
      connection_->BuildDPB();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // A failed build leaves no partial buffer, even when an earlier line such as num_buffers=100
    // was good, and it stays dirty so that the next attach builds again.
    EXPECT_EQ(connection_->DPBLength(), 0);
    EXPECT_TRUE(connection_->DPBDirty());
  }
}

TEST_F(IBCClassesDPBTest, TextsLongerThan255BytesAreRefusedWithoutShowingThem) {
  SetClientVersion(3, 0);
  // The length of an item is a single byte, so 255 is the largest text; one byte more would not
  // fit into it.
  const std::string secret(256, 's');
  Set(prPassword, secret);
  try {
    connection_->BuildDPB();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The value of isc_dpb_password is too long: 256 bytes (at most 255)");
  }
  EXPECT_EQ(connection_->DPBLength(), 0);

  Set(prPassword, std::string(255, 's'));  // the longest that fits
  // The sum is the version byte, the item number and length, the text, and the three bytes of the
  // dialect: 261.
  EXPECT_EQ(Dpb().size(), 1u + 2 + 255 + 3);

  Set(prPassword, "");
  // Texts from the params lines are held to the same limit as those from properties.
  Set(prParams, "lc_messages=" + std::string(300, 'x'));
  EXPECT_THROW(connection_->BuildDPB(), Exception);
  // Multi-byte text counts in UTF-8 bytes: 128 two-byte letters are 256 bytes.
  Set(prParams, "");
  std::string umlauts;
  for (int i = 0; i < 128; ++i) umlauts += "\xC3\xA4";
  Set(prRole, umlauts);
  EXPECT_THROW(connection_->BuildDPB(), Exception);
}

}  // namespace
}  // namespace kestro
