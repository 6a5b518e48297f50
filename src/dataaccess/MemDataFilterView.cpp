// MemData, the filter test of the record list: which items are hidden, with the answer
// cached in each item's FilterState until the record changes or the filter does.
#include <cstring>

#include "dataaccess/MemDataFilter.h"
#include "dataaccess/MemDataList.h"

namespace kestro {

using namespace ItemHeader;

bool TMemData::OmitTestedRecord(PItemHeader item) {
  TExpressionNode* expression = GetFilterExpression();
  if (!cached_updates_ && !FilterFunc && !FilterMDFunc && !FilterRangeFunc && expression == nullptr) return false;
  const TItemFilterState state = FilterState(item);
  if (state != fsNotChecked && !SuspendFilterCache) return state == fsOmitted;

  bool keep;
  if (cached_updates_ && (filter_item_types_ & (1u << Status(item))) == 0) {
    keep = false;
  } else {
    void* rec = Data(item);
    if (GetCalcRecordSize() > 0 &&
        (FilterFunc || FilterMDFunc || (expression != nullptr && expression->UsesCalcFields))) {
      // The tests read the calculated fields too: the record is calculated into a scratch
      // buffer.
      EnsureCompareBufs();
      if (CalcFieldsHook)
        CalcFieldsHook(compare_buf_a_, rec);
      else
        std::memcpy(compare_buf_a_, rec, static_cast<size_t>(RecordSize()));
      rec = compare_buf_a_;
    }
    keep = (!FilterFunc || FilterFunc(rec)) && (!FilterMDFunc || FilterMDFunc(rec)) &&
           (expression == nullptr || EvalFilter(rec)) && (!FilterRangeFunc || FilterRangeFunc(rec));
  }
  if (!SuspendFilterCache) SetFilterState(item, keep ? fsNotOmitted : fsOmitted);
  return !keep;
}

void TMemData::FilterUpdated() {
  for (PItemHeader item = first_item_; item != nullptr; item = Next(item)) SetFilterState(item, fsNotChecked);
  ReorderItems(nullptr, roFull);
  eof_ = record_count_ == 0;
}

void TMemData::SetFilterItemTypes(uint8_t types) {
  if (types == filter_item_types_) return;
  TData::SetFilterItemTypes(types);
  if (active_) FilterUpdated();
}

void TMemData::SetFilterRecBuf(void* recBuf) {
  filter_rec_buf_ = recBuf != nullptr ? recBuf : (current_item_ != nullptr ? Data(current_item_) : nullptr);
}

}  // namespace kestro
