#include "secure/pki/ScSSHUtils.h"

#include <cmath>

#include "platform/Filer.h"
#include "platform/Numbers.h"

namespace kestro {

// --- Information objects ------------------------------------------------------------------

TCRListItem::~TCRListItem() {
  if (!OnDestroy) return;
  try {
    OnDestroy(this);
  } catch (...) {
    // A destructor may not throw; the item is gone whatever its listener did.
  }
}

TScSSHConnectionInfo::TScSSHConnectionInfo()
    : ciphers1_(std::make_unique<TScSSHCiphers>(nullptr)),
      ciphers2_(std::make_unique<TScSSHCiphers>(nullptr)),
      hmac_algorithms_(std::make_unique<TScSSHHMacAlgorithms>(nullptr)) {}

TScSSHConnectionInfo::~TScSSHConnectionInfo() = default;

TScTCPConnection* TScSSHConnectionInfo::TCPConnection() {
  if (!tcp_connection_) tcp_connection_ = std::make_unique<TScTCPConnection>();
  return tcp_connection_.get();
}

void TScSSHConnectionInfo::SetTCPConnection(TCRVio* vio) {
  tcp_connection_.reset();
  if (vio != nullptr) tcp_connection_ = TScTCPConnection::CreateFromVio(vio, false);
}

void TScSSHConnectionInfoUtils::SetCiphers1(TScSSHConnectionInfo* info, const TScSSHCiphers* value) {
  if (value != info->ciphers1_.get()) info->ciphers1_->Assign(value);
}

void TScSSHConnectionInfoUtils::SetCiphers2(TScSSHConnectionInfo* info, const TScSSHCiphers* value) {
  if (value != info->ciphers2_.get()) info->ciphers2_->Assign(value);
}

void TScSSHConnectionInfoUtils::SetHMacAlgorithms(TScSSHConnectionInfo* info, const TScSSHHMacAlgorithms* value) {
  if (value != info->hmac_algorithms_.get()) info->hmac_algorithms_->Assign(value);
}

TScSFTPSessionInfo::TScSFTPSessionInfo(TScSSHClientInfo* clientInfo) : client_info_(clientInfo) {
  if (clientInfo == nullptr) RaiseScError(seInvalidInputArgs);
  user_text2_ = clientInfo->UserText2();
}

void TScTerminalInfo::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TScTerminalInfo*>(source)) {
    cols_ = other->cols_;
    rows_ = other->rows_;
    height_ = other->height_;
    width_ = other->width_;
    terminal_type_ = other->terminal_type_;
    return;
  }
  TPersistent::Assign(source);
}

void TScTerminalInfo::DefinePublishedProperties(TFiler* filer) {
  TPersistent::DefinePublishedProperties(filer);
  filer->DefineValue("Cols", cols_, DefaultCols);
  filer->DefineValue("Rows", rows_, DefaultRows);
  filer->DefineValue("Height", height_, DefaultHeight);
  filer->DefineValue("Width", width_, DefaultWidth);
}

void TScTerminalInfo::DefineProperties(TFiler* filer) {
  TPersistent::DefineProperties(filer);
  filer->DefineValue("TerminalType", terminal_type_, DefaultTerminalType);
}

// --- Identification strings and sizes ------------------------------------------------------

namespace {

AnsiString IdentificationString(bool sshVersion1) {
  return sshVersion1 ? AnsiString("SSH-1.5-Kestro-1.0") : AnsiString("SSH-2.0-Kestro_10.5");
}

}  // namespace

AnsiString TSshUtils::ClientVersion(bool sshVersion1) { return IdentificationString(sshVersion1); }

AnsiString TSshUtils::ServerVersion(bool sshVersion1) { return IdentificationString(sshVersion1); }

int64_t SSHStrToSize(AnsiString& text) {
  if (text.empty()) return 0;
  struct TUnit {
    char letter;
    double multiplier;
  };
  static constexpr TUnit units[] = {{'G', 1073741824.0}, {'M', 1048576.0}, {'K', 1024.0}};
  AnsiString number = text;
  double multiplier = 1024.0;
  for (const TUnit& unit : units) {
    const size_t at = text.find(unit.letter);
    if (at == AnsiString::npos) continue;
    number = text.substr(0, at);
    text.resize(at + 1);
    multiplier = unit.multiplier;
    break;
  }
  const double size = std::nearbyint(StrToFloat(AnsiString(AsciiTrim(number))) * multiplier);
  // Beyond the 64-bit range (or not a number) the conversion has no result.
  if (!(std::fabs(size) < 9223372036854775808.0)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(size);
}

}  // namespace kestro
