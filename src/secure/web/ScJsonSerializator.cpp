// Objects to JSON and back through their published properties.
#include "secure/web/ScJsonSerializator.h"

#include "core/CLRClasses.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

// --- Property descriptions ------------------------------------------------------------------

const TEnumTypeInfo& BooleanTypeInfo() {
  static const TEnumTypeInfo info("Boolean", {"False", "True"});
  return info;
}

const std::vector<const TPropInfo*>& TPublishedClass::Properties() const {
  std::call_once(once_, [this] {
    std::vector<const TPublishedClass*> chain;
    for (const TClass* c = this; c != nullptr; c = c->ClassParent()) {
      if (auto* pc = dynamic_cast<const TPublishedClass*>(c)) chain.push_back(pc);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      for (const TPropInfo& p : (*it)->OwnProperties()) all_.push_back(&p);
    }
  });
  return all_;
}

const TPropInfo* TPublishedClass::FindProperty(std::string_view name) const {
  for (const TPropInfo* p : Properties()) {
    if (SameText(p->Name, name)) return p;
  }
  return nullptr;
}

std::span<const TPropInfo* const> GetPropList(const TObject* obj) {
  if (obj == nullptr) return {};
  auto* cls = dynamic_cast<const TPublishedClass*>(obj->ClassType());
  if (cls == nullptr) return {};
  return cls->Properties();
}

const TPropInfo* FindPublishedProperty(const TObject* obj, std::string_view name) {
  if (obj == nullptr) return nullptr;
  auto* cls = dynamic_cast<const TPublishedClass*>(obj->ClassType());
  return cls != nullptr ? cls->FindProperty(name) : nullptr;
}

// --- Nullable values -----------------------------------------------------------------------

void TNullable::SetIsNull(bool value) {
  if (value != is_null_) {
    is_null_ = value;
    if (!value) ClearValue();
  }
}

std::vector<TPropInfo> TNullable::PublishedProperties() {
  return {AccessorProp<&TNullable::GetIsNull, &TNullable::SetIsNull>("IsNull")};
}

TSerializedList::TSerializedList(const TClass* itemClass) : ItemClass(itemClass) {}

TSerializedList::~TSerializedList() { Clear(); }

void TSerializedList::Notify(void* item, TListNotification action) {
  if (action == lnDeleted && OwnsObjects) delete static_cast<TObject*>(item);
  TList::Notify(item, action);
}

AnsiString DateTimeToISOText(TDateTime value) { return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", value); }

TDateTime ISOTextToDateTime(std::string_view text) {
  if (text.empty()) return 0;
  auto field = [text](size_t pos, size_t len) {
    const AnsiString part = pos - 1 < text.size() ? AnsiString(text.substr(pos - 1, len)) : AnsiString();
    return StrToInt(part);
  };
  const int32_t year = field(1, 4), month = field(6, 2), day = field(9, 2);
  const int32_t hour = field(12, 2), minute = field(15, 2), second = field(18, 2);
  // The fraction of the second after a ".", to the millisecond.
  int32_t msec = 0;
  if (text.size() > 20 && text[19] == '.') {
    int32_t scale = 100;
    for (size_t i = 20; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
      msec += (text[i] - '0') * scale;
    }
  }
  auto word = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
  TDateTime date = 0, time = 0;
  if (!word(year) || !word(month) || !word(day) ||
      !TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date)) {
    RaiseInvalidDateParts(year, month, day);
  }
  if (!word(hour) || !word(minute) || !word(second) ||
      !TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(minute), static_cast<Word>(second),
                     static_cast<Word>(msec), time)) {
    RaiseInvalidTimeParts(hour, minute, second, msec);
  }
  return date >= 0 ? date + time : date - time;
}

namespace {

bool IsNullableName(std::string_view name) {
  return name == "IntegerNullable" || name == "DoubleNullable" || name == "StringNullable" ||
         name == "DateTimeNullable" || name == "BooleanNullable" || name == "TIntArrNullable";
}

bool IsDateTime(std::string_view typeName) { return typeName == "TDateTime"; }

bool ClassInherits(const TClass* cls, const TClass* base) { return cls != nullptr && cls->InheritsFrom(base); }

// The enumeration value's name read as a Boolean.
bool EnumAsBoolean(const TEnumTypeInfo* info, int64_t ordinal) {
  AnsiString name;
  const TEnumTypeInfo& names = info != nullptr ? *info : BooleanTypeInfo();
  if (!names.TryGetName(ordinal, name)) name = IntToStr(ordinal);
  return StrToBool(name);
}

[[noreturn]] void CanNotSerialize(const TObject& obj, std::string_view what) {
  throw JSONException(Format("Can not serialize %s.%s", {obj.ClassName(), AnsiString(what)}));
}

template <class E>
std::vector<E>& ArrayOf(const TObject& obj, const TPropInfo& prop) {
  return *static_cast<std::vector<E>*>(prop.Access.ArrayField(const_cast<TObject&>(obj)));
}

template <class E>
typename std::vector<E>::reference ElementOf(TObject& obj, const TPropInfo& prop, int index) {
  std::vector<E>& array = ArrayOf<E>(obj, prop);
  array.resize(static_cast<size_t>(index) + 1);
  return array[static_cast<size_t>(index)];
}

}  // namespace

// --- Serializer --------------------------------------------------------------------------------

TObjectSerializer::~TObjectSerializer() { FreeWriter(); }

void TObjectSerializer::FreeWriter() {
  if (owns_writer_) delete writer_;
  writer_ = nullptr;
  owns_writer_ = false;
}

void TObjectSerializer::SetWriterClass(const TCustomJSONWriterClass* writerClass) {
  // Only a writer of its own is reused: a caller's writer may be gone by now.
  if (writer_ != nullptr && owns_writer_ && writer_->ClassType() == writerClass) {
    writer_->Reset();
    return;
  }
  FreeWriter();
  writer_ = writerClass->CreateWriter().release();
  owns_writer_ = true;
}

void TObjectSerializer::UseWriter(TCustomJSONWriter* writer) {
  if (writer != writer_) {
    FreeWriter();
    writer_ = writer;
  }
  owns_writer_ = false;
}

AnsiString TObjectSerializer::ObjectToJSON(const TObject* obj) {
  SetWriterClass(TJSONTextWriter::StaticClass());
  WriteObject(obj);
  return static_cast<TJSONTextWriter*>(writer_)->GetText();
}

AnsiString TObjectSerializer::ListToJSON(const TList* list) {
  SetWriterClass(TJSONTextWriter::StaticClass());
  writer_->WriteArrayBegin(0);
  const int count = list != nullptr ? list->Count() : 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) writer_->WriteComma();
    WriteObject(static_cast<const TObject*>(list->Items(i)));
  }
  writer_->WriteArrayEnd();
  return static_cast<TJSONTextWriter*>(writer_)->GetText();
}

void TObjectSerializer::WriteValue(TCustomJSONWriter* writer, const Variant& value) {
  UseWriter(writer);
  WriteVariant(value);
}

void TObjectSerializer::WriteObjectTo(TCustomJSONWriter* writer, const TObject* obj) {
  UseWriter(writer);
  WriteObject(obj);
}

void TObjectSerializer::WriteText(std::string_view s, bool escape) { writer_->WriteAnsiString(s, false, escape); }

void TObjectSerializer::WriteVariant(const Variant& value) {
  switch (value.VType()) {
    case varEmpty:
    case varNull:
      writer_->WriteNull();
      break;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      writer_->WriteInt32(value.AsInteger());
      break;
    case varLongWord:
      WriteOrdinal(value.AsLongWord());
      break;
    case varSingle:
    case varDouble:
    case varCurrency:
      writer_->WriteDouble(value.AsDouble());
      break;
    case varDate:
      WriteText(DateTimeToISOText(value.AsDate()), false);
      break;
    case varBoolean:
      writer_->WriteBoolean(value.AsBoolean());
      break;
    case varInt64:
    case varUInt64:
      writer_->WriteInt64(value.AsInt64(), true);
      break;
    case varByRef:
      WriteObject(static_cast<const TObject*>(value.RefPointer()));
      break;
    default:
      WriteText(value.AsString(), true);
      break;
  }
}

void TObjectSerializer::WriteOrdinal(int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    writer_->WriteInt32(static_cast<int32_t>(value));
  } else {
    writer_->WriteInt64(value, false);
  }
}

void TObjectSerializer::WriteObject(const TObject* obj) {
  writer_->WriteObjectBegin(0);
  bool first = true;
  for (const TPropInfo* prop : GetPropList(obj)) {
    if (!first) writer_->WriteComma();
    first = false;
    WriteProperty(*obj, *prop);
  }
  writer_->WriteObjectEnd();
}

void TObjectSerializer::WriteIntArray(const TIntArr& values) {
  writer_->WriteArrayBegin(0);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) writer_->WriteComma();
    writer_->WriteInt32(values[i]);
  }
  writer_->WriteArrayEnd();
}

void TObjectSerializer::WriteProperty(const TObject& obj, const TPropInfo& prop) {
  WriteText(prop.Name, false);
  writer_->WriteColon();
  const TPropAccess& a = prop.Access;
  switch (prop.Kind) {
    case tkInteger:
      // A Cardinal's values from 2^31 on are no int32.
      WriteOrdinal(a.GetOrd(obj));
      return;
    case tkEnumeration:
      if (SameText(Trim(prop.TypeName), "boolean")) {
        writer_->WriteBoolean(EnumAsBoolean(prop.EnumType, a.GetOrd(obj)));
      } else {
        writer_->WriteInt32(static_cast<int32_t>(a.GetOrd(obj)));
      }
      return;
    case tkFloat:
      if (IsDateTime(prop.TypeName)) {
        WriteText(DateTimeToISOText(a.GetFloat(obj)), false);
      } else {
        writer_->WriteDouble(a.GetFloat(obj));
      }
      return;
    case tkLString:
      WriteText(a.GetStr(obj), true);
      return;
    case tkUString:
      writer_->WriteWideString(a.GetWStr(obj), false, true);
      return;
    case tkInt64:
      writer_->WriteInt64(a.GetOrd(obj), false);
      return;
    case tkDynArray:
      WriteArrayProperty(obj, prop);
      return;
    case tkClass:
      break;
    default:
      CanNotSerialize(obj, prop.Name);
  }
  if (ClassInherits(prop.ObjClass, TStringList::StaticClass()) ||
      ClassInherits(prop.ObjClass, TSerializedList::StaticClass())) {
    WriteArrayProperty(obj, prop);
    return;
  }
  const TObject* held = a.GetObj(obj);
  if (held == nullptr) {
    writer_->WriteNull();
  } else if (held->Is<TSerializedObject>()) {
    WriteObject(held);
  } else if (IsNullableName(prop.TypeName) && held->Is<TNullable>()) {
    const auto& nullable = static_cast<const TNullable&>(*held);
    const std::string_view type = prop.TypeName;
    if (nullable.IsNull()) {
      writer_->WriteNull();
    } else if (auto* i = dynamic_cast<const IntegerNullable*>(held); i != nullptr && type == "IntegerNullable") {
      writer_->WriteInt64(i->Value(), false);
    } else if (auto* d = dynamic_cast<const DoubleNullable*>(held); d != nullptr && type == "DoubleNullable") {
      writer_->WriteDouble(d->Value());
    } else if (auto* s = dynamic_cast<const StringNullable*>(held); s != nullptr && type == "StringNullable") {
      WriteText(s->Value(), true);
    } else if (auto* t = dynamic_cast<const DateTimeNullable*>(held); t != nullptr && type == "DateTimeNullable") {
      WriteText(DateTimeToISOText(t->Value()), false);
    } else if (auto* b = dynamic_cast<const BooleanNullable*>(held); b != nullptr && type == "BooleanNullable") {
      writer_->WriteBoolean(b->Value());
    } else if (auto* n = dynamic_cast<const TIntArrNullable*>(held); n != nullptr && type == "TIntArrNullable") {
      WriteIntArray(n->Value());
    } else {
      CanNotSerialize(obj, prop.Name);
    }
  } else {
    CanNotSerialize(obj, prop.Name);
  }
}

void TObjectSerializer::WriteArrayProperty(const TObject& obj, const TPropInfo& prop) {
  if (prop.Kind == tkDynArray) {
    // Checked before anything is written for the array.
    switch (prop.ElemKind) {
      case tkInteger:
      case tkEnumeration:
      case tkFloat:
      case tkInt64:
        break;
      default:
        CanNotSerialize(obj, prop.TypeName);
    }
  }
  writer_->WriteArrayBegin(0);
  auto comma = [this, first = true]() mutable {
    if (!first) writer_->WriteComma();
    first = false;
  };
  if (prop.Kind == tkDynArray) {
    switch (prop.ElemKind) {
      case tkInteger:
        for (int32_t v : ArrayOf<int32_t>(obj, prop)) comma(), writer_->WriteInt32(v);
        break;
      case tkEnumeration:
        for (bool v : ArrayOf<bool>(obj, prop)) comma(), writer_->WriteBoolean(v);
        break;
      case tkFloat:
        for (double v : ArrayOf<double>(obj, prop)) comma(), writer_->WriteDouble(v);
        break;
      default:
        for (int64_t v : ArrayOf<int64_t>(obj, prop)) comma(), writer_->WriteInt64(v, false);
        break;
    }
  } else if (const TObject* held = prop.Access.GetObj(obj); held != nullptr) {
    if (auto* strings = dynamic_cast<const TStringList*>(held)) {
      for (int i = 0; i < strings->Count(); ++i) comma(), WriteText(strings->Strings(i), true);
    } else if (auto* list = dynamic_cast<const TSerializedList*>(held)) {
      for (int i = 0; i < list->Count(); ++i) comma(), WriteObject(static_cast<const TObject*>(list->Items(i)));
    }
  }
  writer_->WriteArrayEnd();
}

// --- Deserializers ---------------------------------------------------------------------------

TCustomObjectDeserializer::TCustomObjectDeserializer() : FormatSettings(DefaultFormatSettings()) {
  FormatSettings.DecimalSeparator = '.';
}

TObject* TCustomObjectDeserializer::CreateInstance(const TClass* cls) {
  if (cls == nullptr) throw ArgumentException(Format("Can not deserialize the %s class", {"nil"}));
  TObject* obj = nullptr;
  if (cls->InheritsFrom(TCollectionItem::StaticClass()) || cls->InheritsFrom(TSerializedObject::StaticClass()) ||
      cls->InheritsFrom(TNullable::StaticClass())) {
    obj = cls->CreateInstance();
  }
  if (obj == nullptr) throw JSONException(Format("Can not deserialize the %s class", {cls->ClassName()}));
  return obj;
}

void TCustomObjectDeserializer::Mismatch(const TObject& obj, const TPropInfo& prop) const {
  throw JSONException(Format("Data mismatch for property %s.%s", {obj.ClassName(), AnsiString(prop.Name)}));
}

int32_t TCustomObjectDeserializer::ToInt32(std::string_view text) const { return StrToInt(AnsiString(text)); }
int64_t TCustomObjectDeserializer::ToInt64(std::string_view text) const { return StrToInt64(AnsiString(text)); }
uint32_t TCustomObjectDeserializer::ToCardinal(std::string_view text) const {
  const int64_t value = ToInt64(text);
  if (value < 0 || value > UINT32_MAX) {
    throw EConvertError("\"" + AnsiString(text) + "\" is an invalid integer");
  }
  return static_cast<uint32_t>(value);
}
double TCustomObjectDeserializer::ToFloat(std::string_view text) const {
  return StrToFloat(AnsiString(text), FormatSettings);
}

TNullable* TCustomObjectDeserializer::NullableOf(TObject& obj, const TPropInfo& prop) {
  TObject* held = prop.Access.GetObj(obj);
  if (held == nullptr) {
    held = CreateInstance(prop.ObjClass);
    prop.Access.SetObj(obj, held);
  }
  auto* nullable = dynamic_cast<TNullable*>(held);
  if (nullable == nullptr) Mismatch(obj, prop);
  return nullable;
}

void TCustomObjectDeserializer::SetNullProperty(TObject& obj, const TPropInfo& prop) {
  TObject* held = prop.Access.GetObj(obj);
  if (held != nullptr) {
    if (auto* nullable = dynamic_cast<TNullable*>(held)) {
      nullable->SetIsNull(true);
    } else {
      prop.Access.SetObj(obj, nullptr);  // frees the object
    }
  } else if (IsNullableName(prop.TypeName)) {
    auto* nullable = static_cast<TNullable*>(CreateInstance(prop.ObjClass));
    prop.Access.SetObj(obj, nullable);
    nullable->SetIsNull(true);
  }
}

void TCustomObjectDeserializer::SetPropertyValue(TObject& obj, const TPropInfo& prop, int index, TValueKind kind,
                                                 std::string_view text, bool boolean) {
  if (index >= 0) {
    SetArrayElement(obj, prop, index, kind, text, boolean);
    return;
  }
  const TPropAccess& a = prop.Access;
  const std::string_view type = prop.TypeName;
  switch (kind) {
    case vkString:
      if (prop.Kind == tkLString) return a.SetStr(obj, text);
      if (prop.Kind == tkUString) return a.SetWStr(obj, Utf8ToUtf16(text));
      if (prop.Kind == tkFloat && IsDateTime(type)) return a.SetFloat(obj, ISOTextToDateTime(text));
      if (prop.Kind == tkClass && type == "StringNullable") {
        return static_cast<StringNullable*>(NullableOf(obj, prop))->SetValue(AnsiString(text));
      }
      if (prop.Kind == tkClass && type == "DateTimeNullable") {
        return static_cast<DateTimeNullable*>(NullableOf(obj, prop))->SetValue(ISOTextToDateTime(text));
      }
      break;
    case vkNumber:
      if (prop.Kind == tkInteger && type == "Cardinal") return a.SetOrd(obj, ToCardinal(text));
      if (prop.Kind == tkInteger || prop.Kind == tkEnumeration) return a.SetOrd(obj, ToInt32(text));
      if (prop.Kind == tkFloat) return a.SetFloat(obj, ToFloat(text));
      if (prop.Kind == tkInt64) return a.SetOrd(obj, ToInt64(text));
      if (prop.Kind == tkClass && type == "IntegerNullable") {
        return static_cast<IntegerNullable*>(NullableOf(obj, prop))->SetValue(ToInt64(text));
      }
      if (prop.Kind == tkClass && type == "DoubleNullable") {
        return static_cast<DoubleNullable*>(NullableOf(obj, prop))->SetValue(ToFloat(text));
      }
      break;
    case vkBoolean:
      if (prop.Kind == tkEnumeration) {
        const TEnumTypeInfo& names = prop.EnumType != nullptr ? *prop.EnumType : BooleanTypeInfo();
        const char* name = boolean ? "True" : "False";
        const int32_t ordinal = names.IndexOfName(name);
        if (ordinal < 0) throw EConvertError(Format("Invalid property element: %s", {name}));
        return a.SetOrd(obj, ordinal);
      }
      if (prop.Kind == tkClass && type == "BooleanNullable") {
        return static_cast<BooleanNullable*>(NullableOf(obj, prop))->SetValue(boolean);
      }
      break;
    case vkNull:
      if (prop.Kind == tkClass) return SetNullProperty(obj, prop);
      if (prop.Kind == tkDynArray) {
        switch (prop.ElemKind) {
          case tkInteger: return ArrayOf<int32_t>(obj, prop).clear();
          case tkEnumeration: return ArrayOf<bool>(obj, prop).clear();
          case tkFloat: return ArrayOf<double>(obj, prop).clear();
          case tkInt64: return ArrayOf<int64_t>(obj, prop).clear();
          case tkClass: return ArrayOf<std::unique_ptr<TNullable>>(obj, prop).clear();
          default: break;
        }
      }
      break;
  }
  Mismatch(obj, prop);
}

void TCustomObjectDeserializer::SetArrayElement(TObject& obj, const TPropInfo& prop, int index, TValueKind kind,
                                                std::string_view text, bool boolean) {
  const bool array = prop.Kind == tkDynArray;
  // A nullable element (created when none), of the element class named.
  auto element = [&](const char* className) -> TNullable* {
    if (!array || prop.ElemKind != tkClass || prop.ElemTypeName != std::string_view(className)) return nullptr;
    auto& slot = ElementOf<std::unique_ptr<TNullable>>(obj, prop, index);
    if (!slot) slot.reset(static_cast<TNullable*>(CreateInstance(prop.ElemClass)));
    return slot.get();
  };
  switch (kind) {
    case vkString:
      if (prop.Kind == tkClass && ClassInherits(prop.ObjClass, TStringList::StaticClass())) {
        auto* strings = static_cast<TStringList*>(prop.Access.GetObj(obj));
        if (strings == nullptr) {
          strings = new TStringList();
          prop.Access.SetObj(obj, strings);
        }
        strings->Add(text);
        return;
      }
      if (array && prop.ElemKind == tkFloat && IsDateTime(prop.ElemTypeName)) {
        const TDateTime value = ISOTextToDateTime(text);
        ElementOf<double>(obj, prop, index) = value;
        return;
      }
      break;
    case vkNumber:
      if (array) {
        switch (prop.ElemKind) {
          case tkInteger: {
            const int32_t v = ToInt32(text);
            ElementOf<int32_t>(obj, prop, index) = v;
            return;
          }
          case tkFloat: {
            const double v = ToFloat(text);
            ElementOf<double>(obj, prop, index) = v;
            return;
          }
          case tkInt64: {
            const int64_t v = ToInt64(text);
            ElementOf<int64_t>(obj, prop, index) = v;
            return;
          }
          default:
            break;
        }
        if (prop.ElemKind == tkClass && prop.ElemTypeName == std::string_view("IntegerNullable")) {
          const int64_t v = ToInt64(text);
          static_cast<IntegerNullable*>(element("IntegerNullable"))->SetValue(v);
          return;
        }
        if (prop.ElemKind == tkClass && prop.ElemTypeName == std::string_view("DoubleNullable")) {
          const double v = ToFloat(text);
          static_cast<DoubleNullable*>(element("DoubleNullable"))->SetValue(v);
          return;
        }
      } else if (prop.Kind == tkClass && prop.TypeName == std::string_view("TIntArrNullable")) {
        const int32_t v = ToInt32(text);
        TIntArr& values = static_cast<TIntArrNullable*>(NullableOf(obj, prop))->Value();
        values.resize(static_cast<size_t>(index) + 1);
        values[static_cast<size_t>(index)] = v;
        return;
      }
      break;
    case vkBoolean:
      if (array && prop.ElemKind == tkEnumeration) {
        ElementOf<bool>(obj, prop, index) = boolean;
        return;
      }
      if (TNullable* n = element("BooleanNullable")) {
        static_cast<BooleanNullable*>(n)->SetValue(boolean);
        return;
      }
      break;
    case vkNull:
      break;
  }
  Mismatch(obj, prop);
}

TObject* TCustomObjectDeserializer::CreateObjectProperty(TObject& obj, const TPropInfo& prop) {
  if (prop.Kind != tkClass) Mismatch(obj, prop);
  TObject* created = nullptr;
  try {
    created = CreateInstance(prop.ObjClass);
  } catch (const JSONException&) {
    throw JSONException("JSON deserializer internal error");
  }
  // The property owns its object: one it held before is freed as it is replaced.
  prop.Access.SetObj(obj, created);
  return created;
}

TObject* TCustomObjectDeserializer::AddArrayItem(TObject& obj, const TPropInfo& prop) {
  if (prop.Kind != tkClass) Mismatch(obj, prop);
  const bool collection = ClassInherits(prop.ObjClass, TCollection::StaticClass());
  const bool list = ClassInherits(prop.ObjClass, TSerializedList::StaticClass());
  if (!collection && !list) throw JSONException("JSON deserializer internal error");
  TObject* held = prop.Access.GetObj(obj);
  if (held == nullptr) {
    throw JSONException(Format("Property %s.%s is not initialized", {obj.ClassName(), AnsiString(prop.Name)}));
  }
  if (collection) return static_cast<TCollection*>(held)->Add();
  auto* items = static_cast<TSerializedList*>(held);
  std::unique_ptr<TObject> item(CreateInstance(items->ItemClass));
  items->Add(item.get());
  return item.release();
}

TObject* TCustomObjectDeserializer::ObjectValue(TObject& obj, const TPropInfo& prop, int index) {
  return index < 0 ? CreateObjectProperty(obj, prop) : AddArrayItem(obj, prop);
}

// --- Text deserializer ---------------------------------------------------------------------------

namespace {

class TDepth {
 public:
  TDepth(int depth, const char* message) {
    if (depth > TTextToObjectDeserializer::kMaxDepth) throw JSONException(message);
  }
};

}  // namespace

TTextToObjectDeserializer::TTextToObjectDeserializer() = default;
TTextToObjectDeserializer::~TTextToObjectDeserializer() = default;

void TTextToObjectDeserializer::StartReading(std::string_view text) {
  if (!reader_) reader_ = std::make_unique<TJSONTextReader>();
  reader_->SetText(text);
  reader_->BeginRead();
}

namespace {

// Closes the reader on every path.
class TReadGuard {
 public:
  explicit TReadGuard(TCustomJSONReader& reader) : reader_(reader) {}
  ~TReadGuard() {
    try {
      reader_.EndRead();
    } catch (...) {
      // A destructor may not throw; the reading's own outcome is what the caller hears.
    }
  }
  TReadGuard(const TReadGuard&) = delete;
  TReadGuard& operator=(const TReadGuard&) = delete;

 private:
  TCustomJSONReader& reader_;
};

}  // namespace

TObject* TTextToObjectDeserializer::ToObject(std::string_view text, const TClass* cls) {
  StartReading(text);
  TReadGuard guard(*reader_);
  if (reader_->ReadTag() != jtObject) throw JSONException("JSON is not an object declaration");
  std::unique_ptr<TObject> obj(CreateInstance(cls));
  ReadObjectMembers(obj.get(), 1);
  return obj.release();
}

TSerializedList* TTextToObjectDeserializer::ToObjectList(std::string_view text, const TClass* itemClass) {
  StartReading(text);
  TReadGuard guard(*reader_);
  if (reader_->ReadTag() != jtArray) throw JSONException("JSON is not an object array declaration");
  auto list = std::make_unique<TSerializedList>(itemClass);
  for (;;) {
    const TCRJSONTag tag = reader_->ReadTag();
    if (tag == jtArrayEnd) break;
    if (tag == jtComma) continue;
    if (tag != jtObject) throw JSONException("JSON is not an object array declaration");
    std::unique_ptr<TObject> item(CreateInstance(itemClass));
    ReadObjectMembers(item.get(), 2);
    list->Add(item.get());
    item.release();
  }
  return list.release();
}

void TTextToObjectDeserializer::ReadObjectMembers(TObject* obj, int depth) {
  TDepth check(depth, "Invalid Object");
  for (;;) {
    AnsiString name;
    reader_->ReadString(name);
    if (name.empty() || !reader_->ReadColon()) return;
    const TCRJSONTag tag = reader_->ReadTag();
    if (tag == jtNone) return;
    const TPropInfo* prop = FindPublishedProperty(obj, name);
    ReadValue(prop != nullptr ? obj : nullptr, prop, -1, tag, depth);
    if (reader_->ReadTag() == jtObjectEnd) return;
  }
}

void TTextToObjectDeserializer::ReadArray(TObject* obj, const TPropInfo* prop, int depth) {
  TDepth check(depth, "Invalid Array");
  int index = 0;
  for (;;) {
    const TCRJSONTag tag = reader_->ReadTag();
    if (tag == jtArrayEnd || tag == jtNone) return;
    if (tag == jtComma) continue;
    ReadValue(obj, prop, index++, tag, depth);
  }
}

void TTextToObjectDeserializer::ReadValue(TObject* obj, const TPropInfo* prop, int index, TCRJSONTag tag,
                                          int depth) {
  switch (tag) {
    case jtObject: {
      TObject* target = obj != nullptr ? ObjectValue(*obj, *prop, index) : nullptr;
      ReadObjectMembers(target, depth + 1);
      return;
    }
    case jtArray:
      ReadArray(obj, prop, depth + 1);
      return;
    case jtString: {
      AnsiString text;
      int32_t size = 0;
      reader_->ReadAnsiString(text, false, true, size);
      if (obj != nullptr) SetPropertyValue(*obj, *prop, index, vkString, text, false);
      return;
    }
    case jtNumber: {
      AnsiString text;
      TCRJSONTag numberType = jtInt32;
      reader_->ReadNumber(text, numberType);
      if (obj != nullptr) SetPropertyValue(*obj, *prop, index, vkNumber, text, false);
      return;
    }
    case jtBoolean: {
      const bool value = reader_->ReadBoolean();
      if (obj != nullptr) SetPropertyValue(*obj, *prop, index, vkBoolean, {}, value);
      return;
    }
    case jtNull:
      if (obj != nullptr) SetPropertyValue(*obj, *prop, index, vkNull, {}, false);
      return;
    default:
      throw JSONException("JSON deserializer internal error");
  }
}

// --- Tree deserializer ---------------------------------------------------------------------------

namespace {

// Text nodes of either form are named by their family, TCRJSONString.
[[noreturn]] void RaiseUnexpectedToken(const TCRJSONValue& json, const char* expected) {
  const bool text = dynamic_cast<const TCRJSONString*>(&json) != nullptr &&
                    dynamic_cast<const TCRJSONNumber*>(&json) == nullptr &&
                    dynamic_cast<const TCRJSONDecimal128*>(&json) == nullptr;
  const AnsiString name = text ? AnsiString("TCRJSONString") : json.ClassName();
  throw InvalidDataException(
      Format("Unexpected JSON token type '%s'. Expected a %s type", {name, AnsiString(expected)}));
}

}  // namespace

TObject* TJSONToObjectDeserializer::ToObject(const TCRJSONValue* json, const TClass* cls) {
  auto* object = dynamic_cast<const TCRJSONObject*>(json);
  if (object == nullptr) throw ArgumentException("JSON is not an object declaration");
  std::unique_ptr<TObject> obj(CreateInstance(cls));
  FillObject(*obj, *object);
  return obj.release();
}

void TJSONToObjectDeserializer::FillObject(TObject& obj, const TCRJSONObject& json) {
  for (int i = 0; i < json.Pairs().Count(); ++i) {
    const TCRJSONPair* pair = json.Pairs().Items(i);
    const TPropInfo* prop = FindPublishedProperty(&obj, pair->Name()->GetAsAnsiString());
    ReadValue(prop != nullptr ? &obj : nullptr, prop, -1, pair->Value());
  }
}

void TJSONToObjectDeserializer::ReadValue(TObject* obj, const TPropInfo* prop, int index, const TCRJSONValue* json) {
  if (obj == nullptr || json == nullptr) return;
  if (auto* object = dynamic_cast<const TCRJSONObject*>(json)) {
    FillObject(*ObjectValue(*obj, *prop, index), *object);
  } else if (auto* array = dynamic_cast<const TCRJSONArray*>(json)) {
    for (int i = 0; i < array->Elements().Count(); ++i) ReadValue(obj, prop, i, array->Elements().Items(i));
  } else if (auto* number = dynamic_cast<const TCRJSONNumber*>(json)) {
    SetPropertyValue(*obj, *prop, index, vkNumber, number->GetAsAnsiString(), false);
  } else if (auto* string = dynamic_cast<const TCRJSONString*>(json)) {
    SetPropertyValue(*obj, *prop, index, vkString, string->GetAsAnsiString(), false);
  } else if (auto* boolean = dynamic_cast<const TCRJSONBoolean*>(json)) {
    SetPropertyValue(*obj, *prop, index, vkBoolean, {}, boolean->Value);
  } else if (dynamic_cast<const TCRJSONNull*>(json) != nullptr) {
    SetPropertyValue(*obj, *prop, index, vkNull, {}, false);
  } else {
    SetPropertyValue(*obj, *prop, index, vkString, json->GetAsString(), false);
  }
}

void TJSONToObjectDeserializer::ToVariant(Variant& v, const TCRJSONValue* json, TVarType varType,
                                          const TClass* objClass) {
  if (json == nullptr || (dynamic_cast<const TCRJSONNull*>(json) != nullptr)) {
    v = Variant::Null();
    return;
  }
  auto numberText = [json](AnsiString& text) {
    if (dynamic_cast<const TCRJSONNumber*>(json) == nullptr && dynamic_cast<const TCRJSONDecimal128*>(json) == nullptr)
      return false;
    text = static_cast<const TCRJSONString*>(json)->GetAsAnsiString();
    return true;
  };
  auto* string = dynamic_cast<const TCRJSONString*>(json);
  const bool plainString = string != nullptr && dynamic_cast<const TCRJSONNumber*>(json) == nullptr &&
                           dynamic_cast<const TCRJSONDecimal128*>(json) == nullptr;
  AnsiString text;
  switch (varType) {
    case varNull:
      RaiseUnexpectedToken(*json, "TCRJSONNull");
    case varBoolean:
      if (auto* b = dynamic_cast<const TCRJSONBoolean*>(json)) {
        v = Variant(b->Value);
        return;
      }
      RaiseUnexpectedToken(*json, "TCRJSONBoolean");
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord: {
      int64_t wide = 0;
      if (varType == varLongWord && numberText(text) && TryStrToInt64(text, wide) && wide >= 0 &&
          wide <= UINT32_MAX) {
        v = Variant(static_cast<unsigned>(wide));
        return;
      }
      if (auto* i = dynamic_cast<const TCRJSONInt32*>(json)) {
        v = Variant(static_cast<int32_t>(i->Value));
        return;
      }
      int32_t value = 0;
      if (numberText(text) && TryStrToInt(text, value)) {
        v = Variant(value);
        return;
      }
      RaiseUnexpectedToken(*json, "TCRJSONInt32");
    }
    case varInt64:
    case varUInt64: {
      if (auto* i = dynamic_cast<const TCRJSONInt32*>(json)) {
        v = Variant(static_cast<int32_t>(i->Value));
        return;
      }
      if (auto* i = dynamic_cast<const TCRJSONInt64*>(json)) {
        v = Variant(static_cast<int64_t>(i->Value));
        return;
      }
      int64_t value = 0;
      if (numberText(text) && TryStrToInt64(text, value)) {
        v = Variant(value);
        return;
      }
      RaiseUnexpectedToken(*json, "TCRJSONInt64");
    }
    case varSingle:
    case varDouble:
    case varCurrency: {
      if (auto* d = dynamic_cast<const TCRJSONDouble*>(json)) {
        v = Variant(static_cast<double>(d->Value));
        return;
      }
      double value = 0;
      if (numberText(text) && TryStrToFloat(text, value, FormatSettings)) {
        v = Variant(value);
        return;
      }
      RaiseUnexpectedToken(*json, "TCRJSONDouble");
    }
    case varDate:
      if (auto* d = dynamic_cast<const TCRJSONDateTime*>(json)) {
        v = Variant::FromDate(d->Value);
        return;
      }
      if (plainString) {
        text = string->GetAsAnsiString();
        TDateTime value = 0;
        try {
          value = ISOTextToDateTime(text);
        } catch (const Exception&) {
          if (!TryStrToDateTime(text, value)) RaiseUnexpectedToken(*json, "TCRJSONDateTime");
        }
        v = Variant::FromDate(value);
        return;
      }
      RaiseUnexpectedToken(*json, "TCRJSONDateTime");
    case varString:
      v = Variant(plainString ? string->GetAsAnsiString() : json->GetAsString());
      return;
    case varByRef:
      if (dynamic_cast<const TCRJSONObject*>(json) != nullptr) {
        v = Variant::ByRef(varByRef, ToObject(json, objClass));
        return;
      }
      RaiseUnexpectedToken(*json, "TCRJSONObject");
    default:
      if (plainString) {
        v = Variant(string->GetAsAnsiString());
        return;
      }
      RaiseUnexpectedToken(*json, "TCRJSONString");
  }
}

}  // namespace kestro
