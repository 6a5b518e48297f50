// The SSH vocabulary: algorithm collections against OpenSSH's names, the information
// objects and their utilities, the terminal info's streaming, identification strings and
// size texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../common/ExpectError.h"
#include "../../common/StreamedProperties.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScSSHUtils.h"

namespace kestro {
namespace {

// --- Algorithm collections -----------------------------------------------------------------

// Every value of the collection's algorithm family, in declared order, through an item's
// text form and back; each name is OpenSSH's unless OpenSSH has dropped it.
template <class Collection, class Algorithm>
void CheckFamily(int count, const char* sshKind, const std::string& unknownError) {
  Collection collection(nullptr);
  EXPECT_EQ(collection.Count(), 0);
  // The assertion leaves only this function, so an empty name list for one family does not stop
  // the caller from checking the next one.
  const auto offered = sctest::SshOffers(sshKind);
  ASSERT_FALSE(offered.empty()) << sshKind;
  auto* item = collection.Add();
  auto* back = collection.Add();
  // The cast relies on the enumeration running from 0 to count - 1 without gaps. A value added to
  // the enumeration is covered as soon as its count constant grows.
  for (int i = 0; i < count; ++i) {
    const auto algorithm = static_cast<Algorithm>(i);
    item->SetAlgorithm(algorithm);
    const AnsiString name = item->GetAsString();
    SCOPED_TRACE(name);
    sctest::ExpectOpenSSHName(offered, name);
    // A second item does the parsing. It still holds the algorithm of the previous round, so from
    // the second round on a SetAsString that changed nothing would be caught.
    back->SetAsString(name);
    EXPECT_EQ(back->Algorithm(), algorithm);
  }
  // The message is specific to the family, which is why each caller passes its own text.
  ExpectError<EScError>([&] { item->SetAsString("no-such-algorithm"); }, unknownError);
}

TEST(SSHAlgorithmCollections, NamesAreOpenSSHNames) {
  // The four arguments belong together: the collection, its item's enumeration, the number of
  // values in that enumeration and the kind of names to compare with. A count from another family
  // would cast to values the enumeration does not have, or leave some untested.
  CheckFamily<TScSSHCiphers, TScSymmetricAlgorithm>(ScSymmetricAlgorithmCount, "cipher", "Invalid cipher algorithm");
  CheckFamily<TScSSHHMacAlgorithms, TScHMACAlgorithm>(ScHMACAlgorithmCount, "mac", "Invalid hash algorithm");
  CheckFamily<TScSSHKeyExchangeAlgorithms, TScKeyExchangeAlgorithm>(ScKeyExchangeAlgorithmCount, "kex",
                                                                    "Invalid key exchange algorithm");
  CheckFamily<TScSSHHostKeyAlgorithms, TScAsymmetricAlgorithm>(ScAsymmetricAlgorithmCount, "key",
                                                               "Invalid public key algorithm");
}

TEST(SSHAlgorithmCollections, TextAssignAndChanges) {
  TScSSHCiphers ciphers(nullptr);
  int changes = 0;
  // The handler is a plain function pointer with a context pointer, so the lambda cannot capture
  // and reaches the counter through its first argument.
  ciphers.OnChanged = TNotifyEvent([](void* count, TObject*) { ++*static_cast<int*>(count); }, &changes);
  TScSSHCipherItem* first = ciphers.Add();
  TScSSHCipherItem* second = ciphers.Add();
  // Drops whatever the two Add calls reported, so that the counts below come from the edits alone.
  changes = 0;
  // The blanks around the name are dropped before the lookup, and the item then reports the bare
  // name. The whole edit counts as a single change.
  first->SetAsString(" aes128-ctr ");
  EXPECT_EQ(first->Algorithm(), saAES128_ctr);
  EXPECT_EQ(first->GetAsString(), "aes128-ctr");
  EXPECT_EQ(changes, 1);
  first->SetAlgorithm(saAES128_ctr);  // no change
  EXPECT_EQ(changes, 1);

  second->SetAlgorithm(saChacha20Poly1305);
  first->Assign(second);
  EXPECT_EQ(first->Algorithm(), saChacha20Poly1305);

  // An item can stand alone, outside a collection. Assign accepts a source by its class, and the
  // message names the source first and the target second.
  TScSSHHMacAlgorithmItem mac;
  ExpectError<EAssignError>([&] { first->Assign(&mac); },
                            "Cannot assign a TScSSHHMacAlgorithmItem to a TScSSHCipherItem");

  TScSSHCiphers copy(nullptr);
  // Assign makes new items holding the same algorithms. The two collections share no item, so a
  // later edit of one leaves the other as it was.
  copy.Assign(&ciphers);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->Algorithm(), saChacha20Poly1305);
  EXPECT_NE(copy.Items(0), ciphers.Items(0));
}

// --- Information objects -------------------------------------------------------------------

TEST(TScSSHConnectionInfo, DefaultsAndUtilities) {
  TScSSHClientInfo info;
  EXPECT_EQ(info.ExtData(), "");
  EXPECT_EQ(info.UserText1(), "");
  EXPECT_EQ(info.UserText2(), "");
  EXPECT_FALSE(info.OSAuthentication());
  EXPECT_FALSE(info.Flag1() || info.Flag2() || info.Flag3() || info.Flag4() || info.Flag5() || info.Flag6() ||
               info.Flag7() || info.Flag8());
  // The whole mask is compared, so a further permission switched on by default would fail here
  // just as a missing one would.
  EXPECT_EQ(info.SSHChannelPermissions(), SSHChannelPermissionBit(cpAllowLocalForwarding) |
                                              SSHChannelPermissionBit(cpAllowRemoteForwarding) |
                                              SSHChannelPermissionBit(cpAllowShell) |
                                              SSHChannelPermissionBit(cpAllowSFTP));
  ASSERT_NE(info.Ciphers1(), nullptr);
  EXPECT_NE(info.Ciphers1(), info.Ciphers2());
  // Counts cannot be negative, so a sum of 0 means that all three collections are empty.
  EXPECT_EQ(info.Ciphers1()->Count() + info.Ciphers2()->Count() + info.HMacAlgorithms()->Count(), 0);

  using U = TScSSHConnectionInfoUtils;
  // The values are written through the static utility class and mostly read back through the
  // object's own getters, which ties each setter to the matching field.
  U::SetExtData(&info, "ext");
  U::SetText1(&info, "t1");
  U::SetText2(&info, "t2");
  U::SetText3(&info, "t3");
  U::SetUserText1(&info, "first");
  U::SetUserText2(&info, "second");
  U::SetOSAuthentication(&info, true);
  // Flags 2 and 7 are set and their neighbours 1 and 8 are checked below, so a setter that is off
  // by one would show.
  U::SetFlag2(&info, true);
  U::SetFlag7(&info, true);
  // The setter replaces the mask instead of adding to it: of the four default permissions only the
  // shell remains.
  U::SetSSHChannelPermissions(&info, SSHChannelPermissionBit(cpAllowShell));
  EXPECT_EQ(info.ExtData(), "ext");
  EXPECT_EQ(info.Text1() + info.Text2() + info.Text3(), "t1t2t3");
  EXPECT_EQ(info.UserText1(), "first");
  EXPECT_EQ(info.UserText2(), "second");
  EXPECT_TRUE(U::GetOSAuthentication(&info));
  EXPECT_TRUE(info.Flag2() && info.Flag7());
  EXPECT_FALSE(info.Flag1() || info.Flag8());
  EXPECT_EQ(info.SSHChannelPermissions(), SSHChannelPermissionBit(cpAllowShell));

  // Collections are copied, never taken over; the info's own collection is left alone.
  TScSSHCiphers offered(nullptr);
  offered.Add()->SetAlgorithm(saAES256_gcm);
  offered.Add()->SetAlgorithm(saAES128_cbc);
  U::SetCiphers2(&info, &offered);
  ASSERT_EQ(info.Ciphers2()->Count(), 2);
  EXPECT_EQ(info.Ciphers2()->Items(1)->Algorithm(), saAES128_cbc);
  EXPECT_NE(info.Ciphers2()->Items(0), offered.Items(0));
  // Source and target are the same collection here. Clearing the target before copying would lose
  // both items, so the count has to stay at 2.
  U::SetCiphers2(&info, info.Ciphers2());
  EXPECT_EQ(info.Ciphers2()->Count(), 2);
  TScSSHHMacAlgorithms macs(nullptr);
  macs.Add()->SetAlgorithm(hmacSHA1_etm);
  U::SetHMacAlgorithms(&info, &macs);
  EXPECT_EQ(info.HMacAlgorithms()->Items(0)->Algorithm(), hmacSHA1_etm);
  U::SetCiphers1(&info, &offered);
  EXPECT_EQ(info.Ciphers1()->Count(), 2);

  // The session copies the user texts when it is built but keeps a pointer to the client info. A
  // later change to the info therefore does not reach UserText2, while ClientInfo still returns
  // the same object, which has to outlive its use through the session.
  TScSFTPSessionInfo session(&info);
  U::SetUserText2(&info, "changed later");
  EXPECT_EQ(session.ClientInfo(), &info);
  EXPECT_EQ(session.UserText2(), "second");
  TScSFTPSessionInfoUtils::SetNumber1(&session, 7);
  EXPECT_EQ(session.Number1(), 7);
  ExpectError<EScError>([] { TScSFTPSessionInfo none(nullptr); }, "Invalid input arguments");
}

TEST(TScSSHChannelInfo, UtilitiesAndDestroyNotification) {
  using U = TScSSHChannelInfoUtils;
  struct TSeen {
    int calls = 0;
    TObject* sender = nullptr;
  } seen;
  auto channel = std::make_unique<TScSSHChannelInfo>();
  // 2^40 does not fit in 32 bits, so a narrowing anywhere between the setter and the getter would
  // lose it.
  U::SetValue1(channel.get(), int64_t{1} << 40);
  U::SetValue2(channel.get(), -2);
  U::SetValue3(channel.get(), 3);
  U::SetFlag1(channel.get(), true);
  U::SetFlag4(channel.get(), true);
  U::SetText1(channel.get(), "text");
  U::SetNumber1(channel.get(), -9);
  EXPECT_EQ(U::GetValue1(channel.get()), int64_t{1} << 40);
  EXPECT_EQ(channel->Value2(), -2);
  EXPECT_EQ(U::GetValue3(channel.get()), 3);
  EXPECT_TRUE(channel->Flag1() && U::GetFlag4(channel.get()));
  EXPECT_FALSE(channel->Flag2() || channel->Flag3());
  EXPECT_EQ(channel->Text1(), "text");
  EXPECT_EQ(channel->Number1(), -9);

  channel->OnDestroy = TNotifyEvent(
      [](void* context, TObject* sender) {
        auto* s = static_cast<TSeen*>(context);
        ++s->calls;
        s->sender = sender;
      },
      &seen);
  // The address is taken while the object is alive, because get() returns null after the reset. It
  // is only compared afterwards, not dereferenced.
  TObject* item = channel.get();
  channel.reset();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.sender, item);
}

// --- Terminal info -------------------------------------------------------------------------

TEST(TScTerminalInfo, DefaultsAssignAndStreaming) {
  TScTerminalInfo info;
  EXPECT_EQ(info.Cols(), 80);
  EXPECT_EQ(info.Rows(), 25);
  EXPECT_EQ(info.Height(), 480);
  EXPECT_EQ(info.Width(), 640);
  EXPECT_EQ(info.TerminalType(), "vt100");
  // At its defaults nothing is streamed but the end of the list.
  EXPECT_EQ(StreamProperties(info), std::string(1, '\0'));

  info.SetTerminalType("xterm");
  const std::string xterm = StreamProperties(info);
  // The 24 bytes are the name length 12, the 12 letters of the name, one byte 04, the text length
  // 5 in four bytes with the lowest first, the 5 letters and the zero that ends the list: 1 + 12 +
  // 1 + 4 + 5 + 1. The size is passed explicitly because the literal contains zero bytes.
  EXPECT_EQ(xterm, std::string("\x0cTerminalType\x04\x05\0\0\0xterm\0", 24));
  TScTerminalInfo read;
  LoadProperties(read, xterm);
  EXPECT_EQ(read.TerminalType(), "xterm");

  // All four numbers differ from their defaults and from each other, so a property left out of the
  // stream or loaded into the wrong field is noticed.
  info.SetCols(132);
  info.SetRows(50);
  info.SetHeight(1);
  info.SetWidth(2);
  TScTerminalInfo all;
  LoadProperties(all, StreamProperties(info));
  EXPECT_EQ(all.Cols(), 132);
  EXPECT_EQ(all.Rows(), 50);
  EXPECT_EQ(all.Height(), 1);
  EXPECT_EQ(all.Width(), 2);
  EXPECT_EQ(all.TerminalType(), "xterm");

  TScTerminalInfo copy;
  copy.Assign(&info);
  EXPECT_EQ(copy.Cols(), 132);
  EXPECT_EQ(copy.Rows(), 50);
  EXPECT_EQ(copy.Height(), 1);
  EXPECT_EQ(copy.Width(), 2);
  EXPECT_EQ(copy.TerminalType(), "xterm");
  // What is left out depends on the current value, not on whether a setter was called: back at
  // vt100 the type disappears from the stream, while Cols, still 132, stays.
  copy.SetTerminalType("vt100");
  const std::string vt100 = StreamProperties(copy);
  EXPECT_EQ(vt100.find("TerminalType"), std::string::npos);
  EXPECT_NE(vt100.find("Cols"), std::string::npos);
  TScSSHCipherItem other;
  ExpectError<EAssignError>([&] { copy.Assign(&other); }, "Cannot assign a TScSSHCipherItem to a TScTerminalInfo");
}

// --- Identification strings, sizes, events ---------------------------------------------------

TEST(TSshUtils, IdentificationStrings) {
  struct TCase {
    bool sshVersion1;
    const char* text;
  };
  for (const TCase& c : {TCase{false, "SSH-2.0-Kestro_10.5"}, TCase{true, "SSH-1.5-Kestro-1.0"}}) {
    // Client and server announce the same text; only the protocol version flag changes it.
    EXPECT_EQ(TSshUtils::ClientVersion(c.sshVersion1), c.text);
    EXPECT_EQ(TSshUtils::ServerVersion(c.sshVersion1), c.text);
  }
}

TEST(SSHStrToSize, Sizes) {
  struct TCase {
    const char* text;
    int64_t size;
    const char* after;  // the caller's text afterwards
  };
  // A number without a unit counts in K, so 512 gives 512 * 1024 = 524288, and 1.5M gives 1.5 *
  // 1048576 = 1572864. Text after the deciding unit letter is cut from the caller's string, as in
  // 10MB, but blanks are left in it. An empty text is 0, not an error. The 3G result needs more
  // than 32 signed bits.
  const TCase cases[] = {
      {"1G", 1073741824, "1G"},   {"1.5M", 1572864, "1.5M"}, {"512", 524288, "512"},
      {"", 0, ""},                {"10MB", 10485760, "10M"}, {" 2 K", 2048, " 2 K"},
      {"1.0000001K", 1024, "1.0000001K"},  // rounded
      {"3GMK", 3221225472, "3G"},           // G decides
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The function edits its argument, so each row needs a modifiable copy.
    AnsiString text = c.text;
    EXPECT_EQ(SSHStrToSize(text), c.size);
    EXPECT_EQ(text, c.after);
  }
  AnsiString lower = "2g";  // lower-case letters are no units
  ExpectError<EConvertError>([&] { SSHStrToSize(lower); }, "\"2g\" is an invalid float");
  // 1E300 is a valid double by itself, but times 2^30 it is about 1.07E309, beyond the range of
  // both double and int64_t.
  AnsiString huge = "1E300G";
  EXPECT_THROW(SSHStrToSize(huge), EInvalidOp);
}

TEST(SSHEvents, SignaturesAndSizeChoices) {
  EXPECT_EQ(SSHSizeChoices.size(), 4u);
  EXPECT_EQ(SSHSizeChoices[0], "256M");
  EXPECT_EQ(SSHSizeChoices[3], "2G");

  // The handler answers through the bool reference, so the caller has to set it beforehand and
  // read it after the call.
  TScBeforeClientConnectEvent beforeConnect([](void*, TObject*, const sockaddr_storage& address, bool& cancel) {
    cancel = address.ss_family == AF_INET6;
  }, nullptr);
  sockaddr_storage address{};
  address.ss_family = AF_INET6;
  bool cancel = false;
  beforeConnect(nullptr, address, cancel);
  EXPECT_TRUE(cancel);

  TScAuthenticationPromptEvent prompt(
      [](void*, TObject*, const AnsiString&, const AnsiString&, const std::vector<AnsiString>& prompts,
         std::vector<AnsiString>& responses) { responses.assign(prompts.size(), "answer"); },
      nullptr);
  // The list starts empty and the handler sizes it itself, with one response for each prompt.
  std::vector<AnsiString> responses;
  prompt(nullptr, "name", "instruction", {"Password:", "Code:"}, responses);
  EXPECT_EQ(responses.size(), 2u);

  bool seen = false;
  TScOnEstablishSession session([](void* s, const TChannelRequest& request) {
    *static_cast<bool*>(s) = request.ChannelType == ctSession;
  }, &seen);
  // This event passes no sender. The request is left at its defaults, so the check also fixes
  // ctSession as the default channel type.
  session(TChannelRequest{});
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace kestro
