#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/CustomVariant.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

// Runs f and answers the message of the exception of class E it raised ("" when none,
// "<other exception>" for another class).
template <class E, class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  } catch (...) {
    return "<other exception>";
  }
  return "";
}

const char* const kCast = "Invalid variant type cast";
const char* const kInvalidOp = "Invalid variant operation";

// An interface object that counts its references and its destruction.
class TCounted : public TInterfacedObject {
 public:
  explicit TCounted(int* destroyed) : destroyed_(destroyed) {}
  ~TCounted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// ---- conversions ----

struct ConvertCase {
  const char* name;
  Variant from;
  TVarType to;
  Variant expected;         // used when error is nullptr
  const char* error;        // EVariantError message, "convert" for an EConvertError
};

TEST(VariantConvert, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ConvertCase> cases = {
      {"int to byte overflow", 300, varByte, {}, "Overflow while converting variant of type (Integer) into type (Byte)"},
      {"negative to longword", -1, varLongWord, {}, "Overflow while converting variant of type (Integer) into type (LongWord)"},
      {"int to int64", -1, varInt64, int64_t{-1}, nullptr},
      {"int64 to int overflow", int64_t{5000000000}, varInteger, {}, "Overflow while converting variant of type (Int64) into type (Integer)"},
      {"uint64 max to int64", std::numeric_limits<uint64_t>::max(), varInt64, {}, "Overflow while converting variant of type (UInt64) into type (Int64)"},
      {"uint64 max to double", std::numeric_limits<uint64_t>::max(), varDouble, 18446744073709551616.0, nullptr},
      {"double half to even down", 2.5, varInteger, 2, nullptr},
      {"double half to even up", 3.5, varInteger, 4, nullptr},
      {"negative half", -2.5, varInteger, -2, nullptr},
      {"double near int", 2.4999, varSmallint, short{2}, nullptr},
      {"nan to integer", nan, varInteger, {}, "Overflow while converting variant of type (Double) into type (Integer)"},
      {"double to single overflow", 1e300, varSingle, {}, "Overflow while converting variant of type (Double) into type (Single)"},
      {"double to single", 0.5, varSingle, 0.5f, nullptr},
      {"currency half to even", Variant::FromCurrency(125000), varInteger, 12, nullptr},
      {"currency half up", Variant::FromCurrency(135000), varInteger, 14, nullptr},
      {"double to currency rounds 4 places", 1.23456789, varCurrency, Variant::FromCurrency(12346), nullptr},
      {"int64 to currency overflow", int64_t{1000000000000000}, varCurrency, {}, "Overflow while converting variant of type (Int64) into type (Currency)"},
      {"currency to double", Variant::FromCurrency(15000), varDouble, 1.5, nullptr},
      {"true to integer is 1", true, varInteger, 1, nullptr},
      {"false to double", false, varDouble, 0.0, nullptr},
      {"true to text", true, varString, "True", nullptr},
      {"zero to Boolean", 0, varBoolean, false, nullptr},
      {"fraction to Boolean", 0.5, varBoolean, true, nullptr},
      {"negative to Boolean", -7, varBoolean, true, nullptr},
      {"text to integer", "42", varInteger, 42, nullptr},
      {"hex text to integer", " $FF", varInteger, 255, nullptr},
      {"float text to integer", "2.5", varInteger, 2, nullptr},
      {"bad text to integer", "abc", varInteger, {}, "convert"},
      {"text to byte overflow", "300", varByte, {}, "Overflow while converting variant of type (String) into type (Byte)"},
      {"big unsigned text", "18446744073709551615", varUInt64, std::numeric_limits<uint64_t>::max(), nullptr},
      {"text to double", "1.5", varDouble, 1.5, nullptr},
      {"bad text to double", "1.5x", varDouble, {}, "convert"},
      {"text to currency", "1.5", varCurrency, Variant::FromCurrency(15000), nullptr},
      {"text to Boolean", "true", varBoolean, true, nullptr},
      {"bad text to Boolean", "yes", varBoolean, {}, "convert"},
      {"wide text to integer", u"17", varInteger, 17, nullptr},
      {"wide to 8-bit text", u"Gr\u00fc\u00dfe \U0001F600", varString, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", nullptr},
      {"8-bit to wide text", "Gr\xC3\xBC\xC3\x9F" "e", varOleStr, u"Gr\u00fc\u00dfe", nullptr},
      {"third of one", 1.0 / 3, varString, "0.333333333333333", nullptr},
      {"single text has 7 digits", 0.1f, varString, "0.1", nullptr},
      {"currency text", Variant::FromCurrency(125000), varString, "12.5", nullptr},
      {"int64 text", std::numeric_limits<int64_t>::min(), varString, "-9223372036854775808", nullptr},
      {"uint64 text", std::numeric_limits<uint64_t>::max(), varOleStr, u"18446744073709551615", nullptr},
      {"text to date", "1/2/2024", varDate, Variant::FromDate(EncodeDate(2024, 1, 2)), nullptr},
      {"bad text to date", "2024-13-45", varDate, {}, "convert"},
      {"int to date", 45000, varDate, Variant::FromDate(45000.0), nullptr},
      {"date to double", Variant::FromDate(45000.25), varDouble, 45000.25, nullptr},
      {"empty to integer", Variant(), varInteger, 0, nullptr},
      {"empty to text", Variant(), varString, "", nullptr},
      {"empty to Boolean", Variant(), varBoolean, false, nullptr},
      {"null to integer", Variant::Null(), varInteger, {}, kCast},
      {"null to text", Variant::Null(), varString, {}, kCast},
      {"null stays null", Variant::Null(), varNull, Variant::Null(), nullptr},
      {"shared object to integer", Variant::ByRef(0x400D, nullptr), varInteger, {}, kCast},
      {"byte array to text", VarArrayCreate({0, 1}, varByte), varString, {}, kCast},
      {"number to array", 5, static_cast<TVarType>(varArray | varByte), {}, kCast},
      {"unknown code", 5, 0x00AB, {}, "Invalid variant type"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error == nullptr) {
      Variant got;
      ASSERT_NO_THROW(got = VarAsType(c.from, c.to));
      EXPECT_EQ(got.VType(), c.expected.VType());
      EXPECT_TRUE(got == c.expected) << VarToStr(got);
    } else if (std::strcmp(c.error, "convert") == 0) {
      EXPECT_THROW(VarAsType(c.from, c.to), EConvertError);
    } else {
      EXPECT_EQ(ErrorOf<EVariantError>([&] { VarAsType(c.from, c.to); }), c.error);
    }
  }
}

TEST(VariantConvert, GettersAndTextFunctions) {
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);
  EXPECT_EQ(Variant(int64_t{1} << 62).AsExtended(), static_cast<Extended>(int64_t{1} << 62));
  EXPECT_EQ(Variant(u"x\u00e9").AsString(), "x\xC3\xA9");
  EXPECT_EQ(Variant(255).AsWideString(), u"255");
  EXPECT_EQ(Variant::FromDate(45000.5).AsString(), DateTimeToStr(45000.5));
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToWideStr(Variant::Null()), u"");
  EXPECT_EQ(ErrorOf<EVariantError>([] { Variant::Null().AsString(); }), kCast);
  EXPECT_EQ(ErrorOf<EVariantError>([] { Variant(300).AsByte(); }),
            "Overflow while converting variant of type (Integer) into type (Byte)");
  // Invalid UTF-8 becomes U+FFFD.
  EXPECT_EQ(Variant("a\xFF" "b").AsWideString(), u"a\uFFFDb");
}

// ---- storage, copies and ownership ----

TEST(VariantStorage, ConstructorsPickTheTypeCode) {
  EXPECT_EQ(Variant(true).VType(), varBoolean);
  EXPECT_EQ(Variant(int8_t{1}).VType(), varShortInt);
  EXPECT_EQ(Variant(uint8_t{1}).VType(), varByte);
  EXPECT_EQ(Variant(int16_t{1}).VType(), varSmallint);
  EXPECT_EQ(Variant(uint16_t{1}).VType(), varWord);
  EXPECT_EQ(Variant(1).VType(), varInteger);
  EXPECT_EQ(Variant(1u).VType(), varLongWord);
  EXPECT_EQ(Variant(1L).VType(), varInt64);
  EXPECT_EQ(Variant(1LL).VType(), varInt64);
  EXPECT_EQ(Variant(1ULL).VType(), varUInt64);
  EXPECT_EQ(Variant(1.0f).VType(), varSingle);
  EXPECT_EQ(Variant(1.0L).VType(), varDouble);
  EXPECT_EQ(Variant('x').VType(), varString);
  EXPECT_EQ(Variant(AnsiString("x")).VType(), varString);
  EXPECT_EQ(Variant(std::u16string_view(u"x")).VType(), varOleStr);
  EXPECT_EQ(Variant::FromCurrency(1).VType(), varCurrency);
  EXPECT_EQ(Variant::FromDate(1).VType(), varDate);
}

TEST(VariantStorage, ValuePtrGivesTheStoredValue) {
  Variant i(0x01020304);
  EXPECT_EQ(*static_cast<const int32_t*>(i.ValuePtr()), 0x01020304);
  Variant b(true);
  EXPECT_EQ(*static_cast<const uint8_t*>(b.ValuePtr()), 1);
  Variant s("ab");
  EXPECT_EQ(std::memcmp(s.ValuePtr(), "ab", 3), 0);  // with its terminating zero
  Variant w(u"ab");
  EXPECT_EQ(std::memcmp(w.ValuePtr(), u"ab", 6), 0);
  EXPECT_EQ(Variant().ValuePtr(), nullptr);
  EXPECT_EQ(Variant::Null().ValuePtr(), nullptr);
}

TEST(VariantStorage, ByRefTagsCopyOnlyThePointer) {
  int destroyed = 0;
  auto* obj = new TCounted(&destroyed);
  obj->AddRef();
  {
    Variant shared = Variant::ByRef(0x400D, obj);
    Variant copy = shared;
    Variant assigned;
    assigned = copy;
    Variant moved = std::move(copy);
    for (const Variant* v : {&shared, &assigned, &moved}) {
      EXPECT_EQ(v->VType(), 0x400D);
      EXPECT_EQ(v->RefPointer(), obj);
    }
    EXPECT_EQ(obj->RefCount(), 1);
  }
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  obj->Release();
  EXPECT_EQ(destroyed, 1);

  // A list of variants travelling as 0x600C: copies point to the same list; nothing frees it.
  std::vector<Variant> rows{Variant(1), Variant("two")};
  {
    Variant marker = Variant::ByRef(0x600C, &rows);
    Variant copy = marker;
    EXPECT_EQ(copy.VType(), 0x600C);
    EXPECT_EQ(copy.RefPointer(), &rows);
  }
  EXPECT_EQ(rows[1].AsString(), "two");
  EXPECT_EQ(ErrorOf<EVariantError>([] { Variant::ByRef(varInteger, nullptr); }), "Invalid variant type");
}

TEST(VariantStorage, UnknownHoldsOneReference) {
  int destroyed = 0;
  auto* obj = new TCounted(&destroyed);
  {
    Variant v(static_cast<IInterface*>(obj));
    EXPECT_EQ(obj->RefCount(), 1);
    {
      Variant copy = v;
      EXPECT_EQ(obj->RefCount(), 2);
      EXPECT_EQ(copy.AsUnknown(), static_cast<IInterface*>(obj));
    }
    EXPECT_EQ(obj->RefCount(), 1);
    Variant moved = std::move(v);
    EXPECT_EQ(obj->RefCount(), 1);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(VariantStorage, ByteArrayCopiesOwnTheirElements) {
  Variant a = VarArrayCreate({0, 3}, varByte);
  EXPECT_EQ(a.VType(), 0x2011);
  auto* p = static_cast<uint8_t*>(VarArrayLock(a));
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(10 + i);
  VarArrayUnlock(a);

  Variant b = a;
  EXPECT_EQ(b.VType(), 0x2011);
  EXPECT_NE(b.ValuePtr(), a.ValuePtr());
  static_cast<uint8_t*>(VarArrayLock(b))[0] = 99;
  VarArrayUnlock(b);
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 10);
  EXPECT_EQ(VarArrayGet(b, {0}).AsInteger(), 99);
  EXPECT_EQ(VarArrayGet(b, {3}).AsInteger(), 13);

  Variant c;
  c = b;      // copy assignment
  b = a;      // overwrites b's own array
  Variant d = std::move(c);
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(VarArrayGet(d, {0}).AsInteger(), 99);
  EXPECT_EQ(VarArrayGet(b, {0}).AsInteger(), 10);

  // An empty byte array: bounds 0 and -1, no storage.
  Variant e = VarArrayCreate({0, -1}, varByte);
  EXPECT_EQ(VarArrayHighBound(e, 1), -1);
  EXPECT_EQ(VarArrayLock(e), nullptr);
  VarArrayUnlock(e);
  Variant e2 = e;
  EXPECT_EQ(e2.VType(), 0x2011);
}

TEST(VariantStorage, NestedVariantArraysCopyDeeply) {
  Variant outer = VarArrayCreate({0, 2}, varVariant);
  VarArrayPut(outer, "text", {0});
  VarArrayPut(outer, VarArrayCreate({1, 2}, varOleStr), {1});
  Variant inner = VarArrayGet(outer, {1});
  VarArrayPut(inner, u"wide", {2});
  VarArrayPut(outer, inner, {1});
  VarArrayPut(outer, Variant::ByRef(0x400D, &outer), {2});

  Variant copy = outer;
  Variant copyInner = VarArrayGet(copy, {1});
  VarArrayPut(copyInner, u"changed", {2});
  VarArrayPut(copy, copyInner, {1});
  EXPECT_EQ(VarArrayGet(VarArrayGet(outer, {1}), {2}).AsString(), "wide");
  EXPECT_EQ(VarArrayGet(VarArrayGet(copy, {1}), {2}).AsString(), "changed");
  EXPECT_EQ(VarArrayGet(copy, {0}).AsString(), "text");
  EXPECT_EQ(VarArrayGet(copy, {2}).RefPointer(), &outer);

  // Assigning an element of an array to the variant that holds the array.
  auto* elements = static_cast<Variant*>(VarArrayLock(copy));
  VarArrayUnlock(copy);
  copy = std::move(elements[1]);
  EXPECT_EQ(VarArrayGet(copy, {2}).AsString(), "changed");
  elements = static_cast<Variant*>(VarArrayLock(outer));
  VarArrayUnlock(outer);
  outer = elements[0];
  EXPECT_EQ(outer.AsString(), "text");
}

TEST(VariantStorage, LockedArrayRefusesClearing) {
  Variant a = VarArrayCreate({0, 1}, varInteger);
  VarArrayLock(a);
  EXPECT_EQ(ErrorOf<EVariantError>([&] { a.Clear(); }), "Variant array locked");
  EXPECT_EQ(ErrorOf<EVariantError>([&] { a = Variant(1); }), "Variant array locked");
  EXPECT_EQ(a.VType(), varArray | varInteger);
  VarArrayUnlock(a);
  EXPECT_EQ(ErrorOf<EVariantError>([&] { VarArrayUnlock(a); }), "Variant array is not locked");
  a = Variant(1);
  EXPECT_EQ(a.VType(), varInteger);
}

// ---- arrays ----

TEST(VariantArray, BoundsElementsAndErrors) {
  Variant a = VarArrayCreate({1, 2, -1, 1}, varInteger);
  EXPECT_EQ(a.VType(), varArray | varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(VarArrayLowBound(a, 2), -1);
  EXPECT_EQ(VarArrayHighBound(a, 2), 1);
  for (int i = 1; i <= 2; ++i)
    for (int j = -1; j <= 1; ++j) VarArrayPut(a, i * 10 + j, {i, j});
  // Stored with the last index fastest.
  const auto* data = static_cast<const int32_t*>(VarArrayLock(a));
  EXPECT_EQ(data[0], 9);
  EXPECT_EQ(data[1], 10);
  EXPECT_EQ(data[3], 19);
  VarArrayUnlock(a);
  EXPECT_EQ(VarArrayGet(a, {2, 1}).VType(), varInteger);
  EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 21);
  VarArrayPut(a, "7", {1, 0});  // converted to the element type
  EXPECT_EQ(VarArrayGet(a, {1, 0}).AsInteger(), 7);
  EXPECT_EQ(VarArrayGet(VarArrayCreate({0, 0}, varDouble), {0}).AsDouble(), 0.0);

  const char* const bounds = "Variant or safe array index out of bounds";
  EXPECT_EQ(ErrorOf<EVariantError>([&] { VarArrayGet(a, {3, 0}); }), bounds);
  EXPECT_EQ(ErrorOf<EVariantError>([&] { VarArrayGet(a, {1, -2}); }), bounds);
  EXPECT_EQ(ErrorOf<EVariantError>([&] { VarArrayGet(a, {1}); }), bounds);
  EXPECT_EQ(ErrorOf<EVariantError>([&] { VarArrayLowBound(a, 3); }), bounds);
  EXPECT_EQ(ErrorOf<EVariantError>([&] { VarArrayPut(a, 1 << 30, {1, 0}); VarArrayPut(a, int64_t{1} << 40, {1, 0}); }),
            "Overflow while converting variant of type (Int64) into type (Integer)");
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarArrayDimCount(Variant(1)); }), "Variant is not an array");
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarArrayDimCount(Variant::ByRef(0x600C, nullptr)); }), "Variant is not an array");

  const char* const create = "Error creating variant or safe array";
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarArrayCreate({0, 1, 2}, varByte); }), create);
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarArrayCreate(std::span<const int32_t>(), varByte); }), create);
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarArrayCreate({5, 3}, varByte); }), create);
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarArrayCreate({0, 1}, varString); }), "Invalid variant type");
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarArrayCreate({0, 1}, varNull); }), "Invalid variant type");
}

// ---- comparisons ----

struct CompareCase {
  const char* name;
  Variant a, b;
  TVariantRelation expected;
};

TEST(VariantCompare, NullRulesAndMixedKinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int target = 0, other = 0;
  const std::vector<CompareCase> cases = {
      {"null = null", Variant::Null(), Variant::Null(), vrEqual},
      {"null sorts first", Variant::Null(), 0, vrLessThan},
      {"value after null", "", Variant::Null(), vrGreaterThan},
      {"null before empty", Variant::Null(), Variant(), vrLessThan},
      {"empty = empty", Variant(), Variant(), vrEqual},
      {"empty is zero", Variant(), 0, vrEqual},
      {"empty is empty text", Variant(), "", vrEqual},
      {"empty below one", Variant(), 1, vrLessThan},
      {"empty is False", Variant(), false, vrEqual},
      {"True is 1", 1, true, vrEqual},
      {"True below 2", true, 2, vrLessThan},
      {"text against number", "5", 5, vrEqual},
      {"numeric text", "10", 9, vrGreaterThan},
      {"texts compare as text", "10", "9", vrLessThan},
      {"case-sensitive text", "B", "a", vrLessThan},
      {"wide against 8-bit", u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9", vrEqual},
      {"code point order", u"\uFFFD", u"\U0001F600", vrLessThan},
      {"text against Boolean", "true", true, vrEqual},
      {"text against date", "1/2/2024", Variant::FromDate(EncodeDate(2024, 1, 2)), vrEqual},
      {"currency against double", Variant::FromCurrency(15000), 1.5, vrEqual},
      {"currency against integer", Variant::FromCurrency(15001), 1, vrGreaterThan},
      {"int64 against uint64", std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max(), vrLessThan},
      {"negative against uint64", -1, std::numeric_limits<uint64_t>::max(), vrLessThan},
      {"nan equals nan", nan, nan, vrEqual},
      {"nan sorts first", nan, -1e300, vrLessThan},
      {"date against double", Variant::FromDate(2.5), 2.5, vrEqual},
      {"same shared object", Variant::ByRef(0x400D, &target), Variant::ByRef(0x400D, &target), vrEqual},
      {"other shared object", Variant::ByRef(0x400D, &target), Variant::ByRef(0x400D, &other), vrNotEqual},
      {"shared object against number", Variant::ByRef(0x400D, &target), 1, vrNotEqual},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected);
  }
  EXPECT_TRUE(Variant::Null() == Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant(0));
  EXPECT_TRUE(Variant::Null() != Variant());
  EXPECT_TRUE(Variant::Null() < Variant(-5));
  EXPECT_TRUE(Variant(3) >= Variant(3.0));
  EXPECT_TRUE(Variant("abc") <= Variant("abd"));

  EXPECT_EQ(ErrorOf<EVariantError>([&] { (void)(Variant::ByRef(0x400D, &target) < Variant(1)); }), kInvalidOp);
  EXPECT_EQ(ErrorOf<EVariantError>([] { VarCompareValue(VarArrayCreate({0, 0}, varByte), VarArrayCreate({0, 0}, varByte)); }),
            kInvalidOp);
  EXPECT_THROW(VarCompareValue("abc", 5), EConvertError);
}

// ---- arithmetic ----

struct ArithCase {
  const char* name;
  Variant a;
  TVarOp op;
  Variant b;
  Variant expected;
};

TEST(VariantArith, Table) {
  const std::vector<ArithCase> cases = {
      {"integers", 3, opAdd, 4, 7},
      {"int32 overflow widens", std::numeric_limits<int32_t>::max(), opAdd, 1, int64_t{2147483648}},
      {"int64 overflow widens", std::numeric_limits<int64_t>::max(), opAdd, 1, uint64_t{9223372036854775808u}},
      {"uint64 overflow to double", std::numeric_limits<uint64_t>::max(), opAdd, 1, 18446744073709551616.0},
      {"huge product to double", std::numeric_limits<uint64_t>::max(), opMultiply, std::numeric_limits<uint64_t>::max(),
       std::ldexp(1.0, 128)},
      {"small operands", int16_t{-3}, opMultiply, uint8_t{4}, -12},
      {"concatenation", "ab", opAdd, "cd", "abcd"},
      {"wide concatenation", u"ab", opAdd, "cd", u"abcd"},
      {"empty concatenation", Variant(), opAdd, "x", "x"},
      {"numeric text", "5", opAdd, 3, int64_t{8}},
      {"float text", "1.5", opAdd, 1, 2.5},
      {"texts subtract as numbers", "7", opSubtract, "2", int64_t{5}},
      {"Booleans count 1", true, opAdd, true, 2},
      {"null propagates", Variant::Null(), opAdd, 1, Variant::Null()},
      {"null propagates right", "x", opMultiply, Variant::Null(), Variant::Null()},
      {"empty plus empty", Variant(), opAdd, Variant(), Variant()},
      {"empty is zero", Variant(), opAdd, 5, 5},
      {"integer division", 7, opDivide, 2, 3.5},
      {"float", 1.5, opMultiply, 2, 3.0},
      {"currency times integer", Variant::FromCurrency(15000), opMultiply, 3, Variant::FromCurrency(45000)},
      {"currency times currency", Variant::FromCurrency(15000), opMultiply, Variant::FromCurrency(15000),
       Variant::FromCurrency(22500)},
      {"currency rounding halves to even", Variant::FromCurrency(5), opMultiply, Variant::FromCurrency(5000),
       Variant::FromCurrency(2)},
      {"currency minus integer", Variant::FromCurrency(15000), opSubtract, 2, Variant::FromCurrency(-5000)},
      {"currency division", Variant::FromCurrency(10000), opDivide, 4, 0.25},
      {"date plus days", Variant::FromDate(45000.5), opAdd, 1, Variant::FromDate(45001.5)},
      {"days plus date", 2, opAdd, Variant::FromDate(1.0), Variant::FromDate(3.0)},
      {"date minus date", Variant::FromDate(45001.0), opSubtract, Variant::FromDate(45000.5), 0.5},
  };
  for (const ArithCase& c : cases) {
    SCOPED_TRACE(c.name);
    Variant got;
    ASSERT_NO_THROW(got = VarBinaryOp(c.a, c.b, c.op));
    EXPECT_EQ(got.VType(), c.expected.VType());
    EXPECT_TRUE(got == c.expected) << VarToStr(got);
  }
  EXPECT_EQ(ErrorOf<EZeroDivide>([] { (void)(Variant(1) / Variant(0)); }), "Floating point division by zero");
  EXPECT_EQ(ErrorOf<EVariantError>([] {
              (void)(Variant::FromCurrency(std::numeric_limits<int64_t>::max()) + Variant(1));
            }),
            "Variant overflow");
  EXPECT_EQ(ErrorOf<EVariantError>([] { (void)(Variant::ByRef(0x400D, nullptr) + Variant(1)); }), kInvalidOp);
  EXPECT_EQ(ErrorOf<EVariantError>([] { (void)(VarArrayCreate({0, 0}, varByte) + Variant(1)); }), kInvalidOp);
  EXPECT_THROW((void)(Variant("abc") - Variant(1)), EConvertError);
}

// ---- custom variant types ----

// A toy custom type: an integer amount with a unit text, counted so that leaks show.
struct TAmount {
  int64_t value;
  AnsiString unit;
  static inline int live = 0;
  TAmount(int64_t v, AnsiString u) : value(v), unit(std::move(u)) { ++live; }
  TAmount(const TAmount& o) : value(o.value), unit(o.unit) { ++live; }
  ~TAmount() { --live; }
};

class TAmountVariantType : public TCustomVariantType {
 public:
  AnsiString TypeName() const override { return "Amount"; }
  void Clear(Variant& v) const override { delete Payload(v); }
  void Copy(Variant& dest, const Variant& src) const override { dest.SetCustom(VarType(), new TAmount(*Payload(src))); }
  int Compare(const Variant& l, const Variant& r) const override {
    return Payload(l)->value < Payload(r)->value ? -1 : (Payload(l)->value > Payload(r)->value ? 1 : 0);
  }
  void Cast(Variant& dest, const Variant& src) const override {
    dest.SetCustom(VarType(), new TAmount(src.AsInt64(), "pcs"));
  }
  void CastTo(Variant& dest, const Variant& src, TVarType t) const override {
    const TAmount* a = Payload(src);
    if (t == varString) dest = Variant(std::to_string(a->value) + " " + a->unit);
    else if (t == varDouble) dest = Variant(static_cast<double>(a->value));
    else RaiseVarCastError();
  }
  void BinaryOp(Variant& left, const Variant& right, TVarOp op) const override {
    if (op != opAdd) RaiseVarInvalidOp();
    Payload(left)->value += Payload(right)->value;
  }
  static TAmount* Payload(const Variant& v) { return static_cast<TAmount*>(v.CustomPayload()); }
  Variant Make(int64_t value, const char* unit) const {
    Variant v;
    v.SetCustom(VarType(), new TAmount(value, unit));
    return v;
  }
};

TEST(VariantCustom, RegistryCopiesComparesAndCasts) {
  const int liveBefore = TAmount::live;
  TVarType code = 0;
  {
    TAmountVariantType amounts;
    TAmountVariantType second;
    code = amounts.VarType();
    EXPECT_GE(code, CFirstUserType);
    EXPECT_NE(second.VarType(), code);
    EXPECT_EQ(FindCustomVariantType(code), &amounts);
    EXPECT_EQ(VarTypeAsText(code), "Amount");

    Variant a = amounts.Make(5, "kg");
    EXPECT_TRUE(VarIsCustom(a));
    Variant b = a;
    EXPECT_NE(b.CustomPayload(), a.CustomPayload());
    TAmountVariantType::Payload(b)->value = 9;
    EXPECT_EQ(TAmountVariantType::Payload(a)->value, 5);
    b.Clear();
    EXPECT_EQ(TAmountVariantType::Payload(a)->value, 5);

    Variant c = amounts.Make(7, "kg");
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(a == Variant(5));  // the number is cast to the custom type
    EXPECT_TRUE(Variant(8) > c);
    EXPECT_TRUE(Variant::Null() < a);
    EXPECT_FALSE(a == Variant::Null());

    EXPECT_EQ(VarToStr(a), "5 kg");
    EXPECT_EQ(a.AsDouble(), 5.0);
    EXPECT_EQ(ErrorOf<EVariantError>([&] { a.AsCurrency(); }), kCast);
    Variant fromNumber = VarAsType(3, code);
    EXPECT_EQ(fromNumber.VType(), code);
    EXPECT_EQ(VarToStr(fromNumber), "3 pcs");

    Variant sum = a + c;
    EXPECT_EQ(sum.VType(), code);
    EXPECT_EQ(TAmountVariantType::Payload(sum)->value, 12);
    EXPECT_EQ(TAmountVariantType::Payload(a)->value, 5);
    EXPECT_TRUE((a + Variant::Null()).IsNull());
    EXPECT_EQ(ErrorOf<EVariantError>([&] { (void)(a * c); }), kInvalidOp);

    // Custom values inside a variant array are copied with it.
    Variant arr = VarArrayCreate({0, 0}, varVariant);
    VarArrayPut(arr, a, {0});
    Variant arrCopy = arr;
    EXPECT_EQ(VarToStr(VarArrayGet(arrCopy, {0})), "5 kg");
  }
  EXPECT_EQ(FindCustomVariantType(code), nullptr);
  EXPECT_EQ(TAmount::live, liveBefore);
  // Codes are never handed out twice.
  TAmountVariantType later;
  EXPECT_GT(later.VarType(), code);
  EXPECT_EQ(ErrorOf<EVariantError>([&] { Variant v; v.SetCustom(code, nullptr); }), "Invalid variant type");
}

TEST(VariantStorage, TypeNames) {
  EXPECT_EQ(VarTypeAsText(varLongWord), "LongWord");
  EXPECT_EQ(VarTypeAsText(0x2011), "Array Byte");
  EXPECT_EQ(VarTypeAsText(0x400D), "ByRef Unknown");
  EXPECT_EQ(VarTypeAsText(0x600C), "ByRef Array Variant");
  EXPECT_EQ(VarTypeAsText(0x0FFE), "$0FFE");
}

}  // namespace
}  // namespace kestro
