// The database parameter buffer of a connection.
//
// Byte 0 is isc_dpb_version1; items follow in the order written: text items (code,
// length byte, UTF-8 bytes), byte items (code, 1, value), 32-bit items (code, 4, value
// least significant byte first), bare byte items (code, value) and empty items (code, 0).
// The settings come first (user, password, character set, role, trusted authentication,
// no database triggers, wire compression, dialect), then every Params line.
#include <cstring>

#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

constexpr int kCapacityStep = 2048;

// The items of the versions that know them: at least 3.0 and below 6.0.
bool HasConfigItems(Currency clientVersion) {
  return clientVersion >= GDSVersion(3) && clientVersion < GDSVersion(6);
}

// The name an error gives an item: "isc_dpb_user_name", "isc_dpb_config".
AnsiString ItemName(uint8_t code) {
  if (code == isc_dpb_config) return "isc_dpb_config";
  if (code >= 1 && code <= DPBNameCount && !DPBNames[code - 1].empty())
    return "isc_dpb_" + AnsiString(DPBNames[code - 1]);
  return "isc_dpb_" + IntToStr(code);
}

// Appends items to a byte buffer that grows in steps of 2048 bytes.
class TDPBWriter {
 public:
  TDPBWriter(std::vector<uint8_t>& buffer, int32_t& length) : buffer_(buffer), length_(length) {}

  void Start() {
    buffer_.assign(kCapacityStep, 0);
    buffer_[0] = isc_dpb_version1;
    length_ = 1;
  }

  void Text(uint8_t code, std::string_view text) {
    // A length byte cannot tell more than 255 bytes: such a value would be cut and the
    // rest read as further items.
    if (text.size() > 255)
      RaiseError(Format(SParamValueTooLong, {ItemName(code), static_cast<int>(text.size())}));
    uint8_t* p = Reserve(2 + text.size());
    p[0] = code;
    p[1] = static_cast<uint8_t>(text.size());
    if (!text.empty()) std::memcpy(p + 2, text.data(), text.size());
  }

  void Byte(uint8_t code, uint8_t value) {
    uint8_t* p = Reserve(3);
    p[0] = code;
    p[1] = 1;
    p[2] = value;
  }

  void Int32(uint8_t code, int32_t value) {
    uint8_t* p = Reserve(6);
    p[0] = code;
    p[1] = 4;
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  void Bare(uint8_t code, uint8_t value) {
    uint8_t* p = Reserve(2);
    p[0] = code;
    p[1] = value;
  }

  void Empty(uint8_t code) {
    uint8_t* p = Reserve(2);
    p[0] = code;
    p[1] = 0;
  }

 private:
  uint8_t* Reserve(size_t count) {
    const size_t needed = static_cast<size_t>(length_) + count;
    if (needed > buffer_.size()) buffer_.resize((needed / kCapacityStep + 1) * kCapacityStep, 0);
    uint8_t* p = buffer_.data() + length_;
    length_ = static_cast<int32_t>(needed);
    return p;
  }

  std::vector<uint8_t>& buffer_;
  int32_t& length_;
};

// One Params line.
void WriteParamsLine(TDPBWriter& writer, const AnsiString& line, Currency clientVersion) {
  const size_t equals = line.find('=');
  const AnsiString before = equals == AnsiString::npos ? AnsiString() : line.substr(0, equals);
  AnsiString name = LowerCase(Trim(before));
  if (name.empty()) {
    name = LowerCase(Trim(line));
    // Only "utf8_filename" stands without '='; a line that starts with '=' is skipped.
    if (before.empty() && name != "utf8_filename") return;
  }
  const AnsiString value = Trim(equals == AnsiString::npos ? std::string_view(line)
                                                            : std::string_view(line).substr(equals + 1));
  if (name.starts_with("isc_dpb_")) name.erase(0, 8);

  uint8_t code;
  AnsiString text = value;
  if (name == "wirecompression") {
    code = isc_dpb_config;
    text = "WireCompression=" + value;
  } else {
    code = static_cast<uint8_t>(DPBCodeOfName(name));
  }

  switch (code) {
    case isc_dpb_num_buffers: case isc_dpb_verify: case isc_dpb_dbkey_scope: case isc_dpb_damaged:
    case isc_dpb_force_write: case isc_dpb_no_reserve: case isc_dpb_old_file_size: case isc_dpb_overwrite:
    case isc_dpb_sql_dialect:
      writer.Byte(code, static_cast<uint8_t>(StrToInt(value)));
      break;
    case isc_dpb_sweep:
      writer.Byte(code, 2);
      break;
    case isc_dpb_activate_shadow: case isc_dpb_delete_shadow: case isc_dpb_begin_log: case isc_dpb_quit_log:
      writer.Byte(code, 0);
      break;
    case isc_dpb_sweep_interval:
      writer.Int32(code, StrToInt(value));
      break;
    case isc_dpb_online_dump: case isc_dpb_old_overwrite:
      writer.Bare(code, static_cast<uint8_t>(StrToInt(value)));
      break;
    case isc_dpb_utf8_filename:
      writer.Empty(code);
      break;
    case isc_dpb_license: case isc_dpb_sys_user_name: case isc_dpb_encrypt_key: case isc_dpb_user_name:
    case isc_dpb_password: case isc_dpb_password_enc: case isc_dpb_old_file: case isc_dpb_lc_messages:
    case isc_dpb_lc_ctype: case isc_dpb_sql_role_name: case isc_dpb_process_name: case isc_dpb_instance_name:
    case isc_dpb_sys_encrypt_password:
      writer.Text(code, text);
      break;
    case isc_dpb_config: case isc_dpb_session_time_zone: case isc_dpb_set_bind: case isc_dpb_decfloat_round:
    case isc_dpb_decfloat_traps:
      if (HasConfigItems(clientVersion)) writer.Text(code, text);
      break;
    case 0:
      RaiseError(Format(SUnknownDPBConstant, {name}));
    default:
      RaiseError(Format(SUnsupportedDPBConstant, {AnsiString(DPBNames[code - 1])}));
  }
}

}  // namespace

AnsiString TGDSConnection::ConnectionCharset() const {
  if (use_unicode_ && UpperCase(charset_) != "UTF8") return "UNICODE_FSS";
  return charset_;
}

void TGDSConnection::BuildDPB() {
  TDPBWriter writer(dpb_, dpb_length_);
  const Currency clientVersion = ClientVersionNumber();
  try {
    writer.Start();
    const AnsiString charset = ConnectionCharset();
    if (!GetUsername().empty()) writer.Text(isc_dpb_user_name, GetUsername());
    if (!GetPassword().empty()) writer.Text(isc_dpb_password, GetPassword());
    if (!charset.empty()) writer.Text(isc_dpb_lc_ctype, charset);
    if (!role_.empty()) writer.Text(isc_dpb_sql_role_name, role_);
    if (trusted_auth_) writer.Byte(isc_dpb_trusted_auth, 0);
    if (no_db_triggers_) writer.Byte(isc_dpb_no_db_triggers, 1);
    if (wire_compression_ && HasConfigItems(clientVersion)) writer.Text(isc_dpb_config, "WireCompression=True");
    writer.Byte(isc_dpb_sql_dialect, static_cast<uint8_t>(sql_dialect_));
    for (int i = 0; i < params_->Count(); ++i) WriteParamsLine(writer, params_->Strings(i), clientVersion);
  } catch (...) {
    // Nothing of a half-built buffer (it may hold the password) stays behind.
    std::fill(dpb_.begin(), dpb_.end(), uint8_t{0});
    dpb_.clear();
    dpb_length_ = 0;
    throw;
  }
}

}  // namespace kestro
