#include "dataaccess/CRVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

void ExpectMessage(const std::function<void()>& call, const char* message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(CRVectorHalfTest, FloatToHalfTable) {
  struct Case {
    float value;
    uint16_t half;
  } cases[] = {
      {1.5f, 0x3E00},       {1.9999f, 0x4000},   {65504.0f, 0x7BFF},    {65520.0f, 0x7C00},
      {70000.0f, 0x7C00},   {-2.0f, 0xC000},     {6e-8f, 0x0001},       {1e-8f, 0},
      {-0.0f, 0},           {2.0f + 0.0009765625f, 0x4001},  // a tie rounds away from zero
      {INFINITY, 0x7C00},   {-INFINITY, 0xFC00}, {-1e-8f, 0},           {0.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
}

TEST(CRVectorHalfTest, HalfToFloatIsExact) {
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0x7C00), INFINITY);
  EXPECT_EQ(HalfToFloat(0xFC00), -INFINITY);
  EXPECT_EQ(Bits(HalfToFloat(0x8000)), 0x80000000u);
  EXPECT_EQ(HalfToFloat(0x3E00), 1.5f);
  EXPECT_EQ(HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));  // largest subnormal
  EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
  // Every finite pattern survives the round trip.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    if ((h & 0x7C00) == 0x7C00 || h == 0x8000) continue;
    ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(h))), h);
  }
}

// Finite values that are not ties, rounded by Python's struct.pack('<e').
TEST(CRVectorHalfTest, AgreesWithPythonOnNonTies) {
  struct Case {
    uint32_t bits;
    uint16_t half;
  } cases[] = {
#include "CRVectorHalfSweep.inc"
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(FromBits(c.bits)), c.half) << std::hex << c.bits;
}

TEST(CRVectorHalfTest, Ordering) {
  EXPECT_EQ(CompareHalf(0x0000, 0x8000), 0);
  EXPECT_EQ(CompareHalf(0x7E00, 0x3C00), 0);  // NaN
  EXPECT_EQ(CompareHalf(0x3C00, 0x7E01), 0);
  EXPECT_EQ(CompareHalf(0x3C00, 0xBC00), 1);
  EXPECT_EQ(CompareHalf(0xBC00, 0x3C00), -1);
  EXPECT_EQ(CompareHalf(0x3C00, 0x4000), -1);
  EXPECT_EQ(CompareHalf(0xC000, 0xBC00), -1);  // -2 < -1
  EXPECT_EQ(CompareHalf(0xBC00, 0xC000), 1);
}

TEST(CRVectorTest, TextRoundTrip) {
  struct Case {
    uint16_t type;
    const char* text;
    const char* written;
    int32_t count;
  } cases[] = {
      {46, "[1,2,3]", "[1,2,3]", 3},     {44, "[1,2,3]", "[1,2,3]", 3},
      {44, "[1.7]", "[2]", 1},           {45, "[-1.2, 3.5]", "[-1,4]", 2},
      {43, "[1.5,2]", "[2,2]", 2},       {47, "[]", "[]", 0},
      {47, "x [ 7 , 255 ] y", "[7,255]", 2}, {48, "[1,0,1,1,0,0,0,1]", "[1,0,1,1,0,0,0,1]", 8},
      {53, "[5,6]", "[5,6]", 2},
  };
  for (const Case& c : cases) {
    TCRVector v(c.type, 0);
    v.SetAsString(c.text);
    EXPECT_EQ(v.GetCount(), c.count) << c.text;
    EXPECT_EQ(v.GetAsString(), c.written) << c.text;
    EXPECT_EQ(v.IsNull(), c.count == 0);
  }
}

TEST(CRVectorTest, BadText) {
  TCRVector v(46, 0);
  ExpectMessage([&] { v.SetAsString("1,2"); }, "Invalid vector string");
  ExpectMessage([&] { v.SetAsString("[1,2"); }, "Invalid vector string");
  EXPECT_THROW(v.SetAsString("[1,,2]"), EConvertError);
  // The dimensions and the elements before the failure are kept.
  EXPECT_EQ(v.Dimensions(), 3);
  EXPECT_EQ(v.AsShortInt(1), 1);
  TCRVector f(44, 0);
  EXPECT_THROW(f.SetAsString("[1,abc]"), EConvertError);
}

TEST(CRVectorTest, ParseBrackets) {
  TCRVector v(46, 0);
  auto b = v.ParseBrackets("ab[1, 2]c");
  EXPECT_EQ(b.First, 4);
  EXPECT_EQ(b.Last, 7);
  EXPECT_EQ(b.Count, 2);
  EXPECT_EQ(b.Items, "1, 2");
  b = v.ParseBrackets("[ , ]");
  EXPECT_EQ(b.Count, 1);
  b = v.ParseBrackets("no brackets");
  EXPECT_EQ(b.First, 0);
  EXPECT_EQ(b.Last, 0);
}

TEST(CRVectorTest, Messages) {
  ExpectMessage([] { TCRVector v(42, 1); }, "Unsupported vector type");
  ExpectMessage([] { TCRVector v(49, 1); }, "Unsupported vector type");
  ExpectMessage([] { TCRVector v(55, 1); }, "Unsupported vector type");
  TCRVector f(44, 10);
  ExpectMessage([&] { f.SetDimensions(65536); },
                "Invalid vector dimensions. The value must be in range 0 - 65535.");
  ExpectMessage([&] { f.SetDimensions(-1); },
                "Invalid vector dimensions. The value must be in range 0 - 65535.");
  ExpectMessage([] { TCRVector v(48, 12); }, "Dimension mismatch. The value must be a multiple of 8.");
  ExpectMessage([&] { f.AsByte(1); }, "Cannot access a Float32 vector as desired type");
  ExpectMessage([&] { f.SetAsHalf(1, 0); }, "Cannot access a Float32 vector as desired type");
  ExpectMessage([&] { f.AsSingle(11); }, "Index out of range. The value must be in range 1 - 10.");
  ExpectMessage([&] { f.AsSingle(0); }, "Index out of range. The value must be in range 1 - 10.");
  ExpectMessage([&] { f.SetAsByteArray({1}); }, "Cannot access a Float32 vector as desired type");
  TCRVector s(51, 10);
  ExpectMessage([&] { s.SetAsSingleArray({1.0f}); },
                "Cannot access a sparse vector as a consistent array. Use AsSparseArray instead.");
  ExpectMessage([&] { f.SetAsSparseArray({}); },
                "Cannot access a consistent vector as a sparse array. Use appropriate AsArray instead.");
  ExpectMessage([&] { f.SetBytes("abc", 3); }, "Invalid bytes number");
  TCRVector i8(46, 2);
  ExpectMessage([&] { f.Assign(&i8); }, "Invalid assign type");
  ExpectMessage([&] { f.Compare(&i8); }, "Invalid compare type");
}

TEST(CRVectorTest, DenseTypedAccessConverts) {
  TCRVector h(43, 3);
  h.SetAsDouble(1, 1.5);
  h.SetAsSingle(2, -2.0f);
  h.SetAsHalf(3, 0x3C00);
  EXPECT_EQ(h.AsHalf(1), 0x3E00);
  EXPECT_EQ(h.AsHalf(2), 0xC000);
  EXPECT_EQ(h.AsDouble(3), 1.0);
  EXPECT_EQ(h.AsVariant(1).VType(), varWord);
  EXPECT_EQ(h.AsVariant(1).AsInteger(), 0x3E00);
  EXPECT_EQ((std::vector<float>{1.5f, -2.0f, 1.0f}), h.AsSingleArray());
  EXPECT_EQ((std::vector<uint16_t>{0x3E00, 0xC000, 0x3C00}), h.AsHalfArray());

  TCRVector d(45, 0);
  d.SetAsDoubleArray({0.1, 0.2});
  EXPECT_EQ(d.Dimensions(), 2);
  EXPECT_EQ(d.AsDouble(2), 0.2);
  EXPECT_EQ(d.AsVariant(1).VType(), varDouble);

  TCRVector s(44, 0);
  s.SetAsSingleArray({1.25f, 3.0f});
  EXPECT_EQ((std::vector<double>{1.25, 3.0}), s.AsDoubleArray());
  EXPECT_EQ(s.AsVariant(1).VType(), varSingle);

  TCRVector i(46, 2);
  i.SetAsShortInt(1, -5);
  i.SetAsVariant(2, Variant(7));
  EXPECT_EQ((std::vector<int8_t>{-5, 7}), i.AsShortIntArray());
  EXPECT_EQ(i.AsVariant(1).VType(), varShortInt);

  TCRVector u(47, 0);
  u.SetAsByteArray({200, 1});
  EXPECT_EQ(u.AsByte(1), 200);
  EXPECT_EQ(u.AsVariant(1).VType(), varByte);
  // With no dimensions a dense vector grows to reach an index.
  TCRVector g(47, 0);
  g.SetAsByte(4, 9);
  EXPECT_EQ(g.GetCount(), 4);
  EXPECT_EQ(g.GetAsString(), "[0,0,0,9]");
}

TEST(CRVectorTest, BitLayout) {
  TCRVector b(48, 16);
  b.SetAsBit(1, true);
  b.SetAsBit(10, true);
  b.SetAsVariant(16, Variant(1));
  const uint8_t* p;
  int32_t size;
  b.GetBytes(p, size);
  ASSERT_EQ(size, 2);
  EXPECT_EQ(p[0], 0x01);
  EXPECT_EQ(p[1], 0x82);  // bits 9 and 15
  EXPECT_TRUE(b.AsBit(10));
  EXPECT_FALSE(b.AsBit(2));
  b.SetAsBit(10, false);
  EXPECT_FALSE(b.AsBit(10));
  std::vector<uint8_t> bits = b.AsBitArray();
  ASSERT_EQ(bits.size(), 16u);
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[15], 1);
  b.SetAsBitArray({0, 3, 0, 0, 0, 0, 0, 1});
  b.GetBytes(p, size);
  ASSERT_EQ(size, 1);
  EXPECT_EQ(p[0], 0x82);
  EXPECT_EQ(b.AsVariant(2).VType(), varByte);
  b.SetBytes("\x0F", 1);
  EXPECT_EQ(b.GetCount(), 8);
  EXPECT_EQ(b.GetAsString(), "[1,1,1,1,0,0,0,0]");
}

TEST(CRVectorTest, SparseStoresInIndexOrder) {
  TCRVector s(51, 10);
  EXPECT_TRUE(s.IsNull());
  s.SetAsSingle(7, 7.5f);
  s.SetAsSingle(3, 3.5f);
  EXPECT_EQ(s.SparseIndexes(), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(s.GetCount(), 2);
  EXPECT_EQ(s.AsSingle(3), 3.5f);
  EXPECT_EQ(s.AsSingle(7), 7.5f);
  EXPECT_EQ(s.AsSingle(5), 0.0f);
  EXPECT_EQ(s.AsVariant(5).VType(), varShortInt);
  s.SetAsSingle(7, 1.0f);  // overwrite in place
  EXPECT_EQ(s.GetCount(), 2);
  EXPECT_EQ(s.GetAsString(), "[4,1]");  // values only, rounded
  std::vector<float> dense = s.AsSingleArray();
  ASSERT_EQ(dense.size(), 10u);
  EXPECT_EQ(dense[2], 3.5f);
  EXPECT_EQ(dense[6], 1.0f);
  auto items = s.AsSparseArray();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Index, 3);
  EXPECT_EQ(items[1].Value.AsSingle(), 1.0f);
  s.SetIsNull(false);
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(s.Dimensions(), 10);
}

TEST(CRVectorTest, SetAsSparseArraySortsAtTheEnd) {
  TCRVector s(53, 4);
  s.SetAsSparseArray({{9, Variant(9)}, {2, Variant(2)}, {5, Variant(5)}, {2, Variant(-2)}});
  EXPECT_FALSE(s.BulkUpdate());
  EXPECT_EQ(s.SparseIndexes(), (std::vector<int32_t>{2, 5, 9}));
  EXPECT_EQ(s.AsShortIntArray(), (std::vector<int8_t>{0, -2, 0, 0, 5, 0, 0, 0, 9}));
  EXPECT_EQ(s.Dimensions(), 9);
  // A failing item leaves the vector sorted and out of bulk mode.
  EXPECT_THROW(s.SetAsSparseArray({{8, Variant(1)}, {1, Variant(2)}, {3, Variant(1000)}}), EVariantError);
  EXPECT_FALSE(s.BulkUpdate());
  EXPECT_EQ(s.SparseIndexes(), (std::vector<int32_t>{1, 8}));
  // Dense vectors list every position.
  TCRVector d(47, 2);
  d.SetAsByte(2, 4);
  auto items = d.AsSparseArray();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Index, 2);
  EXPECT_EQ(items[1].Value.AsByte(), 4);
}

TEST(CRVectorTest, SparseTextIsIndexedFromZero) {
  TCRVector s(54, 0);
  s.SetAsString("[4,5,6]");
  EXPECT_EQ(s.SparseIndexes(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(s.GetAsString(), "[4,5,6]");
}

TEST(CRVectorTest, CompareAndAssign) {
  auto make = [](uint16_t type, const char* text) {
    auto v = std::make_unique<TCRVector>(type, 0);
    v->SetAsString(text);
    return v;
  };
  struct Case {
    uint16_t type;
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {46, "[1,2]", "[1,2,3]", -1}, {46, "[1,2,3]", "[1,2]", 1}, {46, "[1,2]", "[1,3]", -1},
      {47, "[200]", "[100]", 1},    {46, "[-1]", "[1]", -1},     {46, "[]", "[]", 0},
      {48, "[1,0,0,0,0,0,0,0]", "[0,1,0,0,0,0,0,0]", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make(c.type, c.a)->Compare(make(c.type, c.b).get()), c.expected) << c.a << " " << c.b;
  }
  // Float tolerances and half zeros.
  TCRVector s1(44, 1), s2(44, 1);
  s1.SetAsSingle(1, 0.5f);
  s2.SetAsSingle(1, 0.5f + 5.9604645e-08f);  // one unit of the last place
  EXPECT_EQ(s1.Compare(&s2), 0);
  s2.SetAsSingle(1, 0.5f + 1.8e-07f);
  EXPECT_EQ(s1.Compare(&s2), -1);
  EXPECT_EQ(s2.Compare(&s1), 1);
  TCRVector d1(45, 1), d2(45, 1);
  d1.SetAsDouble(1, 0.0);
  d2.SetAsDouble(1, 2e-16);
  EXPECT_EQ(d1.Compare(&d2), 0);
  d2.SetAsDouble(1, 3e-16);
  EXPECT_EQ(d1.Compare(&d2), -1);
  TCRVector h1(43, 2), h2(43, 2);
  h1.SetAsHalf(1, 0x0000);
  h2.SetAsHalf(1, 0x8000);
  h1.SetAsHalf(2, 0x7E00);
  h2.SetAsHalf(2, 0x4000);
  EXPECT_EQ(h1.Compare(&h2), 0);

  // Assign copies the stored bytes and the sparse indexes.
  TCRVector src(51, 10), dst(51, 10);
  src.SetAsSingle(7, 2.0f);
  src.SetAsSingle(2, 1.0f);
  dst.Assign(&src);
  EXPECT_EQ(dst.SparseIndexes(), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(dst.AsSingle(7), 2.0f);
  EXPECT_EQ(dst.Compare(&src), 0);
  TCRVector bits(48, 8), bits2(48, 16);
  bits.SetAsBit(3, true);
  bits2.Assign(&bits);
  EXPECT_EQ(bits2.GetCount(), 8);
  EXPECT_TRUE(bits2.AsBit(3));
}

TEST(CRVectorTest, SharedObjectLife) {
  auto* v = new TCRVector(46, 3);
  EXPECT_EQ(v->RefCount(), 1);
  v->AddRef();
  v->Release();
  EXPECT_EQ(v->RefCount(), 1);
  v->Release();  // frees
}

}  // namespace
}  // namespace kestro
