// The database parameter buffer of a connection.
//
// Byte 0 is isc_dpb_version1; items follow in the order written (TParamBufferWriter): text
// items (code, length byte, UTF-8 bytes), byte items (code, 1, value), 32-bit items (code,
// 4, value least significant byte first), bare byte items (code, value) and empty items
// (code, 0).
// The settings come first (user, password, character set, role, trusted authentication,
// no database triggers, wire compression, dialect), then every Params line.
#include "firebird/IBCBuffers.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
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

// One Params line.
void WriteParamsLine(TParamBufferWriter& writer, const AnsiString& line, Currency clientVersion) {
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
  TParamBufferWriter writer(dpb_, dpb_length_, kCapacityStep, &ItemName);
  const Currency clientVersion = ClientVersionNumber();
  ScopeFail onFailure([&] {
    // Nothing of a half-built buffer (it may hold the password) stays behind.
    writer.Discard();
  });
  writer.Start(isc_dpb_version1);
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
}

}  // namespace kestro
