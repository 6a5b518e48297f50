// Connection strings: the builder (table, applying, writing, defaults and the linked builder).
#include "dataaccess/CRConnectionString.h"

#include <exception>
#include <random>

#include "crypto/CRHash.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// "#" and the SHA-256 digest (hex) of a process-wide random salt and the value.
AnsiString SecretDigestText(std::string_view value) {
  static const TBytes salt = [] {
    TBytes bytes(32);
    std::random_device device;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(device());
    return bytes;
  }();
  TBytes input(salt);
  input.insert(input.end(), value.begin(), value.end());
  THash_SHA2_256 hash;
  const TBytes digest = hash.ComputeHash(input);
  SecureZero(input.data(), input.size());
  static constexpr char kHex[] = "0123456789abcdef";
  AnsiString text = "#";
  for (const uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace

namespace {

constexpr const char* kUnit = "CRConnectionString";

// The message with every occurrence of the secret texts of a secret parameter hidden.
AnsiString HideSecrets(bool hide, const AnsiString& message, std::initializer_list<const AnsiString*> secrets) {
  if (!hide) return message;
  AnsiString result = message;
  for (const AnsiString* secret : secrets) {
    if (secret != nullptr && !secret->empty()) result = StringReplace(result, *secret, "***", rfReplaceAll);
  }
  return result;
}

}  // namespace

// --- Construction ------------------------------------------------------------------------------

std::unique_ptr<TConnectionStringBuilder> TConnectionStringBuilderClass::Create(
    TGetConnectionStringParamMethod getPropValue, TSetConnectionStringParamMethod setPropValue) const {
  return CreateWithAccessors(getPropValue, setPropValue, nullptr);
}

std::unique_ptr<TConnectionStringBuilder> TConnectionStringBuilderClass::CreateWithAccessors(
    TGetConnectionStringParamMethod getPropValue, TSetConnectionStringParamMethod setPropValue,
    TConnectionStringDefaultValueHook defaultValueHook) const {
  std::unique_ptr<TObject> object(CreateInstance());
  KESTRO_ASSERT(object != nullptr, kUnit);
  auto* typed = dynamic_cast<TConnectionStringBuilder*>(object.get());
  KESTRO_ASSERT(typed != nullptr, kUnit);
  object.release();
  std::unique_ptr<TConnectionStringBuilder> builder(typed);
  builder->default_value_hook_ = defaultValueHook;
  builder->Create(getPropValue, setPropValue);
  return builder;
}

TConnectionStringBuilder::TConnectionStringBuilder() = default;

TConnectionStringBuilder::~TConnectionStringBuilder() {
  FreeLinkedBuilder();
}

void TConnectionStringBuilder::Create(TGetConnectionStringParamMethod getPropValue,
                                      TSetConnectionStringParamMethod setPropValue) {
  KESTRO_ASSERT(getPropValue.Assigned(), kUnit);
  KESTRO_ASSERT(setPropValue.Assigned(), kUnit);
  InitParams();
  get_prop_value_ = getPropValue;
  set_prop_value_ = setPropValue;
}

const TConnectionStringBuilderClass* TConnectionStringBuilder::BuilderClass() const {
  const auto* builderClass = dynamic_cast<const TConnectionStringBuilderClass*>(ClassType());
  KESTRO_ASSERT(builderClass != nullptr, kUnit);
  return builderClass;
}

// --- The table ---------------------------------------------------------------------------------

TConnectionStringParam* TConnectionStringBuilder::NewParam(TConnectionStringParamPriotity priority,
                                                           std::string_view name,
                                                           std::initializer_list<std::string_view> synonyms,
                                                           int32_t propId, uint16_t dataType,
                                                           const Variant& defaultValue,
                                                           const TEnumTypeInfo* enumTypeInfo,
                                                           std::string_view enumPrefix) {
  auto param = std::make_unique<TConnectionStringParam>();
  param->Priority = priority;
  param->Name = AnsiString(name);
  param->UpperName = UpperCase(name);
  for (const std::string_view synonym : synonyms) {
    param->Synonyms.emplace_back(synonym);
    param->UpperSynonyms.push_back(UpperCase(synonym));
  }
  param->PropId = propId;
  param->DataType = dataType;
  param->DefaultValue = defaultValue;
  param->EnumTypeInfo = enumTypeInfo;
  param->EnumPrefix = AnsiString(enumPrefix);
  return param.release();
}

void TConnectionStringBuilder::PutParam(TConnectionStringParam* param) {
  for (int i = 0; i < params_.Count(); ++i) {
    if (GetParam(i)->PropId == param->PropId) {
      params_.SetItem(i, param);
      return;
    }
  }
  params_.Add(param);
}

TConnectionStringParam* TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity priority,
                                                           std::string_view name,
                                                           std::initializer_list<std::string_view> synonyms,
                                                           int32_t propId, uint16_t dataType,
                                                           const Variant& defaultValue,
                                                           const TEnumTypeInfo* enumTypeInfo,
                                                           std::string_view enumPrefix) {
  TConnectionStringParam* param =
      NewParam(priority, name, synonyms, propId, dataType, defaultValue, enumTypeInfo, enumPrefix);
  PutParam(param);
  return param;
}

TConnectionStringParam* TConnectionStringBuilder::AddParamValues(
    TConnectionStringParamPriotity priority, std::string_view name, std::initializer_list<std::string_view> synonyms,
    int32_t propId, uint16_t dataType, const Variant& defaultValue, std::initializer_list<Variant> omitValues,
    const TEnumTypeInfo* enumTypeInfo, std::string_view enumPrefix) {
  std::unique_ptr<TConnectionStringParam> param(
      NewParam(priority, name, synonyms, propId, dataType, defaultValue, enumTypeInfo, enumPrefix));
  Variant omit = VarArrayCreate({0, static_cast<int32_t>(omitValues.size()) - 1}, varVariant);
  int32_t index = 0;
  for (const Variant& value : omitValues) VarArrayPut(omit, value, {index++});
  param->OmitValues = std::move(omit);
  TConnectionStringParam* result = param.release();
  PutParam(result);
  return result;
}

void TConnectionStringBuilder::RemoveParam(int32_t propId) {
  for (int i = 0; i < params_.Count(); ++i) {
    if (GetParam(i)->PropId == propId) {
      params_.Delete(i);
      return;
    }
  }
}

TConnectionStringParam* TConnectionStringBuilder::GetParam(int index) const {
  return static_cast<TConnectionStringParam*>(params_.Items(index));
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByProp(int32_t propId) const {
  for (int i = 0; i < params_.Count(); ++i) {
    TConnectionStringParam* param = GetParam(i);
    if (param->PropId == propId) return param;
  }
  return linked_builder_ != nullptr ? linked_builder_->FindParamByProp(propId) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByName(std::string_view name) const {
  const AnsiString upperName = UpperCase(name);
  for (int i = 0; i < params_.Count(); ++i) {
    TConnectionStringParam* param = GetParam(i);
    if (param->IsName(upperName)) return param;
  }
  return linked_builder_ != nullptr ? linked_builder_->FindParamByName(name) : nullptr;
}

std::vector<TConnectionStringParam*> TConnectionStringBuilder::GetAllParams() const {
  std::vector<TConnectionStringParam*> result;
  result.reserve(static_cast<size_t>(params_.Count()));
  for (int i = 0; i < params_.Count(); ++i) result.push_back(GetParam(i));
  if (linked_builder_ != nullptr) {
    const std::vector<TConnectionStringParam*> linked = linked_builder_->GetAllParams();
    result.insert(result.end(), linked.begin(), linked.end());
  }
  return result;
}

// --- The linked builder and the hooks -----------------------------------------------------------

void TConnectionStringBuilder::SetLinkedBuilderClassProperty(const TConnectionStringBuilderClass* builderClass) {
  if (builderClass == linked_builder_class_) return;
  SetLinkedBuilderClass(builderClass);
}

void TConnectionStringBuilder::SetLinkedBuilderClass(const TConnectionStringBuilderClass* builderClass) {
  FreeLinkedBuilder();
  linked_builder_class_ = builderClass;
  if (builderClass == nullptr) return;
  // The default hook is in place before the linked builder's own Create step runs, so a
  // builder it links in turn gets it too; the text hooks pass down the chain.
  linked_builder_ = builderClass->CreateWithAccessors(get_prop_value_, set_prop_value_, default_value_hook_);
  linked_builder_->SetTextToValueHook(text_to_value_hook_);
  linked_builder_->SetValueToTextHook(value_to_text_hook_);
}

void TConnectionStringBuilder::FreeLinkedBuilder() {
  linked_builder_.reset();
}

void TConnectionStringBuilder::SetTextToValueHook(TConnectionStringTextHook hook) {
  text_to_value_hook_ = hook;
  if (linked_builder_ != nullptr) linked_builder_->SetTextToValueHook(hook);
}

void TConnectionStringBuilder::SetValueToTextHook(TConnectionStringTextHook hook) {
  value_to_text_hook_ = hook;
  if (linked_builder_ != nullptr) linked_builder_->SetValueToTextHook(hook);
}

// --- Values ------------------------------------------------------------------------------------

bool TConnectionStringBuilder::IsParamIgnored(int32_t) {
  return false;
}

Variant TConnectionStringBuilder::GetParamValue(const TConnectionStringParam& param) {
  return get_prop_value_(param.PropId);
}

void TConnectionStringBuilder::SetParamValue(const TConnectionStringParam& param, const Variant& value) {
  set_prop_value_(param.PropId, value);
}

AnsiString TConnectionStringBuilder::ValueToText(const TConnectionStringParam& param, const Variant& value) {
  AnsiString text = param.ConvertValueToText(value);
  if (value_to_text_hook_.Assigned()) SecureAssign(text, value_to_text_hook_(param.PropId, text));
  return text;
}

Variant TConnectionStringBuilder::TextToValue(const TConnectionStringParam& param, const AnsiString& text) {
  if (text_to_value_hook_.Assigned()) {
    AnsiString mapped = text_to_value_hook_(param.PropId, text);
    TWipeOnExit wipe{&mapped};
    return param.ConvertTextToValue(mapped);
  }
  return param.ConvertTextToValue(text);
}

void TConnectionStringBuilder::CheckParamValue(const AnsiString&, const AnsiString&, bool) {}

Variant TConnectionStringBuilder::GetDefaultValue(const TConnectionStringParam& param) {
  Variant value = param.DefaultValue;
  if (default_value_hook_.Assigned()) default_value_hook_(param.PropId, value);
  return value;
}

void TConnectionStringBuilder::SetDefaults() {
  for (int i = 0; i < params_.Count(); ++i) {
    const TConnectionStringParam& param = *GetParam(i);
    const Variant value = GetDefaultValue(param);
    if (IsParamIgnored(param.PropId)) continue;
    if (!VarIsNull(value)) SetParamValue(param, value);
  }
}

void TConnectionStringBuilder::SetParamText(const TConnectionStringParam& param, const AnsiString& text,
                                            bool hideText) {
  try {
    // The value may be a secret: its variant is wiped once the owner has taken it.
    Variant value = TextToValue(param, text);
    ScopeExit wipe([&] { value.Wipe(); });
    SetParamValue(param, value);
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Exception& e) {
    const bool hide = hideText || param.IsSecret();
    const AnsiString shown = hide ? AnsiString("***") : text;
    throw EConnectionStringError(Format("Invalid connection parameter or value:\r\n  %s=%s", {param.Name, shown}) +
                                 "\r\n" + HideSecrets(hide, e.Message(), {&text}));
  }
}

// --- Applying a text ---------------------------------------------------------------------------

void TConnectionStringBuilder::ApplyParams(TStrValueStringList& list, std::vector<TConnectionStringPair>* pairs) {
  for (int priority = ppHighest; priority >= ppLowest; --priority) {
    int index = 0;
    while (index < list.Count()) {
      AnsiString upperName = UpperCase(list.Keys(index));
      TWipeOnExit wipeName{&upperName};
      const TConnectionStringParam* found = nullptr;
      for (int i = 0; i < params_.Count(); ++i) {
        const TConnectionStringParam* param = GetParam(i);
        if (param->Priority == priority && param->IsName(upperName)) {
          found = param;
          break;
        }
      }
      if (found == nullptr) {
        ++index;
        continue;
      }
      if (!IsParamIgnored(found->PropId)) {
        AnsiString value = list.ValueFromIndex(index);
        TWipeOnExit wipeValue{&value};
        SetParamText(*found, value, pairs != nullptr && (*pairs)[static_cast<size_t>(index)].SecretValue);
      }
      list.Delete(index);
      if (pairs != nullptr) pairs->erase(pairs->begin() + index);
    }
  }
}

void TConnectionStringBuilder::RemoveSkippedParams(TStrValueStringList& list,
                                                   std::vector<TConnectionStringPair>* pairs) {
  const TConnectionStringBuilderClass* builderClass = BuilderClass();
  int index = 0;
  while (index < list.Count()) {
    if (builderClass->SkipParam(list.Keys(index), list.ValueFromIndex(index))) {
      list.Delete(index);
      if (pairs != nullptr) pairs->erase(pairs->begin() + index);
    } else {
      ++index;
    }
  }
}

void TConnectionStringBuilder::ApplyConnectionString(std::string_view text) {
  std::vector<TConnectionStringPair> pairs;
  const std::unique_ptr<TStrValueStringList> list = ParseConnectionString(text, false, &pairs);
  ApplyParams(*list, &pairs);
  if (linked_builder_ != nullptr) linked_builder_->ApplyParams(*list, &pairs);
  RemoveSkippedParams(*list, &pairs);
  if (linked_builder_ != nullptr) linked_builder_->RemoveSkippedParams(*list, &pairs);
  if (list->Count() > 0) {
    // A name that may be part of a secret ("Password=ab;cd" gives the pair cd) is given by
    // its position only.
    if (pairs.front().SecretName) {
      throw EConnectionStringError(
          Format("Connection parameter name is unknown: the pair at position %d", {pairs.front().Position}));
    }
    throw EConnectionStringError(Format("Connection parameter name is unknown: %s", {list->Keys(0)}));
  }
}

void TConnectionStringBuilder::ResetAndApply(std::string_view text) {
  if (linked_builder_ != nullptr) linked_builder_->SetDefaults();
  SetDefaults();
  ApplyConnectionString(text);
}

void TConnectionStringBuilder::SetConnectionString(std::string_view text) {
  AnsiString previous = GetConnectionString();
  TWipeOnExit wipe{&previous};
  if (text == previous) return;
  try {
    ResetAndApply(text);
  } catch (...) {
    const std::exception_ptr first = std::current_exception();
    // The previous text came from this builder, so it normally applies again; should it
    // fail as well, the restore is given up and the first error stands.
    try {
      ResetAndApply(previous);
    } catch (...) {
      // Given up, as said above: the first error stands.
    }
    std::rethrow_exception(first);
  }
}

// --- Writing -----------------------------------------------------------------------------------

void TConnectionStringBuilder::GetParamText(AnsiString& text, const TConnectionStringParam& param, bool withValue) {
  // The value may be a secret: every copy made here is wiped when done with.
  AnsiString rawText;
  AnsiString valueText;
  Variant value;
  TWipeOnExit wipeTexts{&rawText, &valueText};
  ScopeExit wipeValue([&] { value.Wipe(); });
  try {
    value = GetParamValue(param);
    if (VarIsNull(value)) return;
    if (VarIsStr(value)) {
      rawText = value.AsString();
      if (param.DataType != cspString && rawText.empty()) return;
    }
    valueText = ValueToText(param, value);

    const Variant defaultValue = GetDefaultValue(param);
    if (!VarIsNull(defaultValue) && valueText == ValueToText(param, defaultValue)) return;

    const Variant& omit = param.OmitValues;
    if (VarIsArray(omit)) {
      const int32_t high = VarArrayHighBound(omit, 1);
      for (int32_t i = VarArrayLowBound(omit, 1); i <= high; ++i) {
        if (valueText == ValueToText(param, VarArrayGet(omit, {i}))) return;
      }
    } else if (!VarIsNull(omit)) {
      if (valueText == ValueToText(param, omit)) return;
    }
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Exception& e) {
    throw EConnectionStringError(Format("Internal error\r\nConnection parameter: %s", {param.Name}) + "\r\n" +
                                 HideSecrets(param.IsSecret(), e.Message(), {&rawText, &valueText}));
  }

  if (digest_secrets_ && param.IsSecret()) SecureAssign(valueText, SecretDigestText(valueText));
  if (!text.empty()) SecureAppend(text, ';');
  SecureAppend(text, param.Name);
  if (withValue) {
    AnsiString quoted = BuilderClass()->QuoteValue(valueText);
    TWipeOnExit wipeQuoted{&quoted};
    SecureAppend(text, '=');
    SecureAppend(text, quoted);
  }
}

void TConnectionStringBuilder::WriteParams(AnsiString& text, bool withValue) {
  for (int priority = ppHighest; priority >= ppLowest; --priority) {
    for (int i = 0; i < params_.Count(); ++i) {
      const TConnectionStringParam& param = *GetParam(i);
      if (param.Priority != priority || IsParamIgnored(param.PropId)) continue;
      GetParamText(text, param, withValue);
    }
  }
}

void TConnectionStringBuilder::WriteExtraParams(AnsiString&, bool) {}

AnsiString TConnectionStringBuilder::GetConnectionString() {
  AnsiString text;
  WriteParams(text, true);
  if (linked_builder_ != nullptr) linked_builder_->WriteParams(text, true);
  WriteExtraParams(text, true);
  if (linked_builder_ != nullptr) linked_builder_->WriteExtraParams(text, true);
  return text;
}

AnsiString TConnectionStringBuilder::GetKeyConnectionString() {
  digest_secrets_ = true;
  if (linked_builder_ != nullptr) linked_builder_->digest_secrets_ = true;
  ScopeExit restore([&] {
    digest_secrets_ = false;
    if (linked_builder_ != nullptr) linked_builder_->digest_secrets_ = false;
  });
  return GetConnectionString();
}

AnsiString TConnectionStringBuilder::GetParamNames() {
  AnsiString text;
  WriteParams(text, false);
  if (linked_builder_ != nullptr) linked_builder_->WriteParams(text, false);
  WriteExtraParams(text, false);
  if (linked_builder_ != nullptr) linked_builder_->WriteExtraParams(text, false);
  return text;
}

// --- TCRConnectionStringBuilder ----------------------------------------------------------------

bool TCRConnectionStringBuilder::IsParamIgnored(int32_t propId) {
  return propId == IgnoredPropId;
}

void TCRConnectionStringBuilder::InitParams() {}

}  // namespace kestro
