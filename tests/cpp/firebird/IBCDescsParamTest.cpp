// The Firebird parameter descriptor: database type, value objects, the DML array it makes,
// the item buffer of array DML and its item sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FbTestEnv.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesBlob.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCTimeZone.h"
#include "firebird/IBCDataTypeMap.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// The embedded-engine tests of this file.
class IBCDescsEmbedded : public fbtest::FirebirdTest {};

TParamDescPtr NewParam() { return TIBCParamDesc::StaticClass()->Create(); }

// The cast is unchecked and valid only for descriptors made by NewParam, whose class the first
// test below asserts.
TIBCParamDesc& Ibc(const TParamDescPtr& p) { return *static_cast<TIBCParamDesc*>(p.get()); }

// A new descriptor has no database type (-1), no item buffer and a null value. ArraySize is
// already 1, so a plain parameter counts as one row.
TEST(IBCDescsParam, NewParameter) {
  TParamDescPtr p = NewParam();
  ASSERT_TRUE(p->ClassNameIs("TIBCParamDesc"));
  EXPECT_EQ(Ibc(p).DBType, -1);
  EXPECT_EQ(Ibc(p).ItemBuffer(), nullptr);
  EXPECT_EQ(Ibc(p).ItemCount(), 0);
  EXPECT_EQ(Ibc(p).ItemSize(), 0);
  EXPECT_TRUE(Ibc(p).Indicators().empty());
  EXPECT_FALSE(Ibc(p).OwnsArrayValue());
  EXPECT_TRUE(p->GetNull());
  EXPECT_TRUE(p->GetIsBound());
  EXPECT_EQ(p->GetArraySize(), 1);
  // Without an item buffer an item is the variant itself.
  EXPECT_EQ(Ibc(p).GetItemBuffer(0), &p->GetItemRef(0));
}

// AllocItemBuffer compares the wanted row count and data type with the buffer it holds. The same
// shape keeps both memory and contents; a different shape gives a new buffer. Each row has an
// indicator, -1 for null and 0 for a value, and new rows start as null.
TEST(IBCDescsParam, ItemBufferIsKeptForTheSameShape) {
  TParamDescPtr p = NewParam();
  TIBCParamDesc& param = Ibc(p);
  param.SetDataType(dtInt32);
  param.SetArraySize(3);
  param.AllocItemBuffer(0, nullptr);  // 0: ArraySize rows
  ASSERT_NE(param.ItemBuffer(), nullptr);
  EXPECT_EQ(param.ItemCount(), 3);
  EXPECT_EQ(param.ItemSize(), 4);
  EXPECT_EQ(param.ItemDataType(), dtInt32);
  EXPECT_EQ(param.Indicators(), (std::vector<int16_t>{-1, -1, -1}));

  const int32_t value = 123456;
  // Writing the bytes does not touch the indicator, so the row stays null until SetItemIndicator
  // is called for it.
  std::memcpy(param.GetItemBuffer(2), &value, sizeof value);
  param.SetItemIndicator(2, false);
  // Items lie next to each other without gaps: row 2 starts at 2 × 4 = 8 bytes.
  EXPECT_EQ(static_cast<uint8_t*>(param.GetItemBuffer(2)) - static_cast<uint8_t*>(param.GetItemBuffer(0)), 8);
  const uint8_t* before = param.ItemBuffer();

  // Passing 3 names the same shape as the earlier 0 with an ArraySize of 3, so the pointer, the
  // stored value and the indicators must survive the call.
  param.AllocItemBuffer(3, nullptr);
  EXPECT_EQ(param.ItemBuffer(), before);
  int32_t read = 0;
  std::memcpy(&read, param.GetItemBuffer(2), sizeof read);
  EXPECT_EQ(read, value);
  EXPECT_EQ(*param.GetItemIndicator(2), 0);
  EXPECT_EQ(*param.GetItemIndicator(0), -1);

  // Another row count or data type: a fresh buffer, every row null again.
  param.AllocItemBuffer(5, nullptr);
  EXPECT_EQ(param.ItemCount(), 5);
  EXPECT_EQ(param.Indicators(), (std::vector<int16_t>(5, -1)));
  // Here the row count stays at 5 and the data type alone changes, which is enough to drop the old
  // buffer: the item size goes from 4 to 8 bytes.
  param.SetDataType(dtInt64);
  param.AllocItemBuffer(5, nullptr);
  EXPECT_EQ(param.ItemSize(), 8);
  EXPECT_EQ(param.Indicators(), (std::vector<int16_t>(5, -1)));

  // Valid row numbers run from 0 to ItemCount - 1, so 5 is the first one past the end.
  EXPECT_THROW(param.GetItemBuffer(5), ERangeError);
  EXPECT_THROW(param.GetItemIndicator(-1), ERangeError);
  // Freeing resets the pointer, count, data type and indicators together, which leaves no old
  // shape for a later allocation to match.
  param.FreeItemBuffer();
  EXPECT_EQ(param.ItemBuffer(), nullptr);
  EXPECT_EQ(param.ItemCount(), 0);
  EXPECT_EQ(param.ItemDataType(), 0);
  EXPECT_TRUE(param.Indicators().empty());

  // A negative count still makes one row.
  param.SetArraySize(1);
  param.AllocItemBuffer(-4, nullptr);
  EXPECT_EQ(param.ItemCount(), 1);
}

// GetItemSize works from the descriptor and a set of connection facts passed in, so the size rules
// can be tested without a connection.
TEST(IBCDescsParam, ItemSizes) {
  struct Row {
    Word dataType;
    Word subDataType;
    int32_t dbType;
    int32_t size;
    TParamDirection direction;
    TIBCItemSizeFacts facts;
    int32_t expected;
  };
  const TIBCItemSizeFacts plain;                         // no Unicode, dialect 3
  // The values are the Unicode mode, the bytes per character, the SQL dialect and whether the
  // server is Firebird 4 or later.
  const TIBCItemSizeFacts utf8{true, 4, 3, false};       // a UTF8 connection in Unicode mode
  const TIBCItemSizeFacts fss{true, 3, 3, false};        // UNICODE_FSS
  const TIBCItemSizeFacts dialect1{false, 1, 1, false};
  const TIBCItemSizeFacts fb4{false, 1, 3, true};
  const TIBCItemSizeFacts fb4utf8{true, 4, 3, true};
  // In Unicode mode a character length of 0 is treated as 4, so a string of size 10 needs 10 × 4 +
  // 3 = 43 bytes.
  const TIBCItemSizeFacts unicodeUnknownLength{true, 0, 3, false};
  // Text takes size × bytes per character + 3, so size 10 gives 13, 33 or 43. Wide text adds 4
  // instead and uses 4 bytes per character even without Unicode mode: 10 × 4 + 4 = 44. Binary data
  // takes size + 2. A GUID follows the binary rule except as an output in Unicode mode, where it
  // is 16 × 4 + 2 = 66. Dates and times take 4 bytes in dialect 3 but 8 in dialect 1.
  const Row rows[] = {
      {dtString, 0, -1, 10, pdInput, plain, 13},
      {dtString, 0, -1, 10, pdInput, utf8, 43},
      {dtString, 0, -1, 10, pdInput, fss, 33},
      {dtFixedChar, 0, -1, 10, pdInput, plain, 13},
      {dtString, 0, -1, 10, pdInput, unicodeUnknownLength, 43},
      {dtWideString, 0, -1, 10, pdInput, plain, 44},
      {dtWideString, 0, -1, 10, pdInput, utf8, 44},
      {dtFixedWideChar, 0, -1, 10, pdInput, fss, 34},
      {dtInt8, 0, -1, 0, pdInput, plain, 2},
      {dtInt16, 0, -1, 0, pdInput, plain, 2},
      {dtUInt8, 0, -1, 0, pdInput, plain, 2},
      {dtBoolean, 0, -1, 0, pdInput, plain, 2},
      {dtInt32, 0, -1, 0, pdInput, plain, 4},
      {dtUInt16, 0, -1, 0, pdInput, plain, 4},
      {dtSingle, 0, -1, 0, pdInput, plain, 4},
      {dtInt64, 0, -1, 0, pdInput, plain, 8},
      {dtUInt32, 0, -1, 0, pdInput, plain, 8},
      {dtUInt64, 0, -1, 0, pdInput, plain, 8},
      {dtFloat, 0, -1, 0, pdInput, plain, 8},
      {dtCurrency, 0, -1, 0, pdInput, plain, 8},
      {dtBCD, 0, -1, 0, pdInput, plain, 8},
      {dtBlob, 0, -1, 0, pdInput, plain, 8},
      {dtMemo, 0, -1, 0, pdInput, plain, 8},
      {dtWideMemo, 0, -1, 0, pdInput, plain, 8},
      {dtArray, 0, -1, 0, pdInput, plain, 8},
      {dtFMTBCD, 0, -1, 0, pdInput, plain, 8},
      {dtFMTBCD, 0, ibcNumeric, 0, pdInput, fb4, 1027},
      {dtFMTBCD, 0, ibcNumeric, 0, pdInput, fb4utf8, 4099},
      {dtFMTBCD, 0, ibcDecFloat34, 0, pdInput, fb4, 16},
      {dtFMTBCD, 0, ibcInt128, 0, pdInput, plain, 16},
      {dtFMTBCD, 0, ibcDecFloat16, 0, pdInput, fb4, 8},
      {dtFloat, 0, ibcDecFloat34, 0, pdInput, plain, 16},
      {dtFloat, 0, ibcDecFloat16, 0, pdInput, plain, 8},
      {dtInt64, 0, ibcInt128, 0, pdInput, plain, 8},
      {dtDate, 0, -1, 0, pdInput, plain, 4},
      {dtDate, 0, -1, 0, pdInput, dialect1, 8},
      {dtTime, 0, -1, 0, pdInput, plain, 4},
      {dtTime, 0, -1, 0, pdInput, dialect1, 8},
      {dtDateTime, 0, -1, 0, pdInput, dialect1, 8},
      {dtSQLTimeStamp, 0, -1, 0, pdInput, plain, 8},
      {dtBytes, 0, -1, 16, pdInput, utf8, 18},
      {dtVarBytes, 0, -1, 100, pdInput, plain, 102},
      {dtGuid, 0, -1, 16, pdInput, plain, 18},
      {dtGuid, 0, -1, 16, pdInput, utf8, 18},
      {dtGuid, 0, -1, 16, pdOutput, utf8, 66},
      {dtGuid, 0, -1, 16, pdOutput, plain, 18},
      {dtUnknown, 0, -1, 10, pdInput, plain, 0},
      {102, 0, -1, 0, pdInput, plain, 8},
      {103, 0, -1, 0, pdInput, plain, 12},
      {104, 0, -1, 0, pdInput, plain, 8},
      {105, 0, -1, 0, pdInput, plain, 12},
      {dtTime, 104, -1, 0, pdInput, dialect1, 8},
      {dtDateTime, 103, -1, 0, pdInput, plain, 12},
  };
  for (const Row& row : rows) {
    TParamDescPtr p = NewParam();
    p->SetDataType(row.dataType);
    p->SetSubDataType(row.subDataType);
    p->SetSize(row.size);
    p->SetParamType(row.direction);
    // DBType can change the size for the same data type: dtFMTBCD is 8 bytes by default, 16 for
    // ibcInt128 and 1024 × 4 + 3 = 4099 for ibcNumeric on Firebird 4 with UTF8. dtInt64 stays at 8
    // even with ibcInt128.
    Ibc(p).DBType = row.dbType;
    EXPECT_EQ(Ibc(p).GetItemSize(row.facts), row.expected) << "data type " << row.dataType << " row " << (&row - rows);
  }
  // These types have no item size. The error must also reach the caller of AllocItemBuffer and
  // leave the descriptor without a buffer.
  for (Word dataType : {dtExtString, dtExtWideString, dtExtended, dtSQLTimeStampOffset, dtExtBytes, dtExtVarBytes,
                        dtVariant, dtObject, Word{101}}) {
    TParamDescPtr p = NewParam();
    p->SetDataType(dataType);
    try {
      Ibc(p).GetItemSize(plain);
      ADD_FAILURE() << dataType;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unknown data type");
    }
    EXPECT_THROW(Ibc(p).AllocItemBuffer(1, nullptr), Exception);
    EXPECT_EQ(Ibc(p).ItemBuffer(), nullptr);
  }
  // Sizes that give no addressable item.
  struct Bad {
    Word dataType;
    int32_t size;
    TIBCItemSizeFacts facts;
  };
  // Checking the final result alone would not be enough. A string of size -1 would give -1 + 3 =
  // 2, which looks valid, so the size itself must be refused. At the other end, 1 << 30 characters
  // of 4 bytes make 4294967296, more than a 32-bit size can hold.
  for (const Bad& bad : {Bad{dtString, -10, plain}, Bad{dtString, -1, plain}, Bad{dtBytes, -1, plain},
                         Bad{dtGuid, -1, plain}, Bad{dtWideString, 1 << 30, plain},
                         Bad{dtString, 1 << 30, utf8}}) {
    TParamDescPtr p = NewParam();
    p->SetName("P");
    p->SetDataType(bad.dataType);
    p->SetSize(bad.size);
    try {
      Ibc(p).GetItemSize(bad.facts);
      ADD_FAILURE() << bad.size;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid size of parameter P: " + std::to_string(bad.size));
    }
  }
}

// A command on an unconnected Firebird connection with the given Unicode and character
// length settings.
struct TConnectionFixture {
  // The connection settings are made without connecting, so the facts read from them come from the
  // properties and not from a server.
  TConnectionFixture(bool unicode, int charLength, int dialect) {
    connection->SetProp(prUseUnicode, unicode);
    connection->SetProp(prCharLength, charLength);
    connection->SetProp(prSQLDialect, dialect);
    command.SetConnection(connection.get());
  }
  // The connection is declared before the command, so it is destroyed after it and the command's
  // connection pointer stays valid for the command's whole life.
  std::unique_ptr<TGDSConnection, TCRConnectionDeleter> connection = NewConnection<TGDSConnection>();
  TCRCommand command;
};

// The same sizes are reached here through the owner command and its connection instead of through
// facts passed in by hand.
TEST(IBCDescsParam, ItemSizesFollowTheConnection) {
  struct Row {
    bool unicode;
    int charLength;
    int dialect;
    Word dataType;
    int32_t size;
    int32_t expected;
  };
  const Row rows[] = {
      {false, 1, 3, dtString, 10, 13}, {true, 4, 3, dtString, 10, 43},     {true, 4, 3, dtWideString, 10, 44},
      {false, 1, 3, dtWideString, 10, 44}, {false, 1, 3, dtDate, 0, 4},    {false, 1, 1, dtDate, 0, 8},
      {true, 3, 1, dtTime, 0, 8},      {false, 1, 3, dtFMTBCD, 0, 8},      {true, 4, 3, dtBytes, 16, 18},
  };
  for (const Row& row : rows) {
    TConnectionFixture fixture(row.unicode, row.charLength, row.dialect);
    TParamDescPtr p = NewParam();
    p->SetOwner(&fixture.command);
    p->SetDataType(row.dataType);
    p->SetSize(row.size);
    // Two rows are allocated, but ItemSize is the size of one item, so the expected numbers do not
    // double.
    Ibc(p).AllocItemBuffer(2, nullptr);
    EXPECT_EQ(Ibc(p).ItemSize(), row.expected) << (&row - rows);
  }
  // Without a command or connection: the defaults (no Unicode, dialect 3).
  TParamDescPtr p = NewParam();
  p->SetDataType(dtDate);
  Ibc(p).AllocItemBuffer(1, nullptr);
  EXPECT_EQ(Ibc(p).ItemSize(), 4);
  // A command without a connection gives the same defaults as no command at all.
  TCRCommand bare;
  p->SetOwner(&bare);
  const TIBCItemSizeFacts facts = Ibc(p).GetConnectionFacts(true);
  EXPECT_FALSE(facts.UseUnicode);
  EXPECT_EQ(facts.SQLDialect, 3);
  EXPECT_FALSE(facts.Firebird4);
}

// The range is read from the owner command's properties at the time of the call, so changes made
// after SetOwner are seen.
TEST(IBCDescsParam, BatchRangeOfTheOwnerCommand) {
  TParamDescPtr p = NewParam();
  // Without an owner a parameter takes a single row.
  EXPECT_EQ(Ibc(p).GetBatchIters(), 1);
  EXPECT_EQ(Ibc(p).GetBatchOffset(), 0);
  TCRCommand command;
  p->SetOwner(&command);
  EXPECT_EQ(Ibc(p).GetBatchIters(), 1);
  EXPECT_EQ(Ibc(p).GetBatchOffset(), 0);
  command.SetProp(prBatchIters, 40);
  command.SetProp(prBatchOffset, 120);
  EXPECT_EQ(Ibc(p).GetBatchIters(), 40);
  EXPECT_EQ(Ibc(p).GetBatchOffset(), 120);
}

// An output parameter without a size of its own takes the length of its SQLDA entry, and the item
// size follows from the new size. Input parameters keep theirs, even when it is 0.
TEST(IBCDescsParam, OutputTextTakesTheEntryLength) {
  TSQLDA sqlda(nullptr, vtGDS7);
  sqlda.AllocSQLDA(1);
  TSQLVARAccessor* entry = sqlda.Vars(0);
  entry->SetSqlLen(37);

  struct Row {
    Word dataType;
    TParamDirection direction;
    int32_t size;
    int32_t sizeAfter;
    int32_t itemSize;
  };
  // With an entry length of 37, a string needs 37 + 3 = 40 bytes, a wide string 37 × 4 + 4 = 152
  // and binary data 37 + 2 = 39. An input string of size 0 still takes the 3 extra bytes.
  const Row rows[] = {
      {dtString, pdOutput, 0, 37, 40},          // VARCHAR output of size 0
      {dtString, pdInputOutput, 0, 37, 40},
      {dtString, pdResult, 0, 37, 40},
      {dtWideString, pdOutput, 0, 37, 152},
      {dtVarBytes, pdOutput, 0, 37, 39},
      {dtGuid, pdOutput, 0, 37, 39},
      {dtString, pdOutput, 20, 20, 23},         // a size of its own stays
      {dtString, pdInput, 0, 0, 3},             // input parameters keep theirs
      {dtGuid, pdUnknown, 0, 16, 18},           // a GUID of unknown direction is 16 bytes
      {dtGuid, pdInput, 0, 0, 2},
      {dtInt32, pdOutput, 0, 0, 4},
  };
  for (const Row& row : rows) {
    TParamDescPtr p = NewParam();
    p->SetDataType(row.dataType);
    p->SetParamType(row.direction);
    p->SetSize(row.size);
    Ibc(p).AllocItemBuffer(1, entry);
    EXPECT_EQ(p->GetSize(), row.sizeAfter) << (&row - rows);
    EXPECT_EQ(Ibc(p).ItemSize(), row.itemSize) << (&row - rows);
  }

  // The connection's longest string size counts as no size of its own.
  TConnectionFixture fixture(false, 2, 3);
  TParamDescPtr p = NewParam();
  p->SetOwner(&fixture.command);
  p->SetDataType(dtString);
  p->SetParamType(pdOutput);
  const int32_t maxSize = p->GetMaxStringSize(fixture.connection.get());
  // A maximum of 0 would merely repeat the case of size 0 above, so the test insists on a real
  // value first.
  ASSERT_GT(maxSize, 0);
  p->SetSize(maxSize);
  Ibc(p).AllocItemBuffer(1, entry);
  EXPECT_EQ(p->GetSize(), 37);

  // The size is taken without rebuilding the values of a DML array.
  TParamDescPtr array = NewParam();
  array->SetDataType(dtGuid);
  array->SetArraySize(2);
  array->SetItemValue(1, "x");
  // No entry is passed and the direction was never set, so the GUID falls back to 16 bytes. The
  // value in row 1 must still be there afterwards.
  Ibc(array).AllocItemBuffer(0, nullptr);
  EXPECT_EQ(array->GetSize(), 16);
  EXPECT_EQ(array->GetItemValue(1), Variant("x"));
}

// Just an unsigned 64-bit value given to a parameter of unknown type sets the data type. A type
// already chosen is kept, and a signed value leaves it unknown.
TEST(IBCDescsParam, UnsignedValueOfUnknownTypeBecomesInt64) {
  TParamDescPtr p = NewParam();
  // This is the largest unsigned 64-bit value and lies outside the signed range, so the choice of
  // dtInt64 does not depend on the value fitting.
  p->SetValue(Variant(uint64_t{18446744073709551615ull}));
  EXPECT_EQ(p->GetDataType(), dtInt64);
  EXPECT_FALSE(p->GetNull());

  TParamDescPtr typed = NewParam();
  typed->SetDataType(dtFloat);
  typed->SetValue(Variant(uint64_t{5}));
  EXPECT_EQ(typed->GetDataType(), dtFloat);
  TParamDescPtr signedValue = NewParam();
  signedValue->SetValue(Variant(int64_t{5}));
  EXPECT_EQ(signedValue->GetDataType(), dtUnknown);
}

TEST(IBCDescsParam, FixedCharValuesAreEncryptedAsText) {
  struct TRecorder {
    std::vector<Word> kinds;
    // The callback gets its recorder through the self pointer. It notes the kind it was asked for
    // and returns a fixed text with its length of 3.
    static void Encrypt(void* self, Variant& encrypted, const void*, Word kind, int32_t& length) {
      static_cast<TRecorder*>(self)->kinds.push_back(kind);
      encrypted = Variant("ENC");
      length = 3;
    }
  } recorder;
  for (Word dataType : {dtFixedChar, dtFixedWideChar}) {
    TParamDescPtr p = NewParam();
    p->SetDataType(dataType);
    p->SetEncryptMethod(TEncryptValueMethod(&TRecorder::Encrypt, &recorder));
    p->SetValue(Variant("abc"));
    EXPECT_EQ(p->GetValue(), Variant("ENC"));
    EXPECT_FALSE(p->GetNull());
    EXPECT_TRUE(static_cast<bool>(p->GetEncryptMethod()));
    p->SetValue(Variant::Null());
    EXPECT_TRUE(p->GetNull());
  }
  // There is one entry per data type, so assigning null did not call the encryption method.
  EXPECT_EQ(recorder.kinds, (std::vector<Word>{ekString, ekWideString}));
}

// The result points into the variant's own array data and is no copy, so it is usable only while
// that variant lives and keeps its array. Empty, null and a null interface give nullptr; text,
// numbers and arrays of other element types raise an error.
TEST(IBCDescsParam, VariantBytes) {
  Variant bytes = VarArrayCreate({0, 2}, varByte);
  const void* data = TIBCParamDesc::GetVariantBytes(bytes);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(data, bytes.ArrayDesc()->Data);
  EXPECT_EQ(TIBCParamDesc::GetVariantBytes(Variant()), nullptr);
  EXPECT_EQ(TIBCParamDesc::GetVariantBytes(Variant::Null()), nullptr);
  EXPECT_EQ(TIBCParamDesc::GetVariantBytes(Variant(static_cast<IInterface*>(nullptr))), nullptr);
  for (const Variant& v : {Variant("text"), Variant(u"wide"), Variant(int32_t{1}), VarArrayCreate({0, 1}, varVariant)}) {
    try {
      TIBCParamDesc::GetVariantBytes(v);
      ADD_FAILURE() << v.VType();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unknown value type");
    }
  }
}

// The loop compares the two type tests with explicit number lists for 0 to 110, so a type wrongly
// added to either group is caught.
TEST(IBCDescsParam, ObjectTypesAndTimeZoneParameters) {
  for (int type = 0; type <= 110; ++type) {
    TParamDescPtr p = NewParam();
    p->SetDataType(static_cast<Word>(type));
    const bool blobOrObject = type == 31 || type == 32 || type == 33 || type == 35 || type == 37;
    EXPECT_EQ(Ibc(p).IsBlobOrObjectDataType(), blobOrObject) << type;
    EXPECT_EQ(Ibc(p).IsTimeZoneParam(), type >= 102 && type <= 105) << type;
  }
  TParamDescPtr sub = NewParam();
  // The data type is an ordinary date and time here; the sub data type alone makes it a time-zone
  // parameter.
  sub->SetDataType(dtDateTime);
  sub->SetSubDataType(105);
  EXPECT_TRUE(Ibc(sub).IsTimeZoneParam());

  // An item without an object is null; other values follow the base.
  TParamDescPtr tz = NewParam();
  tz->SetDataType(104);
  tz->SetArraySize(2);
  // This builds an item that has the shared-object type but a null pointer inside. It has to read
  // as null, and setting it to null must do nothing.
  tz->GetItemRef(0) = Variant::ByRef(varSharedObject, nullptr);
  EXPECT_TRUE(Ibc(tz).GetItemNull(0));
  Ibc(tz).SetItemNull(0, true);  // nothing to set
  tz->SetItemValue(1, "12:00");
  EXPECT_FALSE(Ibc(tz).GetItemNull(1));
  Ibc(tz).SetItemNull(1, true);
  EXPECT_TRUE(Ibc(tz).GetItemNull(1));
}

// CreateObject picks the class from the data type and returns an object with a reference count of
// 1. That reference belongs to the caller, which must release it.
TEST(IBCDescsParam, ValueObjects) {
  struct Row {
    Word dataType;
    bool unicode;
  };
  for (const Row& row : {Row{dtBlob, false}, Row{dtMemo, false}, Row{dtWideMemo, true}, Row{dtInt32, false}}) {
    TParamDescPtr p = NewParam();
    p->SetDataType(row.dataType);
    TSharedObject* object = Ibc(p).CreateObject();
    auto* blob = dynamic_cast<TIBCBlob*>(object);
    ASSERT_NE(blob, nullptr) << row.dataType;
    EXPECT_EQ(blob->IsUnicode(), row.unicode) << row.dataType;
    EXPECT_EQ(blob->RefCount(), 1);
    blob->Release();
  }
  // An array parameter gets an array value without connection and transaction.
  {
    TParamDescPtr p = NewParam();
    p->SetDataType(dtArray);
    TSharedObject* array = Ibc(p).CreateObject();
    auto* typed = dynamic_cast<TCustomIBCArray*>(array);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetConnection(), nullptr);
    EXPECT_EQ(typed->GetTransaction(), nullptr);
    EXPECT_EQ(array->RefCount(), 1);
    array->Release();
  }
  // A time-zone parameter gets a null time-zone value of its kind: the data type when it is
  // one of the four, else the sub data type.
  struct TimeZoneRow {
    Word dataType;
    Word subDataType;
    Word kind;
  };
  // 103 is itself a time-zone type and is used directly, whereas dtDateTime is not, so the kind
  // 105 comes from the sub data type.
  for (const TimeZoneRow& row : {TimeZoneRow{103, 0, 103}, TimeZoneRow{dtDateTime, 105, 105}}) {
    TParamDescPtr p = NewParam();
    p->SetDataType(row.dataType);
    p->SetSubDataType(row.subDataType);
    TSharedObject* object = Ibc(p).CreateObject();
    auto* tz = dynamic_cast<TIBCTimeStampTZ*>(object);
    ASSERT_NE(tz, nullptr) << row.dataType;
    EXPECT_EQ(tz->DataType(), row.kind);
    EXPECT_TRUE(tz->IsNull());
    EXPECT_EQ(tz->Connection, nullptr);  // no owner command
    object->Release();
  }
}

// CreateObjects fills in what is missing and keeps what is there, so calling it again does not
// replace an object.
TEST(IBCDescsParam, CreateObjectsForSingleValuesAndArrays) {
  // A single blob: one blob kept as the parameter's object and shown in Value.
  TParamDescPtr single = NewParam();
  single->SetDataType(dtWideMemo);
  single->CreateObjects();
  TSharedObject* object = single->GetParamObject();
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->ClassNameIs("TIBCBlob"));
  EXPECT_TRUE(static_cast<TIBCBlob*>(object)->IsUnicode());
  EXPECT_EQ(single->GetObject(), object);
  single->CreateObjects();  // it has one: nothing new
  EXPECT_EQ(single->GetParamObject(), object);

  // A DML array: each item without an object gets its own, holding the only reference.
  TParamDescPtr array = NewParam();
  array->SetDataType(dtBlob);
  array->SetArraySize(3);
  // The count goes from 1 on creation to 2 when the item takes the object, and back to 1 with
  // Release. Without that Release the reference check in the loop below would fail for row 1.
  TSharedObject* kept = Ibc(array).CreateObject();
  array->SetItemObject(1, kept);
  kept->Release();
  array->CreateObjects();
  EXPECT_EQ(array->GetItemObject(1), kept);
  for (int i = 0; i < 3; ++i) {
    TSharedObject* item = array->GetItemObject(i);
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->RefCount(), 1) << i;
    EXPECT_FALSE(static_cast<TIBCBlob*>(item)->IsUnicode());
  }
  // Rows must not share one blob, or writing one row's data would change another's.
  EXPECT_NE(array->GetItemObject(0), array->GetItemObject(2));

  // Arrays are objects too: a single array parameter gets an array value.
  TParamDescPtr arrayType = NewParam();
  arrayType->SetDataType(dtArray);
  arrayType->CreateObjects();
  EXPECT_NE(dynamic_cast<TCustomIBCArray*>(arrayType->GetParamObject()), nullptr);
  TParamDescPtr plain = NewParam();
  plain->SetDataType(dtInt32);
  plain->CreateObjects();  // nothing to make
  EXPECT_EQ(plain->GetParamObject(), nullptr);
}

// AllocArrayValue acts only when ArraySize is above 1, and it marks the array as made by the
// descriptor. Freeing the value or assigning a single one must clear that mark, otherwise it would
// refer to an array that is gone.
TEST(IBCDescsParam, ArrayValueMadeHere) {
  TParamDescPtr p = NewParam();
  TIBCParamDesc& param = Ibc(p);
  param.AllocArrayValue();  // a single value: nothing
  EXPECT_EQ(p->GetValue().VType(), varEmpty);
  EXPECT_FALSE(param.OwnsArrayValue());

  p->SetArraySize(3);
  param.AllocArrayValue();
  EXPECT_EQ(p->GetValue().VType(), varDMLArray);
  EXPECT_TRUE(param.OwnsArrayValue());
  ASSERT_NE(p->GetDMLArray(), nullptr);
  EXPECT_EQ(p->GetDMLArray()->size(), 3u);
  p->SetItemValue(2, 7);
  EXPECT_EQ(p->GetItemValue(2), Variant(7));

  p->FreeValue();
  EXPECT_FALSE(param.OwnsArrayValue());
  EXPECT_EQ(p->GetValue().VType(), varEmpty);
  p->SetArraySize(2);
  param.AllocArrayValue();
  // Assigning a single value also sets ArraySize back to 1.
  p->SetValue(5);  // a single value replaces the array
  EXPECT_FALSE(param.OwnsArrayValue());
  EXPECT_EQ(p->GetArraySize(), 1);
}

// The facts of a real connection: the embedded engine, a UTF8 database, Unicode mode.
TEST_F(IBCDescsEmbedded, ItemSizesOnAUtf8Connection) {
  const std::string path = CreateEmbeddedDb();
  auto connection = NewConnection<TGDSConnection>();
  // The client library, database, character set and Unicode mode are set before Connect, which
  // needs them to open the database.
  connection->SetProp(prClientLibrary, AnsiString(fbtest::kClientLibrary));
  connection->SetProp(prDatabase, AnsiString(path));
  connection->SetProp(prCharset, AnsiString("UTF8"));
  connection->SetProp(prUseUnicode, true);
  connection->Connect("");
  ASSERT_TRUE(connection->GetConnected());
  TCRCommand command;
  command.SetConnection(connection.get());

  TParamDescPtr p = NewParam();
  p->SetOwner(&command);
  const TIBCItemSizeFacts facts = Ibc(p).GetConnectionFacts(true);
  EXPECT_TRUE(facts.UseUnicode);
  EXPECT_EQ(facts.SQLDialect, 3);
  // 4 once the character-set step has asked the server; 0 (read as 4) before.
  EXPECT_TRUE(facts.CharLength == 4 || facts.CharLength == 0) << facts.CharLength;
  EXPECT_EQ(facts.Firebird4, connection->GetServerMajorVersion() >= 4);

  struct Row {
    Word dataType;
    int32_t size;
    int32_t expected;
  };
  // The single-character row shows the rule at its smallest: 1 × 4 + 3 = 7 bytes.
  const Row rows[] = {
      {dtString, 10, 43}, {dtWideString, 10, 44}, {dtFixedChar, 1, 7}, {dtDate, 0, 4}, {dtInt32, 0, 4},
  };
  for (const Row& row : rows) {
    p->SetDataType(row.dataType);
    p->SetSize(row.size);
    Ibc(p).AllocItemBuffer(4, nullptr);
    EXPECT_EQ(Ibc(p).ItemSize(), row.expected) << row.dataType;
  }
  p->SetDataType(dtFMTBCD);
  Ibc(p).AllocItemBuffer(1, nullptr);
  // The expected size depends on the server that is running: 1024 × 4 + 3 = 4099 from Firebird 4
  // on, 8 before. The test sets no DBType for this.
  EXPECT_EQ(Ibc(p).ItemSize(), facts.Firebird4 ? 4099 : 8);
  connection->Disconnect();
}

}  // namespace
}  // namespace kestro
