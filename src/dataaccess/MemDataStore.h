// MemData, the record store frame: TData and its class record.
//
// The class functions of a store class are the virtual functions of its class record
// (TDataMeta); a store class that answers differently declares a meta class derived from
// TDataMeta and names it in KESTRO_CLASS_META. A field descriptor keeps the class record
// of its store (TDataClass) and asks it for its type flags.
#pragma once

#include "dataaccess/MemDataFields.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

struct TDataMeta : TClass {
  using TClass::TClass;

  // The data-type class functions, with the answers of the base store.
  // 31, 32 and 33 (dtBlob, dtMemo, dtWideMemo).
  virtual bool IsBlobDataType(Word dataType) const;
  // None (a driver answers for its own object types).
  virtual bool IsObjectDataType(Word dataType) const;
  // IsBlobDataType or IsObjectDataType (as this class answers them).
  virtual bool IsComplexDataType(Word dataType) const;
  // 2, 4, 30 and 34 (kept outside the record), or IsComplexDataType.
  virtual bool IsSharedObjectDataType(Word dataType) const;
  // 1 to 6, 27, 28, 30 and 39: a 16-bit length precedes the value in the record.
  virtual bool HasValueLen(Word dataType) const;
};

using TDataClass = const TDataMeta*;

// The abstract record store.
class TData : public TObject {
  KESTRO_CLASS_META(TData, TObject, TDataMeta)
 public:
  TData() = default;
  ~TData() override = default;
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;
};

}  // namespace kestro
