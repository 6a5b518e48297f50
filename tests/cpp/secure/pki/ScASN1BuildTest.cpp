// Building DER from filled trees, and random values that build and decode back unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "../../common/ExpectError.h"
#include "platform/DateTime.h"
#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

using DT = TScASN1DataType;
using sctest::FromHex;
using sctest::Hex;
using sctest::TDescription;

// Fills trees made from textual descriptions and checks the DER they build, either against exact
// hex or by decoding it again and comparing the values. The steps keep one order: New prepares the
// tree, setters fill nodes found by name, Build writes them, and DecodeBytes reads into the same
// description, so later getters answer decoded values. A table fixes the encoding rule by rule,
// and two further tests cover trees that Build refuses and content that the caller supplies
// itself. The last test repeats the whole cycle with random values.
TEST(ScASN1Build, Rules) {
  struct Row {
    const char* what;
    std::string description;
    std::function<void(TDescription&)> fill;
    std::string der;
    // False where the bytes are not what the description announces: in 030200ff the content after
    // the unused-bits octet is ff, which is no SEQ, so decoding is not tried.
    bool decodesBack = true;
  } rows[] = {
      {"null nodes are left out", "SEQ {\"A\" OPTIONAL [0] INT, \"B\" INT}", [](TDescription& d) { d["B"]->SetAsInteger(5); },
       "3003020105"},
      {"a sequence never set is left out", "SEQ {\"S\" OPTIONAL SEQ {\"X\" INT}, \"B\" OPTIONAL INT}",
       [](TDescription& d) { d["B"]->SetAsInteger(5); }, "3003020105"},
      {"setting a child makes its ancestors appear", "SEQ {\"S\" OPTIONAL SEQ {\"X\" INT}, \"B\" OPTIONAL INT}",
       [](TDescription& d) { d["X"]->SetAsInteger(1); }, "30053003020101"},
      {"fixed identifier and NULL without setters", "SEQ {\"A\" OID(1.2.840.113549.1.1.1), \"N\" NULL}", nullptr,
       "300d06092a864886f70d0101010500"},
      {"an integer without value", "SEQ {\"I\" INT, \"E\" ENUM}",
       [](TDescription& d) {
         // Both ways of giving an empty value end as one zero octet, 020100 and 0a0100, because an
         // integer's content cannot be empty in DER.
         d["I"]->SetAsString("");
         d["E"]->SetAsBytes(TBytes());
       },
       "30060201000a0100"},
      {"set of in insertion order", "\"S\" SET[] {\"V\" INT}",
       [](TDescription& d) {
         // The values go in as 3, 1, 2 and come out so: items are not sorted by their encoding.
         // Three items of 3 octets give the length 09.
         d["S"]->SetCount(3);
         d["S"]->GetItem(0)->LexemByName("V")->SetAsInteger(3);
         d["S"]->GetItem(1)->LexemByName("V")->SetAsInteger(1);
         d["S"]->GetItem(2)->LexemByName("V")->SetAsInteger(2);
       },
       "3109020103020101020102"},
      {"an item left null", "\"S\" SEQ[] {\"V\" INT}",
       [](TDescription& d) {
         // Item 0 is never filled and adds no octets, so the result is that of a single item.
         d["S"]->SetCount(2);
         d["S"]->GetItem(1)->LexemByName("V")->SetAsInteger(1);
       },
       "3003020101"},
      {"an array without items writes its template", "\"L\" SEQ[] {\"V\" INT}",
       [](TDescription& d) { d["V"]->SetAsInteger(1); }, "3003020101"},
      {"explicit and implicit tags", "SEQ {\"V\" [0] INT, \"W\" [1] IMPLICIT INT, \"X\" [2] IMPLICIT SEQ {\"Y\" INT}}",
       [](TDescription& d) {
         // The explicit [0] wraps the whole integer (a003 020105), while the implicit [1] replaces
         // its tag (810106). On a SEQ the implicit tag stays constructed, hence a2 and not 82.
         // Together 5 + 3 + 5 = 13, the 0d of the header.
         d["V"]->SetAsInteger(5);
         d["W"]->SetAsInteger(6);
         d["Y"]->SetAsInteger(7);
       },
       "300da003020105810106a203020107"},
      {"tagged choice", "SEQ {\"C\" [1] CHOICE {\"I\" INT, \"S\" SEQ {\"B\" BOOL}}}",
       [](TDescription& d) {
         // The choice's own tag stays explicit around the chosen alternative: a105 holds the
         // complete 3003010101.
         d["C"]->SelectChoice("S");
         d["B"]->SetAsBoolean(true);
       },
       "3007a1053003010101"},
      {"untagged choice, implicit alternative", "\"C\" CHOICE {\"K\" [0] IMPLICIT OCTSTR, \"I\" INT}",
       [](TDescription& d) {
         // An untagged choice adds no octets of its own; the alternative's implicit tag 80 comes
         // first.
         d["C"]->SelectChoice("K");
         d["K"]->SetAsBytes(FromHex("aa"));
       },
       "8001aa"},
      {"encoded data as it stands", "SEQ {\"A\" ANY, \"B\" [0] ANY, \"C\" CHOICE {\"I\" INT, \"B\" BOOL}}",
       [](TDescription& d) {
         // Encoded data has to be complete, with tag and length and, for B, the a0 wrapper too,
         // since nothing is added around it.
         d["A"]->SetEncodedData(FromHex("0500"));
         d["B"]->SetEncodedData(FromHex("a003020101"));
         d["C"]->SetEncodedData(FromHex("0101ff"));
       },
       "300a0500a0030201010101ff"},
      {"an ANY given a type", "SEQ {\"A\" ANY, \"B\" [0] ANY}",
       [](TDescription& d) {
         // With a type set, Build writes the tag itself, and for B the [0] wrapper as well: the
         // caller gives only the value.
         d["A"]->SetDataType(DT::dtOctetString);
         d["A"]->SetAsBytes(FromHex("aa"));
         d["B"]->SetDataType(DT::dtInteger);
         d["B"]->SetAsInteger(1);
       },
       "30080401aaa003020101"},
      {"bits around DER start with the unused-bits octet", "\"B\" BIT {SEQ {\"I\" INT}}",
       [](TDescription& d) { d["I"]->SetAsInteger(5); }, "0306003003020105"},
      {"bits set directly", "\"B\" BIT {SEQ {\"I\" INT}}", [](TDescription& d) { d["B"]->SetAsBytes(FromHex("ff")); },
       "030200ff", false},
      {"octets around DER", "\"O\" OCTSTR {\"I\" INT}", [](TDescription& d) { d["I"]->SetAsInteger(5); }, "0403020105"},
      {"implicit array", "\"R\" ARRAY[] {SEQ {\"T\" OID}}",
       [](TDescription& d) {
         // No header surrounds the items, they simply follow each other. The first two arcs share
         // one octet: 1.2 gives 40 + 2 = 2a, and 1.3 gives 2b.
         d["R"]->SetCount(2);
         d["R"]->GetItem(0)->LexemByName("T")->SetAsOID("1.2");
         d["R"]->GetItem(1)->LexemByName("T")->SetAsOID("1.3");
       },
       "300306012a300306012b"},
      {"strings and times", "SEQ {\"U\" UTF8STR, \"B\" BMPSTR, \"T\" UTCTIME, \"F\" BOOL}",
       [](TDescription& d) {
         // The BMPSTR takes two octets per character, so "a" becomes 0061. UTCTIME writes the year
         // with two digits; 2049 is the last one that X.509 reads from them as 20xx.
         d["U"]->SetAsString("\xc3\xa9");
         d["B"]->SetAsString("a");
         d["T"]->SetAsDateTime(EncodeDate(2049, 12, 31) + EncodeTime(23, 59, 59, 0));
         d["F"]->SetAsBoolean(true);
       },
       "301a0c02c3a91e020061170d3439313233313233353935395a010101"},
      {"top-level elements one after another", "\"A\" INT, \"B\" OPTIONAL INT, \"C\" NULL",
       [](TDescription& d) { d["A"]->SetAsInteger(1); }, "0201010500"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TDescription d(row.description);
    d.New();
    // A row may have no fill, and calling an empty std::function would throw.
    if (row.fill) row.fill(d);
    EXPECT_EQ(d.Build(), row.der);
    if (row.decodesBack) {
      // Only the success of decoding is checked here; the values are compared in RandomRoundTrip.
      EXPECT_TRUE(d.DecodeBytes(FromHex(row.der)));
    }
  }
}

TEST(ScASN1Build, Refused) {
  TDescription choice("SEQ {\"C\" CHOICE {\"I\" INT, \"S\" SEQ {BOOL}}}");
  choice.New();
  choice["I"]->SetAsInteger(1);  // found among the alternatives, none chosen
  // Setting a value inside an alternative does not choose it; SelectChoice has to do that.
  ExpectError<EScError>([&] { choice.Build(); }, "Choice lexem is not defined");
  TDescription any("SEQ {\"A\" ANY}");
  any.New();
  any["A"]->SetAsBytes(FromHex("aa"));  // no type to write a tag for
  ExpectError<EScError>([&] { any.Build(); }, "Value cannot be converted to specified data type");
  TDescription sized("\"P\" OCTSTR");
  sized.New();
  ExpectError<EScError>([&] { sized["P"]->SetPredefinedSize(-1); }, "Invalid input arguments");
  sized["P"]->SetPredefinedSize(0);  // nothing outside: an empty string
  // Tag and zero length are the whole encoding, so the caller has nothing to insert.
  EXPECT_EQ(sized.Build(), "0400");
}

// The caller writes the content of a predefined node itself: the buffer lacks it, and the
// node's offset is where it belongs.
TEST(ScASN1Build, PredefinedSize) {
  TDescription d("SEQ {\"A\" INT, \"P\" OCTSTR, \"B\" INT, \"L\" SEQ[] {\"Q\" [0] IMPLICIT OCTSTR}}");
  d.New();
  d["A"]->SetAsInteger(1);
  // Only the length is given. 1000 is 03e8, so the header takes the long form 048203e8.
  d["P"]->SetPredefinedSize(1000);
  d["B"]->SetAsInteger(2);
  d["L"]->SetCount(2);
  // Inside an array a predefined item can stand beside one whose content is set as usual.
  d["L"]->GetItem(0)->LexemByName("Q")->SetPredefinedSize(300);
  d["L"]->GetItem(1)->LexemByName("Q")->SetAsBytes(FromHex("bb"));
  TBytes buffer;
  d.Compiler().Build(buffer);
  // Read after Build, which lays out the octets these offsets count.
  const int64_t pOffset = d["P"]->GetOffset();
  const int64_t qOffset = d["L"]->GetItem(0)->LexemByName("Q")->GetOffset();
  // The lengths written already count the content still to come. 0529 is 1321: A takes 3, P 4 +
  // 1000, B 3, and L 4 + (4 + 300) + 3 = 311.
  EXPECT_EQ(Hex(TBytes(buffer.begin(), buffer.begin() + pOffset)), "308205290201010482" "03e8");
  TBytes whole(buffer.begin(), buffer.begin() + pOffset);
  whole.insert(whole.end(), 1000, 0x5a);
  // Both offsets count within the buffer, without the content left out, so the pieces are cut from
  // it directly. In the finished data Q's content starts 1000 octets later than qOffset.
  whole.insert(whole.end(), buffer.begin() + pOffset, buffer.begin() + qOffset);
  whole.insert(whole.end(), 300, 0x6b);
  whole.insert(whole.end(), buffer.begin() + qOffset, buffer.end());
  EXPECT_EQ(buffer.size(), whole.size() - 1300);
  ASSERT_TRUE(d.DecodeBytes(whole));
  // The two fill octets differ, so content put at the wrong node would show.
  EXPECT_EQ(d["P"]->GetAsBytes(), TBytes(1000, 0x5a));
  EXPECT_EQ(d["B"]->GetAsInteger(), 2);
  EXPECT_EQ(d["L"]->GetItem(0)->LexemByName("Q")->GetAsBytes(), TBytes(300, 0x6b));
  EXPECT_EQ(Hex(d["L"]->GetItem(1)->LexemByName("Q")->GetAsBytes()), "bb");
}

// Random values set into a description with nested sequences, OPTIONAL elements, a
// choice, arrays and explicit tags build and decode back unchanged.
TEST(ScASN1Build, RandomRoundTrip) {
  const char text[] =
      "SEQ {\"N\" INT, \"O\" OPTIONAL [0] OCTSTR, \"S\" SEQ {\"B\" BOOL, \"T\" OPTIONAL UTF8STR, \"E\" [1] ENUM}, "
      "\"C\" CHOICE {\"CI\" [2] IMPLICIT INT, \"CO\" OID, \"CS\" SEQ {\"CB\" BIT}}, "
      "\"L\" OPTIONAL SEQ[] {\"LI\" INT, \"LS\" OPTIONAL IA5STR}, \"X\" [3] SET[] {\"XV\" OCTSTR}, \"G\" GENTIME}";
  TDescription d(text);
  // A fixed seed repeats the same rounds on each run, so the traced round number is enough to find
  // a failure again. Where one expression draws several times, the order of the draws is the
  // compiler's choice.
  std::mt19937 random(20240607);
  // The length is 0 to max - 1, so max must not be 0.
  auto bytes = [&](size_t max) {
    TBytes b(random() % max);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    return b;
  };
  // Leading zeros would not survive DER's shortest form, so they are dropped beforehand: 00 00 05
  // becomes 05. Zero keeps a single 00, and an empty draw becomes that too.
  auto magnitude = [&] {
    TBytes b = bytes(40);
    if (b.empty()) b.push_back(0);
    while (b.size() > 1 && b[0] == 0) b.erase(b.begin());
    return b;
  };
  // Joins whole characters of one to four octets, since random octets would seldom be valid UTF-8.
  auto utf8 = [&] {
    static const char* pieces[] = {"a", "Z", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "0"};
    std::string s;
    for (size_t i = random() % 12; i > 0; --i) s += pieces[random() % std::size(pieces)];
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Starts each round afresh: an optional element set in the round before must be null again if
    // this round leaves it out.
    d.New();
    const TBytes n = magnitude();
    d["N"]->SetAsBigInteger(n);
    const bool hasO = random() % 2;
    const TBytes o = bytes(300);
    if (hasO) d["O"]->SetAsBytes(o);
    const bool b = random() % 2;
    d["B"]->SetAsBoolean(b);
    const bool hasT = random() % 2;
    const std::string t = utf8();
    if (hasT) d["T"]->SetAsString(t);
    const int64_t e = static_cast<int64_t>(random() % 100000);
    d["E"]->SetAsInteger(e);
    const int alternative = static_cast<int>(random() % 3);
    // 32 random bits moved up by 20 and joined with 32 more stay below 2^52, so the value is never
    // negative.
    const int64_t ci = static_cast<int64_t>(random()) << 20 | random();
    // Under the first arc 2 the second may exceed 39, which arcs 0 and 1 do not allow.
    const std::string co = "2." + std::to_string(random() % 2000) + "." + std::to_string(random() % 2147483647);
    const TBytes cb = bytes(20);
    // Needed in every round, as Build refuses a choice with none selected.
    d["C"]->SelectChoice(alternative == 0 ? "CI" : alternative == 1 ? "CO" : "CS");
    if (alternative == 0) d["CI"]->SetAsInteger(ci);
    if (alternative == 1) d["CO"]->SetAsOID(co);
    if (alternative == 2) d["CB"]->SetAsBytes(cb);
    const int listCount = static_cast<int>(random() % 4);
    std::vector<int64_t> li;
    std::vector<std::string> ls;
    // For a count of 0 the optional array is left untouched, so that it is absent and reads back
    // as 0 items.
    if (listCount > 0) d["L"]->SetCount(listCount);
    for (int i = 0; i < listCount; ++i) {
      li.push_back(static_cast<int64_t>(random() % 1000) + 1);
      // An empty string marks an item whose LS is left out; the comparison below turns a null node
      // back into it.
      ls.push_back(random() % 2 ? "x" + std::to_string(i) : "");
      d["L"]->GetItem(i)->LexemByName("LI")->SetAsInteger(li.back());
      if (!ls.back().empty()) d["L"]->GetItem(i)->LexemByName("LS")->SetAsString(ls.back());
    }
    // At least one item, because X is not optional and an array without items is written from its
    // template.
    const int setCount = 1 + static_cast<int>(random() % 3);
    std::vector<TBytes> xv;
    d["X"]->SetCount(setCount);
    for (int i = 0; i < setCount; ++i) {
      xv.push_back(bytes(200));
      d["X"]->GetItem(i)->LexemByName("XV")->SetAsBytes(xv.back());
    }
    // Day 28 exists in every month, so each draw is a valid date; the milliseconds are 0 so that
    // whole seconds compare exactly.
    const TDateTime g = ComposeDateTime(
        EncodeDate(static_cast<Word>(1 + random() % 9999), static_cast<Word>(1 + random() % 12),
                   static_cast<Word>(1 + random() % 28)),
        EncodeTime(static_cast<Word>(random() % 24), static_cast<Word>(random() % 60),
                   static_cast<Word>(random() % 60), 0));
    d["G"]->SetAsDateTime(g);

    TBytes der;
    d.Compiler().Build(der);
    // Decoding replaces the values set above, so the checks below read what the octets held. Going
    // on after a failure would compare leftovers, hence the ASSERT.
    ASSERT_TRUE(d.DecodeBytes(der)) << Hex(der);
    EXPECT_EQ(d["N"]->GetAsBigInteger(), n);
    // Presence is compared in every round, the value only when there is one.
    EXPECT_EQ(d["O"]->GetIsNull(), !hasO);
    if (hasO) {
      EXPECT_EQ(d["O"]->GetAsBytes(), o);
    }
    EXPECT_EQ(d["B"]->GetAsBoolean(), b);
    EXPECT_EQ(d["T"]->GetIsNull(), !hasT);
    if (hasT) {
      EXPECT_EQ(d["T"]->GetAsString(), t);
    }
    EXPECT_EQ(d["E"]->GetAsInteger(), e);
    // The index belongs to the parent of the node that the name finds. It counts from 0 in the
    // order of the description: CI, CO, CS.
    EXPECT_EQ(static_cast<TScComplexLexemInfo*>(d["C"]->Parent())->ChoiceIndex(), alternative);
    if (alternative == 0) {
      EXPECT_EQ(d["CI"]->GetAsInteger(), ci);
    }
    if (alternative == 1) {
      EXPECT_EQ(d["CO"]->GetAsOID(), co);
    }
    if (alternative == 2) {
      EXPECT_EQ(d["CB"]->GetAsBytes(), cb);
    }
    EXPECT_EQ(d["L"]->GetCount(), listCount);
    for (int i = 0; i < listCount; ++i) {
      EXPECT_EQ(d["L"]->GetItem(i)->LexemByName("LI")->GetAsInteger(), li[static_cast<size_t>(i)]);
      TScLexemInfo* s = d["L"]->GetItem(i)->LexemByName("LS");
      EXPECT_EQ(s->GetIsNull() ? std::string() : s->GetAsString(), ls[static_cast<size_t>(i)]);
    }
    // The loop below indexes by the expected count, so a wrong count has to end the test here.
    ASSERT_EQ(d["X"]->GetCount(), setCount);
    for (int i = 0; i < setCount; ++i)
      EXPECT_EQ(d["X"]->GetItem(i)->LexemByName("XV")->GetAsBytes(), xv[static_cast<size_t>(i)]);
    EXPECT_EQ(d["G"]->GetAsDateTime(), g);
  }
}

}  // namespace
}  // namespace kestro
