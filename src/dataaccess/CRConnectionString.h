// Connection strings: the lexer, the parameter table and the builder.
//
// A connection string is a text of name=value pairs separated by ';'. A builder holds a
// table of parameters (keys with synonyms, a property id, a value type, a default and the
// values that count as unset) and moves values between a text and an owner object. It
// never touches the owner itself: every value is read and written through two callbacks
// keyed by the parameter's property id, so one builder class serves any owner.
//
// Grammar (ParseConnectionString). The text is trimmed (bytes 0 to 32 at both ends) and
// read by TConnectionStringParser with blanks returned as lexems, line comments off and
// string lexems keeping their quotes. A pair is a name up to ';', '=' or the end, and,
// after '=', a value up to ';' or the end ('=' inside a value is plain text). Names and
// values are trimmed; a value between double quotes loses the quotes, the blanks just
// inside them, and one of every doubled quote. An empty segment adds nothing. A block
// comment ("/*" to "*/", or to the end of the text) stays whole inside a name or value,
// so a ';' or '=' inside it separates nothing.
//
// Applying a text (ApplyConnectionString). Pairs are given to the own parameters by
// priority (ppHighest down to ppLowest), in text order within a priority; the pairs left go
// to the linked builder the same way; the pairs no builder claimed that SkipParam drops are
// dropped; the first pair still left raises "Connection parameter name is unknown: <name>"
// (the pairs applied before stay applied).
//
// Writing (GetConnectionString). Own parameters by priority, then the linked builder's, then
// WriteExtraParams of both; a value is left out when it is null, an empty string of a
// non-string key, equal (as text) to the default or to an omit value. Only canonical names
// are written. A value holding '"', ';', '=' or "/*" is written between double quotes with
// inner quotes doubled, so that every written text reads back to the same values.
//
// Secrets. A parameter whose name or a synonym contains PASSWORD or PASSPHRASE (ASCII case
// folded) never has its value shown in an error text: it is written as "***" there. A
// careless text can put a secret elsewhere too: "Password=ab;cd" makes "cd" a pair of its
// own, an unbalanced quote or a "/*" before the Password pair makes the secret part of an
// earlier value, and "Password secret" (the '=' forgotten) is one unknown name. So every
// pair after a secret key's pair, every pair holding a quoted or commented stretch with a
// ';' or '=' inside, and every unknown name with PASSWORD or PASSPHRASE in it may hold a
// secret: an error about it names its position and its key, never its text.
//
// Class functions (SkipParam, the quoting helpers) live on the builder's class record,
// TConnectionStringBuilderClass; a builder class declares itself with
// KESTRO_CLASS_META(Name, Parent, TConnectionStringBuilderClass) or with its own record
// derived from it. The record's Create and CreateWithAccessors are the virtual
// constructors: they make the object and run its virtual Create step, which calls
// InitParams (so a derived builder's table is built by its own override).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/CRParser.h"
#include "core/CRTypes.h"
#include "platform/Classes.h"
#include "platform/EnumTypeInfo.h"
#include "platform/Exceptions.h"
#include "platform/Methods.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

// --- Errors ------------------------------------------------------------------------------------

KESTRO_EXCEPTION(EConnectionStringError, Exception);

// --- The lexer ---------------------------------------------------------------------------------

// The lexer of connection strings: the base lexer with the double quote as its only string
// quote and an empty keyword table of its own, so no word is ever a keyword. Control
// characters (bytes 1 to 31 other than the blanks) are plain one-character symbols, so any
// byte may stand inside a value.
class TConnectionStringParser : public TParser {
  KESTRO_CLASS_META(TConnectionStringParser, TParser, TParserClass)

 public:
  TConnectionStringParser() = default;

 protected:
  void InitParser() override;
  bool IsStringQuote(char c) override;
  bool IsSymbol(char c) override;
};

// The connection-string parser's keyword table: empty, made at load and freed at unload
// (nullptr before and after).
TLexemList* ConnectionStringKeywordLexems();

// --- The parameter table ------------------------------------------------------------------------

// True when a key's name holds PASSWORD or PASSPHRASE (ASCII case folded): its value is a
// secret.
bool IsSecretParamName(std::string_view name);

// One pair of a parsed text, for what its errors may show.
struct TConnectionStringPair {
  int32_t Position = 0;       // 1-based byte offset of the name's first byte in the text
  int32_t ValuePosition = 0;  // of the byte after its '=', or 0 without one
  int32_t End = 0;            // 1-based offset of the pair's last byte
  bool SecretName = false;    // the name may be part of a secret
  bool SecretValue = false;   // the value may be (part of) a secret
  bool Swallowed = false;     // a quoted or commented stretch in it holds a ';' or '='
  bool Unterminated = false;  // a quote or a comment in it is never closed: it runs to the end
};

// The value type codes of a parameter (its DataType).
constexpr uint16_t cspInteger = 3;     // 32-bit signed integer, written in decimal
constexpr uint16_t cspBoolean = 11;    // "True" or "False"
constexpr uint16_t cspString = 256;    // the text itself
constexpr uint16_t cspEnum = 511;      // a value name of the enumeration, less its prefix

// The priority of a key: pairs are applied and keys written from ppHighest down.
enum TConnectionStringParamPriotity : uint8_t { ppLowest = 0, ppLow = 1, ppNormal = 2, ppHigh = 3, ppHighest = 4 };

// One key of a builder's table. Made only by AddParam / AddParamValues and owned by the
// builder's parameter list.
class TConnectionStringParam : public TObject {
  KESTRO_CLASS(TConnectionStringParam, TObject)

 public:
  TConnectionStringParam() = default;

  TConnectionStringParamPriotity Priority = ppNormal;
  AnsiString Name;                       // the key as written
  AnsiString UpperName;                  // Name with 'a'..'z' upper-cased
  std::vector<AnsiString> Synonyms;      // further accepted names, in the order given
  std::vector<AnsiString> UpperSynonyms;
  int32_t PropId = 0;
  uint16_t DataType = cspString;
  Variant DefaultValue = Variant::Null();  // null: no default
  Variant OmitValues = Variant::Null();    // null, or an array of values that count as unset
  const TEnumTypeInfo* EnumTypeInfo = nullptr;
  AnsiString EnumPrefix;
  // cspInteger: the values accepted (the whole 32-bit range unless an owner narrows it).
  int32_t MinValue = INT32_MIN;
  int32_t MaxValue = INT32_MAX;
  // cspEnum: a text that names no value raises instead of giving DefaultValue.
  bool RejectUnknownNames = false;

  // The text (already upper-cased) equals UpperName or one of UpperSynonyms, exactly.
  bool IsName(std::string_view upperName) const;
  // The name or a synonym contains PASSWORD or PASSPHRASE: its value is never shown.
  bool IsSecret() const;

  // The text form of a value by DataType. Raises Exception "Value can't be Empty",
  // "Value can't be Null", "Value can't be Unknown" (an interface), "Could not convert into
  // ordinal value", "Could not convert into boolean value", "Could not convert into
  // enumeration" (also for an ordinal the enumeration lacks) or "Unknown parameter type".
  AnsiString ConvertValueToText(const Variant& value) const;
  // The value of a text by DataType: cspInteger through StrToInt ("\"%s\" is an invalid
  // integer"), then "Value out of range (<min>..<max>)" outside MinValue..MaxValue,
  // cspBoolean through StrToBool ("\"%s\" is not a valid boolean."), cspString as it is,
  // cspEnum the ordinal of the value name, with or without EnumPrefix, in any case (an
  // integer variant), or DefaultValue when no name matches (with RejectUnknownNames:
  // "Unknown value; expected one of: <names>"). Other codes raise "Unknown parameter type".
  Variant ConvertTextToValue(const AnsiString& text) const;
};

// --- The builder --------------------------------------------------------------------------------

// The owner's accessors: read and write the value of a property id.
using TGetConnectionStringParamMethod = TMethod<Variant(int32_t PropId)>;
using TSetConnectionStringParamMethod = TMethod<void(int32_t PropId, const Variant& Value)>;
// May change the default of a parameter.
using TConnectionStringDefaultValueHook = TMethod<void(int32_t PropId, Variant& Value)>;
// Maps a text before it is converted to a value / after a value was converted to a text.
using TConnectionStringTextHook = TMethod<AnsiString(int32_t PropId, const AnsiString& Text)>;

// Accessors over an owner with the property pair of the data-access classes,
// bool SetProp(int32_t, const Variant&) and bool GetProp(int32_t, Variant&) (their answer is
// not used). The owner must outlive the builder.
template <class T>
TGetConnectionStringParamMethod GetPropAccessor(T* owner) {
  return TGetConnectionStringParamMethod(
      [](void* context, int32_t propId) {
        Variant value;
        static_cast<T*>(context)->GetProp(propId, value);
        return value;
      },
      owner);
}
template <class T>
TSetConnectionStringParamMethod SetPropAccessor(T* owner) {
  return TSetConnectionStringParamMethod(
      [](void* context, int32_t propId, const Variant& value) { static_cast<T*>(context)->SetProp(propId, value); },
      owner);
}

class TConnectionStringBuilder;

// The class record of the builders: the virtual constructors and the class functions.
class TConnectionStringBuilderClass : public TClass {
 public:
  using TClass::TClass;

  // A builder of this class: the object, then its Create step with the accessors. Both
  // accessors must be given (an assertion failure otherwise); an abstract class fails an
  // assertion too.
  std::unique_ptr<TConnectionStringBuilder> Create(TGetConnectionStringParamMethod getPropValue,
                                                   TSetConnectionStringParamMethod setPropValue) const;
  // The same with a default-value hook, stored before the Create step runs.
  std::unique_ptr<TConnectionStringBuilder> CreateWithAccessors(TGetConnectionStringParamMethod getPropValue,
                                                                TSetConnectionStringParamMethod setPropValue,
                                                                TConnectionStringDefaultValueHook defaultValueHook) const;

  // True when a pair that no parameter claimed may be dropped silently. False here.
  virtual bool SkipParam(std::string_view name, std::string_view value) const;
  // True when the text is longer than one character and starts and ends with '"'.
  virtual bool IsQuoted(std::string_view text) const;
  // The characters that force quoting when a value is written: '"', ';' and '='.
  virtual AnsiString GetQuoteChars() const;
  // A value longer than one character between double quotes: the text between them,
  // trimmed, with every doubled quote made one, and wasQuoted True. Otherwise the value
  // unchanged and wasQuoted False.
  virtual void UnquoteValue(std::string_view value, AnsiString& text, bool& wasQuoted) const;

  // The value as written into a connection string. A value that is already quoted (and
  // reads back as one quoted stretch: every inner quote doubled) or that holds none of
  // GetQuoteChars and no "/*" is written unchanged; any other between double quotes, with
  // every double quote doubled.
  AnsiString QuoteValue(std::string_view value) const;

  // The name equals one of the names (ASCII case-insensitive).
  static bool IsNameInList(std::string_view name, std::span<const std::string_view> names);
  static bool IsNameInList(std::string_view name, std::initializer_list<std::string_view> names) {
    return IsNameInList(name, std::span<const std::string_view>(names.begin(), names.size()));
  }
};

class TConnectionStringBuilder : public TObject {
  KESTRO_CLASS_META(TConnectionStringBuilder, TObject, TConnectionStringBuilderClass)
  friend class TConnectionStringBuilderClass;

 public:
  TConnectionStringBuilder();
  TConnectionStringBuilder(const TConnectionStringBuilder&) = delete;
  TConnectionStringBuilder& operator=(const TConnectionStringBuilder&) = delete;
  // FreeLinkedBuilder, then the parameters.
  ~TConnectionStringBuilder() override;

  // The class record of this object.
  const TConnectionStringBuilderClass* BuilderClass() const;

  // QuoteValue of the base class: quotes a value for a connection string (for texts put
  // together outside a builder).
  static AnsiString QuoteValue(std::string_view value) { return StaticClass()->QuoteValue(value); }

  // --- the table ---
  // Adds a parameter (OmitValues null). A parameter with the same PropId is replaced in
  // its place (the old one is freed); otherwise the new one is appended. Answers it.
  TConnectionStringParam* AddParam(TConnectionStringParamPriotity priority, std::string_view name,
                                   std::initializer_list<std::string_view> synonyms, int32_t propId,
                                   uint16_t dataType, const Variant& defaultValue,
                                   const TEnumTypeInfo* enumTypeInfo = nullptr,
                                   std::string_view enumPrefix = std::string_view());
  // The same with OmitValues an array (of variants) of the given values in order.
  TConnectionStringParam* AddParamValues(TConnectionStringParamPriotity priority, std::string_view name,
                                         std::initializer_list<std::string_view> synonyms, int32_t propId,
                                         uint16_t dataType, const Variant& defaultValue,
                                         std::initializer_list<Variant> omitValues,
                                         const TEnumTypeInfo* enumTypeInfo = nullptr,
                                         std::string_view enumPrefix = std::string_view());
  // Deletes the first parameter with the id, if any.
  void RemoveParam(int32_t propId);
  int ParamCount() const { return params_.Count(); }
  TConnectionStringParam* GetParam(int index) const;
  // The own parameter with the id, else the linked builder's (its chain searched the same
  // way), else nullptr.
  TConnectionStringParam* FindParamByProp(int32_t propId) const;
  // The first own parameter whose name or a synonym equals the name (ASCII
  // case-insensitive), else the linked builder's, else nullptr.
  TConnectionStringParam* FindParamByName(std::string_view name) const;
  // The own parameters followed by the linked builder's (recursively); not owned.
  std::vector<TConnectionStringParam*> GetAllParams() const;

  // --- the text ---
  // The text of the current values.
  AnsiString GetConnectionString();
  // The same text with the value of every secret key (here and in the linked builder) in
  // the form "#" and 64 hex digits: a digest of the value salted with a number of this
  // process, so that equal values give equal texts while the text holds no copy of a
  // secret (a pool's key).
  AnsiString GetKeyConnectionString();
  // The names of the parameters that would be written, separated by ';'.
  AnsiString GetParamNames();
  // Nothing when the text equals the current one. Otherwise the defaults of the linked and
  // then of this builder, then the text is applied; when that fails, the previous text is
  // restored the same way (once; a failing restore is given up) and the error is raised.
  void SetConnectionString(std::string_view text);
  // The pairs of a text; the caller owns the list. Raises EConnectionStringError
  // "Connection parameter name missing" for a '=' with only blanks before it in its pair
  // and, unless allowDuplicates, "Connection parameter can't be added twice: <name>" for a
  // name given twice (ASCII case-insensitive; the name as written the second time).
  // With pairs, one entry per pair of the list, in its order. A duplicate name that may be
  // part of a secret is reported by its position instead.
  std::unique_ptr<TStrValueStringList> ParseConnectionString(std::string_view text, bool allowDuplicates,
                                                             std::vector<TConnectionStringPair>* pairs = nullptr);
  // IsSecret of the parameter of that name, else IsSecretParamName.
  bool IsSecretName(std::string_view name) const;

  // --- the linked builder ---
  const TConnectionStringBuilderClass* LinkedBuilderClass() const { return linked_builder_class_; }
  // Nothing when the class is the current one; else SetLinkedBuilderClass.
  void SetLinkedBuilderClassProperty(const TConnectionStringBuilderClass* builderClass);
  // Frees the linked builder and, for a class, makes a new one with the same accessors and
  // hooks.
  virtual void SetLinkedBuilderClass(const TConnectionStringBuilderClass* builderClass);
  virtual void FreeLinkedBuilder();
  TConnectionStringBuilder* LinkedBuilder() const { return linked_builder_.get(); }

  // --- accessors and hooks ---
  const TGetConnectionStringParamMethod& GetPropValue() const { return get_prop_value_; }
  const TSetConnectionStringParamMethod& SetPropValue() const { return set_prop_value_; }
  const TConnectionStringDefaultValueHook& DefaultValueHook() const { return default_value_hook_; }
  const TConnectionStringTextHook& TextToValueHook() const { return text_to_value_hook_; }
  const TConnectionStringTextHook& ValueToTextHook() const { return value_to_text_hook_; }
  // Store the hook here and in the linked builders.
  void SetTextToValueHook(TConnectionStringTextHook hook);
  void SetValueToTextHook(TConnectionStringTextHook hook);

  // --- the steps (virtual operations) ---
  // True for a property id that is neither set from a text, nor set to its default, nor
  // written. False here.
  virtual bool IsParamIgnored(int32_t propId);
  // The get / set accessor with the parameter's PropId.
  virtual Variant GetParamValue(const TConnectionStringParam& param);
  virtual void SetParamValue(const TConnectionStringParam& param, const Variant& value);
  // ConvertValueToText, then ValueToTextHook when set.
  virtual AnsiString ValueToText(const TConnectionStringParam& param, const Variant& value);
  // TextToValueHook when set, then ConvertTextToValue.
  virtual Variant TextToValue(const TConnectionStringParam& param, const AnsiString& text);
  // Called for every pair read, after unquoting: where a builder may refuse a value.
  // Nothing here.
  virtual void CheckParamValue(const AnsiString& name, const AnsiString& value, bool wasQuoted);
  // Parses the text and applies its pairs (see the file comment).
  virtual void ApplyConnectionString(std::string_view text);
  // DefaultValue, then DefaultValueHook when set.
  virtual Variant GetDefaultValue(const TConnectionStringParam& param);
  // Every own parameter in list order that is not ignored and has a non-null default is
  // set to it. The linked builder is not touched.
  virtual void SetDefaults();
  // SetParamValue of TextToValue. A failure other than EConnectionStringError becomes
  // EConnectionStringError "Invalid connection parameter or value:\r\n  <Name>=<text>\r\n"
  // followed by its message (the text shown as "***", and hidden in the message, for a
  // secret parameter and with hideText).
  virtual void SetParamText(const TConnectionStringParam& param, const AnsiString& text, bool hideText = false);
  // Deletes the pairs SkipParam allows to drop, keeping the order of the rest (and of
  // pairs, when given, which runs parallel to the list).
  virtual void RemoveSkippedParams(TStrValueStringList& list, std::vector<TConnectionStringPair>* pairs = nullptr);
  // Appends "name=value" (withValue False: the name) to the text, after a ';' when the text
  // is not empty, unless the value is left out. A failure other than EConnectionStringError
  // becomes EConnectionStringError "Internal error\r\nConnection parameter: <Name>\r\n"
  // followed by its message.
  virtual void GetParamText(AnsiString& text, const TConnectionStringParam& param, bool withValue);
  // Called after all parameters were written. Nothing here.
  virtual void WriteExtraParams(AnsiString& text, bool withValue);

  // Class functions of this object's class.
  bool SkipParam(std::string_view name, std::string_view value) const { return BuilderClass()->SkipParam(name, value); }

 protected:
  // Adds the parameter table. Abstract here.
  virtual void InitParams() = 0;
  // The virtual constructor's step: checks and stores the accessors, runs InitParams.
  // A builder that links another builder overrides it and links after the inherited step.
  virtual void Create(TGetConnectionStringParamMethod getPropValue, TSetConnectionStringParamMethod setPropValue);

  // Applies the pairs of the list that name own parameters, removing them (by priority,
  // then in list order). pairs, when given, runs parallel to the list and loses the same
  // entries.
  void ApplyParams(TStrValueStringList& list, std::vector<TConnectionStringPair>* pairs = nullptr);
  // GetParamText of every own parameter that is not ignored, by priority.
  void WriteParams(AnsiString& text, bool withValue);

 private:
  TConnectionStringParam* NewParam(TConnectionStringParamPriotity priority, std::string_view name,
                                   std::initializer_list<std::string_view> synonyms, int32_t propId,
                                   uint16_t dataType, const Variant& defaultValue,
                                   const TEnumTypeInfo* enumTypeInfo, std::string_view enumPrefix);
  void PutParam(TConnectionStringParam* param);
  void ResetAndApply(std::string_view text);

  TCRObjectList params_;
  TGetConnectionStringParamMethod get_prop_value_;
  TSetConnectionStringParamMethod set_prop_value_;
  TConnectionStringDefaultValueHook default_value_hook_;
  TConnectionStringTextHook text_to_value_hook_;
  TConnectionStringTextHook value_to_text_hook_;
  const TConnectionStringBuilderClass* linked_builder_class_ = nullptr;
  std::unique_ptr<TConnectionStringBuilder> linked_builder_;
  // Set while GetKeyConnectionString writes.
  bool digest_secrets_ = false;
};

// The generic base of the drivers' builders: an empty table of its own, and property id -8
// ignored.
class TCRConnectionStringBuilder : public TConnectionStringBuilder {
  KESTRO_CLASS_META(TCRConnectionStringBuilder, TConnectionStringBuilder, TConnectionStringBuilderClass)

 public:
  static constexpr int32_t IgnoredPropId = -8;

  TCRConnectionStringBuilder() = default;

  bool IsParamIgnored(int32_t propId) override;

 protected:
  // Nothing: a derived builder calls it first and then adds its keys.
  void InitParams() override;
};

}  // namespace kestro
