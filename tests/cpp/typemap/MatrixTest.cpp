// The built-in conversion matrix every converter manager starts with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapConverters.h"

namespace kestro {
namespace {

using C = TDataConverters;
using S = TSizeConverters;

// Serves only as a function address that differs from the built-in converters; the tests register
// and compare it but never call it.
TConvertStatus GetSample(TConvertInfo&) { return csSuccess; }

// Throws for a missing pair because a function that returns a reference cannot use the ASSERT
// macros, and the exception fails the calling test. The entry belongs to the manager, so the
// reference must not be used after the manager is gone.
const TOnDemandConverter& Entry(const TConverterManager& manager, Word source, Word dest) {
  const TOnDemandConverter* entry = manager.FindOnDemandConverter(source, dest);
  if (entry == nullptr) throw std::runtime_error("pair not registered");
  return *entry;
}

TEST(ConversionMatrixTest, NewManagerHoldsTheWholeMatrix) {
  TConverterManager manager;
  // 756 is the sum of the per-source counts below. The slot counts are checked too, since a
  // different table size would move entries to other places.
  EXPECT_EQ(manager.OnDemandConverters().Count(), 756);
  EXPECT_EQ(manager.OnDemandConverters().SlotCount(), 2048);
  EXPECT_EQ(manager.FetchConverters().Count(), 0);
  EXPECT_EQ(manager.FetchConverters().SlotCount(), 512);

  // Entries per source type.
  const std::map<Word, int> expected = {
      {dtBoolean, 22},  {dtInt8, 22},         {dtUInt8, 22},       {dtInt16, 22},
      {dtUInt16, 22},   {dtInt32, 22},        {dtUInt32, 22},      {dtInt64, 22},
      {dtUInt64, 22},   {dtSingle, 22},       {dtFloat, 22},       {dtCurrency, 22},
      {dtExtended, 22}, {dtBCD, 23},          {dtFMTBCD, 23},      {dtDate, 11},
      {dtTime, 11},     {dtDateTime, 12},     {dtSQLTimeStamp, 11}, {dtSQLTimeStampOffset, 11},
      {dtString, 31},   {dtWideString, 31},   {dtExtString, 31},   {dtExtWideString, 31},
      {dtMemo, 29},     {dtWideMemo, 29},     {dtBlob, 30},        {dtBytes, 31},
      {dtVarBytes, 31}, {dtExtBytes, 31},     {dtExtVarBytes, 31}, {dtVariant, 25},
      {dtGuid, 7}};
  std::map<Word, int> counted;
  for (const TConverterDictionaryItem& item : manager.OnDemandConverters().Items()) {
    // Items() goes over every slot of the table, and a hash of 0 marks an empty one, which has no
    // entry to look at.
    if (item.Hash == 0) continue;
    const auto* entry = static_cast<const TOnDemandConverter*>(item.Value.get());
    ++counted[entry->SourceDataType];
    EXPECT_NE(entry->GetConverter, nullptr);
    EXPECT_NE(entry->PutConverter, nullptr);
  }
  // Comparing whole maps also catches a source type that is not expected at all, not just a wrong
  // count.
  EXPECT_EQ(counted, expected);
}

// The matrix as a whole, in a fingerprint: every slot's pair and which of the distinct
// converter and size functions (numbered in the order they first appear) it holds. The
// number was taken from the matrix as it stood before it became a table; any entry that
// changes pair, function or place in the dictionary changes it.
TEST(ConversionMatrixTest, FingerprintOfTheWholeMatrix) {
  TConverterManager manager;
  std::map<const void*, uint64_t> numbers;
  // Function addresses can change from build to build, so each function is replaced by the order
  // of its first appearance: the first gets 1, the next new one 2, and a repeated one its old
  // number, because emplace leaves an existing key alone. The size is read before the insertion,
  // which is why 1 is added. 0 is kept for a null pointer.
  const auto number = [&numbers](const void* function) -> uint64_t {
    if (function == nullptr) return 0;
    return numbers.emplace(function, numbers.size() + 1).first->second;
  };
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // Each value goes in as eight bytes, low byte first, taken by shifts so that the result does not
  // depend on the machine's byte order. 756, or 0x2F4, is mixed as F4, 02 and six zeros.
  const auto mix = [&hash](uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (value >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  int slot = 0;
  for (const TConverterDictionaryItem& item : manager.OnDemandConverters().Items()) {
    // Counted before empty slots are skipped, so the number is the entry's real position, starting
    // at 1. An entry that moves changes the hash even when its pair and functions stay the same.
    ++slot;
    if (item.Hash == 0) continue;
    const auto* entry = static_cast<const TOnDemandConverter*>(item.Value.get());
    mix(static_cast<uint64_t>(slot));
    mix(entry->SourceDataType);
    mix(entry->DestDataType);
    // The order of these four calls is part of the fingerprint, as it decides both the numbering
    // of new functions and the order of mixing.
    mix(number(reinterpret_cast<const void*>(entry->GetConverter)));
    mix(number(reinterpret_cast<const void*>(entry->PutConverter)));
    mix(number(reinterpret_cast<const void*>(entry->CalcLength)));
    mix(number(reinterpret_cast<const void*>(entry->CalcScale)));
  }
  // The number of distinct functions, null not included. If this holds and the hash differs, the
  // change is more likely in which entry uses which function, or in where the entries stand.
  EXPECT_EQ(numbers.size(), 788u);
  EXPECT_EQ(hash, 14786736123418100672ull);
}

TEST(ConversionMatrixTest, RegisteredAndMissingPairs) {
  TConverterManager manager;
  struct Row {
    Word source, dest;
    bool found;
  };
  // A pair has a direction: dtMemo to dtInt8 is registered, but dtInt8 to dtMemo is not. A type
  // paired with itself is no general rule either, since dtBCD has such an entry and dtCurrency and
  // dtBlob have none.
  const Row rows[] = {
      {dtMemo, dtInt8, true},     {dtInt8, dtMemo, false},     {dtDate, dtInt32, false},
      {dtBlob, dtBlob, false},    {dtBlob, dtGuid, false},     {dtExtBytes, dtGuid, true},
      {dtGuid, dtExtBytes, false}, {dtString, dtGuid, true},   {dtGuid, dtString, true},
      {dtBCD, dtBCD, true},       {dtCurrency, dtCurrency, false}, {dtMemo, dtBlob, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(manager.FindOnDemandConverter(row.source, row.dest) != nullptr, row.found)
        << row.source << " -> " << row.dest;
  }
}

TEST(ConversionMatrixTest, BuiltInPairsCannotBeRegisteredAgain) {
  TConverterManager manager;
  try {
    // Must throw; the next line is reached only when the duplicate was accepted.
    manager.AddOnDemandConverter(dtInt8, dtBoolean, &GetSample, &GetSample);
    ADD_FAILURE() << "no error raised";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.Message(), "List does not allow duplicates");
  }
  // The refused call must leave the table as it was, with the built-in converter in place and the
  // count unchanged.
  EXPECT_EQ(Entry(manager, dtInt8, dtBoolean).GetConverter, &C::Int8ToBoolean);
  EXPECT_EQ(manager.OnDemandConverters().Count(), 756);
}

TEST(ConversionMatrixTest, ModulePairsRegisterOnTop) {
  TConverterManager manager;
  // Each direction is registered by its own call, so three two-way mappings take six entries: 756
  // + 6 = 762.
  const Word pairs[][2] = {{251, dtString}, {dtString, 251},     {252, dtString},
                           {dtString, 252}, {252, dtWideString}, {dtWideString, 252}};
  for (const auto& pair : pairs) {
    EXPECT_NO_THROW(manager.AddOnDemandConverter(pair[0], pair[1], &GetSample, &GetSample));
  }
  EXPECT_EQ(manager.OnDemandConverters().Count(), 762);
  EXPECT_EQ(Entry(manager, 252, dtWideString).GetConverter, &GetSample);
}

TEST(ConversionMatrixTest, ConverterChoice) {
  TConverterManager manager;
  struct Row {
    Word source, dest;
    TConvertProcedure get, put;
  };
  // In each row, get converts from source to dest and put converts back, so the row for dtInt8 and
  // dtUInt8 has UInt8ToInt8 as its put. The two directions of a pair are separate entries and need
  // not mirror each other: dtCurrency to dtBCD gets with CurrencyToBCD, while dtBCD to dtCurrency
  // puts with FloatToBCD.
  const Row rows[] = {
      // The naming rule.
      {dtInt8, dtUInt8, &C::Int8ToUInt8, &C::UInt8ToInt8},
      {dtString, dtWideMemo, &C::StringToWideMemo, &C::WideMemoToString},
      {dtExtBytes, dtInt8, &C::ExtBytesToInt8, &C::Int8ToExtBytes},
      {dtGuid, dtExtVarBytes, &C::GuidToExtVarBytes, &C::ExtVarBytesToGuid},
      {dtBlob, dtWideString, &C::BlobToWideString, &C::WideStringToBlob},
      // dtCurrency uses the dtFloat converters.
      {dtInt8, dtCurrency, &C::Int8ToFloat, &C::FloatToInt8},
      {dtString, dtCurrency, &C::StringToFloat, &C::FloatToString},
      {dtCurrency, dtInt64, &C::FloatToInt64, &C::Int64ToFloat},
      {dtCurrency, dtFMTBCD, &C::FloatToFMTBCD, &C::FMTBCDToFloat},
      {dtCurrency, dtBCD, &C::CurrencyToBCD, &C::BCDToFloat},
      {dtBCD, dtCurrency, &C::BCDToFloat, &C::FloatToBCD},
      {dtFloat, dtCurrency, &C::CopyFloat, &C::CopyFloat},
      {dtCurrency, dtFloat, &C::CopyFloat, &C::CopyFloat},
      // Blob types.
      {dtBlob, dtMemo, &C::CopyBlob, &C::CopyBlob},
      {dtBlob, dtWideMemo, &C::CopyBlob, &C::CopyBlob},
      {dtMemo, dtWideMemo, &C::CopyBlob, &C::CopyBlob},
      {dtWideMemo, dtMemo, &C::CopyBlob, &C::CopyBlob},
      {dtBlob, dtString, &C::MemoToString, &C::StringToMemo},
      {dtBlob, dtExtString, &C::MemoToExtString, &C::ExtStringToMemo},
      {dtMemo, dtBytes, &C::BlobToBytes, &C::BytesToBlob},
      {dtWideMemo, dtExtVarBytes, &C::BlobToExtVarBytes, &C::ExtVarBytesToBlob},
      {dtBytes, dtBlob, &C::BytesToBlob, &C::BlobToBytes},
  };
  for (const Row& row : rows) {
    const TOnDemandConverter& entry = Entry(manager, row.source, row.dest);
    EXPECT_EQ(entry.GetConverter, row.get) << row.source << " -> " << row.dest;
    EXPECT_EQ(entry.PutConverter, row.put) << row.source << " -> " << row.dest;
  }
}

TEST(ConversionMatrixTest, SizeFunctions) {
  TConverterManager manager;
  struct Row {
    Word source, dest;
    TCalcSizeFunc length, scale;
  };
  // A null function means that the entry has no size rule, so code that uses CalcLength or
  // CalcScale has to test for null before calling. In these rows a scale function appears only
  // with a BCD destination, and not with each of those: dtMemo and dtVariant sources have none.
  const Row rows[] = {
      {dtInt32, dtBCD, &S::ZeroSize, &S::ZeroSize},
      {dtCurrency, dtFMTBCD, &S::ZeroSize, &S::ZeroSize},
      {dtExtWideString, dtFMTBCD, &S::ZeroSize, &S::ZeroSize},
      {dtExtBytes, dtBCD, &S::ZeroSize, &S::ZeroSize},
      {dtBCD, dtFMTBCD, &S::SameSize, &S::SameSize},
      {dtFMTBCD, dtFMTBCD, &S::SameSize, &S::SameSize},
      {dtDate, dtString, nullptr, nullptr},
      {dtMemo, dtBCD, nullptr, nullptr},
      {dtVariant, dtFMTBCD, nullptr, nullptr},
      {dtBCD, dtInt32, nullptr, nullptr},
      {dtWideString, dtString, &S::SameSize, nullptr},
      {dtExtString, dtVarBytes, &S::SameSize, nullptr},
      {dtExtBytes, dtString, &S::SameSize, nullptr},
      {dtVarBytes, dtExtBytes, &S::SameSize, nullptr},
      {dtWideString, dtBytes, &S::DoubleSize, nullptr},
      {dtBytes, dtWideString, &S::HalfSize, nullptr},
      {dtBytes, dtGuid, &S::GuidStringSize, nullptr},
      {dtString, dtGuid, &S::GuidStringSize, nullptr},
      {dtGuid, dtString, &S::GuidStringSize, nullptr},
      {dtGuid, dtExtVarBytes, &S::GuidStringSize, nullptr},
      {dtString, dtMemo, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    const TOnDemandConverter& entry = Entry(manager, row.source, row.dest);
    EXPECT_EQ(entry.CalcLength, row.length) << row.source << " -> " << row.dest;
    EXPECT_EQ(entry.CalcScale, row.scale) << row.source << " -> " << row.dest;
  }
  // The length is in units of each type: 10 UTF-16 characters need 20 bytes, and 10 bytes hold 5
  // such characters.
  EXPECT_EQ(Entry(manager, dtWideString, dtBytes).CalcLength(10), 20);
  EXPECT_EQ(Entry(manager, dtBytes, dtWideString).CalcLength(10), 5);
}

TEST(ConversionMatrixTest, FloatAndCurrencyCopyTheDoubleBothWays) {
  TConverterManager manager;
  const TOnDemandConverter& entry = Entry(manager, dtFloat, dtCurrency);
  const double source = -1234.5678;
  // Both directions can run on the same source and destination types because dtFloat and
  // dtCurrency are each held as a double here.
  for (TConvertProcedure converter : {entry.GetConverter, entry.PutConverter}) {
    double dest = 0;
    TConvertInfo info;
    info.Source = &source;
    info.Dest = &dest;
    EXPECT_EQ(converter(info), csSuccess);
    // Compares the bits, so even a last-digit change from rounding to a fixed number of decimals
    // would fail.
    EXPECT_EQ(std::memcmp(&dest, &source, sizeof dest), 0);
  }
}

}  // namespace
}  // namespace kestro
