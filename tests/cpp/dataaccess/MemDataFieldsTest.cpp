/*
 * Checks field descriptors, the list that holds them, the name comparison used for sorting, and
 * the process-wide hooks. A descriptor gets its blob, object, complex, shared and length flags
 * from its store class whenever its type is set, so the tests run the same codes against the base
 * store class and a fake one with different answers. The lookup tests share a fixture in which
 * insertion order decides between fields that match equally well. The hook test needs the hook
 * pointers to be null on entry and sets them back to null.
 */
#include "dataaccess/MemDataFields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/MemDataObjects.h"
#include "dataaccess/MemDataStore.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// A store class with answers of its own: code 37 is an object type, code 200 a blob
// with a length word.
struct TFakeStoreMeta : TDataMeta {
  using TDataMeta::TDataMeta;
  // Codes 31 to 33, which are blobs for the base class, are not blobs on this store. That makes it
  // visible which class answered.
  bool IsBlobDataType(Word dataType) const override { return dataType == 200; }
  bool IsObjectDataType(Word dataType) const override { return dataType == dtArray; }
  // Falling back to the base answer keeps the usual length types working: dtExtVarBytes still has
  // a length word on this store, and 200 is added to them.
  bool HasValueLen(Word dataType) const override { return dataType == 200 || TDataMeta::HasValueLen(dataType); }
};

class TFakeStore : public TData {
  KESTRO_CLASS_META(TFakeStore, TData, TFakeStoreMeta)
};

struct Flags {
  bool blob, object, complex, shared, valueLen;
  // Compares the five flags in one expectation. FlagsOf and the case table fill the struct by
  // position, so reordering its members means changing both.
  bool operator==(const Flags&) const = default;
};

Flags FlagsOf(const TFieldDesc& f) {
  return {f.IsBlob(), f.IsObject(), f.IsComplex(), f.IsSharedObject(), f.HasValueLen()};
}

// gtest uses this operator to print a failed comparison. It must stay in the same namespace as
// Flags to be found.
std::ostream& operator<<(std::ostream& os, const Flags& f) {
  return os << "blob " << f.blob << " object " << f.object << " complex " << f.complex << " shared " << f.shared
            << " valueLen " << f.valueLen;
}

TEST(MemDataFields, BaseStoreClassFunctions) {
  const std::vector<Word> blobs = {31, 32, 33};
  // These codes are shared without being complex. The sets overlap: 2, 4 and 30 also have a length
  // word, while 34 is shared and has none.
  const std::vector<Word> heapOrVariant = {2, 4, 30, 34};
  const std::vector<Word> valueLen = {1, 2, 3, 4, 5, 6, 27, 28, 30, 39};
  auto in = [](const std::vector<Word>& set, Word code) {
    for (Word w : set)
      if (w == code) return true;
    return false;
  };
  const TDataMeta* base = TData::StaticClass();
  // Goes over codes 0 to 255, so codes that are in none of the sets are also checked to give
  // false.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto dt = static_cast<Word>(code);
    EXPECT_EQ(base->IsBlobDataType(dt), in(blobs, dt));
    EXPECT_FALSE(base->IsObjectDataType(dt));
    EXPECT_EQ(base->IsComplexDataType(dt), in(blobs, dt));
    EXPECT_EQ(base->IsSharedObjectDataType(dt), in(blobs, dt) || in(heapOrVariant, dt));
    EXPECT_EQ(base->HasValueLen(dt), in(valueLen, dt));
  }
}

TEST(MemDataFields, SetDataTypeAsksTheStoreClass) {
  struct Case {
    const TDataMeta* store;
    Word dataType;
    Flags flags;
  };
  const TDataMeta* base = TData::StaticClass();
  const TDataMeta* fake = TFakeStore::StaticClass();
  // The same code can give different flags per store: dtArray is nothing on the base class and an
  // object on the fake. With a null store there is no class to ask, so even dtBlob ends with every
  // flag false.
  const Case cases[] = {
      {base, dtString, {false, false, false, false, true}},
      {base, dtExtString, {false, false, false, true, true}},
      {base, dtVariant, {false, false, false, true, false}},
      {base, dtWideMemo, {true, false, true, true, false}},
      {base, dtArray, {false, false, false, false, false}},
      {base, dtInt32, {false, false, false, false, false}},
      {fake, dtArray, {false, true, true, true, false}},  // complex and shared through the fake's answers
      {fake, 200, {true, false, true, true, true}},
      {fake, dtBlob, {false, false, false, false, false}},
      {fake, dtExtVarBytes, {false, false, false, true, true}},
      {nullptr, dtBlob, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataType);
    TFieldDesc f(c.store);
    f.SetDataType(dtWideMemo);  // flags of another type first: all are recomputed
    f.SetDataType(c.dataType);
    EXPECT_EQ(f.DataType(), c.dataType);
    EXPECT_EQ(f.GetDataType(), c.dataType);
    EXPECT_EQ(FlagsOf(f), c.flags);
  }
}

TEST(MemDataFields, CreatedThroughTheClassRecord) {
  TFieldDescClass cls = TFieldDesc::StaticClass();
  // Create returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
  std::unique_ptr<TFieldDesc> f(cls->Create(TFakeStore::StaticClass()));
  EXPECT_EQ(f->RecordSetClass(), TFakeStore::StaticClass());
  // A new descriptor starts at -1, not 0, so 0 stays distinguishable from "not set".
  EXPECT_EQ(f->ActualFieldNo, -1);
  EXPECT_EQ(f->ClassName(), "TFieldDesc");
}

TEST(MemDataFields, AssignKeepsTheSourceFlags) {
  TFieldDesc source(TFakeStore::StaticClass());
  source.Name = "ITEMS";
  source.ActualName = "ITEMS_COL";
  source.SetDataType(dtArray);
  // The numbers set on the source (7, 10, 2, 8, 12, 14, 3) all differ, so an Assign that mixed up
  // two members would fail one of the checks.
  source.SetSubDataType(7);
  source.Length = 10;
  source.Scale = 2;
  source.Size = 8;
  source.Offset = 12;
  source.DataOffset = 14;
  source.Required = true;
  source.FieldNo = 3;
  // Not copied:
  source.ActualFieldNo = 5;
  source.ReadOnly = true;
  source.Fixed = true;
  source.HasDuplicateName = true;
  source.FieldDescKind = fdkCalculated;
  TFieldDesc parent(TFakeStore::StaticClass());
  source.SetParentField(&parent);

  // Source and target have different store classes. Recomputing the flags for dtArray on the
  // target would clear them, while copying them keeps the object flag.
  TFieldDesc target(TData::StaticClass());
  target.Assign(source);
  EXPECT_EQ(target.Name, "ITEMS");
  EXPECT_EQ(target.ActualName, "ITEMS_COL");
  EXPECT_EQ(target.DataType(), dtArray);
  EXPECT_EQ(target.SubDataType(), 7);
  EXPECT_EQ(target.Length, 10);
  EXPECT_EQ(target.Scale, 2);
  EXPECT_EQ(target.Size, 8);
  EXPECT_EQ(target.Offset, 12);
  EXPECT_EQ(target.DataOffset, 14);
  EXPECT_TRUE(target.Required);
  EXPECT_EQ(target.FieldNo, 3);
  // The base store would call 37 nothing; the source's class made it an object.
  EXPECT_EQ(FlagsOf(target), FlagsOf(source));
  EXPECT_TRUE(target.IsObject());

  // The target keeps its own value for everything below. Each one differs from what the source
  // holds, for example -1 here against 5 there, so an accidental copy would show.
  EXPECT_EQ(target.RecordSetClass(), TData::StaticClass());
  EXPECT_EQ(target.ActualFieldNo, -1);
  EXPECT_FALSE(target.ReadOnly);
  EXPECT_FALSE(target.Fixed);
  EXPECT_FALSE(target.HasDuplicateName);
  EXPECT_EQ(target.FieldDescKind, fdkData);
  EXPECT_EQ(target.ParentField(), nullptr);
  EXPECT_FALSE(target.HasParent());
  EXPECT_TRUE(source.HasParent());
}

TEST(MemDataFields, ObjectTypeIsCountedOnce) {
  // The new object already carries one reference, which belongs to the test. The descriptor adds
  // one, and setting the same type again must not add another: 1, then 2, still 2, and back to 1
  // when the descriptor goes out of scope.
  auto* type = new TObjectType();
  {
    TFieldDesc f(TData::StaticClass());
    f.SetObjectType(type);
    f.SetObjectType(type);
    EXPECT_EQ(type->RefCount(), 2);
  }
  EXPECT_EQ(type->RefCount(), 1);  // released with the descriptor
  // Gives up the test's own reference, the last one left.
  type->Release();
}

// The lookup fixture: fields are added in this order; a nil item sits among them.
class FieldLookup : public ::testing::Test {
 protected:
  // FieldNo is taken before the field is added, so numbering starts at 1. The nil item counts too:
  // five fields and the nil come first, so the top-level NAME gets 7. The list takes the raw
  // pointer, and the fixture does not delete it.
  TFieldDesc* Add(const char* name, const char* actualName = "", TFieldDesc* parent = nullptr) {
    auto* f = new TFieldDesc(TData::StaticClass());
    f->Name = name;
    f->ActualName = actualName;
    f->FieldNo = static_cast<Word>(fields.Count() + 1);
    f->SetParentField(parent);
    fields.Add(f);
    return f;
  }
  void SetUp() override {
    id1 = Add("ID");
    id2 = Add("id");
    obj = Add("OBJ");
    childName = Add("NAME", "OBJ.NAME", obj);
    childCity = Add("CITY", "OBJ.CITY", obj);
    // The qualified call uses the untyped base Add to store a nil item. The fields added after it
    // can be found only if the lookups step over it.
    fields.TList::Add(nullptr);
    name = Add("NAME");
    x1 = Add("X_1", "X");
    x = Add("X");
    y1 = Add("Y_1", "Y");
  }
  TFieldDescs fields;
  TFieldDesc *id1, *id2, *obj, *childName, *childCity, *name, *x1, *x, *y1;
};

// Matching ignores case. A top-level name wins even against an earlier candidate of a weaker kind:
// childName is added before name and x1 before x, yet "NAME" gives name and "X" gives x.
TEST_F(FieldLookup, FindField) {
  struct Case {
    const char* name;
    TFieldDesc* found;
  };
  const Case cases[] = {
      {"Id", id1},           // the first of equal names
      {"id", id1},
      {"NAME", name},        // a top-level field wins over a child
      {"city", childCity},   // a child by its name when nothing else has it
      {"obj.city", childCity},  // any field by its source name
      {"X", x},              // a field named X wins over one whose source name is X
      {"x_1", x1},
      {"Y", y1},             // found through its source name
      {"nope", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fields.FindField(c.name), c.found);
  }

  // Finds the same field as FindField but raises when there is none, and the message repeats the
  // name as the caller wrote it.
  EXPECT_EQ(fields.FieldByName("x"), x);
  try {
    fields.FieldByName("nope");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Field nope not found");
  }
  // Count is one past the last valid index.
  EXPECT_THROW(fields.Items(fields.Count()), EListError);
}

TEST_F(FieldLookup, FindFieldByActualNo) {
  x->ActualFieldNo = 4;
  // Two fields now share number 4. The search returns x because it was added first.
  y1->ActualFieldNo = 4;
  EXPECT_EQ(fields.FindFieldByActualNo(4), x);
  EXPECT_EQ(fields.FindFieldByActualNo(9), nullptr);
  EXPECT_EQ(fields.FindFieldByActualNo(-1), id1);  // nothing set: every field has -1
}

// The comparison has a side effect: two different descriptors with equal names, ignoring case, are
// both marked as duplicates and then ordered by FieldNo. Here "a" (2) and "A" (4) are marked and
// sort as a#2, A#4. Comparing a descriptor with itself gives 0 and marks nothing, which matters
// because a sort may do that.
TEST(MemDataFields, CompareFieldDescNamesMarksEqualNames) {
  TFieldDescs fields;
  const char* names[] = {"B", "a", "C", "A", "b2"};
  for (const char* n : names) {
    auto* f = new TFieldDesc(TData::StaticClass());
    f->Name = n;
    f->FieldNo = static_cast<Word>(fields.Count() + 1);
    fields.Add(f);
  }
  TFieldDesc* same = fields.Items(0);
  EXPECT_EQ(CompareFieldDescNames(same, same), 0);
  EXPECT_FALSE(same->HasDuplicateName);

  // Sorting a second list of borrowed pointers leaves the owning list in insertion order, so
  // Items(0) is still "B" and Items(2) still "C" in the last checks.
  TList work;
  for (int i = 0; i < fields.Count(); ++i) work.Add(fields.Items(i));
  // Any comparison sort has to compare neighbours of the final order directly, so equal names are
  // certain to meet and be marked.
  work.Sort([](void* a, void* b) { return CompareFieldDescNames(static_cast<TFieldDesc*>(a), static_cast<TFieldDesc*>(b)); });
  std::vector<std::string> order;
  std::vector<bool> marked;
  for (int i = 0; i < work.Count(); ++i) {
    auto* f = static_cast<TFieldDesc*>(work.Items(i));
    order.push_back(f->Name + "#" + std::to_string(f->FieldNo));
    marked.push_back(f->HasDuplicateName);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a#2", "A#4", "B#1", "b2#5", "C#3"}));
  EXPECT_EQ(marked, (std::vector<bool>{true, true, false, false, false}));

  EXPECT_EQ(CompareFieldDescNames(fields.Items(0), fields.Items(2)), -1);  // B < C
  EXPECT_EQ(CompareFieldDescNames(fields.Items(2), fields.Items(0)), 1);
}

// The hooks are set from lambdas without captures, which can still reach counters at namespace
// scope.
int beginCalls = 0;
int endCalls = 0;

TEST(MemDataFields, HooksAreCalledOnlyWhenInstalled) {
  EXPECT_EQ(BeginBusyHook, nullptr);
  EXPECT_EQ(EndBusyHook, nullptr);
  EXPECT_EQ(QueryTextHook, nullptr);
  BeginBusy();
  EndBusy();
  AnsiString text = "old";
  // The text is cleared even with no hook installed. With one, it is cleared first: the hook below
  // appends, yet the result is "from hook" and not "oldfrom hook".
  QueryText(text);
  EXPECT_EQ(text, "");

  BeginBusyHook = [] { ++beginCalls; };
  EndBusyHook = [] { ++endCalls; };
  QueryTextHook = [](AnsiString& t) { t += "from hook"; };
  BeginBusy();
  BeginBusy();
  EndBusy();
  text = "old";
  QueryText(text);
  // The hooks are shared by the whole process, so they are reset before the results are checked
  // and do not reach other tests.
  BeginBusyHook = nullptr;
  EndBusyHook = nullptr;
  QueryTextHook = nullptr;
  EXPECT_EQ(beginCalls, 2);
  EXPECT_EQ(endCalls, 1);
  EXPECT_EQ(text, "from hook");
}

TEST(MemDataFields, RaiseDataErrorCarriesTheMessage) {
  try {
    RaiseDataError("bad data");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "bad data");
    // The class name is compared as well, because the handler would also catch any derived
    // exception.
    EXPECT_EQ(e.ClassName(), "Exception");
  }
}

}  // namespace
}  // namespace kestro
