// Attributes, distinguished names and general names, over hand-made DER and an openssl-made
// certificate subject.
#include <gtest/gtest.h>

#include <fstream>

#include "../../common/ExpectError.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScCertificateExts.h"

namespace kestro {
namespace {

using DT = TScASN1DataType;
using sctest::FromHex;
using sctest::Hex;

// C=US, O=Org1, CN=host1 as three PrintableString relative names.
const char kName3[] =
    "302c"
    "310b300906035504061302555331"
    "0d300b060355040a13044f726731"
    "310e300c06035504031305686f737431";

// Decode does not throw on the malformed bytes tried in NonNameBytesChangeNothing, so a typing
// error in the hex tends to show up as an empty name in the caller's first comparison.
TScDistinguishedName NameOf(const std::string& hex) {
  TScDistinguishedName name;
  const TBytes data = FromHex(hex);
  name.Decode(data, 0, static_cast<int64_t>(data.size()));
  return name;
}

// The lengths in kName3 add up as 13 + 15 + 16 = 44 octets, which is the 2c of the outer SEQUENCE.
TEST(ScDistinguishedName, TextLookupAndBounds) {
  TScDistinguishedName name = NameOf(kName3);
  EXPECT_EQ(name.GetText(), "C=US; O=Org1; CN=host1");
  // An attribute is found by its short name in either case or by its dotted identifier.
  for (const char* key : {"CN", "cn", "2.5.4.3"}) EXPECT_EQ(name.GetValueByOId(key), "host1") << key;
  // A missing attribute is an error for GetValueByOId but plain -1 for IndexOf, so callers who
  // only want to test for presence need the latter.
  ExpectError<EScError>([&] { name.GetValueByOId("OU"); }, "Distinguished name OU not found");
  EXPECT_EQ(name.IndexOf("CN"), 2);
  EXPECT_EQ(name.IndexOf("OU"), -1);
  EXPECT_EQ(name.GetName(1), "O");
  EXPECT_EQ(name.GetValue(1), "Org1");
  EXPECT_EQ(name.GetAttributeCount(), 3);
  // With three attributes the valid indexes are 0 to 2, so 3 is the first one that must be
  // refused.
  ExpectError<Exception>([&] { name.GetName(3); }, "List index out of bounds (3)");
  ExpectError<Exception>([&] { name.GetValue(3); }, "List index out of bounds (3)");
  EXPECT_EQ(Hex(name.Encode()), kName3);
}

TEST(ScDistinguishedName, OpenSslSubject) {
  sctest::TTempDir dir;
  sctest::RunOk("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir.File("k.pem") + " -outform DER -out " +
                dir.File("c.der") + " -subj /C=US/O=Org1/CN=host1 -days 2 2>&1");
  TScASN1Compiler c;
  // The compiler has to parse the data before the Subject element can be looked up by name. The
  // assertion stops the test here, since the lines below would have nothing to read.
  ASSERT_TRUE(c.ParseData(asn1_CERTIFICATE_DESC, sctest::ReadFile(dir.File("c.der"))));
  TScDistinguishedName subject;
  subject.Decode(c.LexemByName("Subject"));
  // Only the texts are compared, not the encoding, so the test does not depend on the string type
  // openssl picks for the subject.
  EXPECT_EQ(subject.GetText(), "C=US; O=Org1; CN=host1");
  EXPECT_EQ(subject.GetValueByOId("cn"), "host1");
}

// A common name that openssl's own encoder writes as a UniversalString (UCS-4, most
// significant byte first), one character beyond the BMP among them: read as its text, and
// encoded back to the same bytes.
TEST(ScDistinguishedName, OpenSslUniversalString) {
  sctest::TTempDir dir;
  // Nine UTF-8 bytes holding three characters of 2, 3 and 4 bytes; at four bytes each they fill 12
  // bytes as a UniversalString.
  const std::string text = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before openssl reads it.
  std::ofstream(dir.File("name.cnf")) << "asn1 = SEQUENCE:rdns\n[rdns]\nrdn = SET:rdn\n[rdn]\natv = SEQUENCE:atv\n"
                                         "[atv]\ntype = OID:commonName\nvalue = FORMAT:UTF8,UNIV:"
                                      << text << "\n";
  // An empty configuration keeps the machine's own openssl settings out of the result.
  sctest::RunOk("OPENSSL_CONF=/dev/null openssl asn1parse -genconf " + dir.File("name.cnf") + " -noout -out " +
                dir.File("name.der"));
  const TBytes der = sctest::ReadFile(dir.File("name.der"));
  TScDistinguishedName name;
  name.Decode(der, 0, static_cast<int64_t>(der.size()));
  EXPECT_EQ(name.GetValueByOId("CN"), text);
  EXPECT_EQ(Hex(name.Encode()), Hex(der));
}

TEST(ScDistinguishedName, MultiValuedAndOrder) {
  // One relative name holding CN=a and OU=b, and the same with the attributes swapped.
  TScDistinguishedName ab = NameOf("30163114300806035504031301613008060355040b130162");
  TScDistinguishedName ba = NameOf("301631143008060355040b1301623008060355040313016" "1");
  // A comma joins attributes within one relative name, whereas a semicolon joins the relative
  // names themselves, as in the text of kName3.
  EXPECT_EQ(ab.GetText(), "CN=a, OU=b");
  // A relative name is a set, so the order of its attributes does not count when names are
  // compared.
  EXPECT_TRUE(ab.IsEqual(&ba));
  // The CN as a BMPString of the same text.
  TScDistinguishedName bmp = NameOf("30173115300906035504031e020061" "3008060355040b130162");
  EXPECT_EQ(bmp.GetText(), "CN=a, OU=b");
  // The text is the same, but the CN is a BMPString here and a PrintableString in ab, and equality
  // takes the string type into account.
  EXPECT_FALSE(ab.IsEqual(&bmp));
  // Encoding keeps the attribute order given.
  EXPECT_EQ(Hex(ba.Encode()), "301631143008060355040b13016230080603550403130161");

  // Each Add starts a relative name of its own. Their sequence is part of the name, so US then x
  // differs from x then US, unlike the swapped attributes within one relative name above.
  TScDistinguishedName forward, backward;
  forward.Add("2.5.4.6", "US", DT::dtPrintableString);
  forward.Add("2.5.4.3", "x", DT::dtPrintableString);
  backward.Add("2.5.4.3", "x", DT::dtPrintableString);
  backward.Add("2.5.4.6", "US", DT::dtPrintableString);
  EXPECT_FALSE(forward.IsEqual(&backward));
  EXPECT_FALSE(forward.IsEqual(nullptr));
  EXPECT_TRUE(NameOf(Hex(forward.Encode())).IsEqual(&forward));
}

// The inputs are an OCTET STRING, a SEQUENCE that announces 44 octets but holds one, and no data
// at all. One name object goes through all three, so each must leave the earlier content whole.
TEST(ScDistinguishedName, NonNameBytesChangeNothing) {
  TScDistinguishedName name = NameOf(kName3);
  for (const char* bad : {"0403010203", "302c31", ""}) {
    const TBytes data = FromHex(bad);
    name.Decode(data, 0, static_cast<int64_t>(data.size()));
    EXPECT_EQ(name.GetText(), "C=US; O=Org1; CN=host1") << bad;
  }
}

TEST(ScASN1Attribute, EncodeAndText) {
  TScASN1Attribute cn("2.5.4.3", "host1", DT::dtPrintableString);
  // Encode gives the identifier and the value one after the other, without the SEQUENCE header
  // that would enclose them in a name.
  EXPECT_EQ(Hex(cn.Encode()), "0603550403" "1305686f737431");
  EXPECT_EQ(cn.GetValueAsString(), "host1");
  TScASN1Attribute octets("2.5.4.3", TBytes{0x0A, 0x1B}, DT::dtOctetString);
  // A value without a text form reads as lower-case hex pairs parted by blanks.
  EXPECT_EQ(octets.GetValueAsString(), "0a 1b");
  TScASN1Attribute utf8("2.5.4.3", "host1", DT::dtUTF8String);
  EXPECT_FALSE(cn.IsEqualValue(&utf8));
  TScASN1Attribute other("2.5.4.6", "host1", DT::dtPrintableString);
  EXPECT_TRUE(cn.IsEqualValue(&other));
  TScASN1Attributes list;
  // The list needs an item at index 0 first, so that the error comes from the null pointer and not
  // from the index.
  list.Add(std::make_unique<TScASN1Attribute>());
  ExpectError<EScError>([&] { list.SetItem(0, nullptr); }, "Invalid input arguments");
}

TEST(ScPKCS7Attribute, RoundTripInListOrder) {
  TScPKCS7Attributes list;
  auto second = std::make_unique<TScPKCS7Attribute>("1.2.840.113549.1.9.3");
  second->AddValue("1.2.840.113549.1.7.1", DT::dtObjectIdentifier);
  auto first = std::make_unique<TScPKCS7Attribute>("1.2.840.113549.1.9.20");
  first->AddValue("b", DT::dtBMPString);
  first->AddValue("a", DT::dtBMPString);
  list.Add(std::move(second));
  list.Add(std::move(first));
  // The refused null leaves the attribute as it was: the encoding below holds a single value for
  // it.
  ExpectError<EScError>([&] { list.GetItem(0)->AddValue(std::unique_ptr<TScASN1Attribute>()); },
                        "Invalid input arguments");
  const TBytes der = list.Encode();
  // Attributes and values come out in the order they were added, not sorted: the value 62 stands
  // before 61. The two elements take 26 + 23 = 49 octets, the 31 after the SET tag.
  EXPECT_EQ(Hex(der),
            "3131"
            "301806092a864886f70d010903310b06092a864886f70d010701"
            "301506092a864886f70d0109143108" "1e020062" "1e020061");
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_ATTRIBUTES_DESC, der));
  TScPKCS7Attributes back;
  back.Decode(c.Root());
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetItem(0)->OId().GetValue(), "1.2.840.113549.1.9.3");
  ASSERT_EQ(back.GetItem(1)->GetValueCount(), 2);
  EXPECT_EQ(back.GetItem(1)->GetValue(0)->GetValueAsString(), "b");
  // Each decoded value carries the identifier of the attribute it belongs to.
  EXPECT_EQ(back.GetItem(1)->GetValue(1)->OId().GetValue(), "1.2.840.113549.1.9.20");
  EXPECT_EQ(Hex(back.Encode()), Hex(der));
}

// General names decoded from a GeneralNames SEQUENCE.
void NamesOf(TScGeneralNames& names, const std::string& hex) {
  TScASN1Compiler c;
  EXPECT_TRUE(c.ParseData(asn1_ALTERNATIVE_NAME_EXTENSION_DESC, FromHex(hex))) << hex;
  names.Decode(c.LexemByName("GeneralNames"));
}

TEST(ScGeneralName, TextsByKind) {
  const struct {
    const char* der;
    const char* text;
  } cases[] = {
      {"8205686f737431", "DNSName=host1"},
      {"8105614062 2e63", "Rfc822Name=a@b.c"},
      {"86096874 74703a2f2f782f", "URL=http://x/"},
      {"8704c0000201", "IPAddress=c0 00 02 01"},
      {"a40f300d310b3009060355040613025553", "Directory Address: C=US"},
      // The explicitly tagged value reads as its inner element, octet for octet.
      {"a00d06032a0304a0060c04746578 74", "OtherName: 1.2.3.4=\x0c\x04text"},
      {"a50e a0050c03616263 a1050c03787971", "EdiPartyName: \x0c\x03" "abc=\x0c\x03xyq"},
      {"88032a0304", "RegisteredID=1.2.3.4"},
  };
  // The blanks in the table are only there for reading and are dropped. One length octet then
  // makes the SEQUENCE header, which holds for elements below 128 octets: the 14 digits of the
  // first row give 7, so its header is 3007.
  for (const auto& row : cases) {
    std::string hex;
    for (const char* p = row.der; *p; ++p)
      if (*p != ' ') hex += *p;
    char len[3];
    std::snprintf(len, sizeof len, "%02x", static_cast<unsigned>(hex.size() / 2));
    TScGeneralNames names;
    NamesOf(names, "30" + std::string(len) + hex);
    ASSERT_EQ(names.GetCount(), 1) << row.text;
    EXPECT_EQ(names.GetText(), row.text);
  }
  TScGeneralNames two;
  NamesOf(two, "300d8205686f7374318704c0000201");
  // The two elements take 7 + 6 = 13 octets, hence 300d.
  EXPECT_EQ(two.GetText(), "DNSName=host1; IPAddress=c0 00 02 01");
  // The kind is matched without regard to case, and the result points at the list's own item; a
  // kind that is not there gives null.
  EXPECT_EQ(two.FindByKind("ipaddress"), two.GetItem(1));
  EXPECT_EQ(two.FindByKind("URL"), nullptr);
  EXPECT_EQ(TScGeneralName("Relative Name", "CN=x").GetText(), "Relative Name: CN=x");
  // Without a kind the text is the bare value, with no separator before it.
  EXPECT_EQ(TScGeneralName("", "bare").GetText(), "bare");
}

TEST(ScGeneralName, EqualityNeedsEqualKinds) {
  // The second DNS name has the same text as the URL, so the two checks below differ only in the
  // kind. They also show that neither kind nor host text is compared by case.
  TScGeneralName dns("DNSName", "host1"), url("URL", "HOST1"), dns2("dnsname", "HOST1");
  EXPECT_FALSE(dns.IsEqual(&url));
  EXPECT_TRUE(dns.IsEqual(&dns2));
  TScGeneralNames dirs, other;
  // The two directory names differ only in the country, US against DE, so the comparison has to
  // look inside the name.
  NamesOf(dirs, "3011a40f300d310b3009060355040613025553");
  NamesOf(other, "3011a40f300d310b3009060355040613024445");
  EXPECT_FALSE(dirs.IsEqual(&other));
  EXPECT_TRUE(dirs.IsEqual(&dirs));
  EXPECT_TRUE(dirs.ContainsDirectoryName(&dirs.GetItem(0)->DirectoryName()));
  EXPECT_FALSE(dirs.ContainsDirectoryName(&other.GetItem(0)->DirectoryName()));
  // Clone returns a base class pointer, so the copy is cast back before it can be compared.
  auto clone = dirs.GetItem(0)->Clone();
  EXPECT_TRUE(static_cast<TScGeneralName*>(clone.get())->IsEqual(dirs.GetItem(0)));
  ExpectError<EScError>([&] { dirs.SetItem(0, nullptr); }, "Invalid input arguments");
}

}  // namespace
}  // namespace kestro
