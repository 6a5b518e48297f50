// Converter dictionaries, size functions and the converter manager.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// Checks the converter tables from the bare hash table up to the manager that owns them. The
// tables in HashTable.inc supply expected hashes, slot counts and slot positions, and the row
// structs have to be declared before that include because its arrays are made of them. The
// on-demand dictionary is looked up by an exact source and destination pair, while the fetch
// dictionary also matches lengths and scales against ranges. The manager tests then go through
// both dictionaries by way of the add, find, copy and clear calls.
struct HashRow {
  int a, b, hash;
};
// A requested capacity and the slot count it must give; the growth threshold is expected to be
// half of slots.
struct SizingRow {
  int capacity, slots;
};
// A source and destination pair. The fields are int rather than Word so that kProbeSlots can mark
// a free slot with a negative a.
struct KeyRow {
  int a, b;
};
#include "typemap/HashTable.inc"

// Builds an entry where only the key matters: all four function pointers are null. The caller
// hands ownership to the dictionary through Add.
std::unique_ptr<TOnDemandConverter> Pair(Word source, Word dest) {
  return std::make_unique<TOnDemandConverter>(source, dest, nullptr, nullptr, nullptr, nullptr);
}

// Passes only if the call raises EDataTypeMappingError with exactly this text. Another exception
// type is not caught here and fails the test by escaping from it.
void ExpectCapacityError(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no error raised";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.Message(), "List capacity out of bounds");
  }
}

TEST(ConverterDictionaryTest, StoredHashesFollowTheFormula) {
  for (const HashRow& row : kHashRows) {
    EXPECT_EQ(TConverterDictionary::HashOf(static_cast<Word>(row.a), static_cast<Word>(row.b)), row.hash)
        << row.a << ", " << row.b;
  }
}

// Half the slots is the limit in each row, so a table made for a given capacity keeps free slots
// for probing to stop at.
TEST(ConverterDictionaryTest, CapacityGivesThePowerOfTwoOfTheRule) {
  for (const SizingRow& row : kSizingRows) {
    TOnDemandConverterDictionary dictionary(row.capacity);
    EXPECT_EQ(dictionary.SlotCount(), row.slots) << row.capacity;
    EXPECT_EQ(dictionary.GrowThreshold(), row.slots / 2) << row.capacity;
    EXPECT_EQ(dictionary.Count(), 0);
  }
  // No capacity and capacity 0 both mean that no slots are allocated until the first Add.
  TOnDemandConverterDictionary none;
  EXPECT_EQ(none.SlotCount(), 0);
  EXPECT_EQ(TOnDemandConverterDictionary(0).SlotCount(), 0);
}

TEST(ConverterDictionaryTest, BadCapacities) {
  ExpectCapacityError([] { TOnDemandConverterDictionary dictionary(-1); });
  TOnDemandConverterDictionary dictionary;
  // Five adds take the table through 4 and 8 slots to 16, the count that the refused calls below
  // must leave alone.
  for (Word i = 1; i <= 5; ++i) dictionary.Add(Pair(i, i));
  // Four is a valid capacity in itself, but it is below the five entries held, so it is refused
  // instead of dropping one.
  ExpectCapacityError([&] { dictionary.SetCapacity(4); });
  ExpectCapacityError([&] { dictionary.SetCapacity(-1); });
  EXPECT_EQ(dictionary.Count(), 5);
  EXPECT_EQ(dictionary.SlotCount(), 16);
  // The upper limit is checked before the table is touched: the old 16 slots are still there
  // afterwards.
  ExpectCapacityError([&] { dictionary.SetCapacity(INT32_MAX); });
  EXPECT_EQ(dictionary.SlotCount(), 16);
  // Shrinking to a capacity that still holds the entries keeps every one of them.
  dictionary.SetCapacity(5);
  // Capacity 5 gives 8 slots, half of what growth through Add had reached. The entries are placed
  // anew for the smaller table, so each key is looked up again.
  EXPECT_EQ(dictionary.SlotCount(), 8);
  for (Word i = 1; i <= 5; ++i) EXPECT_NE(dictionary.Find(i, i), nullptr) << i;
}

// The first Add allocates 4 slots with a threshold of 2. The third finds two entries already
// there, so the table doubles to 8 slots and the threshold becomes 4.
TEST(ConverterDictionaryTest, GrowsOnTheFirstAndThirdAdd) {
  TOnDemandConverterDictionary dictionary;
  dictionary.Add(Pair(1, 2));
  EXPECT_EQ(dictionary.SlotCount(), 4);
  dictionary.Add(Pair(2, 1));
  EXPECT_EQ(dictionary.SlotCount(), 4);
  dictionary.Add(Pair(3, 1));
  EXPECT_EQ(dictionary.SlotCount(), 8);
  EXPECT_EQ(dictionary.Count(), 3);
  EXPECT_EQ(dictionary.GrowThreshold(), 4);
}

// Compares the whole slot array with the expected layout, so a change in hash, probe step or
// growth order shows up even when lookups still work.
TEST(ConverterDictionaryTest, SlotsFollowLinearProbing) {
  TOnDemandConverterDictionary dictionary;
  for (const KeyRow& key : kProbeKeys) dictionary.Add(Pair(static_cast<Word>(key.a), static_cast<Word>(key.b)));
  // This must be an ASSERT: the loop indexes Items() up to the length of kProbeSlots and would run
  // past a shorter table.
  ASSERT_EQ(dictionary.SlotCount(), static_cast<int32_t>(std::size(kProbeSlots)));
  for (size_t i = 0; i < std::size(kProbeSlots); ++i) {
    const TConverterDictionaryItem& item = dictionary.Items()[i];
    // A free slot has to hold hash 0 as well as no value.
    if (kProbeSlots[i].a < 0) {
      EXPECT_EQ(item.Hash, 0) << i;
      EXPECT_EQ(item.Value, nullptr) << i;
      continue;
    }
    const Word a = static_cast<Word>(kProbeSlots[i].a);
    const Word b = static_cast<Word>(kProbeSlots[i].b);
    ASSERT_NE(item.Value, nullptr) << i;
    // The downcast is valid because each entry here was made by Pair.
    const auto* entry = static_cast<const TOnDemandConverter*>(item.Value.get());
    EXPECT_EQ(entry->SourceDataType, a) << i;
    EXPECT_EQ(entry->DestDataType, b) << i;
    EXPECT_EQ(item.Hash, TConverterDictionary::HashOf(a, b)) << i;
    // A key that is present gives its plain slot index, zero or higher.
    EXPECT_EQ(dictionary.FindIndex(a, b), static_cast<int32_t>(i));
  }
  for (const KeyRow& key : kProbeKeys) {
    const TOnDemandConverter* found = dictionary.Find(static_cast<Word>(key.a), static_cast<Word>(key.b));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->SourceDataType, key.a);
  }
  // A missing key answers the complement of the empty slot that ends its probe.
  const int32_t missing = dictionary.FindIndex(1000, 1000);
  // The complement is negative even for slot 0: slot 5 would come back as -6, and ~(-6) is 5
  // again. The sign thus tells found from missing, and no slot is lost.
  EXPECT_LT(missing, 0);
  EXPECT_EQ(missing, dictionary.FindEmptySlot(TConverterDictionary::HashOf(1000, 1000)));
  EXPECT_EQ(dictionary.Items()[static_cast<size_t>(~missing)].Hash, 0);
}

// The two entries for (7, 26) differ in their size function, which shows at the end which of them
// is in the table.
TEST(ConverterDictionaryTest, DuplicatesAreRefusedAndTheOldEntryStays) {
  TOnDemandConverterDictionary dictionary;
  dictionary.Add(std::make_unique<TOnDemandConverter>(7, 26, &TSizeConverters::SameSize, nullptr, nullptr, nullptr));
  // The order of the pair is part of the key, so (26, 7) is no duplicate of (7, 26).
  dictionary.Add(Pair(26, 7));
  try {
    dictionary.Add(std::make_unique<TOnDemandConverter>(7, 26, &TSizeConverters::ZeroSize, nullptr, nullptr, nullptr));
    ADD_FAILURE() << "no error raised";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.Message(), "List does not allow duplicates");
  }
  EXPECT_EQ(dictionary.Count(), 2);
  // Two entries are already at the threshold of a 4-slot table. Still having 4 slots shows that
  // the refused Add did not grow it.
  EXPECT_EQ(dictionary.SlotCount(), 4);
  EXPECT_EQ(dictionary.Find(7, 26)->CalcLength, &TSizeConverters::SameSize);
}

TEST(ConverterDictionaryTest, EmptyTablesAndClearing) {
  TOnDemandConverterDictionary dictionary;
  // Without slots there is no index to complement, so INT32_MIN stands for "no table".
  EXPECT_EQ(dictionary.FindIndex(1, 2), INT32_MIN);
  EXPECT_EQ(dictionary.FindEmptySlot(TConverterDictionary::HashOf(1, 2)), INT32_MIN);
  EXPECT_EQ(dictionary.Find(1, 2), nullptr);
  EXPECT_EQ(dictionary.Find(0, 0), nullptr);
  TFetchConverterDictionary fetch;
  EXPECT_EQ(fetch.Find(401, -1, -1, 1), nullptr);
  // The range search reports a miss as -1, unlike FindIndex, which gives INT32_MIN on the same
  // empty table.
  EXPECT_EQ(fetch.FindMatchIndex(401, -1, -1, 1), -1);
  EXPECT_EQ(fetch.FindIndex(401, -1, -1, -1, -1, 1), INT32_MIN);

  for (Word i = 0; i < 10; ++i) dictionary.Add(Pair(i, static_cast<Word>(i + 1)));
  // Zero is the exception to the rule that a capacity may not be below the entry count: it drops
  // all ten entries and the slots instead of raising.
  dictionary.SetCapacity(0);
  EXPECT_EQ(dictionary.Count(), 0);
  EXPECT_EQ(dictionary.SlotCount(), 0);
  EXPECT_EQ(dictionary.GrowThreshold(), 0);
  EXPECT_EQ(dictionary.Find(1, 2), nullptr);
  // An emptied table is still usable and starts again at 4 slots.
  dictionary.Add(Pair(1, 2));
  EXPECT_EQ(dictionary.SlotCount(), 4);
  dictionary.Clear();
  EXPECT_EQ(dictionary.Count(), 0);
  EXPECT_EQ(dictionary.SlotCount(), 0);
}

// The constructor takes the database type, length bounds, scale bounds, field type and internal
// type, in that order. A bound of -1 is open.
TEST(FetchConverterDictionaryTest, RangesAdmitLengthsAndScales) {
  TFetchConverterDictionary fetch;
  fetch.Add(std::make_unique<TFetchConverter>(407, 19, -1, -1, -1, 16, 19, nullptr, nullptr));
  fetch.Add(std::make_unique<TFetchConverter>(414, -1, -1, -1, -1, 1, 2, nullptr, nullptr));
  fetch.Add(std::make_unique<TFetchConverter>(407, 1, 9, 0, 2, 16, 9, nullptr, nullptr));
  struct Row {
    Word dbType;
    int32_t length, scale;
    Word fieldType;
    int internalType;  // 0: none found
  };
  // Length 18 with type 407 finds nothing, as one entry starts at 19 and the other ends at 9.
  // Scale 3 is above the 0 to 2 range, but a scale or length of -1 is unknown and passes the
  // bounds.
  const Row rows[] = {
      {407, 19, 0, 16, 19}, {407, 20, 4, 16, 19}, {407, -1, 7, 16, 19}, {407, 18, 0, 16, 0},
      {407, 5, 2, 16, 9},   {407, 5, 3, 16, 0},   {407, 5, -1, 16, 9},  {407, 19, 0, 1, 0},
      {414, 0, 0, 1, 2},    {414, -1, -1, 1, 2},  {414, 32767, 99, 1, 2}, {415, 1, 1, 1, 0},
  };
  for (const Row& row : rows) {
    const TFetchConverter* entry = fetch.Find(row.dbType, row.length, row.scale, row.fieldType);
    EXPECT_EQ(entry == nullptr ? 0 : entry->InternalType, row.internalType)
        << row.dbType << " " << row.length << " " << row.scale << " " << row.fieldType;
  }
}

// Length 7 lies in both 1 to 18 and 5 to 9. The answer is the wider entry because it was added
// first, not the closer fit, so registration order matters.
TEST(FetchConverterDictionaryTest, FirstRegisteredRangeWins) {
  TFetchConverterDictionary fetch;
  fetch.Add(std::make_unique<TFetchConverter>(407, 1, 18, -1, -1, 16, 10, nullptr, nullptr));
  fetch.Add(std::make_unique<TFetchConverter>(407, 5, 9, -1, -1, 16, 9, nullptr, nullptr));
  EXPECT_EQ(fetch.Find(407, 7, -1, 16)->InternalType, 10);
  EXPECT_EQ(fetch.Find(407, -1, -1, 16)->InternalType, 10);
  EXPECT_EQ(fetch.Count(), 2);
  // The same six values again are a duplicate; a different internal type does not matter.
  EXPECT_THROW(fetch.Add(std::make_unique<TFetchConverter>(407, 5, 9, -1, -1, 16, 20, nullptr, nullptr)),
               EDataTypeMappingError);
  // The refused entry is not counted.
  EXPECT_EQ(fetch.Count(), 2);
}

TEST(SizeConvertersTest, Results) {
  struct Row {
    TCalcSizeFunc func;
    int32_t argument, result;
  };
  // The odd results pin 32-bit behaviour. HalfSize shifts without the sign, so -2, which is
  // 4294967294 unsigned, gives 2147483647, and 11 rounds down to 5. DoubleSize wraps, so INT32_MAX
  // becomes -2.
  const Row rows[] = {
      {&TSizeConverters::SameSize, 10, 10},         {&TSizeConverters::DoubleSize, 10, 20},
      {&TSizeConverters::DoubleSize, -3, -6},       {&TSizeConverters::HalfSize, 10, 5},
      {&TSizeConverters::HalfSize, 11, 5},          {&TSizeConverters::HalfSize, -2, 2147483647},
      {&TSizeConverters::ZeroSize, 10, 0},          {&TSizeConverters::Size20, 1, 20},
      {&TSizeConverters::Size32, 1, 32},            {&TSizeConverters::GuidStringSize, 16, 38},
      {&TSizeConverters::DoubleSize, INT32_MAX, -2},
  };
  for (const Row& row : rows) EXPECT_EQ(row.func(row.argument), row.result) << row.argument;
}


// The two samples return different statuses, so a call through a stored pointer shows which one
// was stored.
TConvertStatus GetSample(TConvertInfo&) { return csSuccess; }
TConvertStatus PutSample(TConvertInfo&) { return csValueOutOfRange; }

// Slots are reserved up front in both dictionaries, although the fetch dictionary has no entries
// yet. The base manager gives empty formats and provider 0.
TEST(ConverterManagerTest, NewManager) {
  TConverterManager manager;
  EXPECT_EQ(manager.FetchConverters().SlotCount(), 512);
  EXPECT_EQ(manager.OnDemandConverters().SlotCount(), 2048);
  EXPECT_EQ(manager.FetchConverters().Count(), 0);
  EXPECT_EQ(manager.GetDefaultDateFormat(), "");
  EXPECT_EQ(manager.GetDefaultTimeFormat(), "");
  EXPECT_EQ(manager.GetDefaultDateTimeFormat(), "");
  EXPECT_EQ(manager.GetDBProvider(), 0);
}

TEST(ConverterManagerTest, OnDemandEntries) {
  TConverterManager manager;
  manager.ClearOnDemandConverters();  // the registrations below are this test's own
  manager.AddOnDemandConverter(251, 1, &GetSample, &PutSample);
  manager.AddOnDemandConverter(3, 27, &GetSample, &PutSample, &TSizeConverters::DoubleSize, nullptr);
  // The manager keeps ownership, and this pointer is used down to the end of the test, so the
  // entry must survive the refused Add below.
  const TOnDemandConverter* entry = manager.FindOnDemandConverter(3, 27);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->SourceDataType, 3);
  EXPECT_EQ(entry->DestDataType, 27);
  EXPECT_EQ(entry->GetConverter, &GetSample);
  EXPECT_EQ(entry->PutConverter, &PutSample);
  EXPECT_EQ(entry->CalcLength, &TSizeConverters::DoubleSize);
  EXPECT_EQ(entry->CalcScale, nullptr);
  TConvertInfo info;
  // Calling through the entry gives the status of PutSample, so get and put were not swapped on
  // the way in.
  EXPECT_EQ(entry->PutConverter(info), csValueOutOfRange);
  EXPECT_EQ(manager.FindOnDemandConverter(27, 3), nullptr);
  EXPECT_NE(manager.FindOnDemandConverter(251, 1), nullptr);
  EXPECT_THROW(manager.AddOnDemandConverter(251, 1, &GetSample, &GetSample), EDataTypeMappingError);
  // The refused registration had GetSample in the put position; the first one must still be in
  // force.
  EXPECT_EQ(manager.FindOnDemandConverter(251, 1)->PutConverter, &PutSample);

  // The clone is a separate object with the same key and functions, and it belongs to the caller.
  const std::unique_ptr<TOnDemandConverter> clone = entry->Clone();
  EXPECT_EQ(clone->SourceDataType, 3);
  EXPECT_EQ(clone->CalcLength, &TSizeConverters::DoubleSize);
  EXPECT_EQ(clone->PutConverter, &PutSample);
  EXPECT_NE(clone.get(), entry);
}

TEST(ConverterManagerTest, FetchEntries) {
  TConverterManager manager;
  // Without an internal type given, the field type 26 serves as the internal type too. The Ex
  // forms take it separately, as with 16 and 19 on the next line.
  manager.AddFetchConverter(401, 26);
  manager.AddFetchConverterEx(407, 16, 19, &GetSample, &PutSample);
  manager.AddFetchConverterRange(414, 1, 10, -1, -1, 1);
  manager.AddFetchConverterRangeEx(414, 11, -1, -1, -1, 1, 2, nullptr, &PutSample);
  const TFetchConverter* plain = manager.FindFetchConverter(401, 4, 0, 26);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->InternalType, 26);
  EXPECT_EQ(plain->DBLengthMin, -1);
  EXPECT_EQ(plain->GetConverter, nullptr);
  const TFetchConverter* ex = manager.FindFetchConverter(407, 18, 4, 16);
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->InternalType, 19);
  EXPECT_EQ(ex->GetConverter, &GetSample);
  // Lengths 10 and 11 are the two sides of the border between the ranges, and both bounds are
  // inclusive. Length 0 is below either range.
  EXPECT_EQ(manager.FindFetchConverter(414, 10, -1, 1)->InternalType, 1);
  EXPECT_EQ(manager.FindFetchConverter(414, 11, -1, 1)->InternalType, 2);
  EXPECT_EQ(manager.FindFetchConverter(414, 0, -1, 1), nullptr);
  EXPECT_EQ(manager.FindFetchConverter(401, 4, 0, 1), nullptr);
  manager.ClearFetchConverters();
  EXPECT_EQ(manager.FindFetchConverter(401, 4, 0, 26), nullptr);
  // Clearing gives up the slots as well, not just the entries; a new manager starts with 512.
  EXPECT_EQ(manager.FetchConverters().SlotCount(), 0);
}

TEST(ConverterManagerTest, CopiesUnderOtherCodes) {
  TConverterManager manager;
  // The counts below are exact, so the table has to start empty.
  manager.ClearOnDemandConverters();
  manager.AddOnDemandConverter(1, 9, &GetSample, &PutSample, &TSizeConverters::SameSize, nullptr);
  manager.AddOnDemandConverter(9, 1, &PutSample, &GetSample);
  manager.AddOnDemandConverter(1, 1, &GetSample, &GetSample);
  manager.AddOnDemandConverter(3, 9, &GetSample, &PutSample);

  manager.CopyOnDemandConverterForSource(1, 9, 2);
  const TOnDemandConverter* forSource = manager.FindOnDemandConverter(2, 9);
  ASSERT_NE(forSource, nullptr);
  EXPECT_EQ(forSource->CalcLength, &TSizeConverters::SameSize);
  EXPECT_EQ(forSource->GetConverter, &GetSample);
  manager.CopyOnDemandConverterForDest(9, 1, 2);
  ASSERT_NE(manager.FindOnDemandConverter(9, 2), nullptr);
  EXPECT_EQ(manager.FindOnDemandConverter(9, 2)->GetConverter, &PutSample);
  manager.CopyOnDemandConverterForSource(5, 5, 6);  // no such pair: nothing
  // Four registrations and two copies; the call for the unknown pair (5, 5) added nothing and
  // raised nothing.
  EXPECT_EQ(manager.OnDemandConverters().Count(), 6);

  // Replaces 1 by 251 in each pair that has it: (1, 9) gives (251, 9), (9, 1) gives (9, 251) and
  // (1, 1) gives (251, 1). Three new pairs bring 6 to 9, and the originals stay.
  manager.CopyOnDemandConvertersOfType(1, 251);
  EXPECT_NE(manager.FindOnDemandConverter(251, 9), nullptr);
  EXPECT_NE(manager.FindOnDemandConverter(9, 251), nullptr);
  EXPECT_NE(manager.FindOnDemandConverter(251, 1), nullptr);  // (old, old) gives (new, old)
  EXPECT_EQ(manager.FindOnDemandConverter(1, 251), nullptr);
  EXPECT_EQ(manager.FindOnDemandConverter(251, 251), nullptr);
  EXPECT_EQ(manager.OnDemandConverters().Count(), 9);
  // Copying again meets pairs that exist now.
  EXPECT_THROW(manager.CopyOnDemandConvertersOfType(1, 251), EDataTypeMappingError);
  // The pair (9, 2) was made by the first copy above.
  EXPECT_THROW(manager.CopyOnDemandConverterForDest(9, 1, 2), EDataTypeMappingError);
}

TEST(ConverterManagerTest, ProviderManagerOverridesItsNumber) {
  struct TProviderManager : TConverterManager {
    Word GetDBProvider() const override { return 400; }
  };
  // Held through the base type, so the number 400 can only come from virtual dispatch.
  std::unique_ptr<TConverterManager> manager = std::make_unique<TProviderManager>();
  EXPECT_EQ(manager->GetDBProvider(), 400);
  EXPECT_EQ(manager->OnDemandConverters().SlotCount(), 2048);
}

}  // namespace
}  // namespace kestro
