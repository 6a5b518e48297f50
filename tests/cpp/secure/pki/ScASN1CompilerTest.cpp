// The description language, the node tree, lookup by name and the node operations.
#include <gtest/gtest.h>

#include <functional>

#include "../../common/ExpectError.h"
#include "platform/DateTime.h"
#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

using DT = TScASN1DataType;
using sctest::TDescription;

const std::string kWrongFormat = "Wrong data format";
const std::string kInvalidArgs = "Invalid input arguments";

std::string TagHex(uint8_t tag) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[tag >> 4], digits[tag & 15]};
}

// One node as text: "name" TYPE:tag, then O (optional), I (implicit), N (null), [] for an
// array node, the fixed identifier, the simple choice's types and the children.
std::string Dump(const TScLexemInfo& node) {
  std::string out;
  if (!node.Name().empty()) out += "\"" + node.Name() + "\" ";
  if (node.GetDataType() == DT::dtSimpleChoice) {
    out += "SIMPLE(";
    bool first = true;
    for (int t = 0; t < ScASN1DataTypeCount; ++t) {
      if (!node.ChoiceTypes().Contains(static_cast<DT>(t))) continue;
      out += (first ? "" : "|") + std::string(ASN1TypeKeyword(static_cast<DT>(t)));
      first = false;
    }
    out += ")";
  } else {
    out += ASN1TypeKeyword(node.GetDataType());
  }
  if (IsA<TScArrayLexemInfo>(&node)) out += "[]";
  out += ":" + TagHex(node.Tag());
  std::string flags;
  if (node.IsOptional()) flags += "O";
  if (node.IsImplicit()) flags += "I";
  if (node.GetIsNull()) flags += "N";
  if (!flags.empty()) out += " " + flags;
  if (IsA<TScOidLexemInfo>(&node) && !static_cast<const TScOidLexemInfo&>(node).FixedOID().empty())
    out += " (" + static_cast<const TScOidLexemInfo&>(node).FixedOID() + ")";
  if (IsA<TScComplexLexemInfo>(&node)) {
    const auto& complex = static_cast<const TScComplexLexemInfo&>(node);
    if (complex.ChildCount() > 0) {
      out += " {";
      for (int i = 0; i < complex.ChildCount(); ++i) out += (i ? ", " : "") + Dump(*complex.Child(i));
      out += "}";
    }
  }
  return out;
}

std::string DumpText(std::string_view text) {
  auto root = TScASN1Compiler::Compile(text);
  std::string out;
  for (int i = 0; i < root->ChildCount(); ++i) out += (i ? ", " : "") + Dump(*root->Child(i));
  return out;
}

TEST(ScASN1Compile, LanguageAndTags) {
  struct Row {
    std::string text;
    std::string tree;
  } rows[] = {
      {"\"Info\" SEQ {\"CA\" OPTIONAL BOOL, \"Len\" OPTIONAL INT}",
       "\"Info\" SEQ:30 N {\"CA\" BOOL:01 ON, \"Len\" INT:02 ON}"},
      // Tags: A0 + n explicit, for ARRAY and for an implicit SEQ or SET; 80 + n implicit.
      {"[0] INT, [1] IMPLICIT INT, [2] IMPLICIT SEQ {INT}, [3] ARRAY[] {INT}, [4] SET {INT}, [5] ANY, "
       "[6] IMPLICIT SET[] {INT}, [30] IMPLICIT OCTSTR, [7] IMPLICIT BIT",
       "INT:A0 N, INT:81 IN, SEQ:A2 IN {INT:02 N}, ARRAY[]:A3 N {INT:02 N}, SET:A4 N {INT:02 N}, ANY:A5 N, "
       "SET[]:A6 IN {INT:02 N}, OCTSTR:9E IN, BIT:87 IN"},
      // Universal tags; 3F for the types without one, FF for an untagged ANY.
      {"ANY, ARRAY {INT}, CHOICE {INT, SEQ {INT}}, OID, ENUM, UTF8STR, NUMERICSTR, PRINTABLESTR, TELETEXSTR, "
       "VIDEOTEXSTR, IA5STR, GRAPHICSTR, VISIBLESTR, GENERALSTR, UNIVERSALSTR, BMPSTR, UTCTIME, GENTIME",
       "ANY:FF N, ARRAY:3F N {INT:02 N}, CHOICE:3F N {INT:02 N, SEQ:30 N {INT:02 N}}, OID:06 N, ENUM:0A N, "
       "UTF8STR:0C N, NUMERICSTR:12 N, PRINTABLESTR:13 N, TELETEXSTR:14 N, VIDEOTEXSTR:15 N, IA5STR:16 N, "
       "GRAPHICSTR:19 N, VISIBLESTR:1A N, GENERALSTR:1B N, UNIVERSALSTR:1C N, BMPSTR:1E N, UTCTIME:17 N, "
       "GENTIME:18 N"},
      // Separators repeat; a comma before a closing brace, none after one; blanks after parts.
      {"INT,,  BOOL ,\n\tSEQ{INT,}SEQ { \"a\"  OPTIONAL  [1]  IMPLICIT  INT  }",
       "INT:02 N, BOOL:01 N, SEQ:30 N {INT:02 N}, SEQ:30 N {\"a\" INT:81 OIN}"},
      // A NULL is never null; a fixed identifier makes its ancestors not null either.
      {"SEQ {SEQ {OID(1.2.840.113549.1.1.1), NULL}, INT}, SEQ {NULL}",
       "SEQ:30 {SEQ:30 {OID:06 (1.2.840.113549.1.1.1), NULL:05}, INT:02 N}, SEQ:30 N {NULL:05}"},
      {"\"Names\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}",
       "\"Names\" SEQ[]:30 N {\"Attrs\" SET[]:31 N {\"Attr\" SEQ:30 N {\"AttrType\" OID:06 N, \"AttrValue\" ANY:FF N}}}"},
      {"BIT {SEQ {INT}}, OCTSTR {INT}, ANY {INT}, \"MixedCase\" OID ( 1.2.3 )",
       "BIT:03 N {SEQ:30 N {INT:02 N}}, OCTSTR:04 N {INT:02 N}, ANY:FF N {INT:02 N}, \"MixedCase\" OID:06 (1.2.3)"},
      // Simple choices: one leaf of the alternatives' types, with the choice's name, tag and flags.
      {"\"T\" CHOICE {UTCTIME, GENTIME}, OPTIONAL [0] CHOICE {INT, BOOL, NULL, ENUM, UTF8STR}",
       "\"T\" SIMPLE(UTCTIME|GENTIME):3F N, SIMPLE(BOOL|INT|NULL|ENUM|UTF8STR):A0 ON"},
      // A choice stays complex with another type, an implicit or tagged alternative, or an array.
      {"\"Value\" CHOICE {OCTSTR, IA5STR, ANY}, CHOICE {[0] IMPLICIT INT, BOOL}, CHOICE {[0] INT, BOOL}, "
       "CHOICE {INT[], BOOL}",
       "\"Value\" CHOICE:3F N {OCTSTR:04 N, IA5STR:16 N, ANY:FF N}, CHOICE:3F N {INT:80 IN, BOOL:01 N}, "
       "CHOICE:3F N {INT:A0 N, BOOL:01 N}, CHOICE:3F N {INT[]:02 N, BOOL:01 N}"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DumpText(row.text), row.tree);
  }
}

TEST(ScASN1Compile, NodeClasses) {
  auto root = TScASN1Compiler::Compile("INT[], ANY, ARRAY {INT}, CHOICE {INT, SEQ {INT}}, BIT, OCTSTR, SEQ {INT}, "
                                       "SET {INT}, OID, INT, IA5STR");
  const char* classes[] = {"TScArrayLexemInfo",   "TScComplexLexemInfo", "TScComplexLexemInfo", "TScComplexLexemInfo",
                           "TScComplexLexemInfo", "TScComplexLexemInfo", "TScComplexLexemInfo", "TScComplexLexemInfo",
                           "TScOidLexemInfo",     "TScLexemInfo",        "TScLexemInfo"};
  ASSERT_EQ(root->ChildCount(), 11);
  for (int i = 0; i < root->ChildCount(); ++i) EXPECT_EQ(root->Child(i)->ClassName(), classes[i]) << i;
  EXPECT_EQ(root->Child(0)->Parent(), root.get());
}

TEST(ScASN1Compile, BrokenTexts) {
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "SEQ {";
  deep += "INT";
  for (int i = 0; i < 70; ++i) deep += "}";
  const std::string texts[] = {
      "FOO",                       // unknown keyword
      "int",                       // keywords are upper case
      "\"name INT",                // missing quote
      "[0 INT",                    // missing bracket
      "[] INT",                    "[x] INT",
      "[31] INT",                  // no multi-octet tags
      "OID(1.2.3",                 // missing parenthesis
      "OID(1.2.x)",                "SEQ {INT",  // missing brace
      "SEQ {SEQ {INT}",            "SEQ",       "SET",      "CHOICE",  // without children
      "SEQ {}",                    "CHOICE { , }",
      "IMPLICIT INT",              // IMPLICIT without a tag
      "[0] IMPLICIT ANY",          "[0] IMPLICIT ARRAY {INT}", "[0] IMPLICIT CHOICE {INT}",
      "INT [1]",                   // [ after the keyword must be []
      "INT {INT}",                 "}",        "\"x\"",     "SEQ {INT} }",
      "OPTIONAL",                  deep,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ExpectError<EScError>([&] { TScASN1Compiler::Compile(text); }, kWrongFormat);
  }
}

// The built-in slots compile once and keep their tree.
TEST(ScASN1Compile, CacheSlotsStay) {
  for (int d = 0; d < ScASN1DescriptionCount; ++d) {
    const auto description = static_cast<TScASN1Description>(d);
    const TScRootLexemInfo* first = &TScASN1Compiler::CompiledDescription(description);
    EXPECT_EQ(&TScASN1Compiler::CompiledDescription(description), first);
    TScASN1Compiler compiler;
    EXPECT_TRUE(compiler.Parse(description));
    EXPECT_NE(compiler.Tree(), first);
  }
  ExpectError<EScError>([] { TScASN1Compiler::CompiledDescription(static_cast<TScASN1Description>(80)); },
                        kInvalidArgs);
}

// A tree to search: names at several levels, a choice and an array.
const char kLookupText[] =
    "SEQ {\"A\" INT, \"B\" SEQ {\"C\" INT, \"D\" SEQ {\"X\" INT}}, \"E\" SEQ {\"X\" BOOL, \"C\" BOOL}, "
    "\"Ch\" CHOICE {\"P\" SEQ {\"Y\" INT}, \"Q\" BOOL}, \"L\" SEQ[] {\"V\" INT}}";

TEST(ScASN1Lookup, Order) {
  TDescription d(kLookupText);
  d.New();
  // Breadth-first within a level: B's "C" is a direct child of B, E's "C" of E; B comes first.
  EXPECT_EQ(d["C"]->GetDataType(), DT::dtInteger);
  // Depth-first across levels: all of B, D's "X" included, before E's shallower "X".
  EXPECT_EQ(d["X"]->GetDataType(), DT::dtInteger);
  EXPECT_EQ(d["X"]->Parent()->Name(), "D");
  EXPECT_EQ(d["x"], d["X"]);  // ASCII case-insensitive
  // Without a chosen alternative a CHOICE is searched like any node.
  EXPECT_EQ(d["Y"]->Parent()->Name(), "P");
  EXPECT_EQ(d["Ch"]->GetDataType(), DT::dtChoice);
  // The array without items: its element template.
  EXPECT_EQ(d["V"]->Parent()->Name(), "L");
  ExpectError<EScError>([&] { d["nothere"]; }, "Lexem 'nothere' not found");
  ExpectError<EScError>([&] { d[""]; }, "Lexem '' not found");
  ExpectError<EScError>([&] { d["A"]->FindLexem("A"); }, "Lexem 'A' not found");
  EXPECT_EQ(d.Compiler().Root()->Name(), "");
  EXPECT_EQ(d.Compiler().Root()->GetDataType(), DT::dtSequence);

  // Decoded: Q chosen; the array holds items.
  ASSERT_TRUE(d.Decode("3020" "020101" "3008" "020102" "3003" "020105" "3006" "0101ff" "0101ff" "0101ff"
                       "3006" "020105" "020106"));
  EXPECT_EQ(d["Ch"]->Name(), "Q");  // the chosen alternative
  EXPECT_EQ(d["q"]->GetAsBoolean(), true);
  ExpectError<EScError>([&] { d["Y"]; }, "Lexem 'Y' not found");  // only the chosen one counts
  auto* list = static_cast<TScArrayLexemInfo*>(d["L"]);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(d["V"]->GetAsInteger(), 5);  // the first item's
  EXPECT_EQ(list->GetItem(0)->LexemByName("V")->GetAsInteger(), 5);
  EXPECT_EQ(list->GetItem(1)->LexemByName("V")->GetAsInteger(), 6);
  EXPECT_EQ(list->LexemByName("V"), list->GetItem(0)->LexemByName("V"));
}

TEST(ScASN1Lookup, EmptyCompiler) {
  TScASN1Compiler compiler;
  EXPECT_EQ(compiler.Root(), nullptr);
  EXPECT_EQ(compiler.LexemByName("A"), nullptr);
  TBytes out;
  ExpectError<EScError>([&] { compiler.Build(out); }, "Internal Error");
  // A tree without top-level nodes cannot be built either.
  TDescription empty("");
  empty.New();
  EXPECT_EQ(empty.Compiler().Root(), nullptr);
  ExpectError<EScError>([&] { empty.Build(); }, "Internal Error");
}

TEST(ScASN1Nodes, ArrayCount) {
  TDescription d("\"L\" SEQ[] {\"V\" INT}, \"I\" INT, \"A\" INT[], \"S\" SET[] {INT}, \"R\" ARRAY[] {INT}");
  d.New();
  TScLexemInfo* list = d["L"];
  ExpectError<EScError>([&] { list->GetItem(0); }, kInvalidArgs);
  list->SetCount(3);
  ASSERT_EQ(list->GetCount(), 3);
  TScLexemInfo* first = list->GetItem(0);
  first->LexemByName("V")->SetAsInteger(7);
  EXPECT_EQ(first->Parent(), list);
  EXPECT_EQ(first->ClassName(), "TScComplexLexemInfo");
  EXPECT_EQ(first->GetCount(), 0);
  list->SetCount(1);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItem(0), first);
  ExpectError<EScError>([&] { list->GetItem(1); }, kInvalidArgs);
  ExpectError<EScError>([&] { list->GetItem(-1); }, kInvalidArgs);
  list->SetCount(0);
  EXPECT_EQ(list->GetCount(), 0);
  ExpectError<EScError>([&] { list->GetItem(0); }, kInvalidArgs);
  d["S"]->SetCount(2);
  d["R"]->SetCount(2);
  EXPECT_EQ(d["S"]->GetCount() + d["R"]->GetCount(), 4);
  ExpectError<EScError>([&] { d["I"]->SetCount(2); }, "Value cannot be converted to specified data type");
  ExpectError<EScError>([&] { d["A"]->SetCount(2); }, "Value cannot be converted to specified data type");
}

TEST(ScASN1Nodes, TypesAndChoices) {
  TDescription d("\"Any\" ANY, \"I\" INT, \"Ch\" CHOICE {\"P\" INT, \"Q\" SEQ {INT}}");
  d.New();
  d["Any"]->SetDataType(DT::dtInteger);
  EXPECT_EQ(d["Any"]->GetDataType(), DT::dtInteger);
  ExpectError<EScError>([&] { d["Any"]->SetDataType(DT::dtBoolean); }, "Data type is already set");
  ExpectError<EScError>([&] { d["I"]->SetDataType(DT::dtBoolean); }, "Data type is already set");
  ExpectError<EScError>([&] { d["Ch"]->SelectChoice("R"); }, kInvalidArgs);
  ExpectError<EScError>([&] { d["I"]->SelectChoice("P"); }, kInvalidArgs);
  TScLexemInfo* choice = d["Ch"];
  choice->SelectChoice("q");
  EXPECT_EQ(choice->GetActualLexem()->Name(), "Q");
  EXPECT_EQ(d["Ch"]->Name(), "Q");
  EXPECT_EQ(static_cast<TScComplexLexemInfo*>(choice)->ChoiceIndex(), 1);
}

// Every setter clears the null flag of the node and of each ancestor up to the root.
TEST(ScASN1Nodes, SettersClearNullUpToTheRoot) {
  struct Row {
    const char* type;
    std::function<void(TScLexemInfo*)> set;
  } rows[] = {
      {"OCTSTR", [](TScLexemInfo* n) { n->SetAsBytes(TBytes{1}); }},
      {"OCTSTR", [](TScLexemInfo* n) { n->SetAsString("01"); }},
      {"OCTSTR", [](TScLexemInfo* n) { n->SetAsWideString(u"01"); }},
      {"BOOL", [](TScLexemInfo* n) { n->SetAsBoolean(true); }},
      {"INT", [](TScLexemInfo* n) { n->SetAsInteger(1); }},
      {"INT", [](TScLexemInfo* n) { n->SetAsBigInteger(TBytes{1}); }},
      {"OID", [](TScLexemInfo* n) { n->SetAsOID("1.2"); }},
      {"GENTIME", [](TScLexemInfo* n) { n->SetAsDateTime(EncodeDate(2020, 1, 1)); }},
      {"ANY", [](TScLexemInfo* n) { n->SetEncodedData(TBytes{5, 0}); }},
      {"OCTSTR", [](TScLexemInfo* n) { n->SetPredefinedSize(3); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    TDescription d(std::string("SEQ {\"Other\" INT, SEQ {SET {\"V\" ") + row.type + "}}}");
    d.New();
    TScLexemInfo* node = d["V"];
    for (TScLexemInfo* n = node; n != nullptr; n = n->Parent()) EXPECT_TRUE(n->GetIsNull());
    row.set(node);
    for (TScLexemInfo* n = node; n != nullptr; n = n->Parent()) EXPECT_FALSE(n->GetIsNull()) << n->ClassName();
    EXPECT_TRUE(d["Other"]->GetIsNull());
  }
}

TEST(ScASN1Nodes, CloneAndCopy) {
  TDescription d("\"S\" OPTIONAL [1] SEQ {\"A\" INT, \"O\" OID(1.2.3)}, \"Ch\" CHOICE {\"P\" INT, \"Q\" SEQ {INT}}");
  d.New();
  TScLexemInfo* seq = d["S"];
  d["A"]->SetAsInteger(1);
  std::unique_ptr<TScLexemInfo> clone = seq->Clone();
  EXPECT_EQ(clone->Parent(), seq);
  EXPECT_EQ(Dump(*clone), Dump(*seq));
  auto& complex = static_cast<TScComplexLexemInfo&>(*clone);
  for (int i = 0; i < complex.ChildCount(); ++i) EXPECT_EQ(complex.Child(i)->Parent(), clone.get());
  EXPECT_TRUE(complex.Child(0)->Data().Value.empty());  // values are not copied
  d["Ch"]->SelectChoice("Q");
  TScLexemInfo* choiceNode = d["Ch"]->Parent();  // LexemByName gave the alternative
  auto copy = std::make_unique<TScComplexLexemInfo>();
  choiceNode->CopyTo(*copy);
  EXPECT_EQ(copy->ChoiceIndex(), 1);
  EXPECT_EQ(copy->Name(), "Ch");
  // Into a plain node, as another class.
  std::unique_ptr<TScLexemInfo> plain = seq->Clone(TScLexemInfo::StaticClass());
  EXPECT_EQ(plain->ClassName(), "TScLexemInfo");
  EXPECT_EQ(plain->Tag(), 0xA1);
}

TEST(ScASN1Nodes, ValuesNeedATree) {
  TScLexemInfo alone;
  ExpectError<EScError>([&] { alone.GetAsString(); }, kInvalidArgs);
  ExpectError<EScError>([&] { alone.GetValueLocation(); }, kInvalidArgs);
  TDescription d("\"V\" OCTSTR");
  d.New();  // a tree without a stream
  EXPECT_EQ(d["V"]->GetAsString(), "");
  d["V"]->SetPredefinedSize(2);
  ExpectError<EScError>([&] { d["V"]->GetValueLocation(); }, "Internal Error");
  ASSERT_TRUE(d.Decode("0403010203"));
  const TScStreamInfoRec location = d["V"]->GetValueLocation();
  EXPECT_NE(location.Stream, nullptr);
  EXPECT_EQ(location.Position, 2);
  EXPECT_EQ(location.Count, 3);
  EXPECT_EQ(sctest::Hex(d["V"]->GetEncodedData()), "0403010203");
}

}  // namespace
}  // namespace kestro
