/*
 * Checks how blob fields of an in-memory record store are written, read, resized and truncated in
 * the caller's character width, whatever width the field itself stores. The fixture builds one
 * record with a string, a narrow memo and a wide memo, and each test works on a fresh one.
 * Positions, counts, sizes and results are bytes in the caller's width, so the same content
 * measures twice as much when it is asked for as wide text. The tests go through the store's
 * methods and then look at the TBlob object held in the record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dataaccess/MemDataTestStore.h"
#include "datavalues/MemDataBlob.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

using testing_memdata::TestRecord;
using testing_memdata::TSpecData;

class MemDataBlobFieldsTest : public ::testing::Test {
 protected:
  // The record is initialised before its blob objects are created; the destructor frees those
  // objects again, so a test must leave them in the record.
  MemDataBlobFieldsTest() : data({{"S", dtString, 4}, {"M", dtMemo}, {"W", dtWideMemo}}), rec(data) {
    data.InitRecord(rec);
    data.CreateComplexFields(rec, true);
  }
  ~MemDataBlobFieldsTest() override { data.FreeComplexFields(rec, true); }
  TFieldDesc* Memo() { return data.F(1); }
  TFieldDesc* Wide() { return data.F(2); }

  // Declared before rec, because members are built in this order and rec takes data in its
  // constructor.
  TSpecData data;
  TestRecord rec;
};

TEST_F(MemDataBlobFieldsTest, ReadAcrossWidths) {
  data.WriteBlob(Memo(), rec, 0, 4, "abcd", false);
  char16_t wide[8] = {};
  // Four bytes of wide text are two characters, so only "ab" of the stored "abcd" comes back.
  EXPECT_EQ(data.ReadBlob(Memo(), rec, 0, 4, wide, sizeof wide, false, true), 4);
  EXPECT_EQ(std::u16string(wide, 2), u"ab");
  // Count 0 reads to the end.
  EXPECT_EQ(data.ReadBlob(Memo(), rec, 2, 0, wide, sizeof wide, false, true), 6);
  // Position 2 is one wide character in, which leaves b, c and d: three characters of two bytes,
  // hence 6.
  EXPECT_EQ(std::u16string(wide, 2), u"bc");
  char narrow[8] = {};
  EXPECT_EQ(data.ReadBlob(Memo(), rec, 1, 0, narrow, sizeof narrow, false, false), 3);
  EXPECT_EQ(std::string(narrow, 3), "bcd");
  // The destination's capacity bounds what is written.
  std::memset(wide, 0x55, sizeof wide);
  EXPECT_EQ(data.ReadBlob(Memo(), rec, 0, 0, wide, 4, false, true), 4);
  // The capacity of 4 bytes has room for two wide characters; the third keeps its 0x55 fill.
  EXPECT_EQ(wide[2], 0x5555);

  data.WriteBlob(Wide(), rec, 0, 6, u"xyz", true);
  EXPECT_EQ(data.ReadBlob(Wide(), rec, 1, 0, narrow, sizeof narrow, false, false), 2);
  EXPECT_EQ(std::string(narrow, 2), "yz");
}

TEST_F(MemDataBlobFieldsTest, WriteNarrowIntoWide) {
  data.WriteBlob(Wide(), rec, 0, 2, "xy", false);
  TBlob* blob = data.GetBlob(Wide(), rec);
  EXPECT_EQ(blob->GetSize(), 4);
  EXPECT_EQ(blob->AsWideString(), u"xy");
  // Four bytes of wide input become two narrow ones in the memo, and the size calls below convert
  // back: 2 stored bytes count as 4 wide, 4 stored bytes as 2 narrow.
  data.WriteBlob(Memo(), rec, 0, 4, u"pq", true);
  EXPECT_EQ(data.GetBlob(Memo(), rec)->AsString(), "pq");
  EXPECT_EQ(data.GetBlobSize(Memo(), rec, false, true), 4);
  EXPECT_EQ(data.GetBlobSize(Wide(), rec, false, false), 2);
}

TEST_F(MemDataBlobFieldsTest, NullStateFollowsSize) {
  EXPECT_TRUE(data.GetNull(Memo(), rec));
  TBlob* blob = data.GetBlob(Memo(), rec);
  EXPECT_EQ(data.GetBlobSize(Memo(), rec, false, false), 0);
  data.WriteBlob(Memo(), rec, 0, 3, "abc", false);
  EXPECT_FALSE(data.GetNull(Memo(), rec));
  // One remaining byte keeps the field non-null; it turns null when the size reaches 0, and a
  // later SetBlobSize ends that without content being written.
  EXPECT_EQ(data.TruncateBlob(Memo(), rec, 1, false), 1);
  EXPECT_FALSE(data.GetNull(Memo(), rec));
  EXPECT_EQ(data.TruncateBlob(Memo(), rec, 0, false), 0);
  EXPECT_TRUE(data.GetNull(Memo(), rec));
  data.SetBlobSize(Memo(), rec, 2, false, false);
  EXPECT_FALSE(data.GetNull(Memo(), rec));
  EXPECT_EQ(blob->GetSize(), 2);
  // Sizes counted in the other width.
  data.SetBlobSize(Memo(), rec, 8, false, true);
  // Eight wide bytes are four narrow characters; three narrow ones need six bytes in the wide
  // field.
  EXPECT_EQ(blob->GetSize(), 4);
  data.SetBlobSize(Wide(), rec, 3, false, false);
  EXPECT_EQ(data.GetBlob(Wide(), rec)->GetSize(), 6);
}

TEST_F(MemDataBlobFieldsTest, RollbackReads) {
  data.WriteBlob(Memo(), rec, 0, 3, "old", false);
  TBlob* blob = data.GetBlob(Memo(), rec);
  // Commit makes "old" the content that a read with the rollback flag returns after the next
  // write.
  blob->Commit();
  data.WriteBlob(Memo(), rec, 0, 5, "newer", false);
  char buf[8] = {};
  EXPECT_EQ(data.ReadBlob(Memo(), rec, 0, 0, buf, sizeof buf, true, false), 3);
  EXPECT_EQ(std::string(buf, 3), "old");
  EXPECT_EQ(data.GetBlobSize(Memo(), rec, true, false), 3);
  EXPECT_EQ(data.GetBlobSize(Memo(), rec, false, false), 5);
  // Reading the rollback content must not leave the blob switched to it.
  EXPECT_FALSE(blob->GetUseRollback());
}

TEST_F(MemDataBlobFieldsTest, Errors) {
  try {
    data.GetBlob(data.F(0), rec);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.Message()), "Field is not BLOB");
  }
  EXPECT_THROW(data.SetBlob(data.F(0), rec, nullptr), Exception);
  TBlob* blob = data.GetBlob(Memo(), rec);
  data.SetBlob(Memo(), rec, nullptr);
  try {
    data.GetBlob(Memo(), rec);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "Object for field M (1) = nil");
  }
  // The object goes back into the record so that the fixture's destructor can free it.
  data.SetBlob(Memo(), rec, blob);
  EXPECT_EQ(data.GetFieldObject(Memo(), rec), blob);
}

}  // namespace
}  // namespace kestro
