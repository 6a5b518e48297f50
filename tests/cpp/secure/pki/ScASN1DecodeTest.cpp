// Decoding DER into trees of descriptions written here, and real data from openssl with the
// node windows of `openssl asn1parse`.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "../../common/ExpectError.h"
#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

using DT = TScASN1DataType;
using sctest::FromHex;
using sctest::Hex;
using sctest::TDescription;
using sctest::Window;
using sctest::AsnParse;
using sctest::ParsedWindow;

// Runs hex-coded DER through a description compiled from text, then compares the verdict, node
// values and node windows with expected ones. Table tests go through RunRows and Probe, while the
// reuse tests compare the full dump of a long-lived compiler with that of a fresh one. Data can be
// refused in two ways: Decode returns false when the data does not fit the description, and
// EScError with the text below is raised for certain broken length octets. The fixture at the end
// takes its expected windows from files that openssl generates once for the suite.
const std::string kWrongFormat = "Wrong data format";

// "name=value" for each name of the list (blank-separated): the node's text, "null" for a
// null node; "name:T" gives the node's type keyword, "name@" its window.
std::string Probe(TDescription& d, const std::string& names) {
  // The suffix stays in the output and picks the branch: "T:" gives "T:GENTIME", "Info@" gives
  // "Info@0:2:0", and a bare "CA" gives "CA=True". Names come out in the order asked, joined by
  // single blanks, so a row's probe text must list them in the same order.
  std::istringstream in(names);
  std::string name, out;
  while (in >> name) {
    if (!out.empty()) out += " ";
    if (name.back() == ':') {
      TScLexemInfo* node = d[name.substr(0, name.size() - 1)];
      out += name + std::string(ASN1TypeKeyword(node->GetDataType()));
    } else if (name.back() == '@') {
      out += name + Window(d[name.substr(0, name.size() - 1)]);
    } else {
      // Null is tested before the text is read, so an absent OPTIONAL shows as "null" while a
      // present but empty value shows as "N=".
      TScLexemInfo* node = d[name];
      out += name + "=" + (node->GetIsNull() ? "null" : node->GetAsString());
    }
  }
  return out;
}

// One table entry: a description, the data to decode with it, and the expected outcome. The last
// two fields may be left out, as rows that expect a refusal do.
struct TDecodeRow {
  const char* what;
  std::string description;
  // Hex digits; blanks may separate octets, as in "30030101 7f".
  std::string data;
  // False stands for a refusal by return value. Data that makes the decoder raise does not belong
  // in a table; the Lengths test keeps such data in a list of its own.
  bool matches;
  std::string names = {};  // probed when the data matches
  std::string probe = {};
};

// Builds a new TDescription for every row, so no row depends on the one before it. The checks are
// EXPECT, so a failing row is reported under its label and the remaining rows still run.
void RunRows(const TDecodeRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TDecodeRow& row = rows[i];
    SCOPED_TRACE(row.what);
    TDescription d(row.description);
    EXPECT_EQ(d.Decode(row.data), row.matches);
    if (row.matches && !row.names.empty()) {
      EXPECT_EQ(Probe(d, row.names), row.probe);
    }
  }
}

// Both children are optional, so even the empty sequence 3000 matches; the file stream test
// decodes with it too.
const char kInfo[] = "\"Info\" SEQ {\"CA\" OPTIONAL BOOL, \"Len\" OPTIONAL INT}";

TEST(ScASN1Decode, OptionalAndMissingChildren) {
  // Windows read offset:header length:content size. In "version present" the tagged INT starts at
  // 2, its header is a003 plus 0201, so 4 octets, and its content is 1 octet: 2:4:1. In "one octet
  // left" the INT uses 3 of the 4 content octets; the stray 05 cannot form an element, so B is
  // null and the decode still succeeds. In "absent element left unread" B is read from offset 5,
  // where the sequence ends, and not from the INT left over inside it.
  const TDecodeRow rows[] = {
      {"both", kInfo, "30060101ff020103", true, "CA Len", "CA=True Len=03"},
      {"no CA", kInfo, "3003020103", true, "CA Len", "CA=null Len=03"},
      {"empty", kInfo, "3000", true, "CA Len Info@", "CA=null Len=null Info@0:2:0"},
      {"any boolean octet", kInfo, "30030101 7f", true, "CA", "CA=True"},
      {"mandatory child missing", "SEQ {\"A\" INT, \"B\" INT}", "3003020101", false},
      {"one octet left", "SEQ {\"A\" INT, \"B\" OPTIONAL INT}", "300402010105", true, "B", "B=null"},
      {"optional children missing", "SEQ {\"A\" INT, \"B\" OPTIONAL INT, \"C\" OPTIONAL BOOL}", "3003020101", true,
       "A B C", "A=01 B=null C=null"},
      {"trailing elements ignored", "SEQ {\"A\" INT}", "3006020101020102", true, "A", "A=01"},
      {"trailing data ignored", "\"A\" INT", "020101ffff", true, "A", "A=01"},
      {"skip to a later match", "SEQ {\"A\" OPTIONAL [0] INT, \"B\" OPTIONAL [1] INT, \"C\" INT}", "3003020107", true,
       "A B C", "A=null B=null C=07"},
      {"absent element left unread", "SEQ {\"A\" OPTIONAL [0] INT}, \"B\" INT", "3003020107" "020108", true, "A B",
       "A=null B=08"},
      {"mandatory context child missing", "SEQ {\"A\" [0] INT, \"B\" INT}", "3003020107", false},
      {"version present", "SEQ {\"Version\" OPTIONAL [0] INT, \"Serial\" INT}", "3008a003020102020105", true,
       "Version Version@ Serial", "Version=02 Version@2:4:1 Serial=05"},
      {"version absent", "SEQ {\"Version\" OPTIONAL [0] INT, \"Serial\" INT}", "3003020105", true, "Version Serial",
       "Version=null Serial=05"},
  };
  RunRows(rows, std::size(rows));
}

TEST(ScASN1Decode, TypesTagsAndChoices) {
  // An empty string is a value, but an empty INT, ENUM, OID, time or BIT is refused. A CHOICE of
  // bare types turns its node into the type found, hence "T:GENTIME", while a CHOICE of named
  // alternatives leads on to the alternative chosen. An untagged ANY does not serve as a catch-all
  // alternative: 0401aa is refused by CHOICE {INT, ANY}. For "bits with children" the leading 00
  // counts the unused bits; the child starts after it, yet the window 0:2:6 includes it.
  const TDecodeRow rows[] = {
      {"fixed identifier", "SEQ {\"A\" OID(1.2.3)}", "300406022a03", true, "A", "A=1.2.3"},
      {"another identifier", "SEQ {\"A\" OID(1.2.3)}", "300406022a04", false},
      {"broken identifier", "SEQ {\"A\" OID(1.2.3)}", "300406022a83", false},
      {"boolean of 2", "\"B\" BOOL", "0102ffff", false},
      {"null of 1", "\"N\" NULL", "050100", false},
      {"null", "\"N\" NULL", "0500", true, "N", "N="},
      {"empty integer", "\"I\" INT", "0200", false},
      {"empty enumerated", "\"I\" ENUM", "0a00", false},
      {"empty identifier", "\"O\" OID", "0600", false},
      {"empty time", "\"T\" UTCTIME", "1700", false},
      {"empty bits", "\"B\" BIT", "0300", false},
      {"empty string", "\"S\" IA5STR", "1600", true, "S", "S="},
      {"indefinite string", "\"S\" IA5STR", "16800000", false},
      {"indefinite primitive", "\"I\" INT", "0280010100 00", false},
      {"type differs", "\"I\" INT", "0101ff", false},
      {"set is no sequence", "\"S\" SEQ {INT}", "3103020101", false},
      {"simple choice", "\"T\" CHOICE {UTCTIME, GENTIME}", "180f" + Hex(sctest::Bytes("20510302100405Z")), true,
       "T:", "T:GENTIME"},
      {"simple choice refuses", "\"T\" CHOICE {UTCTIME, GENTIME}", "020101", false},
      {"tagged simple choice", "SEQ {\"T\" [2] CHOICE {INT, BOOL}}", "3005a2030101ff", true, "T: T T@",
       "T:BOOL T=True T@2:4:1"},
      {"optional choice absent", "SEQ {\"T\" OPTIONAL CHOICE {UTCTIME, GENTIME}, \"N\" INT}", "3003020101", true,
       "T N", "T=null N=01"},
      {"choice alternative I", "SEQ {\"C\" CHOICE {\"I\" INT, \"S\" SEQ {\"B\" BOOL}, \"X\" [0] IMPLICIT OCTSTR}}",
       "300302010a", true, "C", "C=0A"},
      {"choice alternative S", "SEQ {\"C\" CHOICE {\"I\" INT, \"S\" SEQ {\"B\" BOOL}, \"X\" [0] IMPLICIT OCTSTR}}",
       "30053003 0101ff", true, "C: B", "C:SEQ B=True"},
      {"choice alternative X", "SEQ {\"C\" CHOICE {\"I\" INT, \"S\" SEQ {\"B\" BOOL}, \"X\" [0] IMPLICIT OCTSTR}}",
       "30038001aa", true, "C C@", "C=aa C@2:2:1"},
      {"no alternative", "SEQ {\"C\" CHOICE {\"I\" INT, \"X\" [0] IMPLICIT OCTSTR}}", "30030401aa", false},
      {"untagged any alternative", "SEQ {\"C\" CHOICE {\"I\" INT, \"A\" ANY}}", "30030401aa", false},
      {"tagged choice", "SEQ {\"C\" [1] CHOICE {\"I\" INT, \"B\" BOOL}}", "3005a103020107", true, "C C@", "C=07 C@2:4:1"},
      {"tagged simple choice as an alternative", "SEQ {\"C\" CHOICE {\"D\" [0] CHOICE {\"I\" INT, \"B\" BOOL}, \"O\" OID}}",
       "3005a0030101ff", true, "C D", "C=True D=True"},
      // LexemByName steps into one chosen alternative: the inner choice of C, not its choice.
      {"nested choices", "SEQ {\"C\" CHOICE {\"D\" [0] CHOICE {\"I\" INT, \"S\" SEQ {\"B\" BOOL}}, \"O\" OID}}",
       "3007a0053003 0101ff", true, "C C: S B", "C=01 01 ff C:CHOICE S=01 01 ff B=True"},
      {"implicit tags", "SEQ {\"K\" OPTIONAL [0] IMPLICIT OCTSTR, \"S\" [1] IMPLICIT SEQ {\"I\" INT}}",
       "30098002aabba103020105", true, "K I S@", "K=aa bb I=05 S@6:2:3"},
      {"explicit wrapper, other type", "SEQ {\"V\" [0] INT}", "3005a0030101ff", false},
      {"explicit wrapper, unknown type", "SEQ {\"V\" [0] INT}", "3005a0030d0101", false},
      {"inner element past its wrapper", "SEQ {\"V\" [0] INT}", "3006a003020201 00", false},
      {"bits with children", "\"B\" BIT {SEQ {\"I\" INT}}", "030600" "3003020105", true, "I B@", "I=05 B@0:2:6"},
      {"octets with children", "\"O\" OCTSTR {\"I\" INT}", "0403020105", true, "I", "I=05"},
      {"octets with other children", "\"O\" OCTSTR {\"I\" INT}", "04030101ff", false},
      {"multi-octet identifier", "\"A\" ANY", "1f220100", false},
  };
  RunRows(rows, std::size(rows));
}

TEST(ScASN1Decode, AnyTakesTheTypeOfTheData) {
  // Seven ANY nodes in one sequence meet universal, unknown and context-specific tags, so one
  // decode shows how the type is chosen for each.
  TDescription d("SEQ {\"B\" ANY, \"R\" ANY, \"P\" ANY, \"E\" ANY, \"S\" ANY, \"T\" [0] ANY, \"U\" ANY}");
  // The length 1b is 27, the sum of the elements: 3+3+3+5+5+5+3. It must be adjusted if an element
  // is added or resized. ASSERT ends the test here on a refusal, since the lookups below need the
  // decoded nodes.
  ASSERT_TRUE(d.Decode("301b" "0101ff" "0d0101" "8001aa" "a003020105" "3003020106" "a0030201 07" "0c0161"));
  // Tag 0d and the context tags 80 and a0 name no type the decoder can adopt, so those nodes fall
  // back to PRINTABLESTR. T does so as well although an INT lies inside its wrapper.
  EXPECT_EQ(Probe(d, "B: R: P: E: S: T: U:"),
            "B:BOOL R:PRINTABLESTR P:PRINTABLESTR E:PRINTABLESTR S:SEQ T:PRINTABLESTR U:UTF8STR");
  // An opaque leaf holds the element's content: for a tagged ANY the inner encoding.
  EXPECT_EQ(Hex(d["E"]->GetAsBytes()), "020105");
  EXPECT_EQ(Hex(d["T"]->GetAsBytes()), "020107");
  // 21 is the outer header of 2 plus the 19 octets of the five elements before T. The header
  // length is 2, the wrapper alone: the inner 0201 belongs to the content here, unlike in a tagged
  // INT, whose header counts both.
  EXPECT_EQ(Window(d["T"]), "21:2:3");
  EXPECT_EQ(Hex(d["S"]->GetAsBytes()), "020106");
  EXPECT_EQ(d["U"]->GetAsString(), "a");
  // GetEncodedData includes the element's own header, whereas GetAsBytes above returns the content
  // without it.
  EXPECT_EQ(Hex(d["P"]->GetEncodedData()), "8001aa");
}

TEST(ScASN1Decode, ArraysAndIndefiniteLengths) {
  // The size of an indefinite element includes its closing 0000: 3080 020101 0000 gives 0:2:5,
  // three octets of INT and two of end marker. In the explicit wrapper row C is 2:4:5, so the
  // wrapper's own end marker is consumed but not counted. A tagged ANY of indefinite length takes
  // the type of the element inside, SEQ, and not the PRINTABLESTR of the definite form. ARRAY[]
  // has no header of its own, so its window is 0:0:10 and its items must use up the data.
  const TDecodeRow rows[] = {
      {"indefinite sequence", "\"S\" SEQ {\"I\" INT}", "30800201010000", true, "S@ I", "S@0:2:5 I=01"},
      {"indefinite, more after", "\"S\" SEQ {\"I\" INT}, \"J\" INT", "30800201010000020102", true, "S@ J",
       "S@0:2:5 J=02"},
      {"end of contents missing", "\"S\" SEQ {\"I\" INT}", "3080020101", false},
      {"end of contents ends the children", "\"S\" SEQ {\"I\" INT, \"J\" OPTIONAL INT}", "30800201010000", true, "J",
       "J=null"},
      {"end of contents before a mandatory child", "\"S\" SEQ {\"I\" INT, \"J\" INT}", "30800201010000", false},
      {"indefinite explicit wrapper", "SEQ {\"C\" [0] SEQ {\"I\" INT}, \"J\" INT}",
       "3080" "a080" "3080020101" "0000" "0000" "020102" "0000", true, "C@ I J", "C@2:4:5 I=01 J=02"},
      {"indefinite any", "SEQ {\"A\" ANY, \"J\" INT}", "3080" "3080" "0401aa" "30800000" "0000" "020102" "0000", true,
       "A: A@ J", "A:SEQ A@2:2:9 J=02"},
      {"indefinite tagged any", "SEQ {\"A\" [0] ANY}", "3080" "a080" "3003020101" "0000" "0000", true, "A: A@",
       "A:SEQ A@2:2:7"},
      {"indefinite tagged any, no type", "SEQ {\"A\" [0] ANY}", "3080" "a080" "a1030201010000" "0000", false},
      {"array", "\"L\" SET[] {\"V\" INT}", "3106020101020102", true, "V", "V=01"},
      {"empty array", "\"L\" SEQ[] {\"V\" INT}", "3000", true, "V", "V=null"},
      {"array item takes nothing", "\"L\" SEQ[] {\"V\" OPTIONAL INT}", "30030101ff", false},
      {"array item broken", "\"L\" SEQ[] {\"V\" INT}", "30050201010101", false},
      {"indefinite array", "\"L\" SEQ[] {\"V\" INT}", "3080020101020102 0000", true, "L@ V", "L@0:2:8 V=01"},
      {"implicit array", "\"R\" ARRAY[] {SEQ {\"T\" OID}}", "300306012a" "300306012b", true, "T R@", "T=1.2 R@0:0:10"},
      {"implicit array refuses", "\"R\" ARRAY[] {SEQ {\"T\" OID}}", "300306012a" "0101ff", false},
  };
  RunRows(rows, std::size(rows));
  TDescription items("\"L\" SEQ[] {SEQ {\"V\" INT, \"W\" OPTIONAL BOOL}}");
  // The third item 3000 lacks the mandatory V, and one bad item refuses the whole list. The same
  // tree is decoded again next, so the failure must leave nothing behind.
  EXPECT_FALSE(items.Decode("300f" "3003020101" "3006020102 0101ff" "3000"));  // an empty element
  ASSERT_TRUE(items.Decode("300d" "3003020101" "3006020102 0101ff"));
  TScLexemInfo* list = items["L"];
  ASSERT_EQ(list->GetCount(), 2);
  // The item node only holds the SEQ declared inside the brackets, so its own header length is 0
  // and its size covers the whole encoded SEQ: 5 octets from 2, then 8 octets from 7.
  EXPECT_EQ(Window(list->GetItem(0)), "2:0:5");
  EXPECT_EQ(Window(list->GetItem(1)), "7:0:8");
  EXPECT_EQ(list->GetItem(1)->LexemByName("V")->GetAsInteger(), 2);
  // W is present in the second item only, which shows that the items hold values of their own and
  // do not share those of the declared element.
  EXPECT_TRUE(list->GetItem(0)->LexemByName("W")->GetIsNull());
  EXPECT_TRUE(list->GetItem(1)->LexemByName("W")->GetAsBoolean());
}

// Everything a node shows, its children and items below it, one line per node.
void Dump(const TScLexemInfo& n, const std::string& indent, std::string& out) {
  // Writes the node's own line in full first, then recurses into children and items with a deeper
  // indent. Two trees give equal text only if their shape agrees as well as their values, which is
  // what the reuse tests rely on. A property left out here could go stale in a reused tree
  // unnoticed, so a new node property should be added.
  const TScLexemData& d = n.Data();
  out += indent + n.ClassName() + " '" + n.Name() + "' " + std::string(ASN1TypeKeyword(n.GetDataType())) + " tag " +
         std::to_string(n.Tag()) + " status " + std::to_string(n.Status().Bits()) + " choices " +
         std::to_string(n.ChoiceTypes().Bits()) + " window " + Window(&n) + (d.Indefinite ? " indefinite" : "") +
         " value " + Hex(d.Value);
  // The casts here and below are valid only behind the matching IsOidNode or IsComplexNode test.
  if (n.IsOidNode()) out += " fixed " + static_cast<const TScOidLexemInfo&>(n).FixedOID();
  if (n.IsComplexNode()) {
    const auto& c = static_cast<const TScComplexLexemInfo&>(n);
    out += " chosen " + std::to_string(c.ChoiceIndex()) + (c.HasDynamicChildren() ? " dynamic" : "");
  }
  out += " items " + std::to_string(n.GetCount()) + "\n";
  if (n.IsComplexNode()) {
    const auto& c = static_cast<const TScComplexLexemInfo&>(n);
    for (int i = 0; i < c.ChildCount(); ++i) Dump(*c.Child(i), indent + "  ", out);
  }
  // The "item" mark keeps an array's items apart from its declared children, which would otherwise
  // print alike.
  for (int i = 0; i < n.GetCount(); ++i) Dump(*n.GetItem(i), indent + "  item ", out);
}

// A compiler without a tree gives an empty text instead of a null access.
std::string Dump(const TScASN1Compiler& c) {
  std::string out;
  if (c.Tree() != nullptr) Dump(*c.Tree(), "", out);
  return out;
}

// One compiler decodes data after data, reusing the nodes and items of the last decode, and
// must leave each time the tree a fresh compiler leaves: fewer items than before, the other
// alternative of a CHOICE, an absent OPTIONAL, an ANY of indefinite length and its children,
// a failed decode, another description, and changes the caller made in between.
TEST(ScASN1Decode, EachDecodeAsByAFreshCompiler) {
  // The list holds a second list, N, inside its items, so reuse is exercised on items within
  // items.
  const auto first = TScASN1Compiler::Compile(
      "SEQ {\"L\" SEQ[] {SEQ {\"V\" INT, \"W\" OPTIONAL BOOL, \"N\" SET[] {\"M\" INT}}}, "
      "\"C\" CHOICE {\"I\" INT, \"S\" SEQ {\"B\" BOOL}}, \"A\" OPTIONAL ANY}");
  const auto second = TScASN1Compiler::Compile("\"X\" SEQ {\"Y\" OID, \"Z\" OPTIONAL [0] INT}");
  struct {
    const TScRootLexemInfo* description;
    const char* data;
    bool matches;
  } steps[] = {
      {first.get(), "302a" "301e" "3008020101" "3103020109" "300b0201020101ff" "3103020108" "3005020103" "3100"
                    "020105" "3080" "0401aa" "0000", true},
      {first.get(), "3014" "300d" "300b0201020101ff" "3103020108" "30030101ff", true},
      {first.get(), "3005" "3000" "020107", true},
      {first.get(), "3003" "020101", false},
      {second.get(), "300a" "06032a0304" "a003020105", true},
      {first.get(), "300f" "3008020101" "3103020109" "3003020103" "020105", false},
      {first.get(), "3018" "3011" "3008020101" "3103020109" "3005020103" "3100" "30030101ff", true},
  };
  // Lives through all steps, while its counterpart in the loop is created anew for every step.
  TScASN1Compiler reused;
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    TScASN1Compiler fresh;
    const TBytes data = FromHex(s.data);
    EXPECT_EQ(fresh.ParseData(*s.description, data), s.matches);
    EXPECT_EQ(reused.ParseData(*s.description, data), s.matches);
    // Compared after refused data too, so a partly filled tree must also match what a fresh
    // compiler leaves.
    EXPECT_EQ(Dump(reused), Dump(fresh));
    // Lookups by name find the same nodes, whatever case the name is asked in.
    if (s.matches) {
      // Some names belong to one description only and "none" to neither, so failed lookups are
      // compared as well.
      for (const char* name : {"L", "v", "W", "n", "M", "C", "i", "S", "b", "A", "y", "Z", "none"}) {
        // A failed lookup raises EScError; turning it into text lets "not found" be compared like
        // a window.
        auto find = [name](TScASN1Compiler& c) -> std::string {
          try {
            return Window(c.LexemByName(name));
          } catch (const EScError&) {
            return "not found";
          }
        };
        EXPECT_EQ(find(reused), find(fresh)) << name;
      }
    }
    // What the caller changes on the tree is gone at the next decode.
    if (s.matches && s.description == first.get()) {
      TScLexemInfo* list = reused.LexemByName("L");
      // The third step decodes an empty L, which has no item 0 to change.
      if (list->GetCount() > 0) list->GetItem(0)->LexemByName("V")->SetAsInteger(77);
      // LexemByName would step into the chosen alternative; FindLexem is used to reach the CHOICE
      // node itself, on which the selection is made.
      reused.Tree()->FindLexem("C")->SelectChoice("S");
      list->SetCount(list->GetCount() + 2);
    }
  }
  // Built from a reused tree as from a fresh one.
  const std::string out = [&] {
    TScASN1Compiler c;
    c.Parse(*first);
    c.LexemByName("L")->SetCount(1);
    c.LexemByName("L")->GetItem(0)->LexemByName("V")->SetAsInteger(3);
    c.LexemByName("L")->GetItem(0)->LexemByName("N")->SetCount(0);
    c.Tree()->FindLexem("C")->SelectChoice("I");
    c.LexemByName("I")->SetAsInteger(4);
    TBytes bytes;
    c.Build(bytes);
    return Hex(bytes);
  }();
  // The tree still carries the items, choice and values of the last step plus the caller's edits;
  // Parse with the description alone has to clear them before the new values are set.
  reused.Parse(*first);
  reused.LexemByName("L")->SetCount(1);
  reused.LexemByName("L")->GetItem(0)->LexemByName("V")->SetAsInteger(3);
  reused.LexemByName("L")->GetItem(0)->LexemByName("N")->SetCount(0);
  reused.Tree()->FindLexem("C")->SelectChoice("I");
  reused.LexemByName("I")->SetAsInteger(4);
  TBytes bytes;
  reused.Build(bytes);
  EXPECT_EQ(Hex(bytes), out);
}

// A reused tree keeps a node's name, tag and fixed identifier only while the description's
// node it came from still has them: a description compiled where a freed one lay (its
// nodes most likely at the same addresses), a tree node the caller copied another node
// into, and another compiler's tree as the description, decoded into again in between.
TEST(ScASN1Decode, ReusedTreeFollowsTheDescriptionsShape) {
  TScASN1Compiler reused;
  // Decodes the same data with a new compiler and with the long-lived one, and expects the same
  // verdict and dump from both. Every call leaves its result in the reused compiler, so the
  // sequence of calls is part of the test.
  auto check = [&](const TScRootLexemInfo& description, const char* hex, bool matches) {
    TScASN1Compiler fresh;
    const TBytes data = FromHex(hex);
    EXPECT_EQ(fresh.ParseData(description, data), matches);
    EXPECT_EQ(reused.ParseData(description, data), matches);
    EXPECT_EQ(Dump(reused), Dump(fresh));
  };
  // Neighbouring entries are alike on purpose. The second has the first one's data but asks for
  // 1.2.4: a tree still holding the fixed identifier 1.2.3 would accept 06022a03, where a refusal
  // is expected. The third changes name and tag but keeps the identifier.
  struct {
    const char* what;
    const char* description;
    const char* data;
    bool matches;
  } replaced[] = {
      {"a fixed identifier", "\"A\" OID(1.2.3)", "06022a03", true},
      {"another fixed identifier", "\"A\" OID(1.2.4)", "06022a03", false},
      {"another name and tag", "\"B\" [1] IMPLICIT OID(1.2.3)", "81022a03", true},
      {"a sequence", "SEQ {\"P\" INT, \"Q\" OPTIONAL BOOL}", "3003020101", true},
      {"other names, an optional tag", "SEQ {\"R\" INT, \"S\" OPTIONAL [0] IMPLICIT BOOL}", "3006020101800101",
       true},
  };
  for (const auto& step : replaced) {
    SCOPED_TRACE(step.what);
    // The description is freed at the end of each pass while the reused tree lives on, so the next
    // one may be allocated at the same address. An address alone therefore does not prove that a
    // node is unchanged.
    const auto description = TScASN1Compiler::Compile(step.description);
    check(*description, step.data, step.matches);
  }

  {
    SCOPED_TRACE("a node the caller copied another into");
    const auto description = TScASN1Compiler::Compile("SEQ {\"P\" INT, \"Q\" OPTIONAL BOOL}");
    const auto other = TScASN1Compiler::Compile("\"Z\" [2] IMPLICIT BOOL");
    check(*description, "3003020101", true);
    // Overwrites P inside the decoded tree with a node of another name, type and tag.
    other->Child(0)->CopyTo(*reused.LexemByName("P"));
    // Confirms that the copy took effect, without which the next check would prove nothing. 0x82
    // is the context class bit 0x80 plus tag number 2.
    ASSERT_EQ(reused.Tree()->Child(0)->LexemByName("Z")->Tag(), 0x82);
    // The same description as before the copy, so P must be an INT with its own name and tag
    // again.
    check(*description, "3006020101010100", true);
  }

  SCOPED_TRACE("another compiler's tree");
  const auto first = TScASN1Compiler::Compile("SEQ {\"L\" SEQ[] {\"V\" INT}, \"A\" OPTIONAL ANY}");
  const auto second = TScASN1Compiler::Compile("SEQ {\"M\" SEQ[] {\"W\" BOOL}, \"B\" OPTIONAL OID}");
  // Its tree serves as the description for the checks below and is decoded into again between
  // them, so the description changes while its owner stays the same.
  TScASN1Compiler source;
  ASSERT_TRUE(source.ParseData(*first, FromHex("3007" "3003020101" "0500")));
  // The source tree holds a NULL in A, but the data has none. The fresh compiler is given the same
  // tree, so the two dumps show whether reuse adds anything of its own.
  check(*source.Tree(), "3005" "3003020107", true);
  ASSERT_TRUE(source.ParseData(*second, FromHex("3003" "3000" "06012a")));
  check(*source.Tree(), "3008" "30030101ff" "06012a", true);
  ASSERT_TRUE(source.ParseData(*first, FromHex("3002" "3000")));
  // L has no items in the source at this point, yet the data with one item must decode: items
  // follow the declared element and not the number of items the source holds.
  check(*source.Tree(), "3005" "3003020109", true);
}

TEST(ScASN1Decode, Lengths) {
  // The header length is the one read, not the shortest possible: 048101aa gives 0:3:1 and eight
  // length octets give 0:10:1. A short-form length that runs past the available data is refused by
  // returning false, in contrast to the long forms below.
  const TDecodeRow rows[] = {
      {"short", "\"O\" OCTSTR", "0401aa", true, "O@", "O@0:2:1"},
      {"long form that could be short", "\"O\" OCTSTR", "048101aa", true, "O@", "O@0:3:1"},
      {"four length octets", "\"O\" OCTSTR", "048400000001aa", true, "O@", "O@0:6:1"},
      {"eight length octets", "\"O\" OCTSTR", "04880000000000000001aa", true, "O@", "O@0:10:1"},
      {"short length past the element", "\"O\" OCTSTR", "0405aa", false},
      {"short length past the enclosing element", "SEQ {\"O\" OCTSTR}", "30030405aa0000", false},
  };
  RunRows(rows, std::size(rows));
  // Lengths that raise instead of returning false. In the last entry the wrapper a001 holds the
  // single octet 02, so the inner element has a tag but no length octet.
  const std::string raising[] = {
      "048105aa",                  // a long form past the element
      "30040482ffffaa",            // ... and past the enclosing element
      "04890000000000000000010a",  // more than 8 length octets
      "0488ffffffffffffffff",      // beyond 64 bits
      "0482 01",                   // length octets missing
      "30 03 a001 02",             // the inner header of an explicit tag past its wrapper
  };
  for (const std::string& data : raising) {
    SCOPED_TRACE(data);
    // Data starting with 30 needs an enclosing sequence. Both children are optional so that one
    // description serves both kinds of entry: for an element with tag 04, V is skipped and O is
    // tried, while a0 goes to V.
    TDescription d(data.rfind("30", 0) == 0 ? "SEQ {\"V\" OPTIONAL [0] INT, \"O\" OPTIONAL OCTSTR}" : "\"O\" OCTSTR");
    ExpectError<EScError>([&] { d.Decode(data); }, kWrongFormat);
  }
  // Headers of 2, 3, 4 and 5 octets read back the windows they were written with.
  for (size_t n : {127u, 255u, 65535u, 65536u}) {
    SCOPED_TRACE(n);
    TDescription d("\"O\" OCTSTR");
    d.New();
    d["O"]->SetAsBytes(TBytes(n, 0x5a));
    TBytes built;
    d.Compiler().Build(built);
    ASSERT_TRUE(d.DecodeBytes(built));
    EXPECT_EQ(d["O"]->HeaderLen(), n < 128 ? 2 : n < 256 ? 3 : n < 65536 ? 4 : 5);
    EXPECT_EQ(d["O"]->Size(), static_cast<int64_t>(n));
  }
}

// Deep data returns False instead of exhausting the stack; data within the bound decodes.
TEST(ScASN1Decode, NestingIsBounded) {
  // Gives depth opened indefinite sequences around a NULL, followed by as many end markers, so 4
  // octets per level plus 2.
  auto nested = [](int depth) {
    std::string hex;
    for (int i = 0; i < depth; ++i) hex += "3080";
    hex += "0500";
    for (int i = 0; i < depth; ++i) hex += "0000";
    return FromHex(hex);
  };
  TDescription any("\"A\" ANY");
  EXPECT_TRUE(any.DecodeBytes(nested(100)));
  // 100 levels make 402 octets; without the outermost header of 2 that leaves 400, the outer end
  // marker included.
  EXPECT_EQ(any["A"]->Size(), 400);
  // One level above the bound must be refused, and so must a depth far beyond it. An indefinite
  // ANY has to be walked down to its innermost level to find where it ends, which is why depth
  // matters here.
  EXPECT_FALSE(any.DecodeBytes(nested(ASN1MaxDecodeDepth + 1)));
  EXPECT_FALSE(any.DecodeBytes(nested(10000)));
  // Definite lengths: the ANY is one leaf, however deep its content.
  std::string definite = "0500";
  // Wraps the data so far in one more sequence per pass, from the inside out, because a definite
  // header needs the size of its finished content.
  for (int i = 0; i < 200; ++i) {
    const TBytes inner = FromHex(definite);
    // Ten octets hold the longest header for a 64-bit size: the tag, the octet that counts the
    // length octets, and eight length octets.
    uint8_t header[10];
    const int n = WriteASN1Header(header, 0x30, static_cast<int64_t>(inner.size()));
    definite = Hex(TBytes(header, header + n)) + definite;
  }
  EXPECT_TRUE(any.Decode(definite));
}

// A stream that is no memory stream is read through its window.
TEST(ScASN1Decode, FileStream) {
  sctest::TTempDir dir;
  const std::string path = dir.File("data.der");
  sctest::WriteFile(path, FromHex("ffff" "3006 0101ff 020103"));
  TFileStream file(path, fmOpenRead);
  // Parsing starts at the current position, so the two ff octets in front are skipped; left at 0
  // the decoder would meet them first.
  file.SetPosition(2);
  TDescription d(kInfo);
  ASSERT_TRUE(d.Compiler().ParseStream(d.Tree(), &file));
  // Offsets are positions in the stream, so the sequence starts at 2 and not at 0.
  EXPECT_EQ(Probe(d, "CA Len Info@"), "CA=True Len=03 Info@2:2:6");
  ExpectError<EScError>([&] { d.Compiler().ParseStream(d.Tree(), nullptr); }, "Invalid input arguments");
  const TBytes data = FromHex("ff3003020104ff");
  // The last arguments are start and count: 5 octets from index 1 leave out the ff at either end.
  // Unlike with the stream, the offset in the next check counts from that start.
  ASSERT_TRUE(d.Compiler().ParseData(d.Tree(), data, 1, 5));
  EXPECT_EQ(Probe(d, "Len Info@"), "Len=04 Info@0:2:3");
  // 3 plus 5 is 8, past the 7 octets of data, so the range is refused before any decoding verdict.
  ExpectError<EScError>([&] { d.Compiler().ParseData(d.Tree(), data, 3, 5); }, "Invalid input arguments");
}

// ---- Real data ---------------------------------------------------------------------------

const char kCertificateText[] =
    "SEQ {\"TBSCertificate\" SEQ {\"Version\" OPTIONAL [0] INT, \"SerialNumber\" INT, "
    "\"Signature\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, "
    "\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}, "
    "\"Validity\" SEQ {\"NotBefore\" CHOICE {UTCTIME, GENTIME}, \"NotAfter\" CHOICE {UTCTIME, GENTIME}}, "
    "\"Subject\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}, "
    "\"SubjectPublicKeyInfo\" SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, "
    "\"SubjectPublicKey\" BIT}, \"IssuerUniqueID\" OPTIONAL [1] IMPLICIT BIT, "
    "\"SubjectUniqueID\" OPTIONAL [2] IMPLICIT BIT, "
    "\"Extensions\" OPTIONAL [3] SEQ[] {SEQ {\"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}}, "
    "\"SignatureAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, \"SignatureValue\" BIT}";

// Creates two self-signed certificates and two private keys once for the suite, since generating
// keys is slow. The keys differ from run to run, so the tests compare with asn1parse output and
// fixed fields instead of literal octets. The openssl program must be available.
class ScASN1RealData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new sctest::TTempDir();
    // The additional subjectAltName gives this certificate one more extension than the EC one asks
    // for.
    sctest::RunOk("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir_->File("rsa.pem") + " -outform DER -out " +
                  dir_->File("rsa.der") + " -subj /CN=Kestro/O=Tests -days 30 -addext subjectAltName=DNS:a.example");
    sctest::RunOk("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                  dir_->File("ec.pem") + " -outform DER -out " + dir_->File("ec.der") + " -subj /CN=Kestro -days 30");
    sctest::RunOk("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -outform DER -out " +
                  dir_->File("key.der"));
    sctest::RunOk("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -outform DER -out " +
                  dir_->File("rsakey.der"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Owned by the suite: set before its first test, deleted and reset to null after its last. The
  // tests only read from the directory.
  static sctest::TTempDir* dir_;
};

sctest::TTempDir* ScASN1RealData::dir_ = nullptr;

TEST_F(ScASN1RealData, ThreeAnyElements) {
  // Certificates and these key files share one outline, a sequence whose first three elements can
  // be taken as ANY whatever their types are.
  for (const char* name : {"rsa.der", "ec.der", "key.der", "rsakey.der"}) {
    SCOPED_TRACE(name);
    const std::string file = dir_->File(name);
    const auto lines = AsnParse(file);
    TDescription d("\"Top\" SEQ {\"A\" ANY, \"B\" ANY, \"C\" ANY}");
    ASSERT_TRUE(d.DecodeBytes(sctest::ReadFile(file)));
    EXPECT_EQ(Window(d["Top"]), ParsedWindow(lines, 0));
    // The expected window is looked up by the node's own offset, so a match shows that an element
    // starts there with that header and size, but not that it is the right element.
    for (const char* child : {"A", "B", "C"}) EXPECT_EQ(Window(d[child]), ParsedWindow(lines, d[child]->GetOffset()));
    // Depth 1 means directly inside the outer sequence, which rules out that C landed on a deeper
    // element.
    EXPECT_EQ(lines.at(d["C"]->GetOffset()).depth, 1);
  }
}

TEST_F(ScASN1RealData, CertificateWindows) {
  for (const char* name : {"rsa.der", "ec.der"}) {
    SCOPED_TRACE(name);
    const std::string file = dir_->File(name);
    const auto lines = AsnParse(file);
    const TBytes der = sctest::ReadFile(file);
    TDescription d(kCertificateText);
    ASSERT_TRUE(d.DecodeBytes(der));
    for (const char* field : {"TBSCertificate", "SerialNumber", "Signature", "Issuer", "Validity", "Subject",
                              "SubjectPublicKeyInfo", "SignatureAlgorithm", "SignatureValue", "NotBefore"}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(Window(d[field]), ParsedWindow(lines, d[field]->GetOffset()));
    }
    // Version and Extensions have explicit tags, which asn1parse lists as two lines, wrapper and
    // inner element, while the node counts both headers as one. The additional argument asks for
    // the window in that form.
    EXPECT_EQ(Window(d["Version"]), ParsedWindow(lines, d["Version"]->GetOffset(), true));
    EXPECT_EQ(Window(d["Extensions"]), ParsedWindow(lines, d["Extensions"]->GetOffset(), true));
    EXPECT_EQ(d["Version"]->GetAsInteger(), 2);
    EXPECT_TRUE(d["IssuerUniqueID"]->GetIsNull());
    // Certificates encode dates before 2050 as UTCTime, so the first alternative of the CHOICE is
    // taken.
    EXPECT_EQ(d["NotBefore"]->GetDataType(), DT::dtUTCTime);
    // Several nodes are called Algorithm. The plain lookup must give the first in order, the one
    // in Signature; in the EC certificate the public key's algorithm differs, so a wrong pick
    // would show.
    EXPECT_EQ(d["Algorithm"]->GetAsOID(), d["Signature"]->LexemByName("Algorithm")->GetAsOID());
    EXPECT_EQ(d["SignatureAlgorithm"]->LexemByName("Algorithm")->GetAsOID(), d["Algorithm"]->GetAsOID());
    // The first AttrValue belongs to the issuer, which equals the subject in a self-signed
    // certificate; CN=Kestro comes first in both.
    EXPECT_EQ(d["AttrValue"]->GetAsString(), "Kestro");
    // The 4 skips the outer header 30 82 and two length octets, which holds for certificates with
    // 256 to 65535 octets of content.
    EXPECT_EQ(Hex(d["TBSCertificate"]->GetEncodedData()),
              Hex(TBytes(der.begin() + 4, der.begin() + 4 + d["TBSCertificate"]->HeaderLen() + d["TBSCertificate"]->Size())));
    EXPECT_GE(d["Extensions"]->GetCount(), 3);
  }
}

}  // namespace
}  // namespace kestro
