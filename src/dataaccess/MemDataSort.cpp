// MemData, the sort order of the record list: the IndexFieldNames text, the record
// comparison over the sort columns and the quicksort over the linked list, which moves
// item links only and never record data.
#include <cstring>
#include <memory>
#include <utility>

#include "dataaccess/MemDataFilter.h"
#include "dataaccess/MemDataList.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/StrUtils.h"

namespace kestro {

using namespace ItemHeader;

namespace {

constexpr char SInvalidIndexFieldNames[] = "Invalid IndexFieldNames format!";
constexpr char SFieldNotFound[] = "Field %s not found";

[[noreturn]] void RaiseInvalidFormat() { throw Exception(SInvalidIndexFieldNames); }

bool IsSeparator(int32_t code, const AnsiString& text) {
  return code == lcSymbol && (text == ";" || text == ",");
}

// The order of two items by their saved natural position; items without one (0 or less)
// after all others.
int CompareOrder(PItemHeader a, PItemHeader b) {
  const int32_t x = Order(a), y = Order(b);
  if (x > 0 && y > 0) return x < y ? -1 : (x > y ? 1 : 0);
  if (x > 0) return -1;
  if (y > 0) return 1;
  return 0;
}

}  // namespace

// --- IndexFieldNames -----------------------------------------------------------------------

void TMemData::SetIndexFieldNames(const AnsiString& text) {
  if (text == index_field_names_) return;
  // A store that cannot keep sort columns refuses them at once, not only when it opens.
  if (!Trim(text).empty()) CheckIndexFieldNames();
  index_field_names_ = text;
  if (active_) {
    ParseIndexFieldNames();
    SortItems();
  } else if (prepared_) {
    ParseIndexFieldNames();
  }
}

void TMemData::InitSortColumn(TSortColumn& column) {
  column.DescendingOrder = false;
  column.SortType = stCaseSensitive;
}

void TMemData::ClearSortColumns() {
  if (IsClone()) {
    // The buffers are the source's.
    compare_buf_a_ = compare_buf_b_ = nullptr;
  } else {
    FreeCompareBufs();
  }
  if (sort_columns_ != nullptr) sort_columns_->clear();
}

void TMemData::ParseIndexFieldNames() {
  ClearSortColumns();
  if (Trim(index_field_names_).empty()) return;
  CheckIndexFieldNames();
  std::unique_ptr<TBoolParser> parser = CreateParser<TBoolParser>(index_field_names_);
  parser->QuotedString = true;
  parser->OmitBlank = true;

  AnsiString lexem;
  int32_t code = parser->GetNext(lexem);
  while (code != lcEnd) {
    if (IsSeparator(code, lexem)) {
      code = parser->GetNext(lexem);
      continue;
    }
    AnsiString name;
    if (code == lcIdent || code == lcNumber || code == lcString) {
      name = lexem;
    } else if (code == lxfLeftBracket) {
      // Every lexem up to "]" belongs to the name, blanks and quotes included.
      parser->OmitBlank = false;
      parser->InBrackets = true;
      code = parser->GetNext(lexem);
      while (code != lxfRightBracket && code != lcEnd) {
        name += lexem;
        code = parser->GetNext(lexem);
      }
      parser->OmitBlank = true;
      parser->InBrackets = false;
    } else {
      RaiseInvalidFormat();
    }

    TFieldDesc* field = FindField(name);
    if (field == nullptr && name.size() > 2 &&
        ((name.front() == '\'' && name.back() == '\'') || (name.front() == '"' && name.back() == '"'))) {
      const bool apostrophes = name.front() == '\'';
      name = name.substr(1, name.size() - 2);
      // Inside apostrophes two of them stand for one, as in the filter language.
      if (apostrophes)
        for (size_t p = name.find("''"); p != AnsiString::npos; p = name.find("''", p + 1)) name.erase(p, 1);
      field = FindField(name);
    }
    if (field == nullptr) throw Exception(Format(SFieldNotFound, {name}));

    auto column = std::make_unique<TSortColumn>(field);
    InitSortColumn(*column);
    TSortColumn& c = *column;
    sort_columns_->push_back(std::move(column));

    bool orderGiven = false, caseGiven = false;
    code = parser->GetNext(lexem);
    while (code != lcEnd && !IsSeparator(code, lexem)) {
      if (code != lcIdent) RaiseInvalidFormat();
      const AnsiString word = UpperCase(lexem);
      if (word == "DESC" || word == "ASC") {
        if (orderGiven) RaiseInvalidFormat();
        orderGiven = true;
        c.DescendingOrder = word == "DESC";
      } else if (word == "CIS" || word == "CS" || word == "BIN") {
        if (caseGiven) RaiseInvalidFormat();
        caseGiven = true;
        c.SortType = word == "CIS" ? stCaseInsensitive : (word == "CS" ? stCaseSensitive : stBinary);
      } else {
        RaiseInvalidFormat();
      }
      code = parser->GetNext(lexem);
    }
  }
}

// --- comparison ----------------------------------------------------------------------------

void TMemData::EnsureCompareBufs() {
  if (compare_buf_a_ != nullptr) return;
  if (IsClone()) {
    if (auto* src = dynamic_cast<TMemData*>(CloneSource()); src != nullptr) {
      src->EnsureCompareBufs();
      compare_buf_a_ = src->compare_buf_a_;
      compare_buf_b_ = src->compare_buf_b_;
      return;
    }
  }
  const size_t size = static_cast<size_t>(RecordSize() + GetCalcRecordSize());
  compare_buf_a_ = new uint8_t[size]();
  compare_buf_b_ = new uint8_t[size]();
  own_compare_bufs_ = true;
}

void TMemData::FreeCompareBufs() {
  if (own_compare_bufs_) {
    delete[] compare_buf_a_;
    delete[] compare_buf_b_;
  }
  compare_buf_a_ = compare_buf_b_ = nullptr;
  own_compare_bufs_ = false;
}

int TMemData::CompareRecords(void* a, void* b) {
  bool calculated = false;
  for (const auto& column : *sort_columns_) {
    TFieldDesc* field = column->FieldDesc;
    void* recA = a;
    void* recB = b;
    if (field->FieldDescKind == fdkCalculated) {
      EnsureCompareBufs();
      if (!calculated) {
        calculated = true;
        if (CalcFieldsHook) {
          CalcFieldsHook(compare_buf_a_, a);
          CalcFieldsHook(compare_buf_b_, b);
        } else {
          std::memcpy(compare_buf_a_, a, static_cast<size_t>(RecordSize()));
          std::memcpy(compare_buf_b_, b, static_cast<size_t>(RecordSize()));
        }
      }
      recA = compare_buf_a_;
      recB = compare_buf_b_;
    }
    // The null rules (nulls first, last with coInvertNullOrder) come with CompareFields.
    const int result = CompareFields(recA, recB, field, GetSortOptions(*column), false);
    if (result != 0) {
      const int sign = result < 0 ? -1 : 1;
      return column->DescendingOrder ? -sign : sign;
    }
  }
  return 0;
}

// --- moving items --------------------------------------------------------------------------

void TMemData::ExchangeItems(PItemHeader p, PItemHeader q) {
  if (p == q) return;
  PItemHeader pPrev = Prev(p), pNext = Next(p);
  PItemHeader qPrev = Prev(q), qNext = Next(q);
  if (pNext == q) {
    // Adjacent: ... pPrev p q qNext ... becomes ... pPrev q p qNext ...
    SetPrev(q, pPrev);
    SetNext(q, p);
    SetPrev(p, q);
    SetNext(p, qNext);
    if (pPrev != nullptr) SetNext(pPrev, q);
    if (qNext != nullptr) SetPrev(qNext, p);
  } else {
    SetPrev(q, pPrev);
    SetNext(q, pNext);
    SetPrev(p, qPrev);
    SetNext(p, qNext);
    if (pPrev != nullptr) SetNext(pPrev, q);
    SetPrev(pNext, q);
    SetNext(qPrev, p);
    if (qNext != nullptr) SetPrev(qNext, p);
  }
  if (first_item_ == p) first_item_ = q;
  if (last_item_ == q) last_item_ = p;
  visible_items_.clear();
}

void TMemData::MoveItemToSortedPosition(PItemHeader item, int direction) {
  if (direction > 0) {
    while (Next(item) != nullptr && CompareRecords(Data(item), Data(Next(item))) > 0)
      ExchangeItems(item, Next(item));
  } else if (direction < 0) {
    while (Prev(item) != nullptr && CompareRecords(Data(item), Data(Prev(item))) < 0)
      ExchangeItems(Prev(item), item);
  }
}

void TMemData::MoveToSortedPosition(int direction) {
  if (current_item_ != nullptr) MoveItemToSortedPosition(current_item_, direction);
}

// --- the quicksort ---------------------------------------------------------------------------

namespace {

// The partition walk over the linked list. I and J name positions: after an exchange the
// names swap with the items, and so do the markers L, R, MidL and MidR; the pivot stays with
// its item. MidL and MidR move at half the speed of I and J and give the pivots of the two
// parts.
template <class List, class Compare>
void QuickSortItems(List& list, PItemHeader l, PItemHeader r, PItemHeader pivot, Compare compare) {
  for (;;) {
    PItemHeader i = l, j = r, midL = l, midR = r;
    bool toggleL = false, toggleR = false;
    auto stepI = [&]() {
      i = Next(i);
      if (toggleL) midL = Next(midL);
      toggleL = !toggleL;
    };
    auto stepJ = [&]() {
      j = Prev(j);
      if (toggleR) midR = Prev(midR);
      toggleR = !toggleR;
    };
    for (;;) {
      while (i != pivot && compare(i, pivot) < 0) stepI();
      while (j != pivot && compare(j, pivot) > 0) stepJ();
      if (i == Next(j) || i == j) break;
      if (compare(i, j) != 0) {
        list.ExchangeItems(i, j);
        auto follow = [&](PItemHeader& marker) {
          if (marker == i)
            marker = j;
          else if (marker == j)
            marker = i;
        };
        follow(l);
        follow(r);
        follow(midL);
        follow(midR);
        std::swap(i, j);
      }
      const bool moveI = i != pivot, moveJ = j != pivot;
      if (moveI) stepI();
      if (moveJ) stepJ();
    }
    if (j != l) QuickSortItems(list, l, j, midL, compare);
    if (j == i && i != r) i = Next(i);
    l = i;
    pivot = midR;
    if (l == r) break;
  }
}

}  // namespace

void TMemData::SortItems() {
  if ((sort_columns_->empty() && !order_saved_) || first_item_ == nullptr) return;
  struct Exchanger {
    TMemData* self;
    void ExchangeItems(PItemHeader p, PItemHeader q) { self->ExchangeItems(p, q); }
  } exchanger{this};
  if (!sort_columns_->empty()) {
    QuickSortItems(exchanger, first_item_, last_item_, first_item_,
                   [this](PItemHeader a, PItemHeader b) { return CompareRecords(Data(a), Data(b)); });
    ReorderItems(nullptr, roFull);
  } else {
    QuickSortItems(exchanger, first_item_, last_item_, first_item_, CompareOrder);
    order_saved_ = true;
    ReorderItems(nullptr, roFull);
    order_saved_ = false;
  }
}

}  // namespace kestro
