// Firebird arrays without a server: descriptor layouts, element type mapping, the element
// buffer layout, bound and index checks, element slots, variant arrays, attributes and the
// array literal over arrays whose descriptor the test builds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "core/CLRClasses.h"
#include "firebird/IBCArray.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// Returns the message of a thrown Exception, or "(no error)" when the action returns normally, so
// rows that expect success can sit in the same table as rows that expect an error. Being in an
// unnamed namespace, it does not clash with a function of the same name in another test source.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// Lets unique_ptr hold a reference-counted array: the pointer gives back its one reference instead
// of deleting the object outright.
struct TArrayDeleter {
  void operator()(TSharedObject* obj) const { obj->Release(); }
};
using TArrayPtr = std::unique_ptr<TCustomIBCArray, TArrayDeleter>;

// A descriptor of the 136-byte layout: element type, length, scale and bounds.
std::vector<uint8_t> Desc(uint8_t dtype, uint16_t length, std::vector<TArrayPair> bounds, int8_t scale = 0) {
  // The block starts as zeros, so fields that are not set below, including the bounds of
  // dimensions not in use, stay 0.
  std::vector<uint8_t> d(static_cast<size_t>(DescSize(adGDS)), 0);
  TDescAccessor a(adGDS, d.data());
  a.SetDType(dtype);
  a.SetLength(length);
  a.SetScale(scale);
  a.SetDimensions(static_cast<int16_t>(bounds.size()));
  for (size_t k = 0; k < bounds.size(); ++k) {
    // The descriptor stores bounds as 16-bit numbers, so a test must keep its bounds within
    // -32768..32767 or the cast changes them.
    a.SetLowerBound(static_cast<int>(k), static_cast<int16_t>(bounds[k].Low));
    a.SetUpperBound(static_cast<int>(k), static_cast<int16_t>(bounds[k].High));
  }
  a.SetRelationName("T");
  a.SetFieldName("C");
  return d;
}

// A cached array over that descriptor with a zero buffer (no server involved).
TArrayPtr CachedArray(const std::vector<uint8_t>& desc) {
  // There is no connection or transaction, so nothing done with this array may need the server.
  // The order is fixed: the descriptor comes first because AllocBuffer takes the buffer's size
  // from it.
  TArrayPtr array(new TCustomIBCArray(nullptr, nullptr));
  // Callers often pass a temporary vector that is gone when this function's caller goes on, so the
  // tests rely on the array keeping no pointer into it.
  array->SetDesc(desc.data());
  array->SetCached(true);
  array->AllocBuffer();
  return array;
}

class ArrayTest : public ::testing::Test {
 protected:
  // The client library: the date decoders are client calls.
  void SetUp() override { fbtest::RealClient(); }
};

// ---- descriptors ---------------------------------------------------------------------------------

TEST_F(ArrayTest, DescriptorLayouts) {
  // Apart from size, the numbers are byte offsets of the fields. In the short layout a name takes
  // 36 - 4 = 32 bytes, in the long one 76 - 8 = 68. Bounds take four bytes each, so the sixteenth
  // in the short layout starts at 72 + 15 * 4 = 132.
  struct Case {
    TARRAYDESCType type;
    int size, dtype, scale, length, field, relation, dims, bound15;
  } cases[] = {
      {adGDS, 136, 0, 1, 2, 4, 36, 68, 132},
      {adGDS7, 212, 2, 4, 6, 8, 76, 144, 208},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(DescSize(c.type), c.size);
    // The block is filled with 0xEE first, so a byte that Clear misses is not counted as zero.
    std::vector<uint8_t> d(static_cast<size_t>(c.size), 0xEE);
    TDescAccessor a(c.type, d.data());
    a.Clear();
    EXPECT_EQ(std::count(d.begin(), d.end(), 0), c.size);
    // The values are picked to reveal sign and byte order errors: 0x81 must come back as an
    // unsigned 129, -2 is stored as 0xFE, and 0x1234 is stored with 0x34 first.
    a.SetDType(0x81);
    a.SetScale(-2);
    a.SetLength(0x1234);
    a.SetDimensions(3);
    // Index 15 is the last of the sixteen dimensions, so a wrong offset or step for the bounds
    // shows most clearly here.
    a.SetLowerBound(15, -2);
    a.SetUpperBound(15, 0x0506);
    EXPECT_EQ(d[static_cast<size_t>(c.dtype)], 0x81);
    EXPECT_EQ(d[static_cast<size_t>(c.scale)], 0xFE);
    EXPECT_EQ(d[static_cast<size_t>(c.length)], 0x34);
    EXPECT_EQ(d[static_cast<size_t>(c.length) + 1], 0x12);
    EXPECT_EQ(d[static_cast<size_t>(c.dims)], 3);
    // A bound is stored as lower and then upper, two bytes each with the low byte first: -2 gives
    // FE FF and 0x0506 gives 06 05.
    const std::vector<uint8_t> bound(d.begin() + c.bound15, d.begin() + c.bound15 + 4);
    EXPECT_EQ(bound, (std::vector<uint8_t>{0xFE, 0xFF, 0x06, 0x05}));
    // The last bound ends exactly where the descriptor ends, so the layout has no room for a
    // seventeenth dimension.
    EXPECT_EQ(c.bound15 + 4, c.size);
    EXPECT_EQ(a.GetDType(), 0x81);
    EXPECT_EQ(a.GetScale(), -2);
    EXPECT_EQ(a.GetLength(), 0x1234);
    EXPECT_EQ(a.GetLowerBound(15), -2);
    EXPECT_EQ(a.GetUpperBound(15), 0x0506);

    a.SetFieldName("COL");
    a.SetRelationName("TAB");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&d[static_cast<size_t>(c.field)])), "COL");
    EXPECT_EQ(a.GetRelationName(), "TAB");
    a.SetFieldName("");
    // Setting an empty name is ignored and does not clear the field.
    EXPECT_EQ(a.GetFieldName(), "COL");
    // A name of the full width is cut so that its zero stays inside the field.
    const std::string full(static_cast<size_t>(a.NameWidth()), 'N');
    // In both layouts the relation name follows directly after the field name, so this byte acts
    // as a guard: a terminating zero written one place too far would replace the 0x11.
    d[static_cast<size_t>(c.relation)] = 0x11;
    a.SetFieldName(full);
    // With a width of 32, a name of 32 letters is stored as 31 letters and a zero. All letters are
    // the same, so dropping the first one gives the expected text.
    EXPECT_EQ(a.GetFieldName(), full.substr(1));
    EXPECT_EQ(d[static_cast<size_t>(c.relation)], 0x11);
  }
}

TEST_F(ArrayTest, VersionOnlyInTheLongLayout) {
  // Both accessors work on the same 212 bytes. The short layout has no version field, so it
  // answers 1 and its SetVersion must leave the bytes alone; through the long layout the version
  // lands in the first byte.
  std::vector<uint8_t> d(212, 0x33);
  TDescAccessor gds(adGDS, d.data());
  EXPECT_EQ(gds.GetVersion(), 1);
  gds.SetVersion(2);
  EXPECT_EQ(d[0], 0x33);
  EXPECT_EQ(d[1], 0x33);
  TDescAccessor gds7(adGDS7, d.data());
  gds7.SetVersion(2);
  EXPECT_EQ(gds7.GetVersion(), 2);
  EXPECT_EQ(d[0], 2);
  // The Firebird 3 client takes the short layout.
  EXPECT_EQ(DescTypeOf(fbtest::RealClient()), adGDS);
}

TEST_F(ArrayTest, ElementTypeInfoAndNormalisation) {
  struct Case {
    uint8_t dtype;
    TVarType varType;
    Word dataType;
    int32_t size;
  } cases[] = {
      {7, varSmallint, dtInt16, 2}, {8, varInteger, dtInt32, 4},   {10, varDouble, dtFloat, 8},
      {11, varDouble, dtFloat, 8},  {16, varDouble, dtFloat, 8},   {27, varDouble, dtFloat, 8},
      {12, varDate, dtDate, 8},     {13, varDate, dtTime, 8},      {35, varDate, dtDateTime, 8},
      {14, varVariant, dtString, 11}, {15, varVariant, dtString, 11}, {37, varVariant, dtString, 11},
      {38, varVariant, dtString, 11}, {40, varVariant, dtString, 11}, {41, varVariant, dtString, 11},
      {17, varBoolean, dtBoolean, 2}, {9, varVariant, dtUnknown, 0}, {200, varVariant, dtUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dtype));
    // Every row uses the length 10, which matters only to the string types: they report 11, one
    // more than the length, while the other types have a fixed size.
    std::vector<uint8_t> d = Desc(c.dtype, 10, {{1, 2}});
    TDescAccessor a(adGDS, d.data());
    // The outputs start at 99 so that the 0 expected for an unknown type proves that the function
    // has set them.
    TVarType varType = 99;
    Word dataType = 99;
    int32_t size = 99;
    GetElementTypeInfo(a, varType, dataType, size);
    EXPECT_EQ(varType, c.varType);
    EXPECT_EQ(dataType, c.dataType);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(IsStringElement(a), c.dataType == dtString);
  }
  struct Norm {
    // Integers with a scale and the types 10 and 16 turn into type 27 with length 8, while
    // integers without a scale and strings stay as they are. Type 8 with scale -2 and length 4
    // becomes 27 with length 8, but with scale 0 it remains 8 with length 4.
    uint8_t dtype;
    int8_t scale;
    uint16_t length;
    uint8_t dtypeAfter;
    uint16_t lengthAfter;
  } norms[] = {
      {8, -2, 4, 27, 8}, {8, 0, 4, 8, 4}, {7, -1, 2, 27, 8}, {7, 0, 2, 7, 2},
      {10, 0, 4, 27, 8}, {16, 0, 8, 27, 8}, {16, -4, 8, 27, 8}, {14, 0, 5, 14, 5},
  };
  for (const Norm& n : norms) {
    // Joins type and scale into one number that tells the rows apart: type 8 with scale -2 gives
    // 798, with scale 0 it gives 800.
    SCOPED_TRACE(static_cast<int>(n.dtype) * 100 + n.scale);
    std::vector<uint8_t> d = Desc(n.dtype, n.length, {{1, 2}}, n.scale);
    TDescAccessor a(adGDS, d.data());
    NormalizeElementType(a);
    EXPECT_EQ(a.GetDType(), n.dtypeAfter);
    EXPECT_EQ(a.GetLength(), n.lengthAfter);
    // The scale survives the change of type, because it still describes the column.
    EXPECT_EQ(a.GetScale(), n.scale);
  }
}

// ---- values ------------------------------------------------------------------------------------

TEST_F(ArrayTest, BufferLayout) {
  TArrayPtr ints = CachedArray(Desc(8, 4, {{1, 2}, {1, 3}}));
  // Two rows of three four-byte integers take 2 * 3 * 4 = 24 bytes.
  EXPECT_EQ(ints->BufferSize(), 24);
  // The last index runs fastest: [2, 1] is (1 * 3 + 0) * 4 = 12, and [1, 3] is (0 * 3 + 2) * 4 =
  // 8. An empty index list stands for the start of the buffer.
  EXPECT_EQ(ints->ItemOffset(std::vector<int32_t>{2, 1}), 12);
  EXPECT_EQ(ints->ItemOffset(std::vector<int32_t>{1, 3}), 8);
  EXPECT_EQ(ints->ItemOffset(std::vector<int32_t>{}), 0);
  EXPECT_EQ(ints->GetItemType(), dtInt32);
  EXPECT_EQ(ints->GetDimensionCount(), 2);
  EXPECT_EQ(ints->GetLowBound(1), 1);
  EXPECT_EQ(ints->GetHighBound(1), 3);
  TArrayPtr varying = CachedArray(Desc(37, 10, {{0, 1}}));
  // A slot of this type takes its length plus two bytes, 10 + 2 = 12, so two elements need 24.
  EXPECT_EQ(varying->ItemSize(), 12);
  EXPECT_EQ(varying->BufferSize(), 24);
  // The scale of a type's descriptor is taken positive.
  TArrayPtr numeric = CachedArray(Desc(8, 4, {{1, 2}}, -2));
  // The descriptor was given type 8 with scale -2. SetDesc has turned it into type 27, and the
  // item scale is reported as 2.
  EXPECT_EQ(numeric->GetItemScale(), 2);
  EXPECT_EQ(numeric->DescAccessor().GetDType(), 27);
}

TEST_F(ArrayTest, NullStateAndCachingWithoutId) {
  TArrayPtr array(new TCustomIBCArray(nullptr, nullptr));
  EXPECT_TRUE(array->GetIsNull());
  EXPECT_TRUE(array->GetAttrIsNull("[1]"));
  {
    // Without an array id there is nothing to fetch, so switching the cache on must not call the
    // client library. The array has no connection here, so such a call could not succeed.
    KESTRO_COUNT_ENTRY(isc_array_lookup_bounds) lookups;
    KESTRO_COUNT_ENTRY(isc_array_get_slice) reads;
    array->SetCached(true);
    EXPECT_EQ(lookups.Calls(), 0);
    EXPECT_EQ(reads.Calls(), 0);
  }
  EXPECT_TRUE(array->GetCached());
  const std::vector<uint8_t> desc = Desc(8, 4, {{1, 3}});
  array->SetDesc(desc.data());
  array->AllocBuffer();
  // A buffer is enough to make the value not null, even while it holds only zeros and no id
  // exists.
  EXPECT_FALSE(array->GetIsNull());
  // Leaving the cached mode would lose elements held only in the buffer, so it is refused until
  // ClearValue has dropped them.
  EXPECT_EQ(MessageOf([&] { array->SetCached(false); }), "Can't disable array cache");
  array->ClearValue();
  EXPECT_TRUE(array->GetIsNull());
  array->SetCached(false);
  EXPECT_FALSE(array->GetCached());
}

TEST_F(ArrayTest, HandlesClearTheId) {
  // The handles are plain numbers, and no step of this test uses them to reach a server.
  TArrayPtr array(TCustomIBCArray::CreateWithHandles(5, 6));
  array->SetArrayID(ISC_QUAD{1, 2});
  array->SetDbHandle(5);
  array->SetTrHandle(6);
  // Setting the handles that the array already has keeps the id. A different handle drops it,
  // because an id belongs to the database and transaction it came from.
  EXPECT_TRUE(array->HasArrayID());
  array->SetDbHandle(7);
  EXPECT_FALSE(array->HasArrayID());
  // The id is set again so that the change of the transaction handle is tested on its own.
  array->SetArrayID(ISC_QUAD{1, 2});
  array->SetTrHandle(8);
  EXPECT_FALSE(array->HasArrayID());
  EXPECT_EQ(array->GetDbHandle(), 7u);
  EXPECT_EQ(array->GetTrHandle(), 8u);
}

TEST_F(ArrayTest, MisuseTexts) {
  const std::vector<uint8_t> desc = Desc(8, 4, {{1, 3}});
  TArrayPtr array = CachedArray(desc);
  const std::vector<uint8_t> seventeen = Desc(8, 4, {{1, 3}});
  std::vector<uint8_t> bad = seventeen;
  // Firebird arrays have at most 16 dimensions, so 17 is the first count that is too large.
  TDescAccessor(adGDS, bad.data()).SetDimensions(17);
  std::vector<uint8_t> negative = seventeen;
  TDescAccessor(adGDS, negative.data()).SetDimensions(-1);
  // The array's bounds are 1..3. The first pair breaks only the lower one with 0 and the second
  // only the upper one with 4, so each message can be tied to its own check.
  const TArrayPair low[] = {{0, 3}};
  const TArrayPair high[] = {{1, 4}};
  // The rows run in order on one shared array, so the order matters: the check that one dimension
  // is left has to follow the two refused descriptors. The Exact rows compare counts and extents,
  // so a variant of 1..2 fails against 1..3 though its indices lie within the bounds.
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {"17 dimensions", [&] { array->SetDesc(bad.data()); }, "Array dimension is not valid"},
      {"-1 dimensions", [&] { array->SetDesc(negative.data()); }, "Array dimension is not valid"},
      // The refused descriptors changed nothing.
      {"still one dimension", [&] { array->CheckIndices(std::vector<int32_t>{1}); }, "(no error)"},
      {"count 17", [&] { array->SetDimensionCount(17); }, "Array dimension is not valid"},
      {"bound index", [&] { array->GetHighBound(1); }, "Array dimension is not valid"},
      {"low pair", [&] { array->CheckBounds(low); }, "Array low bound out of bounds (0)"},
      {"high pair", [&] { array->CheckBounds(high); }, "Array high bound out of bounds (4)"},
      {"index count", [&] { array->CheckIndices(std::vector<int32_t>{1, 1}); }, "Arrays dimesions are different"},
      {"index", [&] { array->CheckIndices(std::vector<int32_t>{4}); }, "Array index out of bounds (4)"},
      {"cached index", [&] { array->CheckIndicesCached(std::vector<int32_t>{0}); }, "Array index out of bounds (0)"},
      {"item index", [&] { Variant v; array->GetItem(v, std::vector<int32_t>{9}); }, "Array index out of bounds (9)"},
      {"table", [&] { TCustomIBCArray::CreateForColumn(nullptr, nullptr, "", "C"); }, "Invalid table name"},
      {"column", [&] { TCustomIBCArray::CreateForColumn(nullptr, nullptr, "T", ""); }, "Invalid column name"},
      {"handles column",
       [&] { TCustomIBCArray::CreateWithHandlesForColumn(1, 1, "T", ""); },
       "Invalid column name"},
      {"not an array", [&] { array->SetArrayFromVariant(Variant(5)); }, "Variant does not contain an array"},
      {"exact not an array", [&] { array->SetArrayFromVariantExact(Variant("x")); }, "Variant does not contain an array"},
      {"exact count",
       [&] { array->SetArrayFromVariantExact(VarArrayCreate({1, 3, 1, 1}, varInteger)); },
       "Arrays dimesions are different"},
      {"exact extent",
       [&] { array->SetArrayFromVariantExact(VarArrayCreate({1, 2}, varInteger)); },
       "Array dimension is not valid"},
      {"variant bounds",
       [&] { array->SetArrayFromVariant(VarArrayCreate({1, 4}, varInteger)); },
       "Array high bound out of bounds (4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOf(c.action), c.message);
  }
  // Type 9 has no mapping to a data type. Writing such an element is an error, while reading it
  // raises none and leaves the variant empty.
  std::vector<uint8_t> quad = Desc(9, 8, {{1, 2}});
  TArrayPtr quads = CachedArray(quad);
  EXPECT_EQ(MessageOf([&] { quads->PutItem(std::vector<int32_t>{1}, Variant(1)); }), "Data type is not supported");
  Variant empty;
  quads->GetItem(empty, std::vector<int32_t>{1});
  EXPECT_TRUE(empty.IsEmpty());
}

// ---- elements ----------------------------------------------------------------------------------

TEST_F(ArrayTest, ElementSlots) {
  // Each row: element type and length, the variant written, the slot bytes, the variant
  // read back (as text).
  struct Case {
    // The slot is what the buffer must hold after the write, byte by byte and with the low byte
    // first: 300 is 0x012C and gives 2C 01. Char values are padded with spaces, and varchar values
    // are followed by zeros with no length in front.
    const char* what;
    uint8_t dtype;
    uint16_t length;
    Variant written;
    std::vector<uint8_t> slot;
    std::string read;
  } cases[] = {
      {"smallint", 7, 2, Variant(static_cast<short>(-2)), {0xFE, 0xFF}, "-2"},
      {"smallint from int32", 7, 2, Variant(300), {0x2C, 0x01}, "300"},
      {"integer", 8, 4, Variant(0x01020304), {4, 3, 2, 1}, "16909060"},
      {"integer from int64", 8, 4, Variant(7LL), {7, 0, 0, 0}, "7"},
      {"double", 27, 8, Variant(1.5), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "1.5"},
      {"boolean true", 17, 2, Variant(true), {1, 0}, "True"},
      {"boolean false", 17, 2, Variant(false), {0, 0}, "False"},
      {"char", 14, 5, Variant("ab"), {'a', 'b', ' ', ' ', ' '}, "ab   "},
      {"char cut", 14, 5, Variant("abcdefg"), {'a', 'b', 'c', 'd', 'e'}, "abcde"},
      {"varchar", 37, 5, Variant("ab"), {'a', 'b', 0, 0, 0, 0, 0}, "ab"},
      {"cstring", 40, 3, Variant("xy"), {'x', 'y', 0}, std::string("xy\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TArrayPtr array = CachedArray(Desc(c.dtype, c.length, {{1, 2}}));
    // The second element is written, not the first, so a wrong offset leaves the expected slot at
    // zero.
    array->PutItem(std::vector<int32_t>{2}, c.written);
    const int32_t size = array->ItemSize();
    // The sizes have to agree before the bytes are compared, as the size also tells where the
    // second slot begins and ends. The varchar of length 5 takes 7 bytes, the cstring of length 3
    // takes just 3 and is read back with its zero.
    ASSERT_EQ(static_cast<size_t>(size), c.slot.size());
    EXPECT_EQ(std::vector<uint8_t>(array->Buffer() + size, array->Buffer() + 2 * size), c.slot);
    Variant back;
    array->GetItem(back, std::vector<int32_t>{2});
    EXPECT_EQ(std::string(VarToStr(back)), c.read);
  }
  // Any non-zero Boolean slot is True.
  TArrayPtr flags = CachedArray(Desc(17, 2, {{1, 1}}));
  // The test stores FF FF directly, because a write through PutItem would give 1 for True.
  flags->Buffer()[0] = 0xFF;
  flags->Buffer()[1] = 0xFF;
  Variant flag;
  flags->GetItem(flag, std::vector<int32_t>{1});
  EXPECT_EQ(flag.VType(), varBoolean);
  EXPECT_TRUE(flag.AsBoolean());
}

TEST_F(ArrayTest, ElementWritesThatChangeNothingOrFail) {
  TArrayPtr small = CachedArray(Desc(7, 2, {{1, 1}}));
  small->PutItem(std::vector<int32_t>{1}, Variant(static_cast<short>(5)));
  // 40000 is above 32767. The conversion fails before anything is stored, so the slot still holds
  // 5.
  EXPECT_EQ(MessageOf([&] { small->PutItem(std::vector<int32_t>{1}, Variant(40000)); }),
            "Overflow while converting variant of type (Integer) into type (Smallint)");
  // A double variant is not an integer: the slot keeps its value.
  small->PutItem(std::vector<int32_t>{1}, Variant(7.0));
  // The 5 stands for both attempts before it: the overflow raised an error, and the double was
  // ignored without one.
  EXPECT_EQ(small->GetItemAsSmallInt(std::vector<int32_t>{1}), 5);
  // An empty string leaves the old bytes.
  TArrayPtr text = CachedArray(Desc(14, 5, {{1, 1}}));
  text->PutItem(std::vector<int32_t>{1}, Variant("hello"));
  text->PutItem(std::vector<int32_t>{1}, Variant(""));
  EXPECT_EQ(text->GetItemAsAnsiString(std::vector<int32_t>{1}), "hello");
  EXPECT_EQ(Utf16ToUtf8(text->GetItemAsWideString(std::vector<int32_t>{1})), "hello");
  // Typed accessors of another item type give nothing and write nothing.
  EXPECT_EQ(text->GetItemAsInteger(std::vector<int32_t>{1}), 0);
  // A typed setter for another item type does nothing and reports nothing, so a caller cannot
  // learn from it that the value was not stored.
  text->SetItemAsInteger(std::vector<int32_t>{1}, 5);
  EXPECT_EQ(text->GetItemAsAnsiString(std::vector<int32_t>{1}), "hello");
}

TEST_F(ArrayTest, DateSlots) {
  // A timestamp before day 0 takes its time of day away from the date.
  TArrayPtr stamps = CachedArray(Desc(35, 8, {{1, 2}}));
  // The date is day -1, and noon moves it further from zero to -1.5. Adding the half day would
  // give -0.5, which stands for noon on day 0.
  const TDateTime before = EncodeDate(1899, 12, 29) - 0.5;  // 1899-12-29 12:00
  EXPECT_DOUBLE_EQ(before, -1.5);
  stamps->SetItemAsDateTime(std::vector<int32_t>{1}, before);
  EXPECT_DOUBLE_EQ(stamps->GetItemAsDateTime(std::vector<int32_t>{1}), -1.5);
  const TDateTime later = EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 0);
  stamps->SetItemAsDateTime(std::vector<int32_t>{2}, later);
  EXPECT_DOUBLE_EQ(stamps->GetItemAsDateTime(std::vector<int32_t>{2}), later);
  TArrayPtr dates = CachedArray(Desc(12, 4, {{1, 1}}));
  // The 0.75 is 18:00, and a date slot has no place for it, so only the day comes back.
  dates->SetItemAsDateTime(std::vector<int32_t>{1}, EncodeDate(2001, 1, 2) + 0.75);
  EXPECT_DOUBLE_EQ(dates->GetItemAsDateTime(std::vector<int32_t>{1}), EncodeDate(2001, 1, 2));
  // Times read without fractions of a second.
  TArrayPtr times = CachedArray(Desc(13, 4, {{1, 1}}));
  times->SetItemAsDateTime(std::vector<int32_t>{1}, EncodeTime(10, 11, 12, 500));
  // The half second that was written is missing from the value read back: 10:11:12.500 returns as
  // 10:11:12.
  EXPECT_DOUBLE_EQ(times->GetItemAsDateTime(std::vector<int32_t>{1}), EncodeTime(10, 11, 12, 0));
}

// ---- variant arrays ----------------------------------------------------------------------------

TEST_F(ArrayTest, VariantArraysRowMajor) {
  TArrayPtr array = CachedArray(Desc(8, 4, {{1, 2}, {1, 3}}));
  // Puts 0 to 5 into the buffer in storage order, so each value tells its element's position: [1,
  // 3] must read 2 and [2, 1] must read 3.
  for (int32_t i = 0; i < 6; ++i) std::memcpy(array->Buffer() + 4 * i, &i, 4);
  Variant v;
  array->GetArrayAsVariant(v);
  ASSERT_EQ(VarArrayDimCount(v), 2);
  // Variant arrays number their dimensions from 1, while the array class counts them from 0.
  EXPECT_EQ(VarArrayLowBound(v, 1), 1);
  EXPECT_EQ(VarArrayHighBound(v, 1), 2);
  EXPECT_EQ(VarArrayLowBound(v, 2), 1);
  EXPECT_EQ(VarArrayHighBound(v, 2), 3);
  EXPECT_EQ(v.VType(), varArray | varInteger);
  EXPECT_EQ(VarArrayGet(v, {1, 3}).AsInteger(), 2);
  EXPECT_EQ(VarArrayGet(v, {2, 1}).AsInteger(), 3);
  // A slice of a cached array comes from its place in the whole buffer.
  const TArrayPair slice[] = {{2, 2}, {2, 3}};
  Variant s;
  array->GetSliceAsVariant(s, slice);
  // Row 2 starts at position 3, so [2, 2] is 4 and [2, 3] is 5. The slice keeps the array's own
  // indices.
  EXPECT_EQ(VarArrayGet(s, {2, 2}).AsInteger(), 4);
  EXPECT_EQ(VarArrayGet(s, {2, 3}).AsInteger(), 5);

  // Back: the variant's indices are the array's own; Exact maps other lower bounds.
  Variant in = VarArrayCreate({1, 2, 2, 3}, varInteger);
  // The variant covers rows 1..2 and columns 2..3, a part of the array that lies within its
  // bounds, so it is accepted and [2, 3] keeps its meaning.
  VarArrayPut(in, Variant(40), {2, 3});
  array->SetArrayFromVariant(in);
  EXPECT_EQ(array->GetItemAsInteger(std::vector<int32_t>{2, 3}), 40);
  EXPECT_EQ(array->GetItemAsInteger(std::vector<int32_t>{1, 1}), 0);
  Variant exact = VarArrayCreate({0, 1, 0, 2}, varInteger);
  // Exact lines up the first elements, so with lower bounds of 0 against 1 each index moves up by
  // one: [0, 0] lands in [1, 1] and [1, 2] in [2, 3].
  VarArrayPut(exact, Variant(9), {0, 0});
  VarArrayPut(exact, Variant(8), {1, 2});
  array->SetArrayFromVariantExact(exact);
  EXPECT_EQ(array->GetItemAsInteger(std::vector<int32_t>{1, 1}), 9);
  EXPECT_EQ(array->GetItemAsInteger(std::vector<int32_t>{2, 3}), 8);
  // Null clears a cached array's buffer.
  array->SetArrayFromVariant(Variant::Null());
  // This element held 8 before the null was assigned. The buffer is still there and reads as zero.
  EXPECT_EQ(array->GetItemAsInteger(std::vector<int32_t>{2, 3}), 0);
}

TEST_F(ArrayTest, Attributes) {
  TArrayPtr array = CachedArray(Desc(8, 4, {{1, 3}}));
  array->SetItemAsInteger(std::vector<int32_t>{2}, 77);
  // Only the numbers in brackets count: text between them and a doubled opening bracket are
  // skipped, and several digits form one index, as in 30.
  EXPECT_EQ(TCustomIBCArray::ParseIndices("x[1]y[[2][30]"), (std::vector<int32_t>{1, 2, 30}));
  EXPECT_ANY_THROW(TCustomIBCArray::ParseIndices("[a]"));
  void* data = nullptr;
  uint16_t len = 0;
  // Both flags start as true so that the false results prove that the call has set them.
  bool blank = true, native = true;
  array->GetAttributeValue("[2]", data, len, blank, native);
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(blank);
  EXPECT_FALSE(native);
  EXPECT_EQ(len, 4);
  int32_t value = 0;
  std::memcpy(&value, data, 4);
  EXPECT_EQ(value, 77);
  // The value arrives in a block of its own from the unmanaged heap, and the caller has to free
  // it, here after the four bytes have been copied out.
  Marshal::FreeHGlobal(data);
  const int32_t written = 5;
  array->SetAttributeValue("[3]", &written, 4);
  EXPECT_EQ(array->GetItemAsInteger(std::vector<int32_t>{3}), 5);
  // Attribute paths go through the same index check as direct element access.
  EXPECT_EQ(MessageOf([&] { array->SetAttributeValue("[4]", &written, 4); }), "Array index out of bounds (4)");
  // A null array answers blank without a block.
  TArrayPtr null(new TCustomIBCArray(nullptr, nullptr));
  // data still holds the address of the block freed above, so the null pointer expected below
  // shows that the call resets it.
  null->GetAttributeValue("[1]", data, len, blank, native);
  EXPECT_TRUE(blank);
  EXPECT_TRUE(native);
  EXPECT_EQ(data, nullptr);
}

// ---- literals ----------------------------------------------------------------------------------

TEST_F(ArrayTest, LiteralTexts) {
  TArrayPtr square = CachedArray(Desc(8, 4, {{1, 2}, {1, 2}}));
  // Semicolons separate elements, commas separate rows, and each dimension has its own
  // parentheses. Values fill the array in storage order, so the third one, 3, becomes [2, 1].
  square->SetAsString("((1; 2), (3; 4))");
  AnsiString text;
  square->GetAsString(text);
  EXPECT_EQ(text, "((1; 2), (3; 4))");
  EXPECT_EQ(square->GetItemAsInteger(std::vector<int32_t>{2, 1}), 3);

  struct Case {
    // In the wrap around row, three values go into two elements: after the second the filling
    // starts again at the first, so 3 replaces 1 and the result is (3; 2). Booleans are given in
    // quotes but written without them, and '''' is a string of one quote character.
    const char* what;
    uint8_t dtype;
    uint16_t length;
    std::vector<TArrayPair> bounds;
    const char* in;
    const char* out;
  } cases[] = {
      {"integers", 8, 4, {{1, 3}}, "(1; 2; 3)", "(1; 2; 3)"},
      {"smallints", 7, 2, {{1, 3}}, "(1; 2; 3)", "(1; 2; 3)"},
      {"negative", 8, 4, {{1, 2}}, "(-5; 6)", "(-5; 6)"},
      {"wrap around", 8, 4, {{1, 2}}, "(1; 2; 3)", "(3; 2)"},
      {"varchars", 37, 5, {{1, 2}}, "('ab'; 'cd')", "('ab'; 'cd')"},
      {"quote doubled", 37, 5, {{1, 2}}, "('it''s'; '''')", "('it''s'; '''')"},
      {"doubles", 27, 8, {{0, 1}}, "(1.5; 2.5E20)", "(1.5; 2.5E20)"},
      {"booleans", 17, 2, {{1, 2}}, "('True'; 'False')", "(True; False)"},
      {"three levels", 8, 4, {{1, 2}, {1, 1}, {1, 2}}, "(((1; 2)), ((3; 4)))", "(((1; 2)), ((3; 4)))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new array, so no values are left over from the row before.
    TArrayPtr array = CachedArray(Desc(c.dtype, c.length, c.bounds));
    array->SetAsString(c.in);
    AnsiString got;
    array->GetAsString(got);
    EXPECT_EQ(got, c.out);
  }
  TArrayPtr ints = CachedArray(Desc(8, 4, {{1, 2}}));
  // The quotes have to suit the element type: a quoted text is refused for integers, and a bare
  // number is refused for strings in the check that follows.
  EXPECT_EQ(MessageOf([&] { ints->SetAsString("('x')"); }), "Invalid value");
  TArrayPtr texts = CachedArray(Desc(37, 5, {{1, 2}}));
  EXPECT_EQ(MessageOf([&] { texts->SetAsString("(1)"); }), "Invalid value");
}

}  // namespace
}  // namespace kestro
