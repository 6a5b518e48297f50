// Hello extensions: the list's rules and block framing, every extension's wire form
// written and read, the checks of renegotiation_info and key_share, tickets with
// extensions and the security options.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ExpectError.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScVantor.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScSSLExtensions.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using sctest::ExpectScErrorCode;
using sctest::FromHex;
using sctest::Hex;

// The cut is made at WriteOffset and not at the end of Data, so only bytes that were really
// written are compared.
std::string Written(const THandshakeMessage& m, int32_t from) {
  return Hex(TBytes(m.Data().begin() + from, m.Data().begin() + m.WriteOffset()));
}

// The extension_data an extension writes.
std::string DataOf(TTLSHelloExtension& extension, TScSSLConnectionEnd end) {
  // The end is set before WriteData because many extensions have two forms. The same
  // renegotiation_info object, for instance, writes one verify value as a client and both as a
  // server. No hello header or extension header is involved, so the result is the bare data.
  THandshakeMessage m;
  extension.ConnectionEnd = end;
  extension.WriteData(m);
  return Written(m, m.BodyOffset());
}

// Reads extension_data given in hex into the extension, as the list does.
void ReadInto(TTLSHelloExtension& extension, TScSSLConnectionEnd end, const std::string& hex) {
  // The message holds nothing but the extension's data. That matters to extensions without an
  // inner length, such as session_ticket and padding, which take everything that is left as their
  // value. Reading starts at the first byte written, with no rewind in between.
  THandshakeMessage m;
  m.WriteBuf(FromHex(hex));
  extension.ConnectionEnd = end;
  extension.ReadData(m);
}

// A 16-bit value as 4 hex digits.
std::string Be16(size_t value) {
  // Be16(0x0104) gives "0104". Bits above the lower 16 are dropped, so callers must pass lengths
  // and codes below 65536.
  return Hex(TBytes{static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)});
}

// The class is named by the caller and the filler gets the concrete type, so a generic lambda can
// set fields directly. The result is a pointer to the base class, which lets tables and lists mix
// extensions of different classes. Without a filler the object keeps its defaults.
template <class T>
std::unique_ptr<TTLSHelloExtension> Make(std::function<void(T&)> fill = nullptr) {
  auto e = std::make_unique<T>();
  if (fill) fill(*e);
  return e;
}

// Checks the mapping in both directions: from a code to class and kind, then from a newly created
// object of that class back to its kind and code. Several GREASE codes share one class, and a code
// that is not in the registry falls to the unknown class instead of raising an error.
TEST(TTLSHelloExtensions, ClassByWireType) {
  struct Row {
    uint16_t code;
    const TClass* cls;
    TTLSExtensionType kind;
  };
  const std::vector<Row> rows = {
      {0x0000, TTLSServerNameExtension::StaticClass(), etServerName},
      {0x0001, TTLSMaxFragmentLengthExtension::StaticClass(), etMaxFragmentLength},
      {0x0005, TTLSCertificateStatusRequestExtension::StaticClass(), etCertificateStatusRequest},
      {0x000A, TTLSSupportedGroupsExtension::StaticClass(), etSupportedGroups},
      {0x000B, TTLSEllipticCurvePointFormatsExtension::StaticClass(), etEllipticCurvePointFormats},
      {0x000D, TTLSSignatureAlgorithmsExtension::StaticClass(), etSignatureAlgorithms},
      {0x0010, TTLSApplicationLayerProtocolNegotiationExtension::StaticClass(), etApplicationLayerProtocolNegotiation},
      {0x0012, TTLSSignedCertificateTimestampExtension::StaticClass(), etSignedCertificateTimestamp},
      {0x0015, TTLSClientHelloPaddingExtension::StaticClass(), etClientHelloPadding},
      {0x0017, TTLSExtendedMasterSecretExtension::StaticClass(), etExtendedMasterSecret},
      {0x001C, TTLSRecordSizeLimitExtension::StaticClass(), etRecordSizeLimit},
      {0x0023, TTLSSessionTicketExtension::StaticClass(), etSessionTicket},
      {0x0029, TTLSPreSharedKeyExtension::StaticClass(), etPreSharedKey},
      {0x002A, TTLSEarlyDataExtension::StaticClass(), etEarlyData},
      {0x002B, TTLSSupportedVersionsExtension::StaticClass(), etSupportedVersions},
      {0x002C, TTLSCookieExtension::StaticClass(), etCookie},
      {0x002D, TTLSPskKeyExchangeModesExtension::StaticClass(), etPskKeyExchangeModes},
      {0x0031, TTLSPostHandshakeAuthExtension::StaticClass(), etPostHandshakeAuth},
      {0x0032, TTLSSignatureAlgorithmsCertExtension::StaticClass(), etSignatureAlgorithmsCert},
      {0x0033, TTLSKeyShareExtension::StaticClass(), etKeyShare},
      {0x7550, TTLSChannelIdExtension::StaticClass(), etTLSChannelId},
      {0xFF01, TTLSRenegotiationIndicationExtension::StaticClass(), etRenegotiationIndication},
      {0x0A0A, TTLSGreaseExtension::StaticClass(), etGrease},
      {0x7A7A, TTLSGreaseExtension::StaticClass(), etGrease},
      {0xFAFA, TTLSGreaseExtension::StaticClass(), etGrease},
      {0x1234, TTLSUnknownExtension::StaticClass(), etUnknown},
      {0xFFFF, TTLSUnknownExtension::StaticClass(), etUnknown},
  };
  for (const Row& row : rows) {
    // The variable starts without a value, so the call has to set it for each row, the unknown
    // codes included.
    TTLSExtensionType kind;
    EXPECT_EQ(TTLSHelloExtensions::ClassByWireType(row.code, kind), row.cls) << row.code;
    EXPECT_EQ(kind, row.kind) << row.code;
    // Each class names its own kind and, but for the two that keep their own, its code.
    std::unique_ptr<TTLSHelloExtension> e = CreateHelloExtension(row.cls);
    // An object created from the class alone must already know its kind, because the list creates
    // its items this way while reading. GREASE and unknown objects are left out of the code check
    // below: their code is a field and does not follow from the class.
    EXPECT_EQ(e->GetKind(), row.kind);
    if (row.kind != etUnknown && row.kind != etGrease) {
      EXPECT_EQ(e->GetWireType(), row.code);
    }
  }
  // A GREASE object made without a given code must still come up with a reserved one. It is tried
  // a hundred times, since a single sample would say little where the code can differ from object
  // to object.
  for (int i = 0; i < 100; ++i) {
    TTLSGreaseExtension grease;
    EXPECT_TRUE(IsGreaseValue(grease.GetWireType())) << grease.GetWireType();
  }
  // A GREASE code has two equal bytes that end in the nibble A. 0x0000 has equal bytes but the
  // wrong nibble, and 0x0A1A has the right nibbles but unequal bytes.
  EXPECT_FALSE(IsGreaseValue(0x0000));
  EXPECT_FALSE(IsGreaseValue(0x0A1A));
}

TEST(TTLSHelloExtensions, AddFindAssign) {
  TTLSHelloExtensions list;
  // Add returns the index of the new item. A second item of an ordinary class is an error that
  // leaves the list as it was.
  EXPECT_EQ(list.Add(std::make_unique<TTLSServerNameExtension>()), 0);
  ExpectError<EScError>([&] { list.Add(std::make_unique<TTLSServerNameExtension>()); },
                        "Extension class is duplicated: TTLSServerNameExtension");
  EXPECT_EQ(list.Add(std::make_unique<TTLSGreaseExtension>()), 1);
  // A second GREASE is dropped quietly with -1 instead of an error, so a caller must not use the
  // result as an index without checking it.
  EXPECT_EQ(list.Add(std::make_unique<TTLSGreaseExtension>()), -1);
  // Makes unknown extensions that differ in code. For this class a duplicate is judged by the
  // code: 0x1234 and 0x1235 live side by side, while a second 0x1234 is refused even though its
  // data differs.
  auto unknown = [](uint16_t code, const char* data) {
    auto e = std::make_unique<TTLSUnknownExtension>();
    e->ExtensionType = code;
    e->Data = FromHex(data);
    return e;
  };
  EXPECT_EQ(list.Add(unknown(0x1234, "01")), 2);
  EXPECT_EQ(list.Add(unknown(0x1235, "02")), 3);
  ExpectError<EScError>([&] { list.Add(unknown(0x1234, "03")); }, "Extension class is duplicated: TTLSUnknownExtension");
  // Server name, one GREASE and two unknown extensions: the refused and dropped ones have left no
  // trace.
  EXPECT_EQ(list.Count(), 4);

  // Find also answers a derived class; FindOrCreate adds only when none is found.
  EXPECT_EQ(list.Find<TTLSSignatureAlgorithmsExtension>(), nullptr);
  // signature_algorithms_cert derives from signature_algorithms, so a search for the base class
  // finds this object as well.
  auto* cert = list.FindOrCreate<TTLSSignatureAlgorithmsCertExtension>();
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Find<TTLSSignatureAlgorithmsExtension>(), cert);
  // Asking for the base class returns the derived object and adds nothing. A list that needs both
  // extensions therefore cannot get the plain one from FindOrCreate once the derived one is in it;
  // it has to be put in with Add.
  EXPECT_EQ(list.FindOrCreate<TTLSSignatureAlgorithmsExtension>(), cert);
  EXPECT_EQ(list.Count(), 5);
  cert->Add(ssEd25519);

  // Assign makes new objects of the same classes with the same fields.
  TTLSHelloExtensions copy;
  // The cookie is there to be lost: Assign replaces the contents of the target and does not
  // append, so the count afterwards is 5 and not 6.
  copy.Add(std::make_unique<TTLSCookieExtension>());
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    // Different addresses with equal class and code show that each list has items of its own, so
    // changing or removing one in the first list leaves the second alone.
    EXPECT_NE(copy.Items(i), list.Items(i));
    EXPECT_EQ(copy.Items(i)->ClassType(), list.Items(i)->ClassType());
    EXPECT_EQ(copy.Items(i)->GetWireType(), list.Items(i)->GetWireType());
  }
  // Item 3 is the unknown extension 0x1235, whose data was 02. It stands for the fields that the
  // code and class checks would not cover.
  EXPECT_EQ(static_cast<TTLSUnknownExtension*>(copy.Items(3))->Data, FromHex("02"));
  EXPECT_EQ(copy.Find<TTLSSignatureAlgorithmsCertExtension>()->Schemes(0), ssEd25519);

  // Removal follows the same rule as Find: naming the base class also takes out the derived
  // signature_algorithms_cert.
  list.RemoveClass(TTLSSignatureAlgorithmsExtension::StaticClass());
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Find<TTLSSignatureAlgorithmsCertExtension>(), nullptr);
  // A class that is not in the list is no error and changes nothing.
  list.RemoveClass(TTLSCookieExtension::StaticClass());
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(copy.Count(), 5);

  // Copying to another class is an assign error.
  TTLSCookieExtension cookie;
  // Both are extensions, but a cookie has nothing that early_data could take over, so the copy
  // fails loudly instead of leaving a half-filled object.
  TTLSEarlyDataExtension early;
  EXPECT_THROW(early.Assign(&cookie), EAssignError);
}

// The block a list writes, as hex.
std::string BlockOf(TTLSHelloExtensions& list, TScSSLConnectionEnd end, TScSSLProtocol protocol,
                    TScHandshakeType type = htClientHello) {
  // Init sets the message type, which Write consults when it decides what to leave out under TLS
  // 1.3. The hex begins at the body, so the handshake header does not show in the expected
  // strings.
  THandshakeMessage m;
  m.Init(type);
  list.Write(m, end, protocol);
  return Written(m, m.BodyOffset());
}

TEST(TTLSHelloExtensions, WriteOrderAndFilters) {
  TTLSHelloExtensions empty;
  // An empty list writes nothing at all, not even a block length of zero. The reader accepts the
  // same form, as ReadBlocks checks.
  EXPECT_EQ(BlockOf(empty, ceClient, spTls12), "");

  TTLSHelloExtensions grease;
  auto g = std::make_unique<TTLSGreaseExtension>();
  // A fixed code makes the expected bytes predictable. 00042a2a0000 is a block length of 4, the
  // code and a data length of 0.
  g->ExtensionType = 0x2A2A;
  grease.Add(std::move(g));
  EXPECT_EQ(BlockOf(grease, ceServer, spTls12, htServerHello), "00042a2a0000");

  // [A, B, GREASE, C, PSK, D] goes out as GREASE, B, A, C, D, PSK.
  TTLSHelloExtensions list;
  list.Add(Make<TTLSExtendedMasterSecretExtension>());                               // A 0017
  list.Add(Make<TTLSPostHandshakeAuthExtension>());                                  // B 0031
  list.Add(Make<TTLSGreaseExtension>([](auto& e) { e.ExtensionType = 0xDADA; }));    // GREASE
  list.Add(Make<TTLSSignedCertificateTimestampExtension>());                         // C 0012
  list.Add(Make<TTLSPreSharedKeyExtension>([](auto& e) { e.SelectedIdentity = 3; })); // PSK
  list.Add(Make<TTLSChannelIdExtension>());                                          // D 7550
  // Two exchanges give this order: GREASE changes places with the first item, so A lands where
  // GREASE was, and pre_shared_key changes places with the last. TLS 1.3 requires pre_shared_key
  // to end a ClientHello. The length 001a is 26: five empty extensions of 4 bytes and one of 6.
  EXPECT_EQ(BlockOf(list, ceServer, spTls12, htServerHello),
            "001a" "dada0000" "00310000" "00170000" "00120000" "75500000" "002900020003");
  // The move happens in the list itself and not only in the output. Indexes taken before Write may
  // therefore point at other items afterwards.
  EXPECT_TRUE(list.Items(0)->Is<TTLSGreaseExtension>());
  EXPECT_TRUE(list.Items(5)->Is<TTLSPreSharedKeyExtension>());

  // TLS 1.3: a ServerHello carries supported_versions, pre_shared_key, cookie and
  // key_share; EncryptedExtensions the rest; TLS 1.2 and other messages everything.
  auto serverList = [] {
    // A factory and not one shared list, so that no check depends on what an earlier Write did to
    // the list.
    auto l = std::make_unique<TTLSHelloExtensions>();
    l->Add(Make<TTLSSupportedVersionsExtension>());
    l->Add(Make<TTLSExtendedMasterSecretExtension>());
    l->Add(Make<TTLSCookieExtension>([](auto& e) { e.Cookie = {7}; }));
    l->Add(Make<TTLSServerNameExtension>());
    l->Add(Make<TTLSEarlyDataExtension>());
    return l;
  };
  // supported_versions takes 6 bytes and cookie 7, together 000d.
  EXPECT_EQ(BlockOf(*serverList(), ceServer, spTls13, htServerHello), "000d" "002b00020304" "002c0003000107");
  // The three others are empty, 4 bytes apiece, which makes 000c. Together with the ServerHello
  // above, the five extensions are split without overlap or loss.
  EXPECT_EQ(BlockOf(*serverList(), ceServer, spTls13, htEncryptedExtensions), "000c" "00170000" "00000000" "002a0000");
  // Without the split all five go out in list order: 13 + 12 = 25 bytes, 0019. The same holds
  // below for a TLS 1.3 message of another type.
  EXPECT_EQ(BlockOf(*serverList(), ceServer, spTls12, htServerHello),
            "0019" "002b00020304" "00170000" "002c0003000107" "00000000" "002a0000");
  EXPECT_EQ(BlockOf(*serverList(), ceServer, spTls13, htNewSessionTicket),
            "0019" "002b00020304" "00170000" "002c0003000107" "00000000" "002a0000");
}

TEST(TTLSHelloExtensions, ClientHelloPadding) {
  // A ClientHello whose body reaches `before` bytes with its block: padded to 512 bytes
  // unless pre_shared_key is written or it is long enough already.
  struct Row {
    // Counts the body with the extension block but without the 4 bytes of the handshake header and
    // without any padding extension.
    int32_t before;
    bool psk;
    int32_t padding;  // -1: none
  };
  // The padding is what is missing to 512 after the handshake header and the padding extension's
  // own header: 512 - 4 - 400 - 4 = 104. At 503 one byte is left. At 504 nothing would be left to
  // fill, so the extension is omitted and the message stays at 508 bytes.
  const std::vector<Row> rows = {
      {400, false, 104}, {503, false, 1}, {504, false, -1}, {600, false, -1}, {400, true, -1}, {12, false, 492},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    TTLSHelloExtensions list;
    auto unknown = std::make_unique<TTLSUnknownExtension>();
    unknown->ExtensionType = 0x1234;
    list.Add(std::move(unknown));
    // This outdated padding of 3 bytes must not survive. Write replaces it with the computed
    // length, or removes it in the rows where no padding is due.
    list.Add(Make<TTLSClientHelloPaddingExtension>([](auto& e) { e.PaddingLength = 3; }));  // replaced
    if (row.psk) list.Add(Make<TTLSPreSharedKeyExtension>());
    // Without identities the extension is a 4-byte header and two empty lists, each a 16-bit
    // length of 0: 8 bytes.
    const int32_t pskBytes = row.psk ? 4 + 2 + 2 : 0;
    THandshakeMessage m;
    m.Init(htClientHello);
    // 2 bytes of block length and 4 of the unknown extension's header.
    const int32_t head = row.before - 6 - pskBytes;
    // Guards the table: a row whose target is smaller than the fixed parts cannot be built.
    ASSERT_GE(head, 0);
    // The filler is split between bytes in front of the block and the data of the unknown
    // extension. For 400 that is 197 and 197, for 503 it is 248 and 249. The padding comes out
    // right only if Write counts the whole message and not just its own block.
    m.Reserve(head / 2);
    static_cast<TTLSUnknownExtension*>(list.Items(0))->Data = TBytes(static_cast<size_t>(head - head / 2), 1);
    list.Write(m, ceClient, spTls12);
    m.Complete();
    auto* padding = list.Find<TTLSClientHelloPaddingExtension>();
    if (row.padding < 0) {
      EXPECT_EQ(padding, nullptr);
      // The handshake header is taken off again to compare with the body size of the row.
      EXPECT_EQ(m.WriteOffset() - 4, row.before);
    } else {
      ASSERT_NE(padding, nullptr);
      EXPECT_EQ(padding->PaddingLength, row.padding);
      EXPECT_EQ(m.WriteOffset(), 512);
      // The padding is the last extension, so its code starts right behind the counted body. The
      // code is 0x0015, and its low byte stands one further on.
      EXPECT_EQ(m.Data()[static_cast<size_t>(4 + row.before + 1)], 0x15);
    }
    // The block length covers every extension.
    THandshakeMessage read(m.Data(), 0);
    // Passes over the filler that was reserved in front of the block, so that Read starts at the
    // block length.
    read.Skip(head / 2);
    TTLSHelloExtensions back;
    back.Read(read, ceServer);
    EXPECT_EQ(read.RestCount(), 0);
    EXPECT_EQ(back.Count(), list.Count());
  }
  // A server never pads.
  TTLSHelloExtensions server;
  // The block stays at its 4 bytes, although the message is far below 512.
  server.Add(Make<TTLSExtendedMasterSecretExtension>());
  EXPECT_EQ(BlockOf(server, ceServer, spTls12, htServerHello), "000400170000");
}

TEST(TTLSHelloExtensions, ReadBlocks) {
  // Returns how many bytes are left behind the block, so that a test can see where reading
  // stopped.
  auto read = [](const std::string& hex, TTLSHelloExtensions& list, TScSSLConnectionEnd end = ceServer) {
    THandshakeMessage m;
    m.WriteBuf(FromHex(hex));
    list.Read(m, end);
    return m.RestCount();
  };
  // Each extension is read within its length: a longer status_request does not shift the
  // next extension, and reading goes on after the block.
  TTLSHelloExtensions list;
  // The block of 24 bytes holds extensions of 12, 8 and 4. status_request uses 5 of its 8 data
  // bytes, and the reader must jump over the other 3 instead of taking them for the next header.
  // The final ee lies outside the block and is the one byte left.
  EXPECT_EQ(read("0018" "0005000801000000000000aa" "1234000401020304" "00170000" "ee", list), 1);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Items(0)->Is<TTLSCertificateStatusRequestExtension>());
  auto* unknown = dynamic_cast<TTLSUnknownExtension*>(list.Items(1));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->ExtensionType, 0x1234);
  EXPECT_EQ(unknown->Data, FromHex("01020304"));
  EXPECT_TRUE(list.Items(2)->Is<TTLSExtendedMasterSecretExtension>());
  // The unknown extension is written back as it came.
  TTLSHelloExtensions only;
  // Built the way a copy is: an empty object of the same class first, then its fields through
  // Assign. The code must come over too, as an unknown class has no code of its own.
  only.Add(CreateHelloExtension(unknown->ClassType()));
  only.Items(0)->Assign(unknown);
  EXPECT_EQ(BlockOf(only, ceServer, spTls12, htServerHello), "00081234000401020304");

  // Nothing left: no block.
  TTLSHelloExtensions none;
  EXPECT_EQ(read("", none), 0);
  EXPECT_EQ(none.Count(), 0);

  // Two GREASE extensions keep the first.
  TTLSHelloExtensions grease;
  // Unlike other duplicates this is not an error when reading either: the second GREASE is
  // dropped, just as Add does it.
  read("0008" "0a0a0000" "fafa0000", grease);
  ASSERT_EQ(grease.Count(), 1);
  EXPECT_EQ(grease.Items(0)->GetWireType(), 0x0a0a);

  struct Bad {
    const char* name;
    const char* hex;
    const char* message;
  };
  // Three rows have bytes in the message that the extension may not touch: the session ticket
  // whose data lies behind a block of 4, the header whose length lies behind a block of 2, and
  // max_fragment_length, which has a length of 0 while a plausible 03 follows. Being inside the
  // message is not enough; the limits of the block and of the extension count.
  const std::vector<Bad> bad = {
      {"two server_name", "0008" "00000000" "00000000", "Extension class is duplicated: TTLSServerNameExtension"},
      {"data past the message", "0008" "00170008" "0000", "Protocol error: message is invalid"},
      {"extension past the block", "0004" "00230004" "01020304", "Protocol error: message is invalid"},
      {"block past the message", "0010" "00170000", "Protocol error: message is invalid"},
      {"header cut by the block", "0002" "0017" "0000", "Protocol error: message is invalid"},
      {"reader past its data", "0004" "00010000" "03", "Protocol error: message is invalid"},
      {"bad data", "0005" "00170001" "00", "Wrong extension data"},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.name);
    TTLSHelloExtensions l;
    ExpectError<EScError>([&] { read(row.hex, l); }, row.message);
  }
}

// One extension's written form.
struct TWriteRow {
  const char* name;
  // A maker instead of an object: the extension is created when its row runs, and one table can
  // hold all classes.
  std::function<std::unique_ptr<TTLSHelloExtension>()> make;
  TScSSLConnectionEnd end;
  // Hex with blanks between the fields for the reader's sake; the comparison evens them out.
  const char* data;
};

TEST(TTLSHelloExtension, WireFormsWritten) {
  // Rows without a filler pin the defaults: a fragment length of 2^9, a record limit of 0x4000 and
  // a status_request with both lists empty. The server's server_name row is empty even though a
  // name is set, because a server only acknowledges the extension.
  const std::vector<TWriteRow> rows = {
      {"server_name client", [] { return Make<TTLSServerNameExtension>([](auto& e) { e.ServerNames.Add("a.b"); }); },
       ceClient, "0006 00 0003 612e62"},
      {"server_name two names",
       [] {
         // The list length 0009 is 4 bytes for "x" and 5 for the second name, counting a type byte
         // and a 16-bit length for both.
         return Make<TTLSServerNameExtension>([](auto& e) {
           e.ServerNames.Add("x");
           // One character, but two bytes in UTF-8. The length on the wire counts bytes.
           e.ServerNames.Add("\xc3\xa9");
         });
       },
       ceClient, "0009 00 0001 78 00 0002 c3a9"},
      {"server_name server", [] { return Make<TTLSServerNameExtension>([](auto& e) { e.ServerNames.Add("a.b"); }); },
       ceServer, ""},
      {"max_fragment_length 2^9", [] { return Make<TTLSMaxFragmentLengthExtension>(); }, ceClient, "01"},
      {"max_fragment_length 2^12",
       [] { return Make<TTLSMaxFragmentLengthExtension>([](auto& e) { e.MaxFragmentLength = mfl_2_12; }); }, ceClient,
       "04"},
      {"record_size_limit", [] { return Make<TTLSRecordSizeLimitExtension>(); }, ceClient, "4000"},
      {"extended_master_secret", [] { return Make<TTLSExtendedMasterSecretExtension>(); }, ceClient, ""},
      {"session_ticket", [] { return Make<TTLSSessionTicketExtension>([](auto& e) { e.Ticket = {1, 2, 3}; }); },
       ceClient, "010203"},
      {"status_request", [] { return Make<TTLSCertificateStatusRequestExtension>(); }, ceClient, "0100000000"},
      {"signed_certificate_timestamp", [] { return Make<TTLSSignedCertificateTimestampExtension>(); }, ceClient, ""},
      {"ALPN",
       [] {
         // 000C is the sum of both names with their one-byte lengths: 3 + 9.
         return Make<TTLSApplicationLayerProtocolNegotiationExtension>([](auto& e) {
           e.ProtocolNames.Add("h2");
           e.ProtocolNames.Add("http/1.1");
         });
       },
       ceClient, "000C 02 6832 08 687474702F312E31"},
      {"ALPN empty", [] { return Make<TTLSApplicationLayerProtocolNegotiationExtension>(); }, ceClient, "0000"},
      {"channel id", [] { return Make<TTLSChannelIdExtension>(); }, ceClient, ""},
      {"ec_point_formats", [] { return Make<TTLSEllipticCurvePointFormatsExtension>(); }, ceClient, "0100"},
      {"ec_point_formats compressed only",
       [] {
         // The written form is one format, uncompressed, although the set holds only a compressed
         // one. Formats therefore does not decide what goes out in this case.
         return Make<TTLSEllipticCurvePointFormatsExtension>(
             [](auto& e) { e.Formats = PointFormatBit(ecpfAnsiX962CompressedPrime); });
       },
       ceClient, "0100"},
      {"padding", [] { return Make<TTLSClientHelloPaddingExtension>([](auto& e) { e.PaddingLength = 3; }); }, ceClient,
       "000000"},
      {"GREASE", [] { return Make<TTLSGreaseExtension>(); }, ceClient, ""},
      {"renegotiation_info first", [] { return Make<TTLSRenegotiationIndicationExtension>(); }, ceClient, "00"},
      {"renegotiation_info client renegotiating",
       [] {
         // Both values are set, but a client sends only its own. The server's value is kept for
         // checking the answer.
         return Make<TTLSRenegotiationIndicationExtension>([](auto& e) {
           e.SetRenegotiating(true);
           e.SetClientVerifyData(FromHex("aabbcc"), 0, 3);
           e.SetServerVerifyData(FromHex("ddeeff"), 0, 3);
         });
       },
       ceClient, "03 aabbcc"},
      {"renegotiation_info server renegotiating",
       [] {
         // A server sends the client's value followed by its own, under one length of 6.
         return Make<TTLSRenegotiationIndicationExtension>([](auto& e) {
           e.SetRenegotiating(true);
           // Offset 1 skips the leading 00, so the value can be cut out of a larger buffer.
           e.SetClientVerifyData(FromHex("00aabbcc"), 1, 3);
           e.SetServerVerifyData(FromHex("ddeeff"), 0, 3);
         });
       },
       ceServer, "06 aabbcc ddeeff"},
      {"supported_groups with GREASE",
       [] {
         // GREASE is set after the groups and still goes out first, since it is a separate field
         // and not an entry of the list.
         return Make<TTLSSupportedGroupsExtension>([](auto& e) {
           e.Add(kex_x25519);
           e.Add(kex_secp256r1);
           e.Grease = gt2A2A;
         });
       },
       ceClient, "0006 2A2A 001D 0017"},
      {"supported_groups ffdhe",
       [] {
         // The argument is an index into the five finite-field groups: 0 gives code 0100 and 4
         // gives 0104.
         return Make<TTLSSupportedGroupsExtension>([](auto& e) {
           e.AddFFDHE(0);
           e.AddFFDHE(4);
         });
       },
       ceClient, "0004 0100 0104"},
      {"signature_algorithms default", [] { return TTLSSignatureAlgorithmsExtension::CreateDefault(); }, ceClient,
       "001E 0401 0501 0601 0403 0503 0603 0804 0805 0806 0809 080A 080B 0201 0203 0807"},
      {"signature_algorithms_cert", [] {
         return Make<TTLSSignatureAlgorithmsCertExtension>([](auto& e) { e.Add(ssEd25519); });
       },
       ceClient, "0002 0807"},
      {"supported_versions client 1.2 and 1.3",
       [] {
         // TLS 1.3 goes out under two codes, the final 0304 and the draft code 7F1C, followed by
         // 1.2. Newer versions come first, as the order expresses preference.
         return Make<TTLSSupportedVersionsExtension>(
             [](auto& e) { e.Versions = ProtocolBit(spTls12) | ProtocolBit(spTls13); });
       },
       ceClient, "06 0304 7F1C 0303"},
      {"supported_versions client 1.2",
       [] {
         // The bit for TLS 1.1 is set but not written: only 0303 appears in the list.
         return Make<TTLSSupportedVersionsExtension>(
             [](auto& e) { e.Versions = ProtocolBit(spTls12) | ProtocolBit(spTls11); });
       },
       ceClient, "02 0303"},
      {"supported_versions server", [] { return Make<TTLSSupportedVersionsExtension>(); }, ceServer, "0304"},
      {"psk modes both", [] { return Make<TTLSPskKeyExchangeModesExtension>(); }, ceClient, "02 00 01"},
      {"psk modes psk_ke",
       [] { return Make<TTLSPskKeyExchangeModesExtension>([](auto& e) { e.Modes = PskModeBit(kemPskOnly); }); },
       ceClient, "01 00"},
      {"psk modes psk_dhe_ke",
       [] { return Make<TTLSPskKeyExchangeModesExtension>([](auto& e) { e.Modes = PskModeBit(kemPskWithECDHE); }); },
       ceClient, "01 01"},
      {"psk modes none", [] { return Make<TTLSPskKeyExchangeModesExtension>([](auto& e) { e.Modes = 0; }); },
       ceClient, "01 00"},
      {"pre_shared_key server",
       [] { return Make<TTLSPreSharedKeyExtension>([](auto& e) { e.SelectedIdentity = 0x0102; }); }, ceServer, "0102"},
      {"early_data empty", [] { return Make<TTLSEarlyDataExtension>(); }, ceClient, ""},
      {"early_data size",
       [] { return Make<TTLSEarlyDataExtension>([](auto& e) { e.MaxEarlyDataSize = 0x4000; }); }, ceServer,
       "00004000"},
      {"cookie", [] { return Make<TTLSCookieExtension>([](auto& e) { e.Cookie = {9, 8}; }); }, ceServer, "0002 0908"},
      {"post_handshake_auth", [] { return Make<TTLSPostHandshakeAuthExtension>(); }, ceClient, ""},
  };
  // Two rows worth knowing: an empty Modes set still writes one mode, 01 00, the same bytes as
  // kemPskOnly alone, and ALPN without names writes an empty list, 0000, and not an empty
  // extension.
  for (const TWriteRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TTLSHelloExtension> e = row.make();
    // Passing the expected text through FromHex and Hex removes the blanks and the upper case, so
    // that only the bytes are compared.
    EXPECT_EQ(DataOf(*e, row.end), Hex(FromHex(row.data)));
  }
}

TEST(TTLSHelloExtension, WireFormsRead) {
  struct Row {
    const char* name;
    const TClass* cls;
    TScSSLConnectionEnd end;
    const char* data;
    // May be null for extensions that keep nothing from their data. The row then passes if reading
    // raises no error.
    std::function<void(TTLSHelloExtension&)> check;
  };
  // The pointer argument is only there to carry a type and is null at each call. The cast gives
  // null if the class created for the row is a different one.
  auto as = [](auto* typed, TTLSHelloExtension& e) { return dynamic_cast<decltype(typed)>(&e); };
  const std::vector<Row> rows = {
      {"server_name", TTLSServerNameExtension::StaticClass(), ceServer, "0006 00 0003 612e62",
       [&](auto& e) {
         auto* s = as((TTLSServerNameExtension*)nullptr, e);
         ASSERT_EQ(s->ServerNames.Count(), 1);
         EXPECT_EQ(s->ServerNames.Strings(0), "a.b");
       }},
      {"server_name empty", TTLSServerNameExtension::StaticClass(), ceClient, "",
       [&](auto& e) { EXPECT_EQ(as((TTLSServerNameExtension*)nullptr, e)->ServerNames.Count(), 0); }},
      {"max_fragment_length 3", TTLSMaxFragmentLengthExtension::StaticClass(), ceServer, "03",
       [&](auto& e) { EXPECT_EQ(as((TTLSMaxFragmentLengthExtension*)nullptr, e)->GetLength(), 2048); }},
      {"record_size_limit 64", TTLSRecordSizeLimitExtension::StaticClass(), ceServer, "0040",
       [&](auto& e) { EXPECT_EQ(as((TTLSRecordSizeLimitExtension*)nullptr, e)->RecordSizeLimit(), 64); }},
      {"record_size_limit 16385", TTLSRecordSizeLimitExtension::StaticClass(), ceServer, "4001",
       [&](auto& e) { EXPECT_EQ(as((TTLSRecordSizeLimitExtension*)nullptr, e)->RecordSizeLimit(), 16385); }},
      {"session_ticket", TTLSSessionTicketExtension::StaticClass(), ceServer, "0a0b",
       [&](auto& e) { EXPECT_EQ(as((TTLSSessionTicketExtension*)nullptr, e)->Ticket, FromHex("0a0b")); }},
      {"ALPN", TTLSApplicationLayerProtocolNegotiationExtension::StaticClass(), ceClient, "0003 02 6832",
       [&](auto& e) {
         auto* a = as((TTLSApplicationLayerProtocolNegotiationExtension*)nullptr, e);
         ASSERT_EQ(a->ProtocolNames.Count(), 1);
         EXPECT_EQ(a->ProtocolNames.Strings(0), "h2");
       }},
      {"ec_point_formats", TTLSEllipticCurvePointFormatsExtension::StaticClass(), ceServer, "03 02 07 00",
       [&](auto& e) {
         // The list holds the formats 2, 7 and 0. The unknown 7 is dropped without an error, and
         // the other two become bits of the set.
         EXPECT_EQ(as((TTLSEllipticCurvePointFormatsExtension*)nullptr, e)->Formats,
                   PointFormatBit(ecpfUncompressed) | PointFormatBit(ecpfAnsiX962CompressedChar2));
       }},
      {"padding", TTLSClientHelloPaddingExtension::StaticClass(), ceServer, "000000000000",
       [&](auto& e) { EXPECT_EQ(as((TTLSClientHelloPaddingExtension*)nullptr, e)->PaddingLength, 6); }},
      {"GREASE one byte", TTLSGreaseExtension::StaticClass(), ceServer, "00", nullptr},
      {"signed_certificate_timestamp", TTLSSignedCertificateTimestampExtension::StaticClass(), ceClient, "0102", nullptr},
      {"renegotiation_info client", TTLSRenegotiationIndicationExtension::StaticClass(), ceClient,
       "18 0102030405060708090a0b0c 1112131415161718191a1b1c",
       [&](auto& e) {
         // A client gets both values under one length. 0x18 is 24 bytes, cut in the middle: the
         // first 12 are the client's, the last 12 the server's.
         auto* r = as((TTLSRenegotiationIndicationExtension*)nullptr, e);
         EXPECT_EQ(Hex(r->ReceivedClientVerifyData), "0102030405060708090a0b0c");
         EXPECT_EQ(Hex(r->ReceivedServerVerifyData), "1112131415161718191a1b1c");
       }},
      {"renegotiation_info server", TTLSRenegotiationIndicationExtension::StaticClass(), ceServer, "02 0102",
       [&](auto& e) {
         // On the server side nothing is cut, as the whole value belongs to the client.
         EXPECT_EQ(Hex(as((TTLSRenegotiationIndicationExtension*)nullptr, e)->ReceivedClientVerifyData), "0102");
       }},
      {"supported_groups", TTLSSupportedGroupsExtension::StaticClass(), ceServer, "0008 2A2A 001D 1234 0017",
       [&](auto& e) {
         // Of four codes two remain: 2A2A is GREASE and 1234 is not known. The received GREASE
         // does not end up in the Grease field, which holds only what this side wants to send.
         auto* g = as((TTLSSupportedGroupsExtension*)nullptr, e);
         ASSERT_EQ(g->Count(), 2);
         EXPECT_EQ(g->Groups(0), kex_x25519);
         EXPECT_EQ(g->Groups(1), kex_secp256r1);
         EXPECT_EQ(g->Grease, gtNone);
       }},
      {"signature_algorithms", TTLSSignatureAlgorithmsExtension::StaticClass(), ceServer, "0006 0807 fefe 0403",
       [&](auto& e) {
         // The unknown code fefe disappears and the schemes around it keep their order.
         auto* s = as((TTLSSignatureAlgorithmsExtension*)nullptr, e);
         ASSERT_EQ(s->Count(), 2);
         EXPECT_EQ(s->Schemes(0), ssEd25519);
         EXPECT_EQ(s->Schemes(1), ssECDSA_SECP256r1_SHA256);
       }},
      {"supported_versions server", TTLSSupportedVersionsExtension::StaticClass(), ceServer,
       "0a 7F1C 0304 0303 0302 0201",
       [&](auto& e) {
         // Both 7F1C and 0304 set the bit for TLS 1.3, and the unknown 0201 is ignored. Five codes
         // thus give three versions.
         auto* v = as((TTLSSupportedVersionsExtension*)nullptr, e);
         EXPECT_EQ(v->Versions, ProtocolBit(spTls13) | ProtocolBit(spTls12) | ProtocolBit(spTls11));
       }},
      {"supported_versions client", TTLSSupportedVersionsExtension::StaticClass(), ceClient, "0304",
       [&](auto& e) { EXPECT_EQ(as((TTLSSupportedVersionsExtension*)nullptr, e)->SelectedVersion, spTls13); }},
      {"supported_versions client draft", TTLSSupportedVersionsExtension::StaticClass(), ceClient, "7F1C",
       [&](auto& e) { EXPECT_EQ(as((TTLSSupportedVersionsExtension*)nullptr, e)->SelectedVersion, spTls13); }},
      {"psk modes", TTLSPskKeyExchangeModesExtension::StaticClass(), ceServer, "03 01 05 01",
       [&](auto& e) { EXPECT_EQ(as((TTLSPskKeyExchangeModesExtension*)nullptr, e)->Modes, PskModeBit(kemPskWithECDHE)); }},
      {"pre_shared_key client", TTLSPreSharedKeyExtension::StaticClass(), ceClient, "0002",
       [&](auto& e) { EXPECT_EQ(as((TTLSPreSharedKeyExtension*)nullptr, e)->SelectedIdentity, 2); }},
      {"early_data 4", TTLSEarlyDataExtension::StaticClass(), ceClient, "00001000",
       [&](auto& e) { EXPECT_EQ(as((TTLSEarlyDataExtension*)nullptr, e)->MaxEarlyDataSize, 4096u); }},
      {"early_data 0", TTLSEarlyDataExtension::StaticClass(), ceClient, "",
       [&](auto& e) { EXPECT_EQ(as((TTLSEarlyDataExtension*)nullptr, e)->MaxEarlyDataSize, 0u); }},
      {"cookie", TTLSCookieExtension::StaticClass(), ceClient, "0003 010203",
       [&](auto& e) { EXPECT_EQ(as((TTLSCookieExtension*)nullptr, e)->Cookie, FromHex("010203")); }},
  };
  // The object is created from the class, as the list does it for a code it has read. In the "psk
  // modes" row the unknown mode 5 is passed over, and the repeated 1 sets the same bit twice
  // without an error.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TTLSHelloExtension> e = CreateHelloExtension(row.cls);
    ReadInto(*e, row.end, row.data);
    if (row.check) row.check(*e);
  }
}

TEST(TTLSHelloExtension, WireFormErrors) {
  struct Row {
    const char* name;
    const TClass* cls;
    TScSSLConnectionEnd end;
    const char* data;
    const char* message;
  };
  // In this table the first message stands for data that is complete but breaks a rule of the
  // extension, the second for a read that runs past the end of the data.
  const char* wrong = "Wrong extension data";
  const char* invalid = "Protocol error: message is invalid";
  // The numeric rows sit just outside their ranges: 0 and 5 around 1 to 4, and 63 and 16386 around
  // 64 to 16385. A server may not select TLS 1.2 through supported_versions, so 0303 is refused on
  // the client side. The last row has one identity but two binders, aa and bb, and the second has
  // nothing to belong to.
  const std::vector<Row> rows = {
      {"server_name type 1", TTLSServerNameExtension::StaticClass(), ceServer, "0006 01 0003 612e62", wrong},
      {"server_name past its list", TTLSServerNameExtension::StaticClass(), ceServer, "0005 00 0003 612e62", invalid},
      {"max_fragment_length 0", TTLSMaxFragmentLengthExtension::StaticClass(), ceServer, "00", wrong},
      {"max_fragment_length 5", TTLSMaxFragmentLengthExtension::StaticClass(), ceServer, "05", wrong},
      {"record_size_limit 63", TTLSRecordSizeLimitExtension::StaticClass(), ceServer, "003F", wrong},
      {"record_size_limit 16386", TTLSRecordSizeLimitExtension::StaticClass(), ceServer, "4002", wrong},
      {"extended_master_secret with data", TTLSExtendedMasterSecretExtension::StaticClass(), ceServer, "00", wrong},
      {"post_handshake_auth with data", TTLSPostHandshakeAuthExtension::StaticClass(), ceServer, "00", wrong},
      {"GREASE two bytes", TTLSGreaseExtension::StaticClass(), ceServer, "0000", wrong},
      {"status_request short", TTLSCertificateStatusRequestExtension::StaticClass(), ceServer, "01000000", invalid},
      {"renegotiation_info short", TTLSRenegotiationIndicationExtension::StaticClass(), ceServer, "03 0102", invalid},
      {"supported_versions client 1.2", TTLSSupportedVersionsExtension::StaticClass(), ceClient, "0303", wrong},
      {"early_data 2 bytes", TTLSEarlyDataExtension::StaticClass(), ceServer, "0000", wrong},
      {"early_data 5 bytes", TTLSEarlyDataExtension::StaticClass(), ceServer, "0000000000", wrong},
      {"cookie past its data", TTLSCookieExtension::StaticClass(), ceServer, "0004 0102", invalid},
      {"binder without identity", TTLSPreSharedKeyExtension::StaticClass(), ceServer,
       "000a 0004 01020304 00000005 0004 01aa 01bb", wrong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TTLSHelloExtension> e = CreateHelloExtension(row.cls);
    ExpectError<EScError>([&] { ReadInto(*e, row.end, row.data); }, row.message);
  }
  TTLSRecordSizeLimitExtension limit;
  // The setter applies the same lower limit as the reader, so a value that the peer would have to
  // refuse cannot be stored through it.
  ExpectScErrorCode([&] { limit.SetRecordSizeLimit(63); }, seWrongExtensionData);
  limit.SetRecordSizeLimit(64);
  EXPECT_EQ(limit.RecordSizeLimit(), 64);

  TTLSMaxFragmentLengthExtension fragment;
  const int32_t lengths[] = {512, 1024, 2048, 4096};
  for (int i = 0; i < 4; ++i) {
    // The enum counts from 0, the wire from 1: value 3 is 4096 bytes and is written as 04. The
    // length is 512 shifted left by the enum value.
    fragment.MaxFragmentLength = static_cast<TScMaxFragmentLengthType>(i);
    EXPECT_EQ(fragment.GetLength(), lengths[i]);
  }
  // One past the last enum value. Asked for a length, the object falls back to 16384, the normal
  // TLS limit, but it will not write a code that does not exist.
  fragment.MaxFragmentLength = static_cast<TScMaxFragmentLengthType>(4);
  EXPECT_EQ(fragment.GetLength(), 16384);
  ExpectError<EScError>([&] { DataOf(fragment, ceClient); }, "Invalid input arguments");

  // Lengths a prefix cannot hold are refused rather than cut.
  TTLSApplicationLayerProtocolNegotiationExtension alpn;
  // An ALPN name has a one-byte length, so 255 is the longest. 256 would turn into 0 if it were
  // cut, and the peer would read the name's bytes as further entries.
  alpn.ProtocolNames.Add(std::string(256, 'a'));
  ExpectScErrorCode([&] { DataOf(alpn, ceClient); }, seInvalidInputArgs);
}

// The object that runs Check holds this side's state, and its argument is what came from the peer.
// SecureRenegotiation is the result of a first handshake and the precondition of a later one.
TEST(TTLSRenegotiationIndicationExtension, Check) {
  const TBytes client = FromHex("0102030405060708090a0b0c"), server = FromHex("1112131415161718191a1b1c");
  auto received = [](const std::string& hex, TScSSLConnectionEnd end) {
    auto r = std::make_unique<TTLSRenegotiationIndicationExtension>();
    ReadInto(*r, end, hex);
    return r;
  };
  // A first handshake: an empty value means secure renegotiation.
  TTLSRenegotiationIndicationExtension first;
  // The object is not renegotiating, so the peer has no verify data to send and 00 is the one
  // right answer.
  first.Check(*received("00", ceClient));
  EXPECT_TRUE(first.SecureRenegotiation);
  TTLSRenegotiationIndicationExtension bad;
  // Verify data in a first handshake is refused, and the flag stays false, so that a failed check
  // cannot count as support.
  ExpectError<EScError>([&] { bad.Check(*received("02 0101", ceServer)); }, "Protocol error: message is invalid");
  EXPECT_FALSE(bad.SecureRenegotiation);

  // Renegotiating without secure renegotiation.
  TTLSRenegotiationIndicationExtension denied;
  // Renegotiating is set while SecureRenegotiation still has its default of false. This is decided
  // before any data is compared.
  denied.SetRenegotiating(true);
  ExpectError<EScError>([&] { denied.Check(*received("00", ceClient)); }, "Renegotiation is denied");

  // Renegotiating: both halves must match ours (a server checks the client's only).
  auto ours = [&](TScSSLConnectionEnd end) {
    // Sets up the state after a successful first handshake: the flag is on and both verify values
    // of 12 bytes are known. A new object per call keeps one check from affecting the next.
    auto r = std::make_unique<TTLSRenegotiationIndicationExtension>();
    r->ConnectionEnd = end;
    r->SecureRenegotiation = true;
    r->SetRenegotiating(true);
    r->SetClientVerifyData(client, 0, 12);
    r->SetServerVerifyData(server, 0, 12);
    return r;
  };
  // 0x18 is 24 bytes, both values in a row. The server below expects 0x0c, 12 bytes, the client's
  // value alone.
  ours(ceClient)->Check(*received("18" + Hex(client) + Hex(server), ceClient));
  ours(ceServer)->Check(*received("0c" + Hex(client), ceServer));
  // The first half is right and the second repeats it, so the check fails only if the server's
  // half is really compared.
  ExpectError<EScError>([&] { ours(ceClient)->Check(*received("18" + Hex(client) + Hex(client), ceClient)); },
                        "Invalid renegotiation info");
  ExpectError<EScError>([&] { ours(ceServer)->Check(*received("0c" + Hex(server), ceServer)); },
                        "Invalid renegotiation info");
  // 22 hex digits are the first 11 bytes of the right value. A matching beginning is not enough;
  // the length has to agree too.
  ExpectError<EScError>([&] { ours(ceServer)->Check(*received("0b" + Hex(client).substr(0, 22), ceServer)); },
                        "Invalid renegotiation info");
  // An empty value while renegotiating gives a protocol error and not the mismatch error of the
  // rows above.
  ExpectError<EScError>([&] { ours(ceServer)->Check(*received("00", ceServer)); },
                        "Protocol error: message is invalid");
  // Setting our verify data forgets what was received.
  auto r = ours(ceClient);
  r->Check(*received("18" + Hex(client) + Hex(server), ceClient));
  // New verify data belongs to a new handshake, so values received for an older one must not be
  // left to compare with.
  r->SetClientVerifyData(client, 0, 12);
  EXPECT_TRUE(r->ReceivedClientVerifyData.empty());
  // Offset 4 and length 12 end at 16, behind the 12 bytes of the buffer. The range is checked
  // before anything is copied.
  ExpectScErrorCode([&] { r->SetServerVerifyData(server, 4, 12); }, seInvalidInputArgs);
}

TEST(TTLSSupportedGroupsExtension, AddReadAndSchemes) {
  TTLSSupportedGroupsExtension groups;
  groups.Add(kex_x25519);
  ExpectError<EScError>([&] { groups.Add(kex_x25519); }, "KEx named group is duplicated");
  // The finite-field groups have the indexes 0 to 4.
  ExpectError<EScError>([&] { groups.AddFFDHE(5); }, "Invalid input arguments");
  ExpectError<Exception>([&] { groups.Groups(1); }, "List index out of bounds (1)");
  groups.Grease = gt1A1A;
  // Clear also resets the GREASE value, so the object can be filled again as if it were new.
  groups.Clear();
  EXPECT_EQ(groups.Count(), 0);
  EXPECT_EQ(groups.Grease, gtNone);
  // Relies on the enum running from 0 without gaps. All groups fit at once, and one more is
  // refused.
  for (int g = 0; g < ScKExNamedGroupTypeCount; ++g) groups.Add(static_cast<TScKExNamedGroupType>(g));
  EXPECT_THROW(groups.Add(kex_x25519), EScError);

  // 40 codes received: the 31 known are kept in order, the others (GREASE too) dropped.
  std::string list;
  // Writes the 31 known groups in enum order with a GREASE code behind every fourth, from 0 to 28.
  // That is 8 extra codes, and ff00 is one more.
  for (int g = 0; g < ScKExNamedGroupTypeCount; ++g) {
    list += Be16(TCipherSuites::GetNamedGroupCode(static_cast<TScKExNamedGroupType>(g)));
    if (g % 4 == 0) list += "3a3a";
  }
  list += "ff00";
  // 31 + 8 + 1 = 40 codes of 4 hex digits. In bytes the list is 80 long, the 0050 put in front of
  // it below.
  ASSERT_EQ(list.size(), 40u * 4);
  TTLSSupportedGroupsExtension received;
  ReadInto(received, ceServer, "0050" + list);
  ASSERT_EQ(received.Count(), 31);
  // The groups were sent in enum order, so position and enum value agree if nothing was lost or
  // moved.
  for (int g = 0; g < 31; ++g) EXPECT_EQ(received.Groups(g), g);

  TTLSSignatureAlgorithmsExtension schemes;
  EXPECT_EQ(schemes.Count(), 0);
  // The scheme follows from hash and key type: SHA-384 with an EC key gives the P-384 scheme. For
  // RSA the PKCS1 scheme is chosen, although PSS schemes exist for the same pair.
  schemes.AddByAlgorithms(TScHashAlgorithm::haSHA2_384, aaEC);
  schemes.AddByAlgorithms(TScHashAlgorithm::haSHA2_256, aaRSA);
  EXPECT_EQ(schemes.Schemes(0), ssECDSA_SECP384r1_SHA384);
  EXPECT_EQ(schemes.Schemes(1), ssRSA_PKCS1_SHA256);
  // MD5 has no signature scheme in TLS 1.3's numbering, so the pair is refused and not replaced by
  // a near one.
  ExpectError<EScError>([&] { schemes.AddByAlgorithms(TScHashAlgorithm::haMD5, aaRSA); },
                        "Invalid Signature Scheme algorithm");
  ExpectError<EScError>([&] { schemes.Add(ssRSA_PKCS1_SHA256); }, "KEx named group is duplicated");
  ExpectError<Exception>([&] { schemes.Schemes(-1); }, "List index out of bounds (-1)");

  struct Param {
    TScSSLSignatureScheme scheme;
    TScHashAlgorithm hash;
    TScAsymmetricAlgorithm key;
    // The first is the padding of the signature itself, the second the one tied to the
    // certificate. The RSAE schemes sign with PSS under a PKCS1 certificate, the PSS_PSS schemes
    // under a PSS one. Elsewhere the second is pmNone.
    TScPaddingMode padding, certificate;
  };
  using enum TScHashAlgorithm;
  // Ed25519 has haNone because the algorithm does its own hashing and takes the message as it is.
  const std::vector<Param> table = {
      {ssRSA_PKCS1_SHA256, haSHA2_256, aaRSA, pmPKCS1, pmNone},
      {ssRSA_PKCS1_SHA384, haSHA2_384, aaRSA, pmPKCS1, pmNone},
      {ssRSA_PKCS1_SHA512, haSHA2_512, aaRSA, pmPKCS1, pmNone},
      {ssECDSA_SECP256r1_SHA256, haSHA2_256, aaEC, pmNone, pmNone},
      {ssECDSA_SECP384r1_SHA384, haSHA2_384, aaEC, pmNone, pmNone},
      {ssECDSA_SECP521r1_SHA512, haSHA2_512, aaEC, pmNone, pmNone},
      {ssRSA_PSS_RSAE_SHA256, haSHA2_256, aaRSA, pmPSS, pmPKCS1},
      {ssRSA_PSS_RSAE_SHA384, haSHA2_384, aaRSA, pmPSS, pmPKCS1},
      {ssRSA_PSS_RSAE_SHA512, haSHA2_512, aaRSA, pmPSS, pmPKCS1},
      {ssRSA_PSS_PSS_SHA256, haSHA2_256, aaRSA, pmPSS, pmPSS},
      {ssRSA_PSS_PSS_SHA384, haSHA2_384, aaRSA, pmPSS, pmPSS},
      {ssRSA_PSS_PSS_SHA512, haSHA2_512, aaRSA, pmPSS, pmPSS},
      {ssEd25519, haNone, aaEC, pmNone, pmNone},
      {ssRSA_PKCS1_SHA1, haSHA1, aaRSA, pmPKCS1, pmNone},
      {ssECDSA_SHA1, haSHA1, aaEC, pmNone, pmNone},
  };
  // Makes the table complete: a scheme added to the enum fails here until it gets a row.
  ASSERT_EQ(table.size(), static_cast<size_t>(ScSSLSignatureSchemeCount));
  for (const Param& p : table) {
    const TScSignatureSchemeParams& got = GetSignatureSchemeParams(p.scheme);
    EXPECT_EQ(got.Hash, p.hash) << p.scheme;
    EXPECT_EQ(got.KeyAlgorithm, p.key) << p.scheme;
    EXPECT_EQ(got.Padding, p.padding) << p.scheme;
    EXPECT_EQ(got.CertificatePadding, p.certificate) << p.scheme;
  }
  // The room equals the number of groups and of schemes, so a list with each of them once is
  // exactly full.
  EXPECT_EQ(NamedGroupRoom(), 31);
  EXPECT_EQ(SignatureSchemeRoom(), 15);
}

TEST(TTLSKeyShareExtension, WrittenShares) {
  TTLSKeyShareExtension client;
  // Only the group is recorded here. The key pair comes into being when the share is written.
  client.Add(kex_x25519);
  const std::string data = DataOf(client, ceClient);
  // 38 bytes: a list length of 2, group 2, value length 2 and the 32 bytes of the key. The list
  // length 0024 is 36, which leaves out its own two bytes.
  ASSERT_EQ(data.size(), 2u * 38);
  EXPECT_EQ(data.substr(0, 12), "0024001d0020");
  // The key stays with the object after writing, since its private half is needed once the peer's
  // share arrives. That is also why a second write must give the same bytes: a new key would no
  // longer fit the share already sent.
  TScKey* key = client.KeyAt(0);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(data.substr(12), Hex(key->ECCryptography()->EncodePoint(*key->PublicPoint())));
  // Written again: the same key.
  EXPECT_EQ(DataOf(client, ceClient), data);

  // The GREASE share is the code, a length of 1 and a zero byte, 5 bytes in front of the real
  // share. The list grows from 36 to 41, 0029; the substr drops the old length.
  client.Grease = gtBABA;
  EXPECT_EQ(DataOf(client, ceClient), "0029" "baba000100" + data.substr(4));

  // A server writes its first share only; a HelloRetryRequest its group alone.
  TTLSKeyShareExtension server;
  // The order of adding decides, as the first group is the one the server answers with.
  server.Add(kex_secp256r1);
  server.Add(kex_x25519);
  const std::string one = DataOf(server, ceServer);
  // No list length on this side: 4 bytes of group and length, then 65 of point. The point starts
  // with 04, the mark of the uncompressed form.
  ASSERT_EQ(one.size(), 2u * (4 + 65));
  EXPECT_EQ(one.substr(0, 10), "0017004104");
  server.HelloRetryRequest = true;
  EXPECT_EQ(DataOf(server, ceServer), "0017");
  // ... which a client reads as one share without a value.
  TTLSKeyShareExtension retry;
  ReadInto(retry, ceClient, "0017");
  ASSERT_EQ(retry.Count(), 1);
  EXPECT_EQ(retry.GroupAt(0), kex_secp256r1);
  EXPECT_EQ(retry.PeerPointAt(0), nullptr);

  // A finite-field share: a value of the prime's length, g^x mod p.
  TTLSKeyShareExtension ff;
  // The list length 0104 is 260: 4 bytes of header and the 256 bytes of a 2048-bit prime. The
  // value is filled with leading zeros to that size, so the length does not depend on the number
  // drawn.
  ff.AddFFDHE(0);
  const std::string ffData = DataOf(ff, ceClient);
  EXPECT_EQ(ffData.substr(0, 12), "010401000100");
  EXPECT_EQ(ffData.size(), 2u * (6 + 256));
  // The private exponent is kept to at most 1024 bits, well below the 2048 of the prime.
  EXPECT_EQ(ff.DHPrivateAt(0).BitCount() <= 1024, true);
  EXPECT_EQ(ff.DHPublicAt(0), GetFFDHEGenerator().ModPow(ff.DHPrivateAt(0), GetFFDHEPrime(ffDHE2048)));
  // AddFFDHE(0) and kex_ffDHE2048 are the same group, so the second is a duplicate whichever way
  // it is added.
  ExpectError<EScError>([&] { ff.Add(kex_ffDHE2048); }, "KEx named group is duplicated");
  ExpectError<Exception>([&] { ff.KeyAt(1); }, "List index out of bounds (1)");

  // A copy keeps the groups; its keys are made when it is written.
  TTLSKeyShareExtension copy;
  // Only groups and GREASE are copied. A private key stays with the object that made it, so the
  // copy cannot complete a handshake begun with the original's share.
  copy.Assign(&client);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.KeyAt(0), nullptr);
  EXPECT_EQ(copy.Grease, gtBABA);
  // Compared up to the start of the value only, because the copy draws a key of its own and its
  // last 32 bytes cannot be foretold.
  EXPECT_EQ(DataOf(copy, ceClient).substr(0, 22), "0029baba000100001d0020");
  EXPECT_NE(copy.KeyAt(0), nullptr);

  // No random generator: "Internal Error".
  IScRandom* saved = SetScRandom(nullptr);
  // The copy already has its key from the write above, so the generator is required for writing as
  // such and not just for making a key.
  ExpectError<Exception>([&] { DataOf(copy, ceClient); }, "Internal Error");
  // The generator is shared by the whole process. Left at null it would break the tests that run
  // after this one.
  SetScRandom(saved);
}

TEST(TTLSKeyShareExtension, ReceivedShares) {
  // A server reads the client's list: known groups, GREASE and unknown ones skipped.
  TScKey peer;
  // Plays the other side, with real key pairs, so that the points in the list are valid ones.
  peer.GenerateEC(secp256r1);
  const std::string point = Hex(peer.ECCryptography()->EncodePoint(*peer.PublicPoint()));
  TScKey x;
  x.GenerateEC(x25519);
  const std::string xPoint = Hex(x.ECCryptography()->EncodePoint(*x.PublicPoint()));
  // Four shares in a row: GREASE, the unknown group 1234 with two bytes, P-256 and X25519. The
  // unknown one must be passed over by its own length, or the following groups would be read from
  // the wrong place.
  const std::string list = "2a2a000100" "12340002abcd" "00170041" + point + "001d0020" + xPoint;
  TTLSKeyShareExtension server;
  // A client's list begins with its length in bytes, half the number of hex digits.
  ReadInto(server, ceServer, Be16(list.size() / 2) + list);
  ASSERT_EQ(server.Count(), 2);
  EXPECT_EQ(server.GroupAt(0), kex_secp256r1);
  EXPECT_EQ(server.GroupAt(1), kex_x25519);
  ASSERT_NE(server.PeerPointAt(0), nullptr);
  EXPECT_EQ(Hex(peer.ECCryptography()->EncodePoint(*server.PeerPointAt(0))), point);
  ASSERT_NE(server.KeyAt(0), nullptr);  // the answer's key pair
  // Reading a share on the server also gives it a key pair on the same curve, so the shared secret
  // can be worked out from KeyAt and PeerPointAt of one index.
  EXPECT_EQ(server.KeyAt(0)->ECCryptography()->Name(), secp256r1);

  // A client reads the server's one share.
  TTLSKeyShareExtension client;
  // The server's form has no list length in front of the group.
  ReadInto(client, ceClient, "001d0020" + xPoint);
  ASSERT_EQ(client.Count(), 1);
  EXPECT_EQ(Hex(x.ECCryptography()->EncodePoint(*client.PeerPointAt(0))), xPoint);

  // A finite-field value: exactly 256 bytes for ffdhe2048, and 1 < value < p - 1.
  const TBigInteger& p = GetFFDHEPrime(ffDHE2048);
  // Builds a server's answer for ffdhe2048: the code 0100, the length and the number filled up to
  // that many bytes. The size is a separate argument so that a valid number can be given a wrong
  // length.
  auto ffShare = [](const TBigInteger& v, int32_t size) {
    return "0100" + Be16(static_cast<size_t>(size)) + Hex(v.GetBytesPadded(size));
  };
  TTLSKeyShareExtension ff;
  // 2 and p - 2 are the smallest and the largest value accepted. The second read replaces the
  // share of the first, so it is not taken for a duplicate group.
  ReadInto(ff, ceClient, ffShare(TBigInteger::CreateFromInt64(2), 256));
  EXPECT_EQ(ff.DHPublicAt(0), TBigInteger::CreateFromInt64(2));
  ReadInto(ff, ceClient, ffShare(p.AddInt64(-2), 256));
  EXPECT_EQ(ff.DHPublicAt(0), p.AddInt64(-2));

  // An off-curve point: y + 1.
  TBytes offCurve = peer.ECCryptography()->EncodePoint(*peer.PublicPoint());
  // Flipping the lowest bit changes y by one while x stays. The curve has at most two y for an x,
  // so the new point misses it but for a negligible chance.
  offCurve.back() ^= 1;
  struct Bad {
    const char* name;
    std::string data;
    TScSSLConnectionEnd end;
    const char* message;
  };
  const char* wrong = "Wrong extension data";
  // The values 0, 1 and p - 1 are refused because they force the shared secret into a tiny set of
  // values, whatever the private exponent. The lengths 255 and 257 carry the harmless number 5, so
  // only the size can be at fault. A client expects one share and nothing behind it, while a
  // server skips the groups it does not know; 0048 is 72, two shares of 36.
  const std::vector<Bad> bad = {
      {"ffdhe2048 of 255 bytes", ffShare(TBigInteger::CreateFromInt64(5), 255), ceClient, wrong},
      {"ffdhe2048 of 257 bytes", ffShare(TBigInteger::CreateFromInt64(5), 257), ceClient, wrong},
      {"ffdhe2048 value 0", ffShare(TBigInteger(), 256), ceClient, wrong},
      {"ffdhe2048 value 1", ffShare(TBigInteger::CreateFromInt64(1), 256), ceClient, wrong},
      {"ffdhe2048 value p - 1", ffShare(p.AddInt64(-1), 256), ceClient, wrong},
      {"ffdhe2048 value p", ffShare(p, 256), ceClient, wrong},
      {"point at infinity", "0017000100", ceClient, "Wrong Elliptic Curve point format"},
      {"point off the curve", "00170041" + Hex(offCurve), ceClient, "Wrong Elliptic Curve point format"},
      {"length past the data", "001d0021" + xPoint, ceClient, wrong},
      {"client: unknown group", "12340002abcd", ceClient, "Invalid Elliptic Curve name"},
      {"client: GREASE", "2a2a000100", ceClient, "Invalid Elliptic Curve name"},
      {"client: two shares", "001d0020" + xPoint + "0017", ceClient, "Invalid Elliptic Curve name"},
      {"server: a group twice", "0048" "001d0020" + xPoint + "001d0020" + xPoint, ceServer,
       "KEx named group is duplicated"},
      {"server: list past the data", "0030" "001d0020" + xPoint, ceServer, "Protocol error: message is invalid"},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.name);
    // A new object for each row, so that a share from an earlier row cannot cause the error.
    TTLSKeyShareExtension e;
    ExpectError<EScError>([&] { ReadInto(e, row.end, row.data); }, row.message);
  }
}

TEST(TTLSPreSharedKeyExtension, IdentitiesAndBinders) {
  TScNewSessionTicket ticket;
  ticket.Ticket = FromHex("aabbcc");
  // Ten seconds old with a lifetime of 600: valid, and with an age that the test can foretell.
  ticket.CreateTime = GetUnixTime() - 10;
  ticket.LifeTime = 600;
  ticket.AgeAdd = 5;
  TTLSPreSharedKeyExtension psk;
  psk.AddIdentity(ticket);
  EXPECT_EQ(psk.IdentityCount(), 1);
  // The ticket is copied when it is added, so changing it later in this test does not reach this
  // extension.
  EXPECT_NE(psk.IdentityAt(0), &ticket);
  EXPECT_EQ(psk.IdentityTicket(0), ticket.Ticket);
  const std::string data = DataOf(psk, ceClient);
  // Identities: ticket and obfuscated age 10 * 1000 + 5 (the clock may tick once meanwhile).
  const std::string age = data.substr(14, 8);
  // 0x2715 is 10005 and 0x2afd is 11005. The age is counted in whole seconds, so a tick of the
  // clock adds 1000 at once.
  EXPECT_TRUE(age == "00002715" || age == "00002afd") << age;
  // 0009 covers one identity: a length of 2 bytes, the ticket's 3 and the age's 4.
  EXPECT_EQ(data.substr(0, 14), "0009" "0003aabbcc");
  // The binder list is 33 bytes long: a one-byte length of 0x20 and 32 zeros. A binder is computed
  // over the hello that comes before it, so at this stage it can only be a place of the right
  // size.
  EXPECT_EQ(data.substr(22), "0021" "20" + std::string(64, '0'));

  // The binder has the digest size of its hash.
  psk.BinderHashAlgorithm = TScHashAlgorithm::haSHA2_384;
  // SHA-384 gives 48 bytes, 0x30, and with the length byte 49, 0x31. The algorithm has to be set
  // before writing, because it fixes the length of the whole hello.
  EXPECT_EQ(DataOf(psk, ceClient).substr(22, 6), "003130");

  // An expired ticket.
  ticket.LifeTime = 5;
  TTLSPreSharedKeyExtension expired;
  expired.AddIdentity(ticket);
  ExpectError<EScError>([&] { DataOf(expired, ceClient); }, "Sesion ticket time expired");

  // A server reads identities as new tickets, each binder into its identity.
  TTLSPreSharedKeyExtension received;
  // Identities take 0x12 = 18 bytes: 2 + 2 + 4 for the first and 2 + 4 + 4 for the second. The
  // binders take 5: 01ee and 02ffff. They stand in a second list behind all identities and are
  // matched to them by position.
  ReadInto(received, ceServer, "0012" "0002abcd" "00000007" "0004a1a2a3a4" "00000008" "0005" "01ee" "02ffff");
  ASSERT_EQ(received.IdentityCount(), 2);
  EXPECT_TRUE(received.IdentityAt(0)->Is<TScNewSessionTicketExt>());
  EXPECT_EQ(Hex(received.IdentityTicket(0)), "abcd");
  EXPECT_EQ(received.IdentityAt(0)->LifeTime, 7u);
  EXPECT_EQ(Hex(received.IdentityAt(0)->Data), "ee");
  EXPECT_EQ(Hex(received.IdentityTicket(1)), "a1a2a3a4");
  EXPECT_EQ(Hex(received.IdentityAt(1)->Data), "ffff");

  TTLSPreSharedKeyExtension copy;
  copy.Assign(&received);
  EXPECT_EQ(copy.IdentityCount(), 2);
  EXPECT_NE(copy.IdentityAt(0), received.IdentityAt(0));
  // The copy keeps the derived class, so nothing that only TScNewSessionTicketExt holds is lost.
  EXPECT_TRUE(copy.IdentityAt(0)->Is<TScNewSessionTicketExt>());
  copy.ClearIdentities();
  EXPECT_EQ(copy.IdentityCount(), 0);
  ExpectError<Exception>([&] { copy.IdentityAt(0); }, "List index out of bounds (0)");
}

// Damaged blocks: reading either side raises EScError or fails cleanly, never worse.
TEST(TTLSHelloExtensions, SeededDamagedBlocks) {
  // Mixes extensions with nested lengths, fixed sizes, lists and key values, so that a changed
  // byte can hit many kinds of parsing code.
  TTLSHelloExtensions list;
  auto names = std::make_unique<TTLSServerNameExtension>();
  names->ServerNames.Add("example.org");
  list.Add(std::move(names));
  list.Add(Make<TTLSSupportedGroupsExtension>([](auto& e) {
    e.Add(kex_x25519);
    e.AddFFDHE(0);
  }));
  list.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  list.Add(Make<TTLSKeyShareExtension>([](auto& e) { e.Add(kex_secp256r1); }));
  list.Add(Make<TTLSSupportedVersionsExtension>([](auto& e) { e.Versions = ProtocolBit(spTls13); }));
  list.Add(Make<TTLSApplicationLayerProtocolNegotiationExtension>([](auto& e) { e.ProtocolNames.Add("h2"); }));
  list.Add(Make<TTLSRenegotiationIndicationExtension>());
  list.Add(Make<TTLSCookieExtension>([](auto& e) { e.Cookie = {1, 2, 3}; }));
  list.Add(Make<TTLSPskKeyExchangeModesExtension>());
  THandshakeMessage good;
  good.Init(htClientHello);
  list.Write(good, ceClient, spTls12);
  // Drops the 4 bytes of handshake header: the damage should go into the block, which starts with
  // its own length.
  const TBytes block(good.Data().begin() + 4, good.Data().begin() + good.WriteOffset());

  // The seed is fixed, so a failing round has the same positions and new bytes when it is run
  // again. The key_share value in the block does not come from this generator.
  std::mt19937 random(70);
  for (int round = 0; round < 1500; ++round) {
    TBytes damaged = block;
    // One to four bytes are overwritten. Two changes may hit the same place, and a byte may get
    // its old value, so a round can also be nearly or wholly undamaged.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    // About a quarter of the rounds are also cut short, to any length from 0 to one less than the
    // full block.
    if (random() % 4 == 0) damaged.resize(random() % damaged.size());
    // Both ends, because the same bytes go through different readers: a client takes the lists of
    // this block for single values.
    for (TScSSLConnectionEnd end : {ceServer, ceClient}) {
      THandshakeMessage m;
      m.WriteBuf(damaged);
      TTLSHelloExtensions read;
      // A block that still parses is fine. Only EScError is caught, so an exception of another
      // type ends the test as a failure.
      try {
        read.Read(m, end);
      } catch (const EScError&) {
      }
    }
  }
}

// A storage that keeps nothing: the options only refer to one.
class TNullStorage : public TScStorage {
 protected:
  // The bodies stay empty because the test compares only the address of the storage and does not
  // load or save through it.
  void LoadItem(TScStorageItem*) override {}
  void SaveItem(TScStorageItem*) override {}
  void DeleteItem(TScStorageItem*) override {}
  void RenameItem(TScStorageItem*, std::string_view, bool) override {}
  void GetNames(const TClass*, TStringList&) override {}
  void ClearItems() override {}
};

TEST(TScSecurityOptions, DefaultsAndAssign) {
  TScSecurityOptions options;
  // A new object offers no suites and no protocols, so both have to be set before the options are
  // of use in a handshake.
  EXPECT_TRUE(options.CipherAlgorithms.empty());
  EXPECT_EQ(options.Protocols, 0);
  EXPECT_EQ(options.ConnectionEnd, ceClient);
  EXPECT_EQ(options.ExtendedMasterSecretMode, emsmAllow);
  EXPECT_EQ(options.MinDHEKeyLength, 2048);
  EXPECT_EQ(options.SessionTicketLifetime, 600);
  // One bit per group, numbered by the enum: bit 0, bits 8 to 11 and bits 20 to 30, sixteen groups
  // in all.
  EXPECT_EQ(options.NamedGroups, 0x7ff00f01u);
  EXPECT_EQ(options.Timeout, 0);
  EXPECT_EQ(options.ClientHelloExtensions, nullptr);
  EXPECT_FALSE(options.OnCertificateRequest.Assigned());
  EXPECT_FALSE(options.OnRemoteCertificateValidation.Assigned());
  EXPECT_FALSE(options.OnCheckRevocation.Assigned());
  // The default groups, by name.
  const TScKExNamedGroupTypes named = NamedGroupBit(kex_x25519) | NamedGroupBit(kex_secp256r1) |
                                      NamedGroupBit(kex_secp256k1) | NamedGroupBit(kex_secp384r1) |
                                      NamedGroupBit(kex_secp521r1) | NamedGroupBit(kex_sect283r1) |
                                      NamedGroupBit(kex_sect283k1) | NamedGroupBit(kex_sect409r1) |
                                      NamedGroupBit(kex_sect409k1) | NamedGroupBit(kex_sect571r1) |
                                      NamedGroupBit(kex_sect571k1) | NamedGroupBit(kex_ffDHE2048) |
                                      NamedGroupBit(kex_ffDHE3072) | NamedGroupBit(kex_ffDHE4096) |
                                      NamedGroupBit(kex_ffDHE6144) | NamedGroupBit(kex_ffDHE8192);
  // The same mask built from names. If the enum were reordered the number would silently mean
  // other groups, and this line would fail.
  EXPECT_EQ(options.NamedGroups, named);

  // The options only point to these objects, so they are declared here, where they stay alive
  // until all checks are done.
  TTLSHelloExtensions client, server;
  TScSSLSessionInfo session;
  // From here each field gets a value different from its default, so a field that Assign forgot
  // would show up as a difference.
  options.SetCipherAlgorithms({caAES_128_GCM_SHA256, caAES_256_GCM_SHA384});
  options.ClientHelloExtensions = &client;
  options.ServerHelloExtensions = &server;
  options.SessionInfo = &session;
  TScCertificate certificate;
  TNullStorage storage;
  TScDistinguishedNameList authorities;
  options.CACertificate = &certificate;
  options.Storage = &storage;
  options.CertificateAuthorities = &authorities;
  options.CertificateHostName = "host";
  options.Timeout = 5000;
  options.Protocols = ProtocolBit(spTls13);
  options.TrustServerCertificate = true;
  options.MinDHEKeyLength = 1024;
  options.NamedGroups = NamedGroupBit(kex_x25519);
  bool asked = false;
  // Supplies one method for each event with the signature it needs. Only Need does something that
  // is checked later: it records the call and changes the reference argument.
  struct Hook {
    bool* asked;
    void Need(TObject*, bool& validate) {
      *asked = true;
      validate = false;
    }
    void Request(TObject*, TScDistinguishedNameList*, TScCertificateList*) {}
    void Validate(TObject*, TScCertificate*, TScCertificateList*, TScCertificateStatusSet& status) {
      status = TScCertificateStatusSet();
    }
    void ObtainCRL(TObject*, const TScGeneralNames&, bool, TScCRL*&) {}
  } hook{&asked};
  // Binds a method to this one hook object. The event holds a pointer to it, so the hook has to
  // outlive the options and the copy.
  options.OnNeedCertificateValidation = TScNeedCertificateValidationEvent::Of<&Hook::Need>(&hook);
  options.OnCertificateRequest = TScCertificateRequestEvent::Of<&Hook::Request>(&hook);
  options.OnRemoteCertificateValidation = TScRemoteCertificateValidationEvent::Of<&Hook::Validate>(&hook);
  options.OnCheckRevocation = TScObtainCRLEvent::Of<&Hook::ObtainCRL>(&hook);

  TScSecurityOptions copy;
  copy.Assign(&options);
  EXPECT_EQ(copy.CipherAlgorithms, options.CipherAlgorithms);
  // Changing the source after the copy shows that the cipher list is held by value. The pointers
  // checked next are shared: both options refer to the same objects, and neither makes new ones.
  options.CipherAlgorithms[0] = caNone;
  EXPECT_EQ(copy.CipherAlgorithms[0], caAES_128_GCM_SHA256);
  EXPECT_EQ(copy.ClientHelloExtensions, &client);
  EXPECT_EQ(copy.ServerHelloExtensions, &server);
  EXPECT_EQ(copy.SessionInfo, &session);
  EXPECT_EQ(copy.CACertificate, &certificate);
  EXPECT_EQ(copy.Storage, &storage);
  EXPECT_EQ(copy.CertificateAuthorities, &authorities);
  EXPECT_EQ(copy.CertificateHostName, "host");
  EXPECT_EQ(copy.Timeout, 5000);
  EXPECT_EQ(copy.Protocols, ProtocolBit(spTls13));
  EXPECT_TRUE(copy.TrustServerCertificate);
  EXPECT_EQ(copy.MinDHEKeyLength, 1024);
  EXPECT_EQ(copy.NamedGroups, NamedGroupBit(kex_x25519));
  // Events are equal when they call the same method on the same object.
  EXPECT_EQ(copy.OnCertificateRequest, options.OnCertificateRequest);
  EXPECT_EQ(copy.OnRemoteCertificateValidation, options.OnRemoteCertificateValidation);
  EXPECT_EQ(copy.OnCheckRevocation, options.OnCheckRevocation);
  bool validate = true;
  // Calls the handler through the copy. That validate comes back false shows that the reference
  // argument reaches the caller's variable.
  copy.OnNeedCertificateValidation(&copy, validate);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(validate);
  TScSSLSessionInfo other;
  // A session info is no source or target for options, so the unrelated classes raise the assign
  // error here too.
  EXPECT_THROW(other.Assign(&options), EAssignError);
}

TEST(TScNewSessionTicketExt, CopiesItsExtensions) {
  auto source = std::make_unique<TScNewSessionTicketExt>();
  source->Ticket = FromHex("0102");
  source->AgeAdd = 9;
  source->Extensions.Add(Make<TTLSEarlyDataExtension>([](auto& e) { e.MaxEarlyDataSize = 77; }));
  TScNewSessionTicketExt copy;
  // This cookie must be gone after Assign: the extensions of the target are replaced and not
  // merged, hence the count of 1.
  copy.Extensions.Add(Make<TTLSCookieExtension>());
  copy.Assign(source.get());
  ASSERT_EQ(copy.Extensions.Count(), 1);
  EXPECT_NE(copy.Extensions.Items(0), source->Extensions.Items(0));
  // The source is destroyed before the values are compared, so a copy that still pointed into it
  // could not pass unnoticed under a memory checker.
  source.reset();
  EXPECT_EQ(copy.Extensions.Find<TTLSEarlyDataExtension>()->MaxEarlyDataSize, 77u);
  EXPECT_EQ(copy.Ticket, FromHex("0102"));
  EXPECT_EQ(copy.AgeAdd, 9u);

  // Through a ticket list, of its own class.
  TScNewSessionTicketList list, listCopy;
  auto ticket = std::make_unique<TScNewSessionTicketExt>();
  ticket->Extensions.Add(Make<TTLSEarlyDataExtension>());
  // The list takes over the ticket, which is why the pointer is released and not kept by the test.
  list.Add(ticket.release());
  listCopy.Assign(list);
  // The list has to create the copy with the class of the original. A plain ticket in its place
  // would have no room for the extensions, and the cast would give null.
  auto* copied = dynamic_cast<TScNewSessionTicketExt*>(listCopy.Items(0));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->Extensions.Count(), 1);
}

}  // namespace
}  // namespace kestro
