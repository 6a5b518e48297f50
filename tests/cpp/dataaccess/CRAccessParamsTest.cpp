// Parameter descriptors: the single value, DML arrays, blob objects, the encryption hook,
// the parameter list and the occurrence records.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "CRAccessTestUtil.h"
#include "core/CLRClasses.h"
#include "dataaccess/CRAccess.h"
#include "datavalues/MemDataBlob.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using test::MessageOf;

// True only for an assertion raised by the unit named "CRAccess". An assertion from another unit
// counts as false, as does a call that returns normally; an exception of another type is not
// caught here and fails the test itself.
template <class F>
bool FailsAssertion(F&& f) {
  try {
    f();
  } catch (const EAssertionFailed& e) {
    return e.UnitName() == "CRAccess";
  }
  return false;
}

// Builds a byte array variant with bounds 0 to size - 1. An empty list gives the upper bound -1,
// an array without elements, which the zero-length encryption case relies on. The data pointer is
// used only between lock and unlock.
Variant Bytes(std::initializer_list<uint8_t> bytes) {
  Variant v = VarArrayCreate({0, static_cast<int32_t>(bytes.size()) - 1}, varByte);
  auto* data = static_cast<uint8_t*>(VarArrayLock(v));
  std::copy(bytes.begin(), bytes.end(), data);
  VarArrayUnlock(v);
  return v;
}

// A shared object that counts its live instances.
class TCountedObject : public TSharedObject {
  KESTRO_CLASS(TCountedObject, TSharedObject)
 public:
  TCountedObject() { ++live; }
  ~TCountedObject() override { --live; }
  // Shared by all tests of the process, so a test compares it with the count taken at its start
  // instead of with zero.
  static inline int live = 0;
};

// ---- the single value -------------------------------------------------------------------------

TEST(CRAccessParams, NewDescriptor) {
  TParamDescPtr p = TParamDesc::StaticClass()->Create();
  EXPECT_TRUE(p->GetNull());
  EXPECT_TRUE(p->GetIsBound());
  EXPECT_EQ(p->GetArraySize(), 1);
  EXPECT_EQ(p->GetDataType(), 0);
  EXPECT_EQ(p->GetParamType(), pdUnknown);
  // A new descriptor is null although its variant is Empty, not Null: the null flag is kept apart
  // from the value.
  EXPECT_TRUE(p->GetValue().IsEmpty());
  EXPECT_EQ(p->GetObject(), nullptr);
  EXPECT_EQ(p->GetDMLArray(), nullptr);
}

// SetNull changes both the flag and the variant. True stores Null; false drops the old value and
// leaves Empty, yet the parameter then reads as not null. After SetNull(false) a value has to be
// set again, as the 5 stored before is gone.
TEST(CRAccessParams, NullState) {
  TParamDesc p;
  p.SetValue(5);
  EXPECT_FALSE(p.GetNull());
  p.SetNull(true);
  EXPECT_TRUE(p.GetValue().IsNull());
  p.SetValue(5);
  p.SetNull(false);
  EXPECT_TRUE(p.GetValue().IsEmpty());
  EXPECT_FALSE(p.GetNull());
  p.SetValue(Variant::Null());
  EXPECT_TRUE(p.GetNull());

  // A parameter that shows an object keeps it; only the flag changes.
  p.SetDataType(dtBlob);
  p.CreateObjects();
  TSharedObject* blob = p.GetObject();
  ASSERT_NE(blob, nullptr);
  p.SetNull(true);
  EXPECT_TRUE(p.GetNull());
  EXPECT_EQ(p.GetObject(), blob);
  p.SetNull(false);
  EXPECT_EQ(p.GetObject(), blob);
}

TEST(CRAccessParams, AssignCopiesTheDescriptionNotTheValue) {
  TParamDesc source;
  source.SetName("amount");
  source.SetDataType(dtInt32);
  source.SetSubDataType(4);
  source.SetParamType(pdInputOutput);
  source.SetSize(8);
  source.SetPrecision(10);
  source.SetScale(2);
  source.SetValue(42);
  source.SetIsBound(false);
  source.SetLineBreakFlag(true);
  source.SetFieldFlag(true);
  source.SetArraySize(3);

  TParamDesc target;
  // Copies name, types, size, bound state and the two flags, and also the null state. So the
  // target reads as not null while its own value is still Empty. Precision, scale, value and array
  // size keep the target's defaults: the source's 3 items leave the target at size 1.
  target.Assign(&source);
  EXPECT_EQ(target.GetName(), "amount");
  EXPECT_EQ(target.GetDataType(), dtInt32);
  EXPECT_EQ(target.GetSubDataType(), 4);
  EXPECT_EQ(target.GetParamType(), pdInputOutput);
  EXPECT_EQ(target.GetSize(), 8);
  EXPECT_FALSE(target.GetNull());
  EXPECT_FALSE(target.GetIsBound());
  EXPECT_TRUE(target.GetLineBreakFlag());
  EXPECT_TRUE(target.GetFieldFlag());
  EXPECT_TRUE(target.GetValue().IsEmpty());
  EXPECT_EQ(target.GetPrecision(), 0);
  EXPECT_EQ(target.GetScale(), 0);
  EXPECT_EQ(target.GetArraySize(), 1);
  EXPECT_TRUE(FailsAssertion([&] { target.Assign(nullptr); }));
}

// A connection that answers one property itself and passes the others to the base class. The empty
// AfterConstruction and Disconnect keep the base versions of these from running.
class TSizeConnection : public TCRConnection {
  struct Meta : TCRConnectionClass {
    using TCRConnectionClass::TCRConnectionClass;
  };
  KESTRO_CLASS_META(TSizeConnection, TCRConnection, Meta)
 public:
  void AfterConstruction() override {}
  void Disconnect() override {}
  bool GetProp(int32_t prop, Variant& value) override {
    if (prop == prMaxStringSize) {
      value = Variant(static_cast<int64_t>(8191));
      return true;
    }
    return TCRConnection::GetProp(prop, value);
  }
};

TEST(CRAccessParams, MaxStringSizeReadsConnectionProperty26) {
  auto conn = NewConnection<TSizeConnection>();
  TParamDesc p;
  EXPECT_EQ(p.GetMaxStringSize(conn.get()), 8191);
  // The size can be asked of a descriptor or of its class without an instance; both must give the
  // connection's answer.
  EXPECT_EQ(TParamDesc::StaticClass()->GetMaxStringSize(conn.get()), 8191);
  EXPECT_TRUE(FailsAssertion([&] { p.GetMaxStringSize(nullptr); }));
}

// ---- DML arrays ---------------------------------------------------------------------------------

TEST(CRAccessParams, ItemAddressing) {
  TParamDesc p;
  // A single value: item 0 is Value, nothing else exists.
  p.GetItemRef(0) = Variant("v");
  EXPECT_EQ(p.GetValue().AsString(), "v");
  EXPECT_EQ(MessageOf([&] { p.GetItemRef(1); }), "Array index out of range");
  EXPECT_THROW(p.GetItemRef(-1), ERangeError);

  // Sizing turns the value into a by-reference variant of type varDMLArray, and GetDMLArray
  // returns the vector behind it. Its items start Empty.
  p.SetArraySize(3);
  ASSERT_NE(p.GetDMLArray(), nullptr);
  EXPECT_EQ(p.GetValue().VType(), varDMLArray);
  p.SetItemValue(2, "third");
  // GetItemRef hands out the vector element itself, not a copy, so a write through the reference
  // changes the array.
  EXPECT_EQ(&p.GetItemRef(2), &(*p.GetDMLArray())[2]);
  EXPECT_EQ(p.GetItemValue(2).AsString(), "third");
  EXPECT_TRUE(p.GetItemValue(0).IsEmpty());
  EXPECT_EQ(MessageOf([&] { p.GetItemRef(3); }), "Array index out of range");
  EXPECT_EQ(MessageOf([&] { p.SetItemValue(3, 1); }), "Array index out of range");
  // The index is checked even when there is no object to store.
  EXPECT_EQ(MessageOf([&] { p.SetItemObject(-1, nullptr); }), "Array index out of range");

  // Back to a single empty value.
  p.Clear();
  EXPECT_EQ(p.GetArraySize(), 1);
  EXPECT_EQ(p.GetDMLArray(), nullptr);
  EXPECT_TRUE(p.GetValue().IsEmpty());
}

TEST(CRAccessParams, AdoptedArrays) {
  TParamDesc p;
  // Allocated with new because SetValue takes ownership of the vector; the test must not delete
  // it.
  auto* holder = new TDMLArray{Variant(1), Variant(2), Variant(3), Variant(4), Variant(5)};
  p.SetValue(Variant::ByRef(varDMLArray, holder));
  EXPECT_EQ(p.GetArraySize(), 5);
  EXPECT_FALSE(p.GetNull());
  EXPECT_EQ(p.GetDMLArray(), holder);  // adopted, not copied
  EXPECT_EQ(p.GetItemValue(4).AsInteger(), 5);
  // Handing back the array held already keeps it.
  p.SetValue(p.GetValue());
  // The same pointer must come back: setting the value to itself must not free the array before
  // taking it over again.
  EXPECT_EQ(p.GetDMLArray(), holder);
  EXPECT_EQ(p.GetArraySize(), 5);

  // A one-item array is still the array: item 0 is its item.
  p.SetArrayValue(std::make_unique<TDMLArray>(TDMLArray{Variant("z")}));
  // A size of 1 does not tell a one-item array from a single value. Only GetDMLArray does: it is
  // null for the single value.
  EXPECT_EQ(p.GetArraySize(), 1);
  EXPECT_EQ(p.GetItemValue(0).AsString(), "z");
  p.SetItemValue(0, "y");
  EXPECT_EQ((*p.GetDMLArray())[0].AsString(), "y");
  // An empty one has no item at all.
  p.AssignArrayValue(std::make_unique<TDMLArray>());
  // An empty array has size 0, while a parameter without an array reports 1. Index 0 is therefore
  // valid for a single value but out of range here.
  EXPECT_EQ(p.GetArraySize(), 0);
  EXPECT_EQ(MessageOf([&] { p.GetItemRef(0); }), "Array index out of range");

  // A plain value replaces the array: a single value again.
  p.SetValue(7);
  EXPECT_EQ(p.GetArraySize(), 1);
  EXPECT_EQ(p.GetDMLArray(), nullptr);
  EXPECT_EQ(p.GetItemValue(0).AsInteger(), 7);
}

TEST(CRAccessParams, NewTypeOrSizeGivesFreshItems) {
  TParamDesc p;
  p.SetArraySize(4);
  for (int i = 0; i < 4; ++i) p.SetItemValue(i, i + 1);
  // A change of type renews the array: the count of 4 stays, but the values 1 to 4 are dropped, so
  // items must be filled after the type and size are set.
  p.SetDataType(dtInt32);
  ASSERT_EQ(p.GetArraySize(), 4);
  ASSERT_EQ(p.GetDMLArray()->size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.GetItemValue(i).IsEmpty()) << i;

  for (int i = 0; i < 4; ++i) p.SetItemValue(i, i + 1);
  p.SetSize(20);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.GetItemValue(i).IsEmpty()) << i;
  // Unchanged settings keep the items.
  p.SetItemValue(1, "kept");
  // All three setters get the values already in force. Only a real change renews the items, so
  // repeating a setting costs no data.
  p.SetDataType(dtInt32);
  p.SetSize(20);
  p.SetArraySize(4);
  EXPECT_EQ(p.GetItemValue(1).AsString(), "kept");
}

// An array item has no flag of its own; an Empty item counts as null. SetItemNull(false) therefore
// leaves "x" alone, unlike SetNull(false) on the parameter, which clears the value. Setting an
// item to null stores Empty, whereas a single value gets Null.
TEST(CRAccessParams, ItemNullState) {
  TParamDesc p;
  p.SetArraySize(2);
  p.SetItemValue(0, "x");
  EXPECT_FALSE(p.GetItemNull(0));
  EXPECT_TRUE(p.GetItemNull(1));
  p.SetItemNull(0, false);
  EXPECT_EQ(p.GetItemValue(0).AsString(), "x");
  p.SetItemNull(0, true);
  EXPECT_TRUE(p.GetItemValue(0).IsEmpty());
  EXPECT_TRUE(p.GetItemNull(0));

  // A single value: the parameter's own null state.
  TParamDesc single;
  single.SetValue(3);
  EXPECT_FALSE(single.GetItemNull(0));
  single.SetItemNull(0, false);
  EXPECT_EQ(single.GetValue().AsInteger(), 3);
  single.SetItemNull(0, true);
  EXPECT_TRUE(single.GetNull());
  EXPECT_TRUE(single.GetValue().IsNull());
  single.SetItemValue(0, 9);
  EXPECT_FALSE(single.GetNull());
  // Storing Empty through the item setter makes the single value null, the same reading an Empty
  // array item has.
  single.SetItemValue(0, Variant());
  EXPECT_TRUE(single.GetNull());
}

// ---- objects ------------------------------------------------------------------------------------

TEST(CRAccessParams, SingleBlobObject) {
  // Each of these types gets a TBlob from CreateObjects, and only dtWideMemo gets a Unicode one. A
  // second CreateObjects call keeps the existing blob.
  for (Word type : {dtBlob, dtMemo, dtWideMemo, Word(35)}) {
    SCOPED_TRACE(type);
    TParamDesc p;
    p.SetDataType(type);
    EXPECT_TRUE(p.IsBlobOrObjectDataType());
    p.CreateObjects();
    auto* blob = dynamic_cast<TBlob*>(p.GetObject());
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(p.GetParamObject(), blob);
    // GetObject and GetParamObject return the same blob, yet it has one reference: showing it as
    // the value adds none.
    EXPECT_EQ(blob->RefCount(), 1);
    EXPECT_EQ(blob->IsUnicode(), type == dtWideMemo);
    p.CreateObjects();
    EXPECT_EQ(p.GetObject(), blob);
    p.FreeObjects();
    EXPECT_EQ(p.GetObject(), nullptr);
    EXPECT_EQ(p.GetParamObject(), nullptr);
    EXPECT_TRUE(p.GetValue().IsEmpty());
  }
  // A new data type frees the old type's blob.
  TParamDesc p;
  p.SetDataType(dtMemo);
  p.CreateObjects();
  p.SetDataType(dtString);
  EXPECT_EQ(p.GetObject(), nullptr);
  EXPECT_EQ(p.GetParamObject(), nullptr);
  // dtString has no object, so the call creates nothing and the value stays without one.
  p.CreateObjects();
  EXPECT_EQ(p.GetObject(), nullptr);
}

TEST(CRAccessParams, ArrayBlobObjects) {
  TParamDesc p;
  p.SetDataType(dtBlob);
  p.SetArraySize(3);
  p.CreateObjects();
  std::vector<TSharedObject*> blobs;
  for (int i = 0; i < 3; ++i) {
    auto* blob = dynamic_cast<TBlob*>(p.GetItemObject(i));
    ASSERT_NE(blob, nullptr) << i;
    EXPECT_EQ(blob->RefCount(), 1);
    // An item holding a blob is null as long as the blob is empty; having an object is not enough
    // to make it non-null.
    EXPECT_TRUE(p.GetItemNull(i));
    blobs.push_back(blob);
  }
  EXPECT_NE(blobs[0], blobs[1]);
  // The blobs of an array belong to its items. GetParamObject covers only the blob of a single
  // value, so it stays null.
  EXPECT_EQ(p.GetParamObject(), nullptr);
  // Items that have a blob keep it.
  p.CreateObjects();
  EXPECT_EQ(p.GetItemObject(1), blobs[1]);

  auto* second = static_cast<TBlob*>(blobs[1]);
  second->SetAsString("content");
  EXPECT_FALSE(p.GetItemNull(1));
  // Nulling an item that holds a blob empties the blob and keeps the object, so pointers to it
  // stay valid. The size drops from 7 to 0.
  p.SetItemNull(1, true);
  EXPECT_TRUE(p.GetItemNull(1));
  EXPECT_EQ(p.GetItemObject(1), second);
  EXPECT_EQ(second->GetSize(), 0);

  p.FreeObjects();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.GetItemObject(i), nullptr);
    // Freed items are left as Null, while the single value is left as Empty after the same call.
    EXPECT_TRUE(p.GetItemValue(i).IsNull());
  }
}

// Each item holds one reference besides the creator's. Object a goes 1, 2 (item 0), still 2 when
// set again, 3 (item 1 too), 2 when b takes item 0, and 1 when item 1 is cleared. The creator's
// Release then destroys it.
TEST(CRAccessParams, ItemObjectReferences) {
  const int before = TCountedObject::live;
  {
    TParamDesc p;
    p.SetDataType(35);
    p.SetArraySize(2);
    auto* a = new TCountedObject();
    auto* b = new TCountedObject();
    p.SetItemObject(0, a);
    EXPECT_EQ(a->RefCount(), 2);
    p.SetItemObject(0, a);  // the same object again takes no second reference
    EXPECT_EQ(a->RefCount(), 2);
    p.SetItemObject(1, a);
    EXPECT_EQ(a->RefCount(), 3);
    p.SetItemObject(0, b);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 2);
    EXPECT_EQ(p.GetItemObject(0), b);
    p.SetItemObject(1, nullptr);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_TRUE(p.GetItemValue(1).IsNull());
    EXPECT_EQ(p.GetItemObject(1), nullptr);
    a->Release();
    b->Release();
    EXPECT_EQ(TCountedObject::live, before + 1);  // b lives on in item 0
  }
  EXPECT_EQ(TCountedObject::live, before);  // the parameter's destruction released it
}

// Setting item 0 of a single value changes only the object shown. The blob made by CreateObjects
// stays with the parameter at one reference, and FreeObjects is what drops it. The foreign object
// gets its own reference, given back when nullptr replaces it.
TEST(CRAccessParams, SingleValueItemObjectLeavesTheOwnBlob) {
  const int before = TCountedObject::live;
  TParamDesc p;
  p.SetDataType(dtBlob);
  p.CreateObjects();
  TSharedObject* own = p.GetParamObject();
  auto* counted = new TCountedObject();
  p.SetItemObject(0, counted);
  EXPECT_EQ(p.GetObject(), counted);
  EXPECT_EQ(counted->RefCount(), 2);
  EXPECT_EQ(p.GetParamObject(), own);
  EXPECT_EQ(own->RefCount(), 1);
  p.SetItemObject(0, nullptr);
  EXPECT_EQ(counted->RefCount(), 1);
  counted->Release();
  EXPECT_EQ(TCountedObject::live, before);
  p.FreeObjects();
  EXPECT_EQ(p.GetParamObject(), nullptr);
}

TEST(CRAccessParams, ItemThatIsNoSharedObject) {
  TParamDesc p;
  p.SetArraySize(2);
  TParamDesc notShared;
  // The variant claims a shared object but points to a plain descriptor. GetItemObject checks the
  // real type before it returns the pointer, so the wrong type gives an error instead of a bad
  // cast.
  p.SetItemValue(0, Variant::ByRef(varSharedObject, static_cast<TObject*>(&notShared)));
  EXPECT_EQ(MessageOf([&] { p.GetItemObject(0); }), "Invalid SharedObject");
  // The descriptor is declared after p and so destroyed before it. Emptying the item keeps p from
  // handling that pointer in its own clean-up.
  p.SetItemValue(0, Variant());
}

// A descriptor whose value clean-up does more; the list must reach it.
class TTrackedParamDesc : public TParamDesc {
  KESTRO_CLASS_META(TTrackedParamDesc, TParamDesc, TParamDescClass)
 public:
  // Counts the call and then runs the base clean-up, which must still happen. The counter is
  // static so that it can be read after the objects are gone.
  void FreeValue() override {
    ++freed;
    TParamDesc::FreeValue();
  }
  static inline int freed = 0;
};

// In C++ a virtual call made from a base destructor no longer reaches the derived override.
// FreeValue must therefore run while the object is still whole, both when the list removes an
// entry and when a TParamDescPtr ends. The null entry must be skipped. Delete brings the count to
// 1, the end of the list to 2, and the lone descriptor to 3.
TEST(CRAccessParams, ListDestroysThroughTheOverrides) {
  TTrackedParamDesc::freed = 0;
  {
    TParamDescs list;
    list.Add(TTrackedParamDesc::StaticClass()->Create().release());
    list.Add(nullptr);
    list.Add(TTrackedParamDesc::StaticClass()->Create().release());
    list.Delete(0);
    EXPECT_EQ(TTrackedParamDesc::freed, 1);
  }
  EXPECT_EQ(TTrackedParamDesc::freed, 2);
  { TParamDescPtr alone = TTrackedParamDesc::StaticClass()->Create(); }
  EXPECT_EQ(TTrackedParamDesc::freed, 3);
}

TEST(CRAccessParams, FindByName) {
  TParamDescs list;
  for (const char* name : {"id", "straße", "Name"}) {
    auto p = TParamDesc::StaticClass()->Create();
    p->SetName(name);
    list.Add(p.release());
  }
  // The null entry at the front shifts the others to 1, 2 and 3, and shows that the search passes
  // over empty slots.
  list.Insert(0, nullptr);
  EXPECT_EQ(list.FindParamIndex("ID"), 1);
  EXPECT_EQ(list.FindParam("id"), list.Items(1));
  EXPECT_EQ(list.FindParamIndex("NAME"), 3);
  // The sharp s is not expanded to two letters, so this name does not match; the next line matches
  // because only its ASCII letters differ in case.
  EXPECT_EQ(list.FindParamIndex("STRASSE"), -1);
  EXPECT_EQ(list.FindParamIndex("STRAßE"), 2);
  EXPECT_EQ(list.FindParamIndex("STRAẞE"), -1);  // only a-z fold
  EXPECT_EQ(list.FindParam("none"), nullptr);
  EXPECT_EQ(list.ParamByName("name"), list.Items(3));
  // FindParam returns null for an unknown name, while ParamByName asserts. Use the first when the
  // name may be absent.
  EXPECT_TRUE(FailsAssertion([&] { list.ParamByName("none"); }));
}

TEST(CRAccessParams, OccurrenceRecordsCopyEveryField) {
  TDAParamsInfo infos;
  TDAParamInfo* a = infos.Add();
  TParamDesc param;
  AnsiStringBuilder builder(10);
  a->ParamName = "x";
  a->ParamRef = &param;
  a->Old = true;
  a->ParamType = pdOutput;
  a->SB = &builder;
  // Only a distinct address is needed: the pointer is copied and compared, never followed, so the
  // cast does no harm here.
  a->FieldDesc = reinterpret_cast<TCRFieldDesc*>(&builder);
  a->StartPosition = 3;
  a->EndPosition = 4;
  TDAParamInfo* b = infos.Add();
  b->Assign(a);
  EXPECT_EQ(b->ParamName, "x");
  EXPECT_EQ(b->ParamRef, &param);
  EXPECT_TRUE(b->Old);
  EXPECT_EQ(b->ParamType, pdOutput);
  EXPECT_EQ(b->SB, &builder);
  EXPECT_EQ(b->FieldDesc, a->FieldDesc);
  EXPECT_EQ(b->StartPosition, 3);
  EXPECT_EQ(b->EndPosition, 4);
  // A source that is not an occurrence record is refused with an error.
  EXPECT_THROW(b->Assign(&infos), EAssignError);
}

// ---- encryption ---------------------------------------------------------------------------------

struct TEncryptCall {
  // The arguments of one hook call. Length counts bytes, not characters, and Bytes is a copy of
  // the source, so the calls can be compared after the source buffer is gone.
  Word Kind;
  int32_t Length;
  std::string Bytes;
  bool operator==(const TEncryptCall&) const = default;
};

struct TEncryptRecorder {
  std::vector<TEncryptCall> calls;
  Variant answer = Variant("ENC");
  int32_t answerLength = 6;  // -1: leave the length as given

  // A plain function with a context pointer, which carries the recorder. The length is the source
  // size on entry and the result size on return. The bytes are copied by that length, so zeros
  // inside the data are kept.
  static void Encrypt(void* context, Variant& encrypted, const void* source, Word kind, int32_t& length) {
    auto* self = static_cast<TEncryptRecorder*>(context);
    self->calls.push_back({kind, length, std::string(static_cast<const char*>(source), static_cast<size_t>(length))});
    encrypted = self->answer;
    if (self->answerLength >= 0) length = self->answerLength;
  }
  // The method holds the recorder's address, so the recorder must outlive its use by the
  // descriptor. The tests declare it first for this reason.
  TEncryptValueMethod Method() { return TEncryptValueMethod(&Encrypt, this); }
};

TEST(CRAccessParams, EncryptValueKinds) {
  struct TCase {
    Word DataType;
    Variant Value;
    TEncryptCall Call;
  };
  // Narrow text ends at its first zero: six characters "abc\0de" reach the hook as 3 bytes. Byte
  // arrays keep their zeros. Wide strings go as two bytes per character, low byte first, so 5
  // characters give 10. A wide memo value is turned into narrow text first and gives 1 byte.
  const std::vector<TCase> cases = {
      {dtString, Variant(std::string_view("abc\0de", 6)), {1, 3, "abc"}},
      {dtExtString, Variant(42), {1, 2, "42"}},
      {dtWideString, Variant(u"h\u00e9llo"), {3, 10, std::string("h\0\xe9\0l\0l\0o\0", 10)}},
      {dtExtWideString, Variant("ab"), {3, 4, std::string("a\0b\0", 4)}},
      {dtBytes, Bytes({1, 2, 0, 4}), {27, 4, std::string("\x01\x02\x00\x04", 4)}},
      {dtVarBytes, Variant("xyz"), {27, 3, "xyz"}},
      {dtExtVarBytes, Bytes({}), {27, 0, ""}},
      {dtMemo, Variant(12.5), {27, 4, "12.5"}},
      {dtWideMemo, Variant(u"w"), {27, 1, "w"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DataType);
    TEncryptRecorder recorder;
    TParamDesc p;
    p.SetEncryptMethod(recorder.Method());
    const Variant result = p.EncryptValue(c.DataType, c.Value);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], c.Call);
    // The recorder reports a length of 6 for a three-character answer. The answer variant comes
    // back as it is, neither cut nor padded.
    EXPECT_EQ(result.AsString(), "ENC");
  }
}

TEST(CRAccessParams, EncryptValueEdges) {
  TEncryptRecorder recorder;
  TParamDesc p;
  EXPECT_TRUE(FailsAssertion([&] { p.EncryptValue(dtString, "a"); }));
  p.SetEncryptMethod(recorder.Method());
  // Empty and Null values return at once, before the data type is checked: dtInt32 passes with
  // Null but raises an error with 5. The hook is not called for them.
  EXPECT_TRUE(p.EncryptValue(dtString, Variant()).IsEmpty());
  EXPECT_TRUE(p.EncryptValue(dtInt32, Variant::Null()).IsNull());
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(MessageOf([&] { p.EncryptValue(dtInt32, 5); }), "Data type can't be encrypted: 9");
  // Nothing produced: the value itself.
  recorder.answerLength = 0;
  // A result length of 0 means that the hook produced nothing, and its "ENC" answer is ignored.
  EXPECT_EQ(p.EncryptValue(dtString, "plain").AsString(), "plain");
}

TEST(CRAccessParams, StoredValuesAreEncrypted) {
  TEncryptRecorder recorder;
  TParamDesc p;
  p.SetDataType(dtString);
  // The setters pass the parameter's own data type to the encryption, so type and hook must both
  // be in place before the value is stored.
  p.SetEncryptMethod(recorder.Method());
  p.SetValue("secret");
  EXPECT_EQ(p.GetValue().AsString(), "ENC");
  EXPECT_FALSE(p.GetNull());
  p.SetArraySize(2);
  p.SetItemValue(1, "row");
  EXPECT_EQ(p.GetItemValue(1).AsString(), "ENC");
  EXPECT_EQ(recorder.calls.back(), (TEncryptCall{1, 3, "row"}));
  // A failed encryption stores nothing.
  p.SetDataType(dtInt32);
  EXPECT_EQ(MessageOf([&] { p.SetItemValue(1, 5); }), "Data type can't be encrypted: 9");
  // The type change has already renewed the items, so item 1 was Empty before the failed call and
  // must still be.
  EXPECT_TRUE(p.GetItemValue(1).IsEmpty());
}

TEST(CRAccessParams, EncryptObject) {
  TEncryptRecorder recorder;
  TParamDesc p;
  // The hook is required even when there is no blob. Once it is set, a null blob gives null.
  EXPECT_TRUE(FailsAssertion([&] { p.EncryptObject(dtBlob, nullptr); }));
  p.SetEncryptMethod(recorder.Method());
  EXPECT_EQ(p.EncryptObject(dtBlob, nullptr), nullptr);

  TBlob text(false);
  text.SetAsString("abc");
  TBlob wide(true);
  wide.SetAsWideString(u"ab");

  recorder.answer = Bytes({9, 8, 7});
  recorder.answerLength = 3;
  TBlob* first = p.EncryptObject(dtMemo, &text);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(p.GetEncryptedObject(), first);
  EXPECT_FALSE(first->IsUnicode());
  EXPECT_EQ(first->AsBytes(), (TBytes{9, 8, 7}));
  // A memo blob is reported as kind 32, while a memo passed as a plain value is reported as 27.
  // The hook can tell the two paths apart.
  EXPECT_EQ(recorder.calls.back(), (TEncryptCall{32, 3, "abc"}));

  recorder.answer = Bytes({1});
  recorder.answerLength = 1;
  TBlob* second = p.EncryptObject(dtWideMemo, &wide);
  // The descriptor now shows the newer copy; read the encrypted blob through GetEncryptedObject
  // and do not keep an older pointer.
  EXPECT_EQ(p.GetEncryptedObject(), second);
  EXPECT_TRUE(second->IsUnicode());
  EXPECT_EQ(second->AsBytes(), (TBytes{1}));
  EXPECT_EQ(recorder.calls.back(), (TEncryptCall{33, 4, std::string("a\0b\0", 4)}));

  p.EncryptObject(dtBlob, &wide);
  // The kind follows the data type given, not the blob: a Unicode blob passed as dtBlob is still
  // 27.
  EXPECT_EQ(recorder.calls.back().Kind, 27);
  // Nothing produced: an empty copy.
  recorder.answerLength = 0;
  EXPECT_EQ(p.EncryptObject(dtBlob, &text)->GetSize(), 0);
  EXPECT_EQ(MessageOf([&] { p.EncryptObject(dtInt32, &text); }), "Data type can't be encrypted: 9");
  // Encryption works on a copy, so the source blob still has its text after all these calls.
  EXPECT_EQ(text.AsString(), "abc");
}

TEST(CRAccessParams, SetObjectShowsTheEncryptedCopy) {
  TEncryptRecorder recorder;
  recorder.answer = Bytes({5, 5});
  recorder.answerLength = 2;
  TParamDesc p;
  p.SetDataType(dtBlob);
  p.SetEncryptMethod(recorder.Method());
  // With a hook set, creating the blob also encrypts it. GetObject then shows the encrypted copy,
  // and GetParamObject keeps the blob with the plain content.
  p.CreateObjects();
  ASSERT_NE(p.GetParamObject(), nullptr);
  EXPECT_EQ(p.GetObject(), p.GetEncryptedObject());
  EXPECT_NE(p.GetObject(), p.GetParamObject());
  EXPECT_EQ(p.GetEncryptedObject()->AsBytes(), (TBytes{5, 5}));
  TCountedObject other;
  // The parameter's type was accepted for a blob above; here the object is no TBlob, so there is
  // nothing to encrypt and the call is refused.
  EXPECT_EQ(MessageOf([&] { p.SetObject(&other); }), "Data type can't be encrypted: 31");
}

}  // namespace
}  // namespace kestro
