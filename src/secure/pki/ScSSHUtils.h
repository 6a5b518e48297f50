// The vocabulary of SSH clients and servers: the ordered algorithm collections (ciphers,
// MACs, key exchanges, host keys), the information objects of a connected client, a
// channel, an SFTP session and a terminal with the utility classes that fill their
// read-only values, the event signatures, the identification strings and the size-text
// parser.
//
// An algorithm collection lists algorithms in the order of preference and starts empty. Its
// items' text form is the SSH name of their algorithm (CipherFactory); setting the text
// trims it and maps it back, an unknown name raising the family's invalid-algorithm error.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "crypto/CRRNG.h"
#include "net/CRVioChannel.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Types.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScTCPConnection.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

enum TScSSHProtocol : uint8_t { pSSH2 };
enum TScChannelType : uint8_t { ctForwardedLocalToRemote, ctForwardedRemoteToLocal, ctSession };
enum TScSSHAuthentication : uint8_t { atPublicKey, atPassword, atKeyboardInteractive };

// =====================================================================================
// Algorithm collections
// =====================================================================================

// An item naming one algorithm of a family; its text form goes through the family's pair of
// CipherFactory name functions.
template <class TAlgorithm, AnsiString (*ToName)(TAlgorithm), TAlgorithm (*FromName)(std::string_view)>
class TScSSHAlgorithmItem : public TScCollectionItem {
 public:
  TAlgorithm Algorithm() const { return algorithm_; }
  void SetAlgorithm(TAlgorithm value) {
    if (value == algorithm_) return;
    algorithm_ = value;
    Changed(false);
  }

  // From an item of the same family: its Algorithm; anything else as TPersistent assigns.
  void Assign(const TPersistent* source) override {
    if (const auto* item = dynamic_cast<const TScSSHAlgorithmItem*>(source)) {
      SetAlgorithm(item->algorithm_);
      return;
    }
    TScCollectionItem::Assign(source);
  }

  AnsiString GetAsString() const override { return ToName(algorithm_); }
  void SetAsString(std::string_view value) override { SetAlgorithm(FromName(AsciiTrim(value))); }

 private:
  TAlgorithm algorithm_{};
};

using TScSSHCipherItemBase =
    TScSSHAlgorithmItem<TScSymmetricAlgorithm, &CipherFactory::CipherToSSHName, &CipherFactory::SSHNameToCipher>;
using TScSSHHMacAlgorithmItemBase =
    TScSSHAlgorithmItem<TScHMACAlgorithm, &CipherFactory::HMACToSSHName, &CipherFactory::SSHNameToHMAC>;
using TScSSHKeyExchangeAlgorithmItemBase =
    TScSSHAlgorithmItem<TScKeyExchangeAlgorithm, &CipherFactory::KeyExchangeToSSHName,
                        &CipherFactory::SSHNameToKeyExchange>;
using TScSSHHostKeyAlgorithmItemBase =
    TScSSHAlgorithmItem<TScAsymmetricAlgorithm, &CipherFactory::PublicKeyAlgorithmToSSHName,
                        &CipherFactory::SSHNameToPublicKeyAlgorithm>;

class TScSSHCipherItem : public TScSSHCipherItemBase {
  KESTRO_CLASS(TScSSHCipherItem, TScSSHCipherItemBase)
};
class TScSSHHMacAlgorithmItem : public TScSSHHMacAlgorithmItemBase {
  KESTRO_CLASS(TScSSHHMacAlgorithmItem, TScSSHHMacAlgorithmItemBase)
};
class TScSSHKeyExchangeAlgorithmItem : public TScSSHKeyExchangeAlgorithmItemBase {
  KESTRO_CLASS(TScSSHKeyExchangeAlgorithmItem, TScSSHKeyExchangeAlgorithmItemBase)
};
class TScSSHHostKeyAlgorithmItem : public TScSSHHostKeyAlgorithmItemBase {
  KESTRO_CLASS(TScSSHHostKeyAlgorithmItem, TScSSHHostKeyAlgorithmItemBase)
};

// A collection of one item class, with typed access to its items.
template <class Item>
class TScSSHAlgorithmCollection : public TScCollection {
 public:
  explicit TScSSHAlgorithmCollection(TPersistent* owner) : TScCollection(owner, Item::StaticClass()) {}
  Item* Add() { return static_cast<Item*>(TScCollection::Add()); }
  Item* Items(int index) const { return static_cast<Item*>(TScCollection::Items(index)); }
};

using TScSSHCiphersBase = TScSSHAlgorithmCollection<TScSSHCipherItem>;
using TScSSHHMacAlgorithmsBase = TScSSHAlgorithmCollection<TScSSHHMacAlgorithmItem>;
using TScSSHKeyExchangeAlgorithmsBase = TScSSHAlgorithmCollection<TScSSHKeyExchangeAlgorithmItem>;
using TScSSHHostKeyAlgorithmsBase = TScSSHAlgorithmCollection<TScSSHHostKeyAlgorithmItem>;

class TScSSHCiphers : public TScSSHCiphersBase {
  KESTRO_CLASS(TScSSHCiphers, TScSSHCiphersBase)
 public:
  using TScSSHCiphersBase::TScSSHCiphersBase;
};
class TScSSHHMacAlgorithms : public TScSSHHMacAlgorithmsBase {
  KESTRO_CLASS(TScSSHHMacAlgorithms, TScSSHHMacAlgorithmsBase)
 public:
  using TScSSHHMacAlgorithmsBase::TScSSHHMacAlgorithmsBase;
};
class TScSSHKeyExchangeAlgorithms : public TScSSHKeyExchangeAlgorithmsBase {
  KESTRO_CLASS(TScSSHKeyExchangeAlgorithms, TScSSHKeyExchangeAlgorithmsBase)
 public:
  using TScSSHKeyExchangeAlgorithmsBase::TScSSHKeyExchangeAlgorithmsBase;
};
class TScSSHHostKeyAlgorithms : public TScSSHHostKeyAlgorithmsBase {
  KESTRO_CLASS(TScSSHHostKeyAlgorithms, TScSSHHostKeyAlgorithmsBase)
 public:
  using TScSSHHostKeyAlgorithmsBase::TScSSHHostKeyAlgorithmsBase;
};

// =====================================================================================
// Information objects
// =====================================================================================

// An object that tells OnDestroy (with itself) when it goes, before it is freed. The
// destructor cannot pass an exception on: one raised by OnDestroy is dropped.
class TCRListItem : public TObject {
  KESTRO_CLASS(TCRListItem, TObject)
 public:
  TCRListItem() = default;
  TCRListItem(const TCRListItem&) = delete;
  TCRListItem& operator=(const TCRListItem&) = delete;
  ~TCRListItem() override;

  TNotifyEvent OnDestroy;
};

class TScSSHConnectionInfoUtils;

// Facts about one connected SSH client: read-only here, written through
// TScSSHConnectionInfoUtils (the SSH user record fills them at authentication).
class TScSSHConnectionInfo : public TCRListItem {
  KESTRO_CLASS(TScSSHConnectionInfo, TCRListItem)
 public:
  // Empty texts, false flags, every channel permission, three empty collections.
  TScSSHConnectionInfo();
  ~TScSSHConnectionInfo() override;

  const AnsiString& ExtData() const { return ext_data_; }
  const AnsiString& Text1() const { return text1_; }
  const AnsiString& Text2() const { return text2_; }
  const AnsiString& UserText1() const { return user_text1_; }
  bool OSAuthentication() const { return os_authentication_; }
  const AnsiString& UserText2() const { return user_text2_; }
  bool Flag1() const { return flags_[0]; }
  bool Flag2() const { return flags_[1]; }
  const AnsiString& Text3() const { return text3_; }
  TScSSHCiphers* Ciphers1() const { return ciphers1_.get(); }
  TScSSHCiphers* Ciphers2() const { return ciphers2_.get(); }
  bool Flag3() const { return flags_[2]; }
  bool Flag4() const { return flags_[3]; }
  TScSSHHMacAlgorithms* HMacAlgorithms() const { return hmac_algorithms_.get(); }
  bool Flag5() const { return flags_[4]; }
  bool Flag6() const { return flags_[5]; }
  bool Flag7() const { return flags_[6]; }
  bool Flag8() const { return flags_[7]; }
  TScSSHChannelPermissions SSHChannelPermissions() const { return ssh_channel_permissions_; }
  // Made on first use over a TCP transport of its own.
  TScTCPConnection* TCPConnection();
  // Frees the connection and wraps the given transport (not owned; none leaves none).
  void SetTCPConnection(TCRVio* vio);

 private:
  friend class TScSSHConnectionInfoUtils;

  AnsiString ext_data_;
  AnsiString text1_;
  AnsiString text2_;
  AnsiString user_text1_;
  bool os_authentication_ = false;
  AnsiString user_text2_;
  AnsiString text3_;
  std::unique_ptr<TScSSHCiphers> ciphers1_;
  std::unique_ptr<TScSSHCiphers> ciphers2_;
  std::unique_ptr<TScSSHHMacAlgorithms> hmac_algorithms_;
  std::array<bool, 8> flags_{};  // Flag1 .. Flag8
  TScSSHChannelPermissions ssh_channel_permissions_ = AllSSHChannelPermissions;
  std::unique_ptr<TScTCPConnection> tcp_connection_;
};

// The connection information that events and the SSH user record receive.
class TScSSHClientInfo : public TScSSHConnectionInfo {
  KESTRO_CLASS(TScSSHClientInfo, TScSSHConnectionInfo)
};

class TScSSHConnectionInfoUtils {
 public:
  TScSSHConnectionInfoUtils() = delete;

  static void SetExtData(TScSSHConnectionInfo* info, std::string_view value) { info->ext_data_ = value; }
  static void SetText1(TScSSHConnectionInfo* info, std::string_view value) { info->text1_ = value; }
  static void SetText2(TScSSHConnectionInfo* info, std::string_view value) { info->text2_ = value; }
  static void SetUserText1(TScSSHConnectionInfo* info, std::string_view value) { info->user_text1_ = value; }
  static void SetOSAuthentication(TScSSHConnectionInfo* info, bool value) { info->os_authentication_ = value; }
  static bool GetOSAuthentication(const TScSSHConnectionInfo* info) { return info->os_authentication_; }
  static void SetUserText2(TScSSHConnectionInfo* info, std::string_view value) { info->user_text2_ = value; }
  static void SetText3(TScSSHConnectionInfo* info, std::string_view value) { info->text3_ = value; }
  static void SetFlag1(TScSSHConnectionInfo* info, bool value) { info->flags_[0] = value; }
  static void SetFlag2(TScSSHConnectionInfo* info, bool value) { info->flags_[1] = value; }
  static void SetFlag3(TScSSHConnectionInfo* info, bool value) { info->flags_[2] = value; }
  static void SetFlag4(TScSSHConnectionInfo* info, bool value) { info->flags_[3] = value; }
  static void SetFlag5(TScSSHConnectionInfo* info, bool value) { info->flags_[4] = value; }
  static void SetFlag6(TScSSHConnectionInfo* info, bool value) { info->flags_[5] = value; }
  static void SetFlag7(TScSSHConnectionInfo* info, bool value) { info->flags_[6] = value; }
  static void SetFlag8(TScSSHConnectionInfo* info, bool value) { info->flags_[7] = value; }
  // The collections copy the given one (Assign), unless it is the info's own.
  static void SetCiphers1(TScSSHConnectionInfo* info, const TScSSHCiphers* value);
  static void SetCiphers2(TScSSHConnectionInfo* info, const TScSSHCiphers* value);
  static void SetHMacAlgorithms(TScSSHConnectionInfo* info, const TScSSHHMacAlgorithms* value);
  static void SetSSHChannelPermissions(TScSSHConnectionInfo* info, TScSSHChannelPermissions value) {
    info->ssh_channel_permissions_ = value;
  }
};

class TScSSHChannelInfoUtils;

// Facts about one SSH channel, written through TScSSHChannelInfoUtils.
class TScSSHChannelInfo : public TCRListItem {
  KESTRO_CLASS(TScSSHChannelInfo, TCRListItem)
 public:
  int64_t Value1() const { return value1_; }
  int64_t Value2() const { return value2_; }
  bool Flag1() const { return flag1_; }
  bool Flag2() const { return flag2_; }
  const AnsiString& Text1() const { return text1_; }
  int32_t Number1() const { return number1_; }
  int64_t Value3() const { return value3_; }
  bool Flag3() const { return flag3_; }
  bool Flag4() const { return flag4_; }

 private:
  friend class TScSSHChannelInfoUtils;

  int64_t value1_ = 0;
  int64_t value2_ = 0;
  bool flag1_ = false;
  bool flag2_ = false;
  AnsiString text1_;
  int32_t number1_ = 0;
  int64_t value3_ = 0;
  bool flag3_ = false;
  bool flag4_ = false;
};

class TScSSHChannelInfoUtils {
 public:
  TScSSHChannelInfoUtils() = delete;

  static void SetValue1(TScSSHChannelInfo* info, int64_t value) { info->value1_ = value; }
  static int64_t GetValue1(const TScSSHChannelInfo* info) { return info->value1_; }
  static void SetValue2(TScSSHChannelInfo* info, int64_t value) { info->value2_ = value; }
  static void SetFlag1(TScSSHChannelInfo* info, bool value) { info->flag1_ = value; }
  static void SetFlag2(TScSSHChannelInfo* info, bool value) { info->flag2_ = value; }
  static void SetText1(TScSSHChannelInfo* info, std::string_view value) { info->text1_ = value; }
  static void SetNumber1(TScSSHChannelInfo* info, int32_t value) { info->number1_ = value; }
  static void SetValue3(TScSSHChannelInfo* info, int64_t value) { info->value3_ = value; }
  static int64_t GetValue3(const TScSSHChannelInfo* info) { return info->value3_; }
  static void SetFlag3(TScSSHChannelInfo* info, bool value) { info->flag3_ = value; }
  static void SetFlag4(TScSSHChannelInfo* info, bool value) { info->flag4_ = value; }
  static bool GetFlag4(const TScSSHChannelInfo* info) { return info->flag4_; }
};

class TScSFTPSessionInfoUtils;

// One SFTP session of a client: it keeps the client info (not owned) and a copy of the
// client's UserText2.
class TScSFTPSessionInfo : public TObject {
  KESTRO_CLASS(TScSFTPSessionInfo, TObject)
 public:
  // A nil client info raises seInvalidInputArgs.
  explicit TScSFTPSessionInfo(TScSSHClientInfo* clientInfo);

  TScSSHClientInfo* ClientInfo() const { return client_info_; }
  const AnsiString& UserText2() const { return user_text2_; }
  const AnsiString& Text1() const { return text1_; }
  int32_t Number1() const { return number1_; }

 private:
  friend class TScSFTPSessionInfoUtils;

  TScSSHClientInfo* client_info_;
  AnsiString user_text2_;
  AnsiString text1_;
  int32_t number1_ = 0;
};

class TScSFTPSessionInfoUtils {
 public:
  TScSFTPSessionInfoUtils() = delete;
  static void SetNumber1(TScSFTPSessionInfo* info, int32_t value) { info->number1_ = value; }
};

// The terminal of a session. Cols, Rows, Height and Width are streamed when they differ
// from their defaults; TerminalType as the custom property "TerminalType" when it differs
// from "vt100".
class TScTerminalInfo : public TPersistent {
  KESTRO_CLASS(TScTerminalInfo, TPersistent)
 public:
  static constexpr int32_t DefaultCols = 80;
  static constexpr int32_t DefaultRows = 25;
  static constexpr int32_t DefaultHeight = 480;
  static constexpr int32_t DefaultWidth = 640;
  static constexpr std::string_view DefaultTerminalType = "vt100";

  TScTerminalInfo() = default;

  // From another terminal info: all five values.
  void Assign(const TPersistent* source) override;

  int32_t Cols() const { return cols_; }
  void SetCols(int32_t value) { cols_ = value; }
  int32_t Rows() const { return rows_; }
  void SetRows(int32_t value) { rows_ = value; }
  int32_t Height() const { return height_; }
  void SetHeight(int32_t value) { height_ = value; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t value) { width_ = value; }
  const AnsiString& TerminalType() const { return terminal_type_; }
  void SetTerminalType(std::string_view value) { terminal_type_ = value; }

 protected:
  void DefinePublishedProperties(TFiler* filer) override;
  void DefineProperties(TFiler* filer) override;

 private:
  int32_t cols_ = DefaultCols;
  int32_t rows_ = DefaultRows;
  int32_t height_ = DefaultHeight;
  int32_t width_ = DefaultWidth;
  AnsiString terminal_type_{DefaultTerminalType};
};

// =====================================================================================
// Event signatures of SSH components
// =====================================================================================

// What a channel open request asks for.
struct TChannelRequest {
  TScChannelType ChannelType = ctSession;
  AnsiString DestHost;    // the host to connect to (forwarded channels)
  int32_t DestPort = 0;
  AnsiString SourceHost;  // the originator's address
  int32_t SourcePort = 0;
};

using TScBeforeClientConnectEvent =
    TMethod<void(TObject* Sender, const sockaddr_storage& SockAddr, bool& Cancel)>;
using TScClientEvent = TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo)>;
using TScClientError = TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo, const Exception& E)>;
using TScBeforeChannelConnect = TMethod<void(TObject* Sender, TScSSHChannelInfo* ChannelInfo, bool& Direct)>;
using TScAfterChannelDisconnect = TMethod<void(TObject* Sender, TScSSHChannelInfo* ChannelInfo)>;
using TScChannelError = TMethod<void(TObject* Sender, TScSSHChannelInfo* ChannelInfo, const Exception& E)>;
using TScBeforeShellConnect = TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo)>;
using TScAfterShellDisconnect = TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo)>;
using TScAuthenticationPromptEvent =
    TMethod<void(TObject* Sender, const AnsiString& Name, const AnsiString& Instruction,
                 const std::vector<AnsiString>& Prompts, std::vector<AnsiString>& Responses)>;
using TScOnGetDHEGroup = TMethod<void(TObject* Sender, int32_t MinBits, int32_t ReqBits, int32_t MaxBits,
                                      IScRandom* aRandom, TBigInteger& PrimeSafe, TBigInteger& Generator)>;
using TScOnRemotePortForwardingRequest =
    TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo, const AnsiString& Host, int32_t Port, bool& Allow)>;
using TScOnCancelRemotePortForwardingRequest =
    TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo, const AnsiString& Host, int32_t Port)>;
using TScOnEstablishRemotePortForwarding = TMethod<void(const AnsiString& Host, int32_t Port)>;
using TScOnEstablishPortForwarding = TMethod<void(const TChannelRequest& ChannelRequest)>;
using TScOnEstablishSession = TMethod<void(const TChannelRequest& ChannelRequest)>;
using TScOnOpenSession = TMethod<void(TObject* Channel, TScTerminalInfo* TerminalInfo, const AnsiString& Request,
                                      const AnsiString& Command)>;
using TScSocketEvent = TMethod<void(TObject* Sender, const sockaddr_storage& SockAddr)>;
using TScData = TMethod<void(TObject* Sender, TScSSHChannelInfo* ChannelInfo, const TBytes& Buffer, int32_t Offset,
                             int32_t Count)>;

// =====================================================================================
// Identification strings and sizes
// =====================================================================================

class TSshUtils {
 public:
  TSshUtils() = delete;
  // The identification string (RFC 4253 section 4.2) without its line end:
  // "SSH-2.0-Kestro_10.5", or "SSH-1.5-Kestro-1.0" for sshVersion1.
  static AnsiString ClientVersion(bool sshVersion1);
  static AnsiString ServerVersion(bool sshVersion1);
};

// The size texts offered for choice.
inline constexpr std::array<std::string_view, 4> SSHSizeChoices{"256M", "512M", "1G", "2G"};

// A size text to bytes: a number (default format settings) followed by G, M or K (upper
// case; the first of G, M, K found in that order decides, and text is cut after it), or a
// bare number of kilobytes; rounded to the nearest integer. An empty text gives 0. An
// invalid number raises the string-to-float EConvertError; a size beyond 64 bits EInvalidOp.
int64_t SSHStrToSize(AnsiString& text);

}  // namespace kestro
