// MemData, object and array types.
#include "dataaccess/MemDataObjects.h"

#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Resolves textual member paths against a tree of type descriptions and supplies the reference
// handling and the do-nothing defaults of structured values. GetAttributeChain does the work: it
// takes a path apart step by step, looks each step up in the attributes of the current type and
// moves on to the type of the attribute found. FindAttribute, AttributeByName and
// AttributeChainByName wrap it and differ in what they return and in how they report a failure.
// Chains belong to the caller, while the attributes they point at stay with their type.
constexpr std::string_view ElementName = "ELEMENT";

bool IsStructuredType(Word dataType) { return dataType >= dtObject && dataType <= dtTable; }

[[noreturn]] void RaiseAttributeNotFound(std::string_view name) {
  throw Exception("Attribute " + AnsiString(name) + " not found");
}

// The shared reference rule of attributes and values: nothing for the same type,
// otherwise the old type is released and the new one counted.
void ReplaceObjectType(TObjectType*& slot, TObjectType* value) {
  // The new type is counted before the old one is released, because the old type may hold the last
  // other reference to it and would take it along.
  if (slot == value) return;
  if (value != nullptr) value->AddRef();
  TObjectType* old = slot;
  slot = value;
  TSharedObject::Release(old);
}

}  // namespace

// --- TAttribute ---------------------------------------------------------------------------

TAttribute::~TAttribute() { TSharedObject::Release(object_type_); }

void TAttribute::SetObjectType(TObjectType* value) { ReplaceObjectType(object_type_, value); }

// --- TAttributeChain ----------------------------------------------------------------------

TAttributeChain::TAttributeChain(TAttribute* attribute, TAttributeChain* prev, int32_t index, bool elementStep)
    : attribute_(attribute), index_(index), element_step_(elementStep), prev_(prev) {
  // Linking from the new element back to prev keeps both directions in step, so a chain is built
  // from the outside inwards.
  if (prev_ != nullptr) prev_->next_ = this;
}

TAttributeChain::~TAttributeChain() {
  // Each neighbour is cut off before it is destroyed, so it goes on only in its own
  // direction.
  if (prev_ != nullptr) {
    TAttributeChain* prev = prev_;
    prev_ = nullptr;
    prev->next_ = nullptr;
    delete prev;
  }
  if (next_ != nullptr) {
    TAttributeChain* next = next_;
    next_ = nullptr;
    next->prev_ = nullptr;
    delete next;
  }
}

TAttributeChain* TAttributeChain::First() {
  TAttributeChain* e = this;
  while (e->prev_ != nullptr) e = e->prev_;
  return e;
}

TAttributeChain* TAttributeChain::Last() {
  TAttributeChain* e = this;
  while (e->next_ != nullptr) e = e->next_;
  return e;
}

// Starts at this element, not at the first one: for ADDRESS.LINES[2].TEXT, calling it on the LINES
// element gives "LINES[2].TEXT".
AnsiString TAttributeChain::GetText() const {
  AnsiString text;
  for (const TAttributeChain* e = this; e != nullptr; e = e->next_) {
    if (e->element_step_) {
      text += '[';
      text += IntToStr(e->index_);
      text += ']';
    } else {
      if (!text.empty()) text += '.';
      if (e->attribute_ != nullptr) text += e->attribute_->GetName();
    }
  }
  return text;
}

// --- TObjectType ----------------------------------------------------------------------------

TObjectType::~TObjectType() { attributes_.Clear(); }

// Each pass cuts one step off the front. "lines[2].text" is upper-cased, then gives LINES with the
// rest "[2].TEXT", then ELEMENT with index 2 and the rest "TEXT", then TEXT, whose element is
// returned.
TAttributeChain* TObjectType::GetAttributeChain(std::string_view name) const {
  const AnsiString upper = AnsiUpperCase(name);
  std::string_view path = upper;
  const TObjectType* current = this;
  TAttributeChain* chain = nullptr;

  // chain is the innermost element so far; deleting it frees all steps before it too.
  auto fail = [&chain]() -> TAttributeChain* {
    delete chain;
    return nullptr;
  };

  bool more;
  do {
    while (!path.empty() && static_cast<unsigned char>(path.front()) < 33) path.remove_prefix(1);
    int32_t index = -1;
    bool elementStep = false;
    const size_t dot = path.find('.');
    const size_t bracket = path.find('[');
    const bool hasDot = dot != std::string_view::npos;
    const bool hasBracket = bracket != std::string_view::npos;
    std::string_view stepName;
    std::string_view rest;

    if (hasBracket && bracket == 0) {
      const size_t close = path.find(']');
      if (close == std::string_view::npos) return fail();
      if (!TryStrToInt(AnsiString(path.substr(1, close - 1)), index)) return fail();
      elementStep = true;
      stepName = ElementName;
      rest = path.substr(close + 1);
      if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    } else if (hasDot && (!hasBracket || bracket > dot)) {
      stepName = path.substr(0, dot);
      rest = path.substr(dot + 1);
    } else if (hasBracket) {
      stepName = path.substr(0, bracket);
      // The bracket stays in the rest, so that the next pass finds it at position 0 and treats it
      // as an element step.
      rest = path.substr(bracket);
    } else {
      stepName = path;
    }

    if (current == nullptr) return fail();
    TAttribute* found = nullptr;
    for (int i = 0; i < current->GetAttributeCount(); ++i) {
      TAttribute* a = current->GetAttribute(i);
      if (a != nullptr && AnsiUpperCase(a->Name) == stepName) {
        found = a;
        break;
      }
    }
    if (found == nullptr) return fail();
    chain = new TAttributeChain(found, chain, index, elementStep);

    // A dot still ahead means that the path goes deeper, which needs a structured member here. A
    // plain member followed by a bracket fails in the next pass instead, when it has no type to
    // search.
    if (hasDot && !IsStructuredType(found->DataType)) return fail();
    current = found->ObjectType();
    path = rest;
    // After a dot another pass is due even when nothing is left, so "ADDRESS." looks for an empty
    // name instead of passing as "ADDRESS".
    more = hasDot || (hasBracket && !path.empty());
  } while (more);

  return chain;
}

// The chain is only a means here: the attribute belongs to its type and outlives the deleted
// chain.
TAttribute* TObjectType::FindAttribute(std::string_view name) const {
  TAttributeChain* chain = GetAttributeChain(name);
  if (chain == nullptr) return nullptr;
  TAttribute* attribute = chain->Attribute();
  delete chain;
  return attribute;
}

TAttribute* TObjectType::AttributeByName(std::string_view name) const {
  TAttribute* attribute = FindAttribute(name);
  if (attribute == nullptr) RaiseAttributeNotFound(name);
  return attribute;
}

// GetAttributeChain returns the innermost element, so this walks back to the outermost one. It
// does not go through FindAttribute, so an override of that has no effect here.
TAttributeChain* TObjectType::AttributeChainByName(std::string_view name) const {
  TAttributeChain* chain = GetAttributeChain(name);
  if (chain == nullptr) RaiseAttributeNotFound(name);
  return chain->First();
}

// --- TDBObject ------------------------------------------------------------------------------

TDBObject::~TDBObject() { TSharedObject::Release(object_type_); }

void TDBObject::SetObjectType(TObjectType* value) { ReplaceObjectType(object_type_, value); }

bool TDBObject::GetIsNull() const { RaiseAbstractError(); }

void TDBObject::GetAttributeValue(std::string_view, void*& valueBuf, uint16_t& len, bool& isBlank,
                                  bool& nativeBuffer) {
  valueBuf = nullptr;
  len = 0;
  isBlank = true;
  nativeBuffer = true;
}

void TDBObject::SetAttributeValue(std::string_view, const void*, uint16_t) {}

bool TDBObject::GetAttrIsNull(std::string_view) { return true; }

}  // namespace kestro
