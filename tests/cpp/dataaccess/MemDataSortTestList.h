// A record list for the sort, filter-view and cached-update tests: fields from a table of
// specs (calculated ones laid out behind the record), opened on construction, with
// records appended and read as variants.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dataaccess/MemDataList.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro::testing_memdata {

struct ListFieldSpec {
  const char* name;
  Word type;
  Word length = 0;
  bool calculated = false;
};

class TSortTestList : public TMemData {
  KESTRO_CLASS(TSortTestList, TMemData)
 public:
  explicit TSortTestList(std::vector<ListFieldSpec> fieldSpecs) : specs(std::move(fieldSpecs)) {
    InitFieldsLayout();
    AutoInitFields = false;  // the fields stay over a reopen
    Open();
  }
  ~TSortTestList() override { Close(); }

  TFieldDesc* F(int i) const { return Fields().Items(i); }

  // A new record buffer (values null, blobs created) with the given values (an empty
  // variant leaves the field null); the caller passes it on to a store operation.
  std::vector<uint8_t> NewRecord(std::initializer_list<Variant> values) {
    std::vector<uint8_t> rec(static_cast<size_t>(RecordSize()));
    InitRecord(rec.data());
    CreateComplexFields(rec.data(), true);
    int i = 0;
    for (const Variant& v : values) {
      if (!v.IsEmpty()) PutFieldAsVariant(F(i), rec.data(), v);
      ++i;
    }
    return rec;
  }
  void Append(std::initializer_list<Variant> values) {
    std::vector<uint8_t> rec = NewRecord(values);
    AppendRecord(rec.data());
  }
  void Insert(std::initializer_list<Variant> values) {
    std::vector<uint8_t> rec = NewRecord(values);
    InsertRecord(rec.data());
  }
  // The current record with field i set to v, stored by PostRecord: the edit buffer holds
  // references of its own, and the old record's values are released after the update.
  void Update(int i, const Variant& v) {
    std::vector<uint8_t> rec(static_cast<size_t>(RecordSize()));
    GetRecord(rec.data());
    AddRefComplexFields(rec.data());
    if (v.IsEmpty())
      SetNull(F(i), rec.data(), true);
    else
      PutFieldAsVariant(F(i), rec.data(), v);
    PostRecord(rec.data());
  }

  Variant Value(PItemHeader item, int i) {
    Variant v;
    GetFieldAsVariant(F(i), ItemHeader::Data(item), v);
    return v;
  }
  int32_t Id(PItemHeader item) { return Value(item, 0).AsInteger(); }
  // The first field of every item, hidden ones included, in list order.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> out;
    for (PItemHeader p = GetFirstItem(); p != nullptr; p = ItemHeader::Next(p)) out.push_back(Id(p));
    return out;
  }
  // The first field of the visible records, walked with GetNextRecord.
  std::vector<int32_t> VisibleIds() {
    std::vector<int32_t> out;
    SetToBegin();
    for (GetNextRecord(nullptr); !GetEOF(); GetNextRecord(nullptr)) out.push_back(Id(GetCurrentItem()));
    return out;
  }
  PItemHeader ItemOf(int32_t id) {
    for (PItemHeader p = GetFirstItem(); p != nullptr; p = ItemHeader::Next(p))
      if (Id(p) == id) return p;
    return nullptr;
  }
  bool Locate(int32_t id) { return SetCurrentItem(ItemOf(id)); }
  // The links agree in both directions and with FirstItem and LastItem.
  bool LinksConsistent() {
    PItemHeader prev = nullptr;
    for (PItemHeader p = GetFirstItem(); p != nullptr; p = ItemHeader::Next(p)) {
      if (ItemHeader::Prev(p) != prev) return false;
      prev = p;
    }
    return prev == GetLastItem();
  }
  int CacheCount() const {
    int n = 0;
    for (TCacheItem* e = FirstCacheItem(); e != nullptr; e = e->Next) ++n;
    return n;
  }
  void SetCached(bool on) { SetCachedUpdates(on); }

  std::vector<ListFieldSpec> specs;

 protected:
  void CreateFieldDescs() override {
    for (const ListFieldSpec& s : specs) {
      TFieldDesc* f = CreateFieldDesc();
      f->Name = s.name;
      f->SetDataType(s.type);
      f->Length = s.length;
      f->Size = DataClass()->GetFieldDataSize(s.type, s.length);
      f->FieldNo = static_cast<Word>(Fields().Count() + 1);
      if (s.calculated) f->FieldDescKind = fdkCalculated;
      Fields().Add(f);
    }
  }
};

}  // namespace kestro::testing_memdata
