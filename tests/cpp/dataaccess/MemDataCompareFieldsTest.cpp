/*
 * Checks the ordering of stored values against record fields, and of fields against each other, as
 * TData computes it. The table tests build raw slots with the Values helper, list them as Case
 * rows and pass them straight to InternalCompareFieldValue, looking at the sign of the result. The
 * record tests instead store data with PutField and go through CompareFieldValue,
 * CompareFieldValueData and CompareFields, where null handling, the trim flags and the ownership
 * of copied buffers come in. Slots of heap and object types hold bare pointers, so the Values
 * object that made them has to outlive each comparison that reads them. Two small subclasses hand
 * out separately allocated copies, so that a comparison that forgets to free one shows up as a
 * leak.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "core/CRTimeStamp.h"
#include "dataaccess/CRVector.h"
#include "dataaccess/MemDataCompare.h"
#include "dataaccess/MemDataObjects.h"
#include "dataaccess/MemDataTestStore.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Bcd.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using testing_memdata::FieldSpec;
using testing_memdata::TestRecord;
using testing_memdata::TSpecData;

// The options are bits of one mask, so rows may join them, as in kPart | kCI; zero asks for a
// plain case-sensitive comparison.
constexpr TCompareOptions kNone = 0;
constexpr TCompareOptions kCI = CompareOptionBit(coCaseInsensitive);
constexpr TCompareOptions kKey = CompareOptionBit(coPartialKey);
constexpr TCompareOptions kPart = CompareOptionBit(coPartialCompare);
constexpr TCompareOptions kOrd = CompareOptionBit(coOrdinalCompare);
constexpr TCompareOptions kInv = CompareOptionBit(coInvertNullOrder);

constexpr double kMSec = 1.0 / 86400000.0;  // one millisecond in days

// A value in its stored form: the slot bytes and the length beside them.
struct Buf {
  // For heap and object types these bytes are just a pointer, and the data itself lives in a
  // Values object.
  std::vector<uint8_t> bytes;
  // Counts bytes for 8-bit text and binary data, but UTF-16 units for wide text; fixed-size values
  // and objects leave it at 0.
  int32_t len = 0;
};

// Builds stored values; keeps the heap blocks and the shared objects they point to.
class Values {
 public:
  Values() = default;
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  // Drops the one reference taken over by Obj for each entry. A test that hands an object to Obj
  // must not release that reference itself, or it would be released twice.
  ~Values() {
    for (TSharedObject* obj : objects_) obj->Release();
  }

  // Copies the raw representation of v, so T decides how wide the slot is. Callers spell T out
  // where a literal would give another width: Num(1) would make a four-byte slot, wrong for an
  // int8 or int64 type code.
  template <class T>
  static Buf Num(T v) {
    Buf b;
    b.bytes.resize(sizeof v);
    std::memcpy(b.bytes.data(), &v, sizeof v);
    return b;
  }
  // Text with its terminating zero; the length counts the text.
  static Buf Str(std::string_view s) {
    Buf b;
    b.bytes.assign(s.begin(), s.end());
    b.bytes.push_back(0);
    b.len = static_cast<int32_t>(s.size());
    return b;
  }
  static Buf Wide(std::u16string_view s) {
    Buf b;
    // One unit more than the text, filled with zeros, gives the two-byte terminator. For u"abc"
    // this makes 8 bytes, while the length set below is 3.
    b.bytes.resize(2 * (s.size() + 1), 0);
    std::memcpy(b.bytes.data(), s.data(), 2 * s.size());
    b.len = static_cast<int32_t>(s.size());
    return b;
  }
  // Bytes; one uncounted byte behind them keeps an empty value's buffer real.
  static Buf Bytes(std::string_view s) {
    Buf b;
    b.bytes.assign(s.begin(), s.end());
    // The extra byte is nonzero so that it can't pass for one of the trailing zeros that a dtBytes
    // comparison drops.
    b.bytes.push_back(0xEE);
    b.len = static_cast<int32_t>(s.size());
    return b;
  }
  static Buf Bcd(std::string_view text) {
    TBcd bcd;
    // A text that doesn't parse marks the test as failed but doesn't stop it; the row is then
    // still built from whatever bcd holds.
    EXPECT_TRUE(TryStrToBcd(text, bcd)) << text;
    return Num(bcd);
  }
  // The slot of a heap type: a pointer to the value's bytes.
  Buf Ext(Buf inner) {
    // The bytes move into heap_ before their address is taken, so the slot points at storage that
    // lasts as long as this builder. Adding to a deque leaves its earlier elements in place, so
    // slots made before stay valid. Only the bytes are moved out of inner, which is why its length
    // can still be read below.
    heap_.push_back(std::move(inner.bytes));
    Buf b = Num<const void*>(heap_.back().data());
    b.len = inner.len;
    return b;
  }
  // A null pointer with length 0 stands for a heap value or an object that was never stored. The
  // tables expect it to compare like an empty value, not to raise.
  static Buf Nil() { return Num<const void*>(nullptr); }
  // The slot of an object value; the object is released with this builder.
  Buf Obj(TSharedObject* obj) {
    objects_.push_back(obj);
    return Num<const void*>(obj);
  }
  Buf Var(const Variant& v) {
    auto* obj = new TVariantObject();
    obj->Value = v;
    return Obj(obj);
  }
  // The text is passed as UTF-8 whichever kind of blob is made; the flag makes the blob compare as
  // UTF-16, as the wide memo row in Texts shows.
  Buf Blob(std::string_view text, bool unicode = false) {
    auto* blob = new TBlob(unicode);
    blob->SetAsString(text);
    return Obj(blob);
  }
  // The elements come from the text, so "[9]" makes a vector with one element and "[1,1]" one with
  // two, which the count-first row relies on.
  Buf Vector(Word type, std::string_view text) {
    auto* vector = new TCRVector(type, 0);
    vector->SetAsString(text);
    return Obj(vector);
  }

 private:
  // Owns the bytes behind the slots made by Ext; nothing is removed until the builder goes away.
  std::deque<std::vector<uint8_t>> heap_;
  std::vector<TSharedObject*> objects_;
};

// Narrows plain ints to the field types of the struct without a range check, so rows must pass
// values that fit. The fractions are stored as given.
TSQLTimeStamp Ts(int y, int mo, int d, int h, int mi, int s, uint32_t fractions = 0) {
  return TSQLTimeStamp{static_cast<int16_t>(y),  static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                       static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                       fractions};
}

// The clock time is local to the zone: 14:00 with zone hour 2 is the same instant as 12:00 with
// zone hour 0. Seconds, fractions and the minutes of the zone stay 0.
TSQLTimeStampOffset TsOffset(int y, int mo, int d, int h, int mi, int zoneHour) {
  return TSQLTimeStampOffset{static_cast<int16_t>(y),  static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                             static_cast<uint16_t>(h), static_cast<uint16_t>(mi), 0,
                             0,                        static_cast<int16_t>(zoneHour), 0};
}

// One comparison with the value on the left and the field on the right. An expected -1 means the
// value sorts before the field; under kKey or kPart, 0 means that the value was found as a prefix
// or inside the field, so swapping the two sides changes the meaning of a row.
struct Case {
  const char* what;
  Word valueType;
  Buf value;
  Word fieldType;
  Buf field;
  TCompareOptions options;
  int expected;
  bool fixed = false;  // selects TrimFixedChar (on in the fixture) instead of TrimVarChar (off)
};

// Lets the rows state just the direction, whatever magnitude the comparer returns.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

class CompareFieldValueTable : public ::testing::Test {
 protected:
  // With one trim flag on and the other off, a row can choose trimming through its fixed member.
  // The field "A  " equals "A" with fixed set, and sorts after it without.
  CompareFieldValueTable() { data.SetTrimFixedChar(true); }

  // Goes below the record layer: there is no record and no null flag here, so null rules can't
  // influence a row.
  int Run(const Case& c) {
    return data.InternalCompareFieldValue(c.value.bytes.data(), c.value.len, c.valueType, c.field.bytes.data(),
                                          c.field.len, c.fieldType, false, c.fixed, c.options);
  }
  void RunAll(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name
    // tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(Sign(Run(c)), c.expected) << c.what;
  }

  TData data;
  // Shared by the rows of a test and destroyed with the fixture, after the test body has finished
  // with its slots.
  Values vals;
};

TEST_F(CompareFieldValueTable, NumbersDatesAndFlags) {
  using V = Values;
  const double d = 45000.25;
  // Read as a signed number, 2^63 would be the lowest int64 and sort before 1, so the rows using
  // it fail if the comparison is signed.
  const uint64_t top = uint64_t{1} << 63;
  // Converted to double, big and big - 1 become the same number, so the "bcd last digit" row
  // passes only if the integers themselves are compared.
  const int64_t big = (int64_t{1} << 53) + 1;  // a double holds only 2^53
  // Two doubles compare to the last bit, but as soon as the field is a datetime, half a
  // millisecond counts as equal and two milliseconds do not, even when the value is a plain float.
  // For booleans, nonzero is true and just the first byte counts: 0x0100 is stored as 00 01 on a
  // little-endian machine and so must read as false.
  const std::vector<Case> cases = {
      {"int8", dtInt8, V::Num<int8_t>(-1), dtInt8, V::Num<int8_t>(1), kNone, -1},
      {"int16", dtInt16, V::Num<int16_t>(300), dtInt16, V::Num<int16_t>(-300), kNone, 1},
      {"int32", dtInt32, V::Num<int32_t>(7), dtInt32, V::Num<int32_t>(7), kNone, 0},
      {"int64", dtInt64, V::Num<int64_t>(-5), dtInt64, V::Num<int64_t>(4), kNone, -1},
      {"uint8 by value", dtUInt8, V::Num<uint8_t>(200), dtUInt8, V::Num<uint8_t>(100), kNone, 1},
      {"uint16 by value", dtUInt16, V::Num<uint16_t>(60000), dtUInt16, V::Num<uint16_t>(1), kNone, 1},
      {"uint32 by value", dtUInt32, V::Num<uint32_t>(3000000000u), dtUInt32, V::Num<uint32_t>(1), kNone, 1},
      {"uint64 2^63 after 1", dtUInt64, V::Num<uint64_t>(top), dtUInt64, V::Num<uint64_t>(1), kNone, 1},
      {"uint64 max after 2^63", dtUInt64, V::Num<uint64_t>(~uint64_t{0}), dtUInt64, V::Num<uint64_t>(top), kNone,
       1},
      {"bcd last digit", dtBCD, V::Num<int64_t>(big), dtBCD, V::Num<int64_t>(big - 1), kNone, 1},
      {"bcd equal", dtBCD, V::Num<int64_t>(125000), dtBCD, V::Num<int64_t>(125000), kNone, 0},
      {"fmtbcd numeric", dtFMTBCD, V::Bcd("1.50"), dtFMTBCD, V::Bcd("1.5"), kNone, 0},
      {"fmtbcd not text", dtFMTBCD, V::Bcd("2"), dtFMTBCD, V::Bcd("10"), kNone, -1},
      {"single last bit", dtSingle, V::Num<float>(1.0f), dtSingle, V::Num<float>(std::nextafter(1.0f, 2.0f)), kNone,
       -1},
      {"double last bit", dtFloat, V::Num(1.0), dtFloat, V::Num(std::nextafter(1.0, 2.0)), kNone, -1},
      {"double equal", dtFloat, V::Num(2.5), dtFloat, V::Num(2.5), kNone, 0},
      {"currency", dtCurrency, V::Num(3.0), dtCurrency, V::Num(2.0), kNone, 1},
      {"float vs date 0.5 ms", dtFloat, V::Num(d), dtDateTime, V::Num(d + 0.5 * kMSec), kNone, 0},
      {"float vs date 2 ms", dtFloat, V::Num(d), dtDateTime, V::Num(d + 2 * kMSec), kNone, -1},
      {"datetime 0.5 ms", dtDateTime, V::Num(d + 0.5 * kMSec), dtDateTime, V::Num(d), kNone, 0},
      {"datetime 2 ms", dtDateTime, V::Num(d + 2 * kMSec), dtDateTime, V::Num(d), kNone, 1},
      {"date", dtDate, V::Num(45000.0), dtDate, V::Num(45001.0), kNone, -1},
      {"time", dtTime, V::Num(0.5), dtTime, V::Num(0.5), kNone, 0},
      {"sql timestamp", dtSQLTimeStamp, V::Num(Ts(2024, 3, 5, 13, 4, 5)), dtSQLTimeStamp,
       V::Num(Ts(2024, 3, 5, 13, 4, 6)), kNone, -1},
      {"sql timestamp fractions", dtSQLTimeStamp, V::Num(Ts(2024, 3, 5, 13, 4, 5, 2)), dtSQLTimeStamp,
       V::Num(Ts(2024, 3, 5, 13, 4, 5, 1)), kNone, 1},
      {"offset same instant", dtSQLTimeStampOffset, V::Num(TsOffset(2024, 3, 5, 14, 0, 2)), dtSQLTimeStampOffset,
       V::Num(TsOffset(2024, 3, 5, 12, 0, 0)), kNone, 0},
      {"offset later instant", dtSQLTimeStampOffset, V::Num(TsOffset(2024, 3, 5, 14, 0, 0)),
       dtSQLTimeStampOffset, V::Num(TsOffset(2024, 3, 5, 14, 0, 2)), kNone, 1},
      {"boolean 2 is 1", dtBoolean, V::Num<uint8_t>(2), dtBoolean, V::Num<uint8_t>(1), kNone, 0},
      {"boolean true after false", dtBoolean, V::Num<uint8_t>(1), dtBoolean, V::Num<uint8_t>(0), kNone, 1},
      {"boolean false before true", dtBoolean, V::Num<uint16_t>(0x0100), dtBoolean, V::Num<uint8_t>(1), kNone, -1},
  };
  RunAll(cases);
}

TEST_F(CompareFieldValueTable, BytesAndVectors) {
  using V = Values;
  // Views of texts with embedded zeros are given an explicit length, because a bare literal would
  // end at the first zero. For dtBytes, trailing zeros are padding: "AB" with two zeros equals
  // "AB". For dtVarBytes they are data, so one extra zero makes the value larger. Under kPart an
  // empty byte value is found in any field, unlike the empty 8-bit text in the Texts table.
  // Vectors compare their counts before their elements, so "[9]" sorts before "[1,1]".
  const std::vector<Case> cases = {
      {"value zeros dropped", dtBytes, V::Bytes({"AB\0\0", 4}), dtBytes, V::Bytes("AB"), kNone, 0},
      {"field zeros dropped to value length", dtBytes, V::Bytes({"AB\0", 3}), dtBytes, V::Bytes({"AB\0\0\0", 5}),
       kNone, 0},
      {"bytes differ", dtBytes, V::Bytes("AB"), dtBytes, V::Bytes("AC"), kNone, -1},
      {"unsigned bytes", dtBytes, V::Bytes("\x80"), dtBytes, V::Bytes("\x7F"), kNone, 1},
      {"varbytes keep zeros", dtVarBytes, V::Bytes({"AB\0", 3}), dtVarBytes, V::Bytes("AB"), kNone, 1},
      {"empty byte value in any", dtVarBytes, V::Bytes(""), dtVarBytes, V::Bytes("abcd"), kPart, 0},
      {"byte containment", dtVarBytes, V::Bytes("bc"), dtVarBytes, V::Bytes("abcd"), kPart, 0},
      {"byte prefix", dtVarBytes, V::Bytes("ab"), dtVarBytes, V::Bytes("abcd"), kKey, 0},
      {"heap bytes", dtExtVarBytes, vals.Ext(V::Bytes("ab")), dtExtVarBytes, vals.Ext(V::Bytes("ab")), kNone, 0},
      {"nil heap bytes are empty", dtExtVarBytes, V::Nil(), dtExtVarBytes, vals.Ext(V::Bytes("a")), kNone, -1},
      {"nil heap bytes equal empty", dtExtVarBytes, V::Nil(), dtVarBytes, V::Bytes(""), kNone, 0},
      {"vector elements", dtVectorInt8, vals.Vector(dtVectorInt8, "[1,2]"), dtVectorInt8,
       vals.Vector(dtVectorInt8, "[1,3]"), kNone, -1},
      {"vector count first", dtVectorFloat32, vals.Vector(dtVectorFloat32, "[9]"), dtVectorFloat32,
       vals.Vector(dtVectorFloat32, "[1,1]"), kNone, -1},
      {"vector equal", dtVectorFloat64, vals.Vector(dtVectorFloat64, "[1,2]"), dtVectorFloat64,
       vals.Vector(dtVectorFloat64, "[1,2]"), kNone, 0},
      {"nil vector is empty", dtVectorInt8, V::Nil(), dtVectorInt8, vals.Vector(dtVectorInt8, "[1]"), kNone, -1},
  };
  RunAll(cases);
}

TEST_F(CompareFieldValueTable, Texts) {
  using V = Values;
  // An empty key behaves differently by width: in 8-bit text it matches just an empty field, while
  // in UTF-16 it matches "abc" too. A guid on either side ignores case even without kCI. The typed
  // fields must equal their text form: a dtBCD slot has four implied decimals, so 125000 matches
  // "12.5", and a datetime at midnight matches the date alone. An SQL timestamp carries its
  // fractions after the time of day, so 120 matches "PM.120". Options still apply after a blob
  // value has been read as text.
  const std::vector<Case> cases = {
      {"plain", dtString, V::Str("abc"), dtString, V::Str("abd"), kNone, -1},
      {"case", dtString, V::Str("ABC"), dtString, V::Str("abc"), kCI, 0},
      {"ordinal", dtString, V::Str("Z"), dtString, V::Str("a"), kOrd, -1},
      {"prefix", dtString, V::Str("ab"), dtString, V::Str("abc"), kKey, 0},
      {"empty 8-bit prefix", dtString, V::Str(""), dtString, V::Str("abc"), kKey, -1},
      {"empty 8-bit prefix, empty field", dtString, V::Str(""), dtString, V::Str(""), kKey, 0},
      {"empty UTF-16 prefix", dtWideString, V::Wide(u""), dtWideString, V::Wide(u"abc"), kKey, 0},
      {"containment", dtString, V::Str("bc"), dtString, V::Str("abcd"), kPart, 0},
      {"no containment", dtString, V::Str("x"), dtString, V::Str("abcd"), kPart, 1},
      {"empty 8-bit contained nowhere", dtString, V::Str(""), dtString, V::Str("abcd"), kPart, 1},
      {"trimmed field", dtString, V::Str("A"), dtString, V::Str("A  "), kNone, 0, true},
      {"untrimmed field", dtString, V::Str("A"), dtString, V::Str("A  "), kNone, -1},
      {"trimmed value", dtString, V::Str({"A \0", 3}), dtString, V::Str("A"), kKey, 0, true},
      {"heap text", dtExtString, vals.Ext(V::Str("abc")), dtExtString, vals.Ext(V::Str("abc")), kNone, 0},
      {"nil heap text is empty", dtExtString, V::Nil(), dtString, V::Str(""), kNone, 0},
      {"nil heap text is an empty key", dtExtString, V::Nil(), dtExtString, vals.Ext(V::Str("a")), kKey, -1},
      {"value length counts", dtString, V::Str("abX"), dtString, V::Str("ab"), kKey, 1},
      {"8-bit against UTF-16", dtString, V::Str("h\xC3\xA9llo"), dtWideString, V::Wide(u"h\u00E9llo"), kKey, 0},
      {"UTF-16 against 8-bit", dtWideString, V::Wide(u"h\u00E9"), dtString, V::Str("h\xC3\xA9"), kNone, 0},
      {"UTF-16 trimmed", dtExtWideString, vals.Ext(V::Wide(u"ab")), dtWideString, V::Wide(u"ab  "), kNone, 0,
       true},
      {"UTF-16 containment case", dtWideString, V::Wide(u"BC"), dtWideString, V::Wide(u"abcd"), kPart | kCI, 0},
      {"guid ignores case", dtString, V::Str("{AB-cd}"), dtGuid, V::Str("{ab-CD}"), kNone, 0},
      {"guid value", dtGuid, V::Str("{AB}"), dtString, V::Str("{AB}"), kNone, 0},
      {"int text", dtString, V::Str("-12"), dtInt32, V::Num<int32_t>(-12), kNone, 0},
      {"int8 text", dtString, V::Str("-7"), dtInt8, V::Num<int8_t>(-7), kNone, 0},
      {"uint32 text", dtString, V::Str("4000000000"), dtUInt32, V::Num<uint32_t>(4000000000u), kNone, 0},
      {"float text", dtString, V::Str("1.5"), dtFloat, V::Num(1.5), kNone, 0},
      {"single text", dtString, V::Str("0.1"), dtSingle, V::Num(0.1f), kNone, 0},
      {"bcd text", dtString, V::Str("12.5"), dtBCD, V::Num<int64_t>(125000), kNone, 0},
      {"fmtbcd text", dtString, V::Str("-3.25"), dtFMTBCD, V::Bcd("-3.25"), kNone, 0},
      {"date text", dtString, V::Str("3/5/2024"), dtDate, V::Num(EncodeDate(2024, 3, 5)), kNone, 0},
      {"time text", dtString, V::Str("1:04:05 PM"), dtTime, V::Num(EncodeTime(13, 4, 5, 0)), kNone, 0},
      {"datetime text", dtString, V::Str("3/5/2024 1:04:05 PM"), dtDateTime,
       V::Num(EncodeDate(2024, 3, 5) + EncodeTime(13, 4, 5, 0)), kNone, 0},
      {"midnight text", dtString, V::Str("3/5/2024"), dtDateTime, V::Num(EncodeDate(2024, 3, 5)), kNone, 0},
      {"sql timestamp text", dtString, V::Str("3/5/2024 1:04:05 PM"), dtSQLTimeStamp,
       V::Num(Ts(2024, 3, 5, 13, 4, 5)), kNone, 0},
      {"sql timestamp fraction text", dtString, V::Str("3/5/2024 1:04:05 PM.120"), dtSQLTimeStamp,
       V::Num(Ts(2024, 3, 5, 13, 4, 5, 120)), kNone, 0},
      {"variant text", dtString, V::Str("42"), dtVariant, vals.Var(Variant(42)), kNone, 0},
      {"blob field", dtString, V::Str("memo"), dtMemo, vals.Blob("memo"), kNone, 0},
      {"UTF-16 int text", dtWideString, V::Wide(u"12"), dtInt16, V::Num<int16_t>(12), kNone, 0},
      {"UTF-16 vector text", dtWideString, V::Wide(u"[1,2,3]"), dtVectorInt8, vals.Vector(dtVectorInt8, "[1,2,3]"),
       kNone, 0},
      {"blob value", dtMemo, vals.Blob("abc"), dtString, V::Str("abd"), kNone, -1},
      {"blob value prefix", dtBlob, vals.Blob("ab"), dtString, V::Str("abc"), kKey, 0},
      {"UTF-16 blob value", dtWideMemo, vals.Blob("h\xC3\xA9", true), dtWideString, V::Wide(u"H\u00C9"), kCI, 0},
      {"nil blob value", dtMemo, V::Nil(), dtString, V::Str(""), kNone, 0},
  };
  RunAll(cases);
}

TEST_F(CompareFieldValueTable, Errors) {
  const Buf text = Values::Str("1");
  const Buf wide = Values::Wide(u"1");
  const Buf ext = Values::Num<long double>(1.0L);
  // Returns the result so that the same helper serves the calls that must raise and the one that
  // must succeed. It passes no options and no trimming.
  auto compare = [&](const Buf& v, Word vt, const Buf& f, Word ft) {
    return data.InternalCompareFieldValue(v.bytes.data(), v.len, vt, f.bytes.data(), f.len, ft, false, false, kNone);
  };
  // These four pairs have a usable text value but a field type that this kind of text can't be
  // compared with, which raises a conversion error. The guid field is refused for UTF-16 text
  // only; the Texts table accepts it for 8-bit text.
  ExpectError<EConvertError>([&] { compare(wide, dtWideString, text, dtGuid); }, "Cannot convert type");
  ExpectError<EConvertError>([&] { compare(text, dtString, ext, dtExtended); }, "Cannot convert type");
  ExpectError<EConvertError>([&] { compare(wide, dtWideString, ext, dtExtended); }, "Cannot convert type");
  ExpectError<EConvertError>([&] { compare(text, dtString, text, dtSQLTimeStampOffset); }, "Cannot convert type");
  // An unsupported type on the value side raises a different error than on the field side:
  // dtExtended as the field is a conversion error, as the value an internal error that names its
  // code, 17.
  ExpectError<Exception>([&] { compare(ext, dtExtended, ext, dtExtended); },
                         "Internal error in TData.InternalCompareFieldValuer.\r\nInvalid ValueType: 17");
  // None of these codes is accepted as a value type. The expected message is built from the code,
  // so each pass also checks that the right number is reported.
  for (Word code : {Word{0}, dtFixedChar, dtExtBytes, dtObject, dtArray, Word{41}, Word{55}}) {
    ExpectError<Exception>([&] { compare(text, code, text, code); },
                           "Internal error in TData.InternalCompareFieldValuer.\r\nInvalid ValueType: " +
                               std::to_string(code));
  }
  // Vectors of classes that do not derive from the value's class.
  Values vals;
  // Handed to vals below, which releases it at the end of the test even if an expectation fails.
  auto* internal = new TInternalVector(dtVectorInt8, 1);
  const Buf iv = vals.Obj(internal);
  const Buf plain = vals.Vector(dtVectorInt8, "[1]");
  EXPECT_EQ(compare(plain, dtVectorInt8, iv, dtVectorInt8), 1);  // a derived field vector is accepted
  // Swapping the sides raises, because the class check runs one way: the field's vector must be of
  // the value's class or derived from it, and TCRVector does not derive from TInternalVector.
  ExpectError<Exception>([&] { compare(iv, dtVectorInt8, plain, dtVectorInt8); }, "Invalid compare type");
}

// Variant values: V is the value, F the field.
TEST_F(CompareFieldValueTable, Variants) {
  auto bytes = [](std::initializer_list<uint8_t> items) {
    // Both bounds are inclusive, so an empty list gives 0 to -1, an array with no elements, as the
    // "byte arrays equal" row needs.
    Variant v = VarArrayCreate({0, static_cast<int32_t>(items.size()) - 1}, varByte);
    int32_t i = 0;
    for (uint8_t b : items) VarArrayPut(v, Variant(b), {i++});
    return v;
  };
  // Wraps both sides in variant objects owned by the fixture's vals, so the returned row stays
  // valid until the test ends.
  auto oneVar = [&](const char* what, const Variant& v, const Variant& f, TCompareOptions options, int expected) {
    return Case{what, dtVariant, vals.Var(v), dtVariant, vals.Var(f), options, expected};
  };
  // Byte arrays compare by count first, so {1, 2} sorts before {1, 2, 3} even under kKey, where a
  // prefix test would give 0. An array sorts after a null or a number. Numbers of different kinds
  // compare by value, so 5 equals 5.0. Options take effect when 8-bit text meets UTF-16, but not
  // between two texts of the same kind. Where the kinds have no common ground the type code
  // decides, which puts false after a date of 1e6.
  const std::vector<Case> cases = {
      oneVar("byte arrays", bytes({1, 2}), bytes({1, 3}), kNone, -1),
      oneVar("byte array count first", bytes({1, 2, 3}), bytes({9}), kNone, 1),
      oneVar("byte array prefix", bytes({1, 2}), bytes({1, 2, 3}), kKey, -1),  // the count decides first
      oneVar("byte arrays equal", bytes({}), bytes({}), kNone, 0),
      oneVar("null against byte array", Variant::Null(), bytes({1}), kNone, -1),
      oneVar("byte array against null", bytes({1}), Variant::Null(), kNone, 1),
      oneVar("byte array against integer", bytes({1}), Variant(5), kNone, 1),
      oneVar("integer against byte array", Variant(5), bytes({1}), kNone, -1),
      oneVar("integer and double", Variant(5), Variant(5.0), kNone, 0),
      oneVar("smallint and int64", Variant(int16_t{3}), Variant(int64_t{10}), kNone, -1),
      oneVar("currency and byte", Variant::FromCurrency(20000), Variant(uint8_t{1}), kNone, 1),
      oneVar("same kind texts", Variant("ab"), Variant("abc"), kKey, -1),  // options do not apply
      oneVar("8-bit and UTF-16 texts", Variant("ab"), Variant(u"abc"), kKey, 0),
      oneVar("text against number", Variant("5"), Variant(5), kNone, 0),
      oneVar("null against text", Variant::Null(), Variant("a"), kNone, -1),
      oneVar("two nulls", Variant::Null(), Variant::Null(), kNone, 0),
      oneVar("boolean against date by code", Variant(false), Variant::FromDate(1e6), kNone, 1),
      oneVar("null against integer by code", Variant::Null(), Variant(-7), kNone, -1),
      oneVar("empty against null by code", Variant(), Variant::Null(), kNone, -1),
      {"nil variant object is empty", dtVariant, Values::Nil(), dtVariant, vals.Var(Variant()), kNone, 0},
  };
  RunAll(cases);
}

// A structured value whose members are separate copies the caller frees.
class TCopyingObject : public TDBObject {
  KESTRO_CLASS(TCopyingObject, TDBObject)
 public:
  int32_t Value = 0;
  bool Null = false;
  void GetAttributeValue(std::string_view, void*& valueBuf, uint16_t& len, bool& isBlank,
                         bool& nativeBuffer) override {
    // A fresh block is allocated on each call, even when the attribute is null, so the caller has
    // something to free in both cases.
    valueBuf = Marshal::AllocHGlobal(sizeof Value);
    std::memcpy(valueBuf, &Value, sizeof Value);
    len = 0;
    isBlank = Null;
    // Tells the caller that the block is not part of the object's own storage and has to be freed
    // after use.
    nativeBuffer = false;
  }
  bool GetAttrIsNull(std::string_view) override { return Null; }
};

// A store that hands out every plain value as a separate copy.
class TCopyingData : public TSpecData {
  KESTRO_CLASS(TCopyingData, TSpecData)
 public:
  using TSpecData::TSpecData;
  // Copies the plain slot and leaves length, type and the other flags as the caller set them, so
  // the comparison should come out the same as on the slot itself.
  void* GetPlainDataBuf(TFieldDesc* field, void* valueBuf, Word& len, Word& dataType, bool& hasParent, bool& fixed,
                        bool& nativeBuffer) override {
    (void)len;
    (void)dataType;
    (void)hasParent;
    (void)fixed;
    // Sized by the field, not by len, which is 0 for fixed-size types.
    void* copy = Marshal::AllocHGlobal(field->Size);
    std::memcpy(copy, valueBuf, static_cast<size_t>(field->Size));
    nativeBuffer = false;
    return copy;
  }
};

class CompareFieldsInRecords : public ::testing::Test {
 protected:
  CompareFieldsInRecords() {
    // Fields are null after this, which the tests use: a field that was not put is a null field.
    for (void* rec : {a.get(), b.get()}) data.InitRecord(rec);
  }
  // The field must be an int32, since the address of v is passed as its raw data; the length is 0
  // because the type fixes the size.
  void Put(void* rec, int field, int32_t v) { data.PutField(data.F(field), rec, &v, 0); }
  void PutText(void* rec, int field, std::string_view s) {
    data.PutField(data.F(field), rec, s.data(), static_cast<Word>(s.size()));
  }

  // Declared before the records because they are built from it and must be destroyed before it.
  TSpecData data{{{"I", dtInt32}, {"S", dtString, 10}}};
  TestRecord a{data}, b{data};
};

TEST_F(CompareFieldsInRecords, NullRules) {
  TFieldDesc* i = data.F(0);
  // From here b holds 5 while the same field of a is still null, so the pair covers both cases.
  Put(b, 0, 5);
  const int32_t v = 1;
  // The third argument marks the value as null, so the 1 behind the pointer must not count. A null
  // sorts before a value, and kInv puts it after.
  EXPECT_EQ(data.CompareFieldValue(&v, 0, true, dtInt32, b, i, kNone, false), -1);
  EXPECT_EQ(data.CompareFieldValue(&v, 0, true, dtInt32, b, i, kInv, false), 1);
  EXPECT_EQ(data.CompareFieldValue(&v, 0, false, dtInt32, b, i, kNone, false), -1);
  EXPECT_EQ(data.CompareFieldValue(&v, 0, false, dtInt32, a, i, kNone, false), 1);  // a's field is null
  EXPECT_EQ(data.CompareFieldValue(&v, 0, false, dtInt32, a, i, kInv, false), -1);
  // Runs through all 32 combinations of the five option bits, 1 to 16: two nulls are equal
  // whatever the options, including the inverted order.
  for (int options = 0; options < 32; ++options) {
    EXPECT_EQ(data.CompareFieldValue(&v, 0, true, dtInt32, a, i, static_cast<TCompareOptions>(options), false), 0);
    EXPECT_EQ(data.CompareFields(a, a, i, static_cast<TCompareOptions>(options), false), 0);
  }
  EXPECT_EQ(data.CompareFields(a, b, i, kNone, false), -1);
  EXPECT_EQ(data.CompareFields(a, b, i, kInv, false), 1);
  EXPECT_EQ(data.CompareFields(b, a, i, kNone, false), 1);
  EXPECT_EQ(data.CompareFields(b, a, i, kInv, false), -1);
  Put(a, 0, 9);
  // With both fields set, kInv has no effect: 9 against 5 stays 1, so the option turns round the
  // place of nulls and not the whole order.
  EXPECT_EQ(data.CompareFields(a, b, i, kInv, false), 1);
  EXPECT_EQ(data.CompareFields(b, a, i, kNone, false), -1);
}

TEST_F(CompareFieldsInRecords, TextFieldsThroughTheRecord) {
  TFieldDesc* s = data.F(1);
  PutText(a, 1, "abc");
  PutText(b, 1, "abcd");
  EXPECT_EQ(data.CompareFields(a, b, s, kNone, false), -1);
  EXPECT_EQ(data.CompareFields(a, b, s, kKey, false), 0);
  // The first record supplies the key, so the match works one way: "abc" is a prefix of "abcd",
  // but "abcd" is not a prefix of "abc".
  EXPECT_EQ(data.CompareFields(b, a, s, kKey, false), 1);
  EXPECT_EQ(data.CompareFieldValueData("bcd", 3, dtString, s, b, kPart, false), 0);
  // The field's stored length bounds its text.
  EXPECT_EQ(data.CompareFieldValueData("abcd", 4, dtString, s, b, kKey, false), 0);
  EXPECT_EQ(data.CompareFieldValueData("abcde", 5, dtString, s, b, kKey, false), 1);
  // Trimming follows the store's flag for the field's kind.
  PutText(b, 1, "abc  ");
  EXPECT_EQ(data.CompareFields(a, b, s, kNone, false), -1);
  // The flag is read when comparing. The field is not stored again, yet the two trailing blanks
  // stop counting and the result goes from -1 to 0.
  data.SetTrimVarChar(true);
  EXPECT_EQ(data.CompareFields(a, b, s, kNone, false), 0);
}

TEST(MemDataCompareFieldsTest, ChildFieldBufferIsFreed) {
  TSpecData data{{{"OBJ", dtObject}, {"X", dtInt32}}};
  // X now belongs to the object in OBJ, so reading it calls GetAttributeValue on that object,
  // which returns an allocated copy.
  data.F(1)->SetParentField(data.F(0));
  TestRecord rec{data};
  data.InitRecord(rec);
  auto* obj = new TCopyingObject();
  obj->Value = 7;
  // The slot has to be filled before the first comparison, because X is reached through the
  // pointer stored here.
  TData::PutObjectToBuf(TData::FieldData(rec.get(), *data.F(0)), obj);
  TFieldDesc* x = data.F(1);
  const int32_t v = 7;
  EXPECT_EQ(data.CompareFieldValueData(&v, 0, dtInt32, x, rec, kNone, false), 0);
  EXPECT_EQ(data.CompareFieldValue(&v, 0, false, dtInt32, rec, x, kNone, false), 0);
  const int32_t w = 8;
  EXPECT_EQ(data.CompareFieldValueData(&w, 0, dtInt32, x, rec, kNone, false), 1);
  // The separate copy is also freed when the comparison raises (the leak check sees it).
  EXPECT_THROW(data.CompareFieldValueData(&v, 0, dtExtended, x, rec, kNone, false), Exception);
  // The same failure with the last argument set, so both settings are covered for a child field.
  EXPECT_THROW(data.CompareFieldValueData(&v, 0, dtExtended, x, rec, kNone, true), Exception);
  // CompareFields takes both sides from the object.
  EXPECT_EQ(data.CompareFields(rec, rec, x, kNone, false), 0);
  // Changes the object behind the record: the value 7 now meets a null field and sorts after it,
  // and a comparison of two null sides gives 0.
  obj->Null = true;
  EXPECT_EQ(data.CompareFieldValue(&v, 0, false, dtInt32, rec, x, kNone, false), 1);
  EXPECT_EQ(data.CompareFields(rec, rec, x, kNone, false), 0);
  // Comes last because each comparison above reads X through this object.
  obj->Release();
}

TEST(MemDataCompareFieldsTest, MappedFieldBufferIsFreed) {
  // F is left null in both records at first, so one store serves both the copied integer and the
  // null case.
  TCopyingData data{{{"I", dtInt32}, {"F", dtFloat}}};
  TestRecord a{data}, b{data};
  data.InitRecord(a);
  data.InitRecord(b);
  const int32_t one = 1, two = 2;
  data.PutField(data.F(0), a, &one, 0);
  data.PutField(data.F(0), b, &two, 0);
  TFieldDesc* i = data.F(0);
  // This test passes true as the last argument throughout; the integer is compared through a copy
  // from GetPlainDataBuf, which must be freed after each call. CompareFields has two such copies
  // to free, one for each side.
  EXPECT_EQ(data.CompareFieldValueData(&two, 0, dtInt32, i, b, kNone, true), 0);
  EXPECT_EQ(data.CompareFields(a, b, i, kNone, true), -1);
  EXPECT_EQ(data.CompareFields(b, a, i, kNone, true), 1);
  // The unsupported value type raises after the field's copy may have been made, so the copy must
  // be freed on this path too.
  EXPECT_THROW(data.CompareFieldValueData(&two, 0, dtExtended, i, b, kNone, true), Exception);
  // A null float field is not handed out: the null rule decides.
  EXPECT_EQ(data.CompareFields(a, b, data.F(1), kNone, true), 0);
  const double d = 1;
  // Just b gets a number, so a null meets a value: a sorts first by default, and with kInv b does.
  data.PutField(data.F(1), b, &d, 0);
  EXPECT_EQ(data.CompareFields(a, b, data.F(1), kNone, true), -1);
  EXPECT_EQ(data.CompareFields(b, a, data.F(1), kInv, true), -1);
}

TEST(MemDataCompareFieldsTest, SortOptions) {
  TData data;
  TSortColumn column;
  // A column starts out case-sensitive and ascending, which maps to no options at all in the table
  // below.
  EXPECT_EQ(column.SortType, stCaseSensitive);
  EXPECT_FALSE(column.DescendingOrder);
  const struct {
    TSortType type;
    TCompareOptions options;
  } cases[] = {{stBinary, kOrd}, {stCaseInsensitive, kCI}, {stCaseSensitive, kNone}};
  for (const auto& c : cases) {
    // One column is reused and its sort type changed for each row; the direction stays ascending
    // throughout, so this covers the sort type alone.
    column.SortType = c.type;
    EXPECT_EQ(data.GetSortOptions(column), c.options) << int(c.type);
  }
}

TEST(MemDataCompareFieldsTest, InternalVector) {
  auto* v = new TInternalVector(dtVectorFloat32, 2);
  // This relation is what lets a TInternalVector stand on the field side of a comparison with a
  // TCRVector value.
  EXPECT_TRUE(v->Is<TCRVector>());
  EXPECT_EQ(v->ClassName(), "TInternalVector");
  v->SetAsString("[1,2]");
  // The elements must stay readable after the call, so the text is read back afterwards.
  v->Disconnect();
  EXPECT_EQ(v->GetAsString(), "[1,2]");
  v->Release();
}

}  // namespace
}  // namespace kestro
