// A record store for the value tests: fields from a table of specs, laid out by the
// store itself, and one stored "current record" that GetRecord, PutRecord and
// UpdateRecord read and write.
#pragma once

#include <cstring>
#include <vector>

#include "dataaccess/MemDataStore.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro::testing_memdata {

// A new field of the store (name, type, length, its size from the store's data class,
// the next field number); the caller sets the rest and adds it to the store's fields.
inline TFieldDesc* NewSpecField(const TData& data, const char* name, Word type, Word length) {
  TFieldDesc* f = data.CreateFieldDesc();
  f->Name = name;
  f->SetDataType(type);
  f->Length = length;
  f->Size = data.DataClass()->GetFieldDataSize(type, length);
  f->FieldNo = static_cast<Word>(data.Fields().Count() + 1);
  return f;
}

struct FieldSpec {
  const char* name;
  Word type;
  Word length = 0;
  Word scale = 0;
  bool fixed = false;
};

class TSpecData : public TData {
  KESTRO_CLASS(TSpecData, TData)
 public:
  TSpecData() = default;
  explicit TSpecData(std::vector<FieldSpec> fieldSpecs) : specs(std::move(fieldSpecs)) {
    InitFieldsLayout();
    stored.assign(static_cast<size_t>(RecordSize()), 0);
  }
  ~TSpecData() override { Close(); }

  std::vector<FieldSpec> specs;
  std::vector<uint8_t> stored;  // the "current record" of GetRecord / UpdateRecord

  TFieldDesc* F(int i) const { return Fields().Items(i); }
  void SetUseEOL(bool v) { eol = v; }
  bool NeedConvertEOL() const override { return eol; }

  void GetRecord(void* recBuf) override { std::memcpy(recBuf, stored.data(), stored.size()); }
  void PutRecord(void* recBuf) override { std::memcpy(stored.data(), recBuf, stored.size()); }
  void UpdateRecord(void* recBuf) override { PutRecord(recBuf); }

 protected:
  void CreateFieldDescs() override {
    for (const FieldSpec& s : specs) {
      TFieldDesc* f = NewSpecField(*this, s.name, s.type, s.length);
      f->ActualName = s.name;
      f->Scale = s.scale;
      f->Fixed = s.fixed;
      Fields().Add(f);
    }
  }

 private:
  bool eol = false;
};

// A record buffer of a store, owned by the test; at an odd address when asked, so that
// every slot is misaligned.
class TestRecord {
 public:
  explicit TestRecord(const TData& data, bool odd = true)
      : bytes_(static_cast<size_t>(data.RecordSize()) + 2, 0), odd_(odd) {}
  void* get() { return bytes_.data() + (odd_ ? 1 : 0); }
  operator void*() { return get(); }

 private:
  std::vector<uint8_t> bytes_;
  bool odd_;
};

}  // namespace kestro::testing_memdata
