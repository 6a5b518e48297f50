// A record list for the sort, filter-view and cached-update tests: fields from a table of
// specs (calculated ones laid out behind the record), opened on construction, with
// records appended and read as variants.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dataaccess/MemDataList.h"
#include "dataaccess/MemDataTestStore.h"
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
      TFieldDesc* f = NewSpecField(*this, s.name, s.type, s.length);
      if (s.calculated) f->FieldDescKind = fdkCalculated;
      Fields().Add(f);
    }
  }
};

// A calculated field through the list's CalcFieldsHook: the record is copied and field
// `field` := the first field (an INTEGER) modulo `modulus`. Counts the hook's calls.
class TModuloCalc {
 public:
  TModuloCalc(TSortTestList& data, int field, int32_t modulus) : data_(data), field_(field), modulus_(modulus) {
    data.CalcFieldsHook = TMethod<void(void*, void*)>(&Calc, this);
  }
  TModuloCalc(const TModuloCalc&) = delete;
  TModuloCalc& operator=(const TModuloCalc&) = delete;

  int calls = 0;

 private:
  static void Calc(void* context, void* dest, void* source) {
    auto* self = static_cast<TModuloCalc*>(context);
    ++self->calls;
    std::memcpy(dest, source, static_cast<size_t>(self->data_.RecordSize()));
    int32_t id;
    std::memcpy(&id, source, 4);
    const int32_t v = id % self->modulus_;
    self->data_.PutField(self->data_.F(self->field_), dest, &v, 0);
  }

  TSortTestList& data_;
  int field_;
  int32_t modulus_;
};

}  // namespace kestro::testing_memdata
