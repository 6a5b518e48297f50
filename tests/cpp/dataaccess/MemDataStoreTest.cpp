/*
 * Tests the base record store TData through TFakeData, a small subclass that builds its fields
 * from specs and logs its open, close and free steps. The first part fixes the byte layout of
 * records, covering value slots, indicators and calculated fields, and the next ones cover unique
 * field names, type flags, handlers and the child fields of object and array types. The life cycle
 * tests compare the step log with the expected order, failures included. The last part attaches
 * stores to each other as clones and checks what they share, who closes first and what remains
 * after either side goes.
 */
#include "dataaccess/MemDataStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/CLRClasses.h"
#include "dataaccess/MemDataObjects.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// Length and kind have defaults, so that a plain data field needs just a name and a type in the
// tables below.
struct FieldSpec {
  const char* name;
  Word type;
  Word length = 0;
  TFieldDescKind kind = fdkData;
};

// A type of its own lets the tests tell the requested driver failure from an error raised by the
// store itself.
KESTRO_EXCEPTION(ETestFailure, Exception);

// A driver stand-in: builds its fields from specs, logs its steps, fails on request.
class TFakeData : public TData {
  KESTRO_CLASS(TFakeData, TData)
 public:
  TFakeData() = default;
  explicit TFakeData(std::vector<FieldSpec> fieldSpecs) : specs(std::move(fieldSpecs)) {}
  // Closes here because the overrides of this class can no longer be reached once the base
  // destructor runs. The log is dropped first, so steps taken during destruction are not recorded.
  ~TFakeData() override {
    log = nullptr;
    Close();
  }

  std::vector<FieldSpec> specs;
  std::vector<std::string>* log = nullptr;
  std::string name = "store";
  bool failOpen = false;
  bool failClose = false;
  int indicatorItemSize = 1;
  // Called from FreeData before the base class frees anything, so a test can look at the state in
  // the middle of a close.
  std::function<void()> onFreeData;

  // Writes the position fields directly and tells nobody; clones see the new values after
  // SyncClones.
  void SetState(bool bof, bool eof, int32_t count) {
    bof_ = bof;
    eof_ = eof;
    record_count_ = count;
  }
  // Sets the flag without running Prepare, so a test can reach Unprepare from a chosen state.
  void SetPrepared(bool value) { prepared_ = value; }

 protected:
  void CreateFieldDescs() override {
    for (const FieldSpec& s : specs) {
      TFieldDesc* f = CreateFieldDesc();
      f->Name = s.name;
      f->ActualName = s.name;
      f->SetDataType(s.type);
      f->Length = s.length;
      // The slot size comes from type and length together, for example 10 + 3 = 13 bytes for a
      // string of length 10.
      f->Size = DataClass()->GetFieldDataSize(s.type, s.length);
      f->FieldDescKind = s.kind;
      // Read before Add, so the numbers start at 1.
      f->FieldNo = static_cast<Word>(Fields().Count() + 1);
      Fields().Add(f);
    }
  }
  void InternalOpen(bool) override {
    // Logged before the failure is thrown, so a failed step still shows in the log. InternalClose
    // does the same.
    Log("open");
    if (failOpen) throw ETestFailure("open failed");
  }
  void InternalClose() override {
    Log("close");
    if (failClose) throw ETestFailure("close failed");
  }
  void FreeData() override {
    Log("free");
    // Must come before the base call, or the hook would see a store that is already freed.
    if (onFreeData) onFreeData();
    TData::FreeData();
  }
  int GetIndicatorItemSize() const override { return indicatorItemSize; }

 private:
  void Log(const std::string& step) {
    if (log != nullptr) log->push_back(name + ":" + step);
  }
};

// --- layout --------------------------------------------------------------------------------

struct Placed {
  // offset is where a field's slot starts and dataOffset where its value starts. For strings the
  // two differ by the 2-byte length in front of the text; for fixed-size types they are equal.
  int32_t offset, dataOffset, indicator;
};

TEST(MemDataStore, LayoutOfTheShownFields) {
  // First case: S takes 0 to 12 and I 13 to 16. The wide string must start at an even offset, so
  // byte 17 is padding and W takes 18 to 31, which gives 32 data bytes. Three 1-byte indicators
  // end at 35, rounded up to 36; with 2-byte indicators 32 + 6 = 38 is already even.
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    int indicatorItemSize;
    int32_t dataSize, recordSize;
    std::vector<Placed> placed;
  };
  const Case cases[] = {
      {"string, int32, wide string",
       {{"S", dtString, 10}, {"I", dtInt32}, {"W", dtWideString, 5}},
       1,
       32,
       36,
       {{0, 2, 32}, {13, 13, 33}, {18, 20, 34}}},
      {"the same with 2-byte indicators",
       {{"S", dtString, 10}, {"I", dtInt32}, {"W", dtWideString, 5}},
       2,
       32,
       38,
       {{0, 2, 32}, {13, 13, 34}, {18, 20, 36}}},
      {"no fields", {}, 1, 0, 0, {}},
      {"one Boolean", {{"B", dtBoolean}}, 1, 2, 4, {{0, 0, 2}}},
      {"wide string already even", {{"B", dtBoolean}, {"W", dtWideString, 1}}, 1, 8, 10, {{0, 0, 8}, {2, 4, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeData data(c.fields);
    // Set before the layout is built, since the layout uses it for the indicator positions and the
    // record size.
    data.indicatorItemSize = c.indicatorItemSize;
    data.InitFieldsLayout();
    EXPECT_EQ(data.DataSize(), c.dataSize);
    EXPECT_EQ(data.RecordSize(), c.recordSize);
    EXPECT_EQ(data.CalcDataSize(), 0);
    EXPECT_EQ(data.GetCalcRecordSize(), 0);
    ASSERT_EQ(data.Fields().Count(), static_cast<int>(c.placed.size()));
    for (size_t i = 0; i < c.placed.size(); ++i) {
      const TFieldDesc& f = *data.Fields().Items(static_cast<int>(i));
      EXPECT_EQ(f.Offset, c.placed[i].offset) << f.Name;
      EXPECT_EQ(f.DataOffset, c.placed[i].dataOffset) << f.Name;
      EXPECT_EQ(data.IndicatorOffset(f), c.placed[i].indicator) << f.Name;
    }
  }
}

TEST(MemDataStore, RecordBytesLieWhereTheLayoutSays) {
  TFakeData data({{"S", dtString, 10}, {"I", dtInt32}, {"W", dtWideString, 5}});
  data.InitFieldsLayout();
  void* rec = nullptr;
  data.AllocRecBuf(rec);
  // The fill pattern makes untouched bytes visible: padding, unused string space and the rounding
  // byte must still hold it in the comparison below.
  std::memset(rec, 0xAA, static_cast<size_t>(data.RecordSize()));
  const TFieldDesc& s = *data.FieldByName("S");
  const TFieldDesc& i = *data.FieldByName("I");
  const TFieldDesc& w = *data.FieldByName("W");

  TData::SetValueLen(rec, s, 3);
  // Copies four bytes, the text and its closing zero, although the stored length is 3.
  std::memcpy(TData::FieldData(rec, s), "abc", 4);
  Marshal::WriteInt32(rec, i.DataOffset, 0x01020304);  // offset 13: an odd address
  TData::SetValueLen(rec, w, 2);
  // Six bytes are two UTF-16 characters and a 2-byte zero.
  std::memcpy(TData::FieldData(rec, w), u"xy", 6);
  auto* bytes = static_cast<uint8_t*>(rec);
  bytes[data.IndicatorOffset(s)] = 0;
  bytes[data.IndicatorOffset(i)] = 0;
  bytes[data.IndicatorOffset(w)] = 1;

  // The whole record is compared, so a write that strays into a neighbouring field or into padding
  // fails too. The integer appears with its lowest byte first.
  const uint8_t expected[36] = {
      3, 0, 'a', 'b', 'c', 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,  // S: len, text, zero
      4, 3, 2, 1,                                                        // I at 13
      0xAA,                                                              // pad
      2, 0, 'x', 0, 'y', 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,    // W at 18
      0, 0, 1,                                                           // indicators
      0xAA};
  EXPECT_EQ(std::memcmp(rec, expected, sizeof expected), 0);
  EXPECT_EQ(TData::GetValueLen(rec, s), 3);
  EXPECT_EQ(Marshal::ReadInt32(rec, i.DataOffset), 0x01020304);
  data.FreeRecBuf(rec);
}

TEST(MemDataStore, CalculatedFieldsLieBehindTheRecord) {
  TFakeData data({{"A", dtInt32},
                  {"C1", dtString, 2, fdkCalculated},
                  {"C2", dtWideString, 2, fdkCalculated},
                  {"B", dtInt16},
                  {"C3", dtInt16, 0, fdkCalculated}});
  data.InitFieldsLayout();
  // Data: A at 0, B at 4; five indicators from 6; 11 rounds up to 12.
  EXPECT_EQ(data.DataSize(), 6);
  EXPECT_EQ(data.RecordSize(), 12);
  struct Expect {
    const char* name;
    int32_t offset, dataOffset, actualNo, indicator;
  };
  // Calculated fields start at the record size, 12. C1 takes 12 to 16, C2 moves from 17 to 18 and
  // ends at 25, and C3 takes 26 and 27. That is 16 bytes of data, so their indicators start at 12
  // + 16 = 28 and follow the calculated number, not the position in the field list.
  const Expect expected[] = {
      {"C1", 12, 14, 1, 12 + 16},  // 5 bytes
      {"C2", 18, 20, 2, 12 + 16 + 1},  // 17 is odd: one pad byte, 8 bytes
      {"C3", 26, 26, 3, 12 + 16 + 2},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    const TFieldDesc& f = *data.FieldByName(e.name);
    EXPECT_EQ(f.Offset, e.offset);
    EXPECT_EQ(f.DataOffset, e.dataOffset);
    EXPECT_EQ(f.ActualFieldNo, e.actualNo);
    EXPECT_EQ(data.IndicatorOffset(f), e.indicator);
  }
  EXPECT_EQ(data.CalcDataSize(), 5 + 1 + 8 + 2);
  EXPECT_EQ(data.GetCalcRecordSize(), 20);  // 3 indicators + 16 = 19, rounded up
  EXPECT_EQ(data.FieldByName("B")->Offset, 4);
  // B is the fourth field in the list, so its indicator is at index 3 although it is the second
  // stored field. Calculated fields keep a place in the indicator area of the record itself.
  EXPECT_EQ(data.IndicatorOffset(*data.FieldByName("B")), 6 + 3);
}

TEST(MemDataStore, FieldDataSizeOfEveryCode) {
  // Slots that are not the default 8 bytes; Length 7 where the length counts.
  struct Slot {
    Word code;
    int32_t size;
  };
  const Slot slots[] = {
      {dtString, 10},      {dtExtString, 10},        {dtWideString, 18},   {dtExtWideString, 10},
      {dtInt8, 2},         {dtInt16, 2},             {dtInt32, 4},         {dtUInt8, 2},
      {dtUInt16, 2},       {dtUInt32, 4},            {dtSingle, 4},        {dtExtended, 10},
      {dtFMTBCD, 34},      {dtSQLTimeStamp, 16},     {dtSQLTimeStampOffset, 20}, {dtBoolean, 2},
      {dtBytes, 9},        {dtVarBytes, 9},          {dtExtVarBytes, 10},  {dtGuid, 41},
      {dtPythonTime, 12},  {dtPythonTimeStamp, 16},
  };
  const TDataMeta* base = TData::StaticClass();
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    // Codes missing from the table must give 8 bytes, so a type that gains another size by
    // accident fails here.
    int32_t expected = 8;
    for (const Slot& s : slots)
      if (s.code == code) expected = s.size;
    EXPECT_EQ(base->GetFieldDataSize(static_cast<Word>(code), 7), expected);
    EXPECT_FALSE(base->IsSpecialDataType(static_cast<Word>(code)));
  }
  // Even an empty string needs its 2-byte length and the closing zero.
  EXPECT_EQ(base->GetFieldDataSize(dtString, 0), 3);
  // The result, 131074, does not fit in 16 bits although the length does, so the size has to be
  // computed in a wider type.
  EXPECT_EQ(base->GetFieldDataSize(dtWideString, 65535), 2 * 65535 + 4);
  // A code far beyond the tested 256 still gets the default size.
  EXPECT_EQ(base->GetFieldDataSize(1000, 7), 8);
  EXPECT_EQ(base->GetFieldDescClass(), TFieldDesc::StaticClass());
}

// --- names and flags -----------------------------------------------------------------------

TEST(MemDataStore, NamesAreMadeUnique) {
  // The first field with a name keeps it, and later ones get a counter that runs per name and
  // ignores case. In the second case "a" finds A_1 taken by the fourth field and becomes a_2; the
  // third field then goes on with A_3. Empty names count from 0, which gives _0 and _1.
  struct Case {
    std::vector<const char*> names;
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {{"A", "a", "A"}, {"A", "a_1", "A_2"}},
      {{"A", "a", "A", "A_1"}, {"A", "a_2", "A_3", "A_1"}},
      {{"", ""}, {"_0", "_1"}},
      {{"X", ""}, {"X", "_0"}},
      {{"X", "Y", "x", "Y", "Z"}, {"X", "Y", "x_1", "Y_1", "Z"}},
      {{"ID", "NAME"}, {"ID", "NAME"}},
      // The Unicode case rule of field names; a made name skips one already taken.
      {{"\xC3\xA9", "\xC3\x89", "\xC3\x89_1", "\xC3\xA9"}, {"\xC3\xA9", "\xC3\x89_2", "\xC3\x89_1", "\xC3\xA9_3"}},
      {{"B_1", "B", "b", "B_2", "B"}, {"B_1", "B", "b_3", "B_2", "B_4"}},
  };
  for (const Case& c : cases) {
    std::vector<FieldSpec> specs;
    for (const char* n : c.names) specs.push_back({n, dtInt32});
    TFakeData data(specs);
    data.InitFields();
    ASSERT_EQ(data.Fields().Count(), static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const TFieldDesc& f = *data.Fields().Items(static_cast<int>(i));
      EXPECT_EQ(f.Name, c.expected[i]) << "field " << i << " of case " << c.expected[0];
      // Renaming touches Name and leaves ActualName as the driver gave it, duplicates included.
      EXPECT_EQ(f.ActualName, c.names[i]);
    }
  }
}

// Many equal names (a select of thousands of constants) are numbered in order.
TEST(MemDataStore, ManyEqualNamesAreMadeUnique) {
  // Large enough to show a slow search: starting again at suffix 1 for each field would mean about
  // 32 million tries for 8000 equal names.
  constexpr int kCount = 8000;
  std::vector<FieldSpec> specs(kCount, FieldSpec{"CONSTANT", dtInt32});
  TFakeData data(specs);
  data.InitFields();
  ASSERT_EQ(data.Fields().Count(), kCount);
  EXPECT_EQ(data.Fields().Items(0)->Name, "CONSTANT");
  // ASSERT stops at the first wrong name and avoids thousands of follow-up failures.
  for (int i = 1; i < kCount; ++i) ASSERT_EQ(data.Fields().Items(i)->Name, "CONSTANT_" + std::to_string(i));
}

TEST(MemDataStore, InitFieldsRebuildsOnlyWithAutoInitFields) {
  TFakeData data({{"A", dtInt32}, {"A", dtBlob}});
  data.InitFields();
  data.InitFields();  // cleared and built again, not appended
  ASSERT_EQ(data.Fields().Count(), 2);
  EXPECT_EQ(data.Fields().Items(1)->Name, "A_1");

  data.AutoInitFields = false;
  // A rebuild would now give a single field B, and making names unique would turn the second A
  // back into A_1. Neither may happen while AutoInitFields is off.
  data.specs = {{"B", dtExtString}};
  data.Fields().Items(1)->Name = "A";
  data.InitFields();  // the own list stays, names untouched
  ASSERT_EQ(data.Fields().Count(), 2);
  EXPECT_EQ(data.Fields().Items(1)->Name, "A");
  // The flag still describes the kept list, whose second field is the blob, and not the new specs.
  EXPECT_TRUE(data.HasBlobFields());
}

TEST(MemDataStore, BlobAndComplexFlagsFollowTheFields) {
  // The three flags are independent: an extended string is complex but no blob, a variant is
  // complex but not among the types asked for, and a wide memo meets all three.
  struct Case {
    std::vector<FieldSpec> fields;
    bool blobs, complex, ofTypes;
  };
  const Case cases[] = {
      {{{"A", dtInt32}, {"B", dtString, 5}}, false, false, false},
      {{{"A", dtInt32}, {"B", dtExtString, 5}}, false, true, true},
      {{{"A", dtVariant}}, false, true, false},
      {{{"A", dtInt32}, {"M", dtWideMemo}}, true, true, true},
      {{}, false, false, false},
  };
  for (const Case& c : cases) {
    TFakeData data(c.fields);
    data.InitFields();
    EXPECT_EQ(data.HasBlobFields(), c.blobs);
    EXPECT_EQ(data.HasComplexFields(), c.complex);
    EXPECT_EQ(data.HasFieldsOfType({dtWideMemo, dtExtString}), c.ofTypes);
  }
}

TEST(MemDataStore, FieldHandlers) {
  TFakeData data({{"A", dtInt32}});
  std::vector<std::string> calls;
  std::function<void()> changed = [&] { calls.push_back("changed:" + std::to_string(data.Fields().Count())); };
  std::function<void()> created = [&] { calls.push_back("created:" + std::to_string(data.Fields().Count())); };
  // A TMethod calls a plain function with a context pointer. Here the context is the address of a
  // std::function, so both of those must live as long as the handlers may fire.
  auto call = [](void* f) { (*static_cast<std::function<void()>*>(f))(); };
  data.OnFieldsChanged = TMethod<void()>(call, &changed);
  data.OnFieldsCreated = TMethod<void()>(call, &created);
  data.InitFieldsLayout();
  // The clearing inside InitFields runs without the fields-changed handler.
  EXPECT_EQ(calls, (std::vector<std::string>{"created:1", "changed:1"}));
  calls.clear();
  data.ClearFields();
  EXPECT_EQ(calls, (std::vector<std::string>{"changed:0"}));
  data.OnFieldsChanged = nullptr;  // the handler goes before the store
}

// --- child fields ----------------------------------------------------------------------------

class ChildFields : public ::testing::Test {
 protected:
  // Leave memberType null for a scalar attribute. For a nested type the attribute takes a
  // reference of its own, one of the three counted in the nested object test.
  static TAttribute* AddAttribute(TObjectType* type, const char* name, Word dataType, TObjectType* memberType = nullptr) {
    auto* a = new TAttribute();
    a->Name = name;
    a->DataType = dataType;
    a->Size = 4;
    a->Length = 3;
    a->Owner = type;
    a->SetObjectType(memberType);
    type->Attributes().Add(a);
    return a;
  }
  // The caller holds the creator's reference and has to Release it at the end of the test. For an
  // array type, size is the number of elements.
  static TObjectType* NewType(Word dataType, int32_t size = 0) {
    auto* t = new TObjectType();
    t->DataType = dataType;
    t->Size = size;
    return t;
  }
  // Adds the field straight to the list without going through specs, so a rebuild of the fields
  // would lose it.
  TFieldDesc* AddTopField(const char* name, Word dataType, TObjectType* type) {
    TFieldDesc* f = data.CreateFieldDesc();
    f->Name = name;
    f->ActualName = name;
    f->SetDataType(dataType);
    f->SetObjectType(type);
    f->Size = 8;  // the handle
    f->FieldNo = static_cast<Word>(data.Fields().Count() + 1);
    data.Fields().Add(f);
    return f;
  }
  TFakeData data;
};

TEST_F(ChildFields, AnArrayGivesAtMostAHundredElements) {
  TObjectType* array = NewType(dtArray, 500);
  AddAttribute(array, "ELEMENT", dtInt32);
  TFieldDesc* top = AddTopField("T", dtArray, array);
  // Set before the children are created, because they take the flag over from their parent at that
  // moment.
  top->ReadOnly = true;
  data.CreateObjectFields(array, top);
  // The array has 500 elements, of which 100 get a field, plus the top field itself.
  ASSERT_EQ(data.Fields().Count(), 101);
  for (int j = 0; j < 100; ++j) {
    const TFieldDesc* c = data.Fields().Items(j + 1);
    EXPECT_EQ(c->Name, "[" + std::to_string(j) + "]");
    EXPECT_EQ(c->ActualName, "T[" + std::to_string(j) + "]");
    EXPECT_EQ(c->ParentField(), top);
    // The top field has number 1, so element 0 gets number 2.
    EXPECT_EQ(c->FieldNo, j + 2);
    EXPECT_TRUE(c->ReadOnly);
  }
  TFieldDesc* root = nullptr;
  AnsiString path;
  // Item 4 is element 3, since the top field is item 0. The path leaves out the root's name.
  data.GetChildFieldInfo(data.Fields().Items(4), root, path);
  EXPECT_EQ(root, top);
  EXPECT_EQ(path, "[3]");
  array->Release();
}

TEST_F(ChildFields, NestedObjectsFollowTheirParent) {
  // A (object) holds B (object holding X and Y) and L (array of 2 numbers).
  TObjectType* inner = NewType(dtObject);
  AddAttribute(inner, "X", dtInt32);
  AddAttribute(inner, "Y", dtString);
  TObjectType* list = NewType(dtArray, 2);
  AddAttribute(list, "ELEMENT", dtFloat);
  TObjectType* outer = NewType(dtObject);
  AddAttribute(outer, "B", dtObject, inner);
  AddAttribute(outer, "L", dtArray, list);
  TFieldDesc* a = AddTopField("A", dtObject, outer);
  data.CreateObjectFields(outer, a);

  struct Expect {
    const char* name;
    const char* actual;
    const char* parent;
    const char* path;
  };
  // Children come depth first: X and Y follow B before L begins. ParentField is the direct parent,
  // while the path starts below the root. A member is joined with a dot and an element is not,
  // hence "B.X" but "L[0]".
  const Expect expected[] = {
      {"B", "A.B", "A", "B"},        {"X", "A.B.X", "B", "B.X"},   {"Y", "A.B.Y", "B", "B.Y"},
      {"L", "A.L", "A", "L"},        {"[0]", "A.L[0]", "L", "L[0]"}, {"[1]", "A.L[1]", "L", "L[1]"},
  };
  ASSERT_EQ(data.Fields().Count(), 7);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expect& e = expected[i];
    SCOPED_TRACE(e.actual);
    TFieldDesc* c = data.Fields().Items(static_cast<int>(i) + 1);
    EXPECT_EQ(c->Name, e.name);
    EXPECT_EQ(c->ActualName, e.actual);
    // Stops here when the parent is missing, because the next line reads its name.
    ASSERT_NE(c->ParentField(), nullptr);
    EXPECT_EQ(c->ParentField()->Name, e.parent);
    TFieldDesc* root = nullptr;
    AnsiString path;
    data.GetChildFieldInfo(c, root, path);
    EXPECT_EQ(root, a);
    EXPECT_EQ(path, e.path);
  }
  EXPECT_EQ(data.Fields().Items(1)->ObjectType(), inner);
  EXPECT_EQ(inner->RefCount(), 3);  // the creator, the attribute and child field B

  // A top-level field is its own root.
  TFieldDesc* root = nullptr;
  // Starts with old text to show that the call overwrites the path and does not append to it.
  AnsiString path = "old";
  data.GetChildFieldInfo(a, root, path);
  EXPECT_EQ(root, a);
  EXPECT_EQ(path, "");

  // Child fields have no storage: the layout skips them, their indicators still count.
  data.AutoInitFields = false;
  data.InitFieldsLayout();
  // Just the 8-byte handle of A takes space; its six children add none.
  EXPECT_EQ(data.DataSize(), 8);
  EXPECT_EQ(data.RecordSize(), 16);  // 8 + 7 indicators, rounded up
  // Gives back the creator's references. Attributes and fields still hold theirs, so the types
  // live on until those are gone.
  inner->Release();
  list->Release();
  outer->Release();
}

TEST_F(ChildFields, AnEmptyTypeAddsNothing) {
  TObjectType* empty = NewType(dtObject);
  TFieldDesc* top = AddTopField("E", dtObject, empty);
  data.CreateObjectFields(empty, top);
  // A null type is accepted and treated like one without attributes.
  data.CreateObjectFields(nullptr, top);
  EXPECT_EQ(data.Fields().Count(), 1);
  empty->Release();
}

// --- life cycle ------------------------------------------------------------------------------

TEST(MemDataStore, OpenThatFailsFreesTheDataAndStaysInactive) {
  // Declared before the store, so the list outlives the object that writes to it.
  std::vector<std::string> log;
  TFakeData data({{"A", dtInt32}});
  data.log = &log;
  data.failOpen = true;
  try {
    data.Open();
    FAIL() << "no error";
  } catch (const ETestFailure& e) {
    EXPECT_EQ(e.Message(), "open failed");
  }
  EXPECT_FALSE(data.Active());
  // There is no close step: the store never became active, yet whatever a half-finished open left
  // behind is still freed.
  EXPECT_EQ(log, (std::vector<std::string>{"store:open", "store:free"}));

  log.clear();
  data.failOpen = false;
  data.Open();
  data.Open();  // already open: nothing
  EXPECT_TRUE(data.Active());
  EXPECT_EQ(log, (std::vector<std::string>{"store:open"}));
}

TEST(MemDataStore, CloseFinishesEvenWhenTheDriverFails) {
  std::vector<std::string> log;
  TFakeData data({{"A", dtInt32}});
  data.log = &log;
  data.InitFieldsLayout();
  data.Open();
  data.failClose = true;
  // The driver's error reaches the caller, but after the cleanup: the log checked below has the
  // free step behind the failing close.
  EXPECT_THROW(data.Close(), ETestFailure);
  EXPECT_FALSE(data.Active());
  EXPECT_EQ(log, (std::vector<std::string>{"store:open", "store:close", "store:free"}));
  EXPECT_EQ(data.Fields().Count(), 0);  // not prepared: the fields went with the close
  log.clear();
  data.Close();  // not active: no driver step
  // FreeData runs even for a store that is not active, so a repeated Close must be harmless for an
  // overridden FreeData.
  EXPECT_EQ(log, (std::vector<std::string>{"store:free"}));
}

TEST(MemDataStore, WhoKeepsTheFields) {
  struct Case {
    bool autoInit, prepared;
    int afterClose, afterUnprepare;
  };
  // With AutoInitFields on, the fields last until Close, or until Unprepare if the store is
  // prepared. With it off the list belongs to the caller, and neither step clears it.
  const Case cases[] = {{true, false, 0, 0}, {true, true, 1, 0}, {false, false, 1, 1}, {false, true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.autoInit) + std::to_string(c.prepared));
    TFakeData data({{"A", dtInt32}});
    data.InitFieldsLayout();
    // Switched after the layout is built, because with the flag off InitFieldsLayout would not
    // create fields from the specs.
    data.AutoInitFields = c.autoInit;
    if (c.prepared) data.Prepare();
    data.Open();
    data.Close();
    EXPECT_EQ(data.Fields().Count(), c.afterClose);
    // Close may have removed the fields. They are built again so that Unprepare has something to
    // clear or to keep.
    if (data.Fields().Count() == 0) data.InitFieldsLayout();
    // Forces the flag, so that the unprepared cases run through Unprepare as well.
    data.SetPrepared(true);
    data.Unprepare();
    EXPECT_FALSE(data.Prepared());
    EXPECT_EQ(data.Fields().Count(), c.afterUnprepare);
  }
}

TEST(MemDataStore, AbstractRecordOperations) {
  TData data;
  const std::vector<std::function<void()>> calls = {
      [&] { data.GetRecord(nullptr); },     [&] { data.GetNextRecord(nullptr); }, [&] { data.GetPriorRecord(nullptr); },
      [&] { data.PutRecord(nullptr); },     [&] { data.AppendRecord(nullptr); },  [&] { data.InsertRecord(nullptr); },
      [&] { data.UpdateRecord(nullptr); },  [&] { data.DeleteRecord(); },
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), EAbstractError) << i;
  // Create returns an object owned by the caller. A new store counts as being at both ends at
  // once, because it has no records.
  std::unique_ptr<TData> created(TData::StaticClass()->Create());
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->Bof() && created->Eof() && created->AutoInitFields);
}

TEST(MemDataStore, BaseBookmarks) {
  TData data;
  TRecBookmark a, b;
  a.RecNo = 3;
  b.RecNo = 5;
  struct Case {
    const TRecBookmark* a;
    const TRecBookmark* b;
    int expected;
  };
  // A missing bookmark sorts behind an existing one and two missing ones are equal; otherwise the
  // record numbers decide.
  const Case cases[] = {{nullptr, nullptr, 0}, {&a, nullptr, -1}, {nullptr, &b, 1},
                        {&a, &b, -1},          {&b, &a, 1},       {&a, &a, 0}};
  for (const Case& c : cases) EXPECT_EQ(data.CompareBookmarks(c.a, c.b), c.expected);

  TRecBookmark taken;
  // Starts with a number other than the expected one, so the check shows that GetBookmark really
  // writes -1, which also marks the bookmark as not valid.
  taken.RecNo = 7;
  data.GetBookmark(taken);
  EXPECT_EQ(taken.RecNo, -1);  // the base has no record numbers
  EXPECT_FALSE(data.BookmarkValid(&taken));
  EXPECT_FALSE(data.BookmarkValid(nullptr));
  EXPECT_TRUE(data.BookmarkValid(&a));
}

// --- clones ----------------------------------------------------------------------------------

TEST(MemDataStore, AClonesSharesTheComponentsOfItsSource) {
  TFakeData source({{"A", dtString, 4}, {"B", dtBlob}});
  source.InitFieldsLayout();
  source.Prepare();
  // Differs from the values of a new store, so the checks on the clone show that the state was
  // copied on attaching.
  source.SetState(false, true, 42);
  EXPECT_EQ(source.EnterCloneLock(), nullptr);  // no clones yet

  TFakeData clone;
  clone.AttachToSource(&source);
  EXPECT_TRUE(clone.IsClone());
  EXPECT_EQ(clone.CloneSource(), &source);
  // Compares addresses: the clone uses the source's own list and not a copy with equal contents.
  EXPECT_EQ(&clone.Fields(), &source.Fields());
  EXPECT_EQ(&clone.StringHeap(), &source.StringHeap());
  EXPECT_EQ(clone.Filter(), source.Filter());
  EXPECT_EQ(clone.RecordSize(), source.RecordSize());
  EXPECT_EQ(clone.DataSize(), source.DataSize());
  EXPECT_TRUE(clone.HasBlobFields());
  EXPECT_TRUE(clone.Prepared());
  EXPECT_EQ(clone.RecordCount(), 42);
  EXPECT_FALSE(clone.Bof());
  ASSERT_NE(source.Clones(), nullptr);
  EXPECT_EQ(*source.Clones(), std::vector<TData*>{&clone});

  // Position and count are held per store, so the clone keeps the old values until SyncClones
  // passes the new ones on.
  source.SetState(true, false, 7);
  source.SyncClones();
  EXPECT_TRUE(clone.Bof());
  EXPECT_FALSE(clone.Eof());
  EXPECT_EQ(clone.RecordCount(), 7);

  // With a clone attached the call returns the lock already entered, and the caller must leave it.
  // Without clones it returns null and there is nothing to leave.
  TCriticalSection* lock = source.EnterCloneLock();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock, source.CloneLock());
  lock->Leave();

  clone.DetachFromSource();
  EXPECT_FALSE(clone.IsClone());
  // The clone gets fresh, empty components of its own, while the source keeps its two fields.
  EXPECT_NE(&clone.Fields(), &source.Fields());
  EXPECT_EQ(clone.Fields().Count(), 0);
  EXPECT_NE(&clone.StringHeap(), &source.StringHeap());
  EXPECT_TRUE(source.Clones()->empty());
  EXPECT_EQ(source.EnterCloneLock(), nullptr);
  EXPECT_EQ(source.Fields().Count(), 2);
}

TEST(MemDataStore, ClonesCloseFirstLastOneFirstUnderTheLockThreaded) {
  std::vector<std::string> log;
  TFakeData source({{"A", dtInt32}});
  source.InitFieldsLayout();
  source.Prepare();
  source.name = "source";
  source.Open();
  // Connected after Open, so the log holds nothing but the closing steps.
  source.log = &log;
  TFakeData first, second;
  first.name = "first";
  second.name = "second";
  int lockedFrees = 0;
  for (TFakeData* clone : {&first, &second}) {
    clone->AttachToSource(&source);
    clone->Open();
    clone->log = &log;
    clone->onFreeData = [&] {
      // Another thread cannot take the source's clone lock while a clone closes.
      std::atomic<bool> taken{false};
      // The probe needs its own thread, because a lock that its holder may enter again would tell
      // nothing from this one. TryEnter matters too: a waiting Enter would hang, as the closing
      // thread waits for the probe in join.
      std::thread probe([&] {
        TCriticalSection* lock = source.CloneLock();
        if (lock != nullptr && lock->TryEnter()) {
          taken = true;
          lock->Leave();
        }
      });
      // Joined before the result is read, and before the store goes on freeing its data.
      probe.join();
      if (!taken) ++lockedFrees;
    };
  }
  source.Close();
  // The clone attached last is freed first and the source comes after both. Clones log no close
  // step, since the driver's data belongs to the source.
  EXPECT_EQ(log, (std::vector<std::string>{"second:free", "first:free", "source:close", "source:free"}));
  EXPECT_EQ(lockedFrees, 2);
  EXPECT_FALSE(first.IsClone());
  EXPECT_FALSE(second.IsClone());
  EXPECT_TRUE(source.Clones()->empty());
  EXPECT_EQ(source.Fields().Count(), 1);  // prepared: the fields stay
  // The destructors close the stores once more and would run the hooks again, at a time when
  // lockedFrees, declared after the stores, is already gone.
  first.onFreeData = nullptr;
  second.onFreeData = nullptr;
}

TEST(MemDataStore, ASourceClosedHandlerReplacesTheClose) {
  TFakeData source({{"A", dtInt32}});
  source.Open();
  TFakeData clone;
  clone.AttachToSource(&source);
  clone.Open();
  int called = 0;
  clone.OnSourceClosed = TMethod<void()>([](void* n) { ++*static_cast<int*>(n); }, &called);
  source.Close();
  EXPECT_EQ(called, 1);
  // With a handler set, the source leaves the clone open and attached; what happens next is up to
  // the handler's owner.
  EXPECT_TRUE(clone.Active());
  EXPECT_TRUE(clone.IsClone());
  clone.OnSourceClosed = nullptr;
  // Closing the clone itself also ends the link to its source.
  clone.Close();
  EXPECT_FALSE(clone.IsClone());
}

TEST(MemDataStore, DestroyingLeavesNoDanglingClone) {
  // A clone that is not open closes and goes without clearing its source's fields.
  TFakeData source({{"A", dtInt32}, {"B", dtInt32}});
  source.InitFieldsLayout();
  {
    TFakeData clone;
    clone.AttachToSource(&source);
    clone.Close();
    clone.SetPrepared(true);
    clone.Unprepare();
    EXPECT_EQ(source.Fields().Count(), 2);
  }
  EXPECT_EQ(source.Fields().Count(), 2);
  EXPECT_TRUE(source.Clones()->empty());

  // A source that goes first leaves its closed clones with components of their own.
  auto owner = std::make_unique<TFakeData>(std::vector<FieldSpec>{{"A", dtInt32}});
  owner->InitFieldsLayout();
  TFakeData orphan;
  orphan.AttachToSource(owner.get());
  // Destroys the source while the clone is still attached to it.
  owner.reset();
  EXPECT_FALSE(orphan.IsClone());
  EXPECT_EQ(orphan.Fields().Count(), 0);
  // Allocates and frees a buffer to show that the new heap really works and is not a leftover of
  // the destroyed source.
  orphan.StringHeap().DisposeBuf(orphan.StringHeap().NewBuf(10));

  // So does a source that attaches to another store.
  TFakeData middle({{"M", dtInt32}});
  middle.InitFieldsLayout();
  TFakeData leaf;
  leaf.AttachToSource(&middle);
  // The store in the middle replaces its components with those of the other source, so its own
  // clone has to be released first or it would keep using the old ones.
  middle.AttachToSource(&source);
  EXPECT_FALSE(leaf.IsClone());
  EXPECT_EQ(&middle.Fields(), &source.Fields());
  EXPECT_EQ(leaf.Fields().Count(), 0);
}

TEST(MemDataStore, TransferComponentsHandsTheFieldsOver) {
  TFakeData source({{"A", dtInt32}});
  source.InitFieldsLayout();
  // Remembers the address, because the target must receive this very list and not a copy of it.
  TFieldDescs* fields = &source.Fields();
  TFakeData target;
  source.TransferComponents(&target);
  EXPECT_FALSE(target.IsClone());
  EXPECT_EQ(&target.Fields(), fields);
  EXPECT_EQ(target.Fields().Count(), 1);
  // The source can still be used afterwards, with a new empty list in place of the one it gave
  // away.
  EXPECT_EQ(source.Fields().Count(), 0);
  EXPECT_TRUE(source.Clones()->empty());
}

}  // namespace
}  // namespace kestro
