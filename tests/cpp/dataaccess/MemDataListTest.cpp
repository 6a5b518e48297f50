#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dataaccess/MemDataList.h"
#include "dataaccess/MemDataTestStore.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

using testing_memdata::FieldSpec;

// A record list with its fields from specs, opened on construction.
class TSpecMemData : public TMemData {
  KESTRO_CLASS(TSpecMemData, TMemData)
 public:
  explicit TSpecMemData(std::vector<FieldSpec> fieldSpecs) : specs(std::move(fieldSpecs)) {
    InitFieldsLayout();
    AutoInitFields = false;  // the fields stay over a reopen
    Open();
  }
  ~TSpecMemData() override { Close(); }
  TFieldDesc* F(int i) const { return Fields().Items(i); }

  // Appends (or inserts before the current record) a record whose first field is id.
  void Add(int32_t id, bool insert = false) {
    std::vector<uint8_t> rec(static_cast<size_t>(RecordSize()));
    InitRecord(rec.data());
    CreateComplexFields(rec.data(), true);
    PutField(F(0), rec.data(), &id, 0);
    if (insert)
      InsertRecord(rec.data());
    else
      AppendRecord(rec.data());
  }
  int32_t CurrentId() {
    int32_t id = -1;
    Word len = 0;
    bool blank = true;
    GetField(F(0), ItemHeader::Data(GetCurrentItem()), &id, len, false, blank);
    return id;
  }
  std::vector<int32_t> RecNos() {
    std::vector<int32_t> out;
    for (PItemHeader p = GetFirstItem(); p != nullptr; p = ItemHeader::Next(p))
      out.push_back(ItemHeader::RecNo(p) + RecNoOffset());
    return out;
  }

  std::vector<FieldSpec> specs;

 protected:
  void CreateFieldDescs() override {
    for (const FieldSpec& s : specs) Fields().Add(testing_memdata::NewSpecField(*this, s.name, s.type, s.length));
  }
};

TEST(MemDataListTest, ItemHeaderLayout) {
  using namespace ItemHeader;
  uint8_t raw[HeaderSize + 1];
  std::memset(raw, 0xAA, sizeof raw);
  uint8_t* item = raw + 1;  // odd address
  uint8_t* p1 = reinterpret_cast<uint8_t*>(uintptr_t{0x1122334455667788});
  SetRollback(item, p1);
  SetStatus(item, isDeleted);
  SetUpdateResult(item, urSuspended);
  SetRecNo(item, 0x01020304);
  SetOrder(item, -2);
  SetFilterState(item, fsOmitted);
  EXPECT_EQ(std::memcmp(item + 24, &p1, 8), 0);
  EXPECT_EQ(item[32], 3);
  EXPECT_EQ(item[33], 6);
  const uint8_t recNo[4] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(item + 34, recNo, 4), 0);
  const uint8_t order[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(item + 38, order, 4), 0);
  EXPECT_EQ(item[42], 0xAA);
  EXPECT_EQ(item[43], 2);

  TSpecMemData data({{"ID", dtInt32}});
  data.InitItem(item);
  EXPECT_EQ(Rollback(item), nullptr);
  EXPECT_EQ(Status(item), isUnmodified);
  EXPECT_EQ(UpdateResult(item), urNone);
  EXPECT_EQ(RecNo(item), 0);
  EXPECT_EQ(Order(item), 0);
  EXPECT_EQ(FilterState(item), fsNotChecked);
  for (int i : {0, 8, 16, 42}) EXPECT_EQ(item[i], 0xAA) << i;
}

TEST(MemDataListTest, NavigationOnEmptyList) {
  TSpecMemData data({{"ID", dtInt32}});
  data.GetNextRecord(nullptr);
  EXPECT_TRUE(data.GetEOF());
  data.GetPriorRecord(nullptr);
  EXPECT_TRUE(data.GetBOF());
  data.SetToBegin();
  EXPECT_TRUE(data.GetEOF());
  EXPECT_TRUE(data.GetBOF());
}

TEST(MemDataListTest, WalkAndDelete) {
  TSpecMemData data({{"ID", dtInt32}});
  for (int i = 1; i <= 4; ++i) data.Add(i);
  EXPECT_EQ(data.GetRecordCount(), 4);
  data.SetToBegin();
  std::vector<int32_t> seen;
  for (data.GetNextRecord(nullptr); !data.GetEOF(); data.GetNextRecord(nullptr)) seen.push_back(data.CurrentId());
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));
  data.GetPriorRecord(nullptr);
  EXPECT_EQ(data.CurrentId(), 4);

  data.SetRecordNo(2);
  data.DeleteRecord();  // a middle item: its successor becomes current
  EXPECT_EQ(data.CurrentId(), 3);
  EXPECT_EQ(data.GetRecordNo(), 2);
  data.SetRecordNo(3);
  data.DeleteRecord();  // the last: its predecessor
  EXPECT_EQ(data.CurrentId(), 3);
  EXPECT_EQ(data.RecNos(), (std::vector<int32_t>{1, 2}));
  data.DeleteRecord();
  data.DeleteRecord();
  EXPECT_EQ(data.GetCurrentItem(), nullptr);
  EXPECT_TRUE(data.GetBOF());
  EXPECT_TRUE(data.GetEOF());
  EXPECT_EQ(data.GetRecordCount(), 0);
  EXPECT_THROW(data.DeleteRecord(), EAssertionFailed);
  std::vector<uint8_t> rec(static_cast<size_t>(data.RecordSize()));
  EXPECT_THROW(data.PutRecord(rec.data()), EAssertionFailed);
}

TEST(MemDataListTest, AppendBlankRecordAddsANullRecord) {
  TSpecMemData data({{"ID", dtInt32}, {"S", dtExtString, 40}});
  data.Add(7);
  data.AppendBlankRecord();
  EXPECT_EQ(data.GetRecordCount(), 2);
  PItemHeader last = data.GetLastItem();
  ASSERT_NE(last, data.GetFirstItem());
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(data.GetNull(data.F(i), ItemHeader::Data(last))) << i;
  // The heap pointer of the blank record is nil, not left over from the buffer.
  void* heap = nullptr;
  std::memcpy(&heap, TData::FieldData(ItemHeader::Data(last), *data.F(1)), sizeof heap);
  EXPECT_EQ(heap, nullptr);

  // A store without a record list refuses the append; the buffer is released all the same
  // (the leak check of the sanitizer build sees it).
  testing_memdata::TSpecData store({{"ID", dtInt32}});
  EXPECT_THROW(store.AppendBlankRecord(), EAbstractError);
}

TEST(MemDataListTest, SetCurrentItemRefusesFreeItems) {
  TSpecMemData data({{"ID", dtInt32}});
  data.Add(1);
  data.Add(2);
  PItemHeader first = data.GetFirstItem();
  PItemHeader last = data.GetLastItem();
  data.SetRecordNo(2);
  data.DeleteRecord();  // the item goes back to the free list of its block
  ASSERT_EQ(ItemHeader::Marker(last), ItemHeader::MarkerFree);
  EXPECT_FALSE(data.SetCurrentItem(last));
  EXPECT_EQ(data.GetCurrentItem(), first);
  data.SetToEnd();
  EXPECT_TRUE(data.SetCurrentItem(first));
  EXPECT_FALSE(data.GetEOF());
}

TEST(MemDataListTest, InsertNearStartRenumbersBackward) {
  TSpecMemData data({{"ID", dtInt32}});
  for (int i = 1; i <= 3; ++i) data.Add(i);
  data.SetRecordNo(2);
  data.Add(9, true);
  EXPECT_EQ(data.RecNos(), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(data.RecNoOffset(), 1);
  EXPECT_EQ(data.GetRecordNo(), 2);
  EXPECT_EQ(data.CurrentId(), 9);
}

TEST(MemDataListTest, SetRecordNoOutOfRangeChangesNothing) {
  TSpecMemData data({{"ID", dtInt32}});
  for (int i = 1; i <= 3; ++i) data.Add(i);
  data.SetRecordNo(2);
  for (int32_t n : {0, -5, 4, 1000}) {
    data.SetRecordNo(n);
    EXPECT_EQ(data.GetRecordNo(), 2) << n;
  }
}

TEST(MemDataListTest, RandomChangesKeepNumbersOfModel) {
  TSpecMemData data({{"ID", dtInt32}});
  std::vector<int32_t> model;  // ids in list order
  size_t pos = 0;              // index of the current record in model
  std::mt19937 rng(12345);
  int32_t nextId = 1;
  for (int step = 0; step < 10000; ++step) {
    const int op = static_cast<int>(rng() % 4);
    if (op == 0 || model.empty()) {  // insert before a random record, or append
      if (!model.empty() && rng() % 2 == 0) {
        const size_t at = rng() % model.size();
        data.SetRecordNo(static_cast<int32_t>(at + 1));
        data.Add(nextId, true);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), nextId++);
        pos = at;
      } else {
        data.Add(nextId);
        model.push_back(nextId++);
        pos = model.size() - 1;
      }
    } else if (op == 1) {
      const size_t at = rng() % model.size();
      data.SetRecordNo(static_cast<int32_t>(at + 1));
      data.DeleteRecord();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      pos = at < model.size() ? at : (model.empty() ? 0 : model.size() - 1);
    } else {
      pos = rng() % model.size();
      data.SetRecordNo(static_cast<int32_t>(pos + 1));
    }
    ASSERT_EQ(data.GetRecordCount(), static_cast<int32_t>(model.size()));
    if (model.empty()) {
      ASSERT_EQ(data.GetCurrentItem(), nullptr);
      continue;
    }
    ASSERT_EQ(data.GetRecordNo(), static_cast<int32_t>(pos + 1)) << "step " << step;
    ASSERT_EQ(data.CurrentId(), model[pos]) << "step " << step;
  }
  std::vector<int32_t> expect(model.size());
  for (size_t i = 0; i < expect.size(); ++i) expect[i] = static_cast<int32_t>(i + 1);
  EXPECT_EQ(data.RecNos(), expect);
}

TEST(MemDataListTest, Bookmarks) {
  TSpecMemData data({{"ID", dtInt32}});
  for (int i = 1; i <= 3; ++i) data.Add(i);
  data.SetRecordNo(2);
  TRecBookmark a, b;
  data.GetBookmark(a);
  EXPECT_EQ(a.RecNo, 2);
  data.SetRecordNo(3);
  data.GetBookmark(b);
  EXPECT_EQ(data.CompareBookmarks(&a, &b), -1);
  EXPECT_EQ(data.CompareBookmarks(&b, &a), 1);
  EXPECT_EQ(data.CompareBookmarks(&a, &a), 0);
  EXPECT_EQ(data.CompareBookmarks(nullptr, &b), 1);
  EXPECT_EQ(data.CompareBookmarks(&a, nullptr), -1);
  EXPECT_EQ(data.CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_TRUE(data.BookmarkValid(&a));
  EXPECT_FALSE(data.BookmarkValid(nullptr));
  data.SetToBookmark(&a);
  EXPECT_EQ(data.CurrentId(), 2);

  // A new generation: the bookmark is restored by its number, not by its item.
  data.Close();
  data.Open();
  EXPECT_NE(data.GetRefreshIteration(), a.RefreshIteration);
  for (int i = 11; i <= 13; ++i) data.Add(i);
  data.SetToBookmark(&a);
  EXPECT_EQ(data.GetRecordNo(), 2);
  EXPECT_EQ(data.CurrentId(), 12);
}

TEST(MemDataListTest, FilterHidesRecords) {
  TSpecMemData data({{"ID", dtInt32}});
  for (int i = 1; i <= 4; ++i) data.Add(i);
  data.FilterFunc = +[](void* rec) {
    int32_t id;
    std::memcpy(&id, rec, 4);
    return id % 2 == 0;
  };
  data.ReorderItems(nullptr, roFull);
  EXPECT_EQ(data.GetRecordCount(), 2);
  data.SetToBegin();
  data.GetNextRecord(nullptr);
  EXPECT_EQ(data.CurrentId(), 2);
  // An update that makes the record fail the filter drops it out of the count.
  std::vector<uint8_t> rec(static_cast<size_t>(data.RecordSize()));
  data.GetRecord(rec.data());
  const int32_t odd = 7;
  data.PutField(data.F(0), rec.data(), &odd, 0);
  data.UpdateRecord(rec.data());
  EXPECT_EQ(data.GetRecordCount(), 1);
  data.SetToBegin();
  data.GetNextRecord(nullptr);
  EXPECT_EQ(data.CurrentId(), 4);
  data.FilterFunc.Clear();
}

TEST(MemDataListTest, VisibleItemsHoldTheVisibleRecordsByNumber) {
  TSpecMemData data({{"ID", dtInt32}});
  for (int i = 1; i <= 6; ++i) data.Add(i);
  data.FilterFunc = +[](void* rec) {
    int32_t id;
    std::memcpy(&id, rec, 4);
    return id % 3 != 0;
  };
  data.ReorderItems(nullptr, roFull);
  EXPECT_TRUE(data.VisibleItems().empty());
  data.BuildVisibleItems();
  std::vector<int32_t> ids;
  for (PItemHeader item : data.VisibleItems()) {
    int32_t id;
    std::memcpy(&id, ItemHeader::Data(item), 4);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 4, 5}));

  // Record numbers are read from the array.
  const struct {
    int32_t recNo;
    int32_t id;  // -1: no current record
  } cases[] = {{1, 1}, {3, 4}, {4, 5}, {5, -1}};
  for (const auto& c : cases) {
    data.SetRecordNo(1);
    data.SetRecordNo(c.recNo);
    if (c.id < 0)
      EXPECT_EQ(data.GetCurrentItem(), nullptr) << c.recNo;
    else
      EXPECT_EQ(data.CurrentId(), c.id) << c.recNo;
  }

  // A change of the list empties it; the walk finds the records again.
  data.SetRecordNo(2);
  data.Add(8);
  EXPECT_TRUE(data.VisibleItems().empty());
  data.SetRecordNo(5);
  EXPECT_EQ(data.CurrentId(), 8);
  data.FilterFunc.Clear();
}

TEST(MemDataListTest, PostRecordStoresWithFilterOff) {
  TSpecMemData data({{"ID", dtInt32}, {"S", dtExtString, 20}, {"M", dtMemo}});
  data.Add(1);
  std::vector<uint8_t> rec(static_cast<size_t>(data.RecordSize()));
  data.GetRecord(rec.data());
  data.AddRefComplexFields(rec.data());
  data.PutField(data.F(1), rec.data(), "after", 5);
  data.PostRecord(rec.data());
  // The old and the new record share the blob; post releases only the old one's other values.
  data.FreeComplexField(rec.data(), data.F(2));
  char text[21];
  Word len = 0;
  bool blank = true;
  data.GetField(data.F(1), ItemHeader::Data(data.GetCurrentItem()), text, len, false, blank);
  EXPECT_EQ(std::string(text, len), "after");
}

TEST(MemDataListTest, CloneSharesTheList) {
  TSpecMemData source({{"ID", dtInt32}, {"S", dtExtString, 10}});
  for (int i = 1; i <= 3; ++i) source.Add(i);
  {
    TSpecMemData clone({{"ID", dtInt32}});
    clone.AttachToSource(&source);
    EXPECT_TRUE(clone.Active());
    EXPECT_EQ(clone.GetFirstItem(), source.GetFirstItem());
    EXPECT_EQ(clone.GetRefreshIteration(), source.GetRefreshIteration());
    clone.SetToBegin();
    std::vector<int32_t> seen;
    for (clone.GetNextRecord(nullptr); !clone.GetEOF(); clone.GetNextRecord(nullptr)) seen.push_back(clone.CurrentId());
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    source.Add(4);  // the clone follows the source's list
    EXPECT_EQ(clone.GetLastItem(), source.GetLastItem());
    EXPECT_EQ(clone.GetRecordCount(), 4);
    clone.Close();
    EXPECT_EQ(source.GetRecordCount(), 4);
  }
  source.SetRecordNo(4);
  EXPECT_EQ(source.CurrentId(), 4);
}

// Both release paths of FreeData on many records; the sanitizers see the leaks.
TEST(MemDataListTest, FreeDataReleasesEveryValue) {
  struct Case {
    std::vector<FieldSpec> fields;
    int textSize;
  } cases[] = {
      {{{"ID", dtInt32}, {"S", dtExtString, 3000}}, 20},        // heap cleared at once
      {{{"ID", dtInt32}, {"S", dtExtString, 3000}}, 2500},      // large buffers: one by one
      {{{"ID", dtInt32}, {"S", dtExtString, 100}, {"B", dtBlob}, {"V", dtVariant}}, 50},
  };
  for (const Case& c : cases) {
    TSpecMemData data(c.fields);
    const std::string text(static_cast<size_t>(c.textSize), 'x');
    std::vector<uint8_t> rec(static_cast<size_t>(data.RecordSize()));
    for (int32_t i = 0; i < 10000; ++i) {
      data.InitRecord(rec.data());
      data.CreateComplexFields(rec.data(), true);
      data.PutField(data.F(0), rec.data(), &i, 0);
      data.PutField(data.F(1), rec.data(), text.data(), static_cast<Word>(text.size()));
      if (c.fields.size() > 2) {
        data.WriteBlob(data.F(2), rec.data(), 0, 5, "bytes", false);
        const Variant v(AnsiString("variant value long enough to allocate"));
        data.PutField(data.F(3), rec.data(), &v, 0);
      }
      data.AppendRecord(rec.data());
    }
    EXPECT_EQ(data.GetRecordCount(), 10000);
    data.Close();
    EXPECT_EQ(data.GetFirstItem(), nullptr);
    EXPECT_EQ(data.BlockManager().FirstBlock(), nullptr);
  }
}

}  // namespace
}  // namespace kestro
