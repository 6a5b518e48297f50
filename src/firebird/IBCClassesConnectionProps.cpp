// The Firebird connection's settings: property ids, login texts and the Params lines.
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDatabaseInfo.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// The lines joined by line breaks, trimmed.
AnsiString JoinedLines(const TStringList& lines) { return Trim(lines.Text()); }

}  // namespace

// Cuts the text at semicolons and line breaks that stand outside quotes: a=1;b="x;y" gives the two
// lines a=1 and b="x;y". Only the text as a whole is trimmed, so a space after a separator stays
// at the start of its line. The trimmed copy is taken before the list is cleared.
void SplitParamsText(std::string_view text, TStringList& lines) {
  const AnsiString trimmed = Trim(text);
  lines.BeginUpdate();
  ScopeExit atExit([&] { lines.EndUpdate(); });
  lines.Clear();
  char quote = '\0';
  AnsiString piece;
  for (char c : trimmed) {
    // Inside quotes only the same quote character ends the quoted part; separators and the other
    // kind of quote are plain text. A quote that is never closed makes the rest of the text one
    // line.
    if (quote != '\0') {
      // A doubled quote closes and opens again: the state after both is the same.
      if (c == quote) quote = '\0';
      piece += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      piece += c;
    } else if (c == ';' || c == '\r' || c == '\n') {
      // Empty pieces are dropped, so the CR LF pair, a doubled semicolon and blank lines add
      // nothing.
      if (!piece.empty()) lines.Add(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it and would be lost without this.
  if (!piece.empty()) lines.Add(piece);
}

// Raises while connected, which is why SetParamsText disconnects before it assigns new lines.
void TGDSConnection::ParamsChanging(TObject* /*sender*/) {
  if (connected_) RaiseError(SConnectionOpened);
}

// BuildDPB writes the Params lines into the parameter buffer, so a changed list makes the built
// buffer stale.
void TGDSConnection::ParamsChanged(TObject* /*sender*/) { dpb_dirty_ = true; }

// The target is cleared before the copy, so the source must not be params_ itself. EndUpdate runs
// even when adding a line throws.
void TGDSConnection::AssignParams(const TStringList& list) {
  params_->BeginUpdate();
  ScopeExit atExit([&] { params_->EndUpdate(); });
  params_->Clear();
  for (int i = 0; i < list.Count(); ++i) params_->Add(list.Strings(i));
}

void TGDSConnection::SetParamsText(const AnsiString& text) {
  // On a pooled connection an empty text does not clear a list that holds a utf8_filename line, in
  // any letter case; the call returns with the list as it was.
  if (Pool() != nullptr && text.empty()) {
    for (int i = 0; i < params_->Count(); ++i)
      if (SameText(params_->Strings(i), "utf8_filename")) return;
  }
  TStringList lines;
  SplitParamsText(text, lines);
  // The split lines are compared, not the raw text, so a=1;b=2 equals the same two settings on
  // separate lines. Order and letter case count.
  bool same = lines.Count() == params_->Count();
  for (int i = 0; same && i < lines.Count(); ++i) same = lines.Strings(i) == params_->Strings(i);
  // The same lines again change nothing (and need no new attach).
  if (same) return;
  if (connected_) Disconnect();
  AssignParams(lines);
  dpb_dirty_ = true;
}

// The comparison must come before the inherited setter, which stores the new value and would make
// both sides equal. SetPassword keeps the same order.
void TGDSConnection::SetUsername(std::string_view value) {
  if (value != GetUsername()) dpb_dirty_ = true;
  TCRConnection::SetUsername(value);
}

void TGDSConnection::SetPassword(std::string_view value) {
  if (value != GetPassword()) dpb_dirty_ = true;
  TCRConnection::SetPassword(value);
}

// Ids without a case here go to the base class, whose result is returned; a handled id gives true.
bool TGDSConnection::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prDatabase:
      database_ = value.AsString();
      break;
    case prPort:
      port_ = value.AsString();
      break;
    case prSSLEnabled:
      gds_ssl_options_->Enabled = value.AsBoolean();
      break;
    case prIPVersion:
      ip_version_ = EnumPropValue<TIPVersion>(prop, value, ivIPBoth + 1);
      break;
    case prUseUnicode:
      use_unicode_ = value.AsBoolean();
      // Turning Unicode on or off can change what ConnectionCharset() returns, so a fixed
      // character length is given up and the next character-set query supplies it.
      char_length_auto_ = true;
      dpb_dirty_ = true;
      break;
    case prCharset: {
      const AnsiString text = value.AsString();
      if (text != charset_) {
        const AnsiString oldCharset = charset_;
        const uint16_t oldCharsetId = charset_id_;
        charset_ = text;
        dpb_dirty_ = true;
        // The new name has to be in charset_ before the query, which is built from it. When the
        // query throws, the old name and id return together, so the two still match.
        ScopeFail onFailure([&] {
          charset_ = oldCharset;
          charset_id_ = oldCharsetId;
        });
        GetDatabaseParameters();
      }
      break;
    }
    case prRole: {
      const AnsiString text = value.AsString();
      if (text != role_) {
        role_ = text;
        dpb_dirty_ = true;
      }
      break;
    }
    case prSQLDialect: {
      // The client takes the dialect as a 16-bit number; only 1, 2 and 3 exist.
      const int32_t dialect = value.AsInteger();
      // Checked before it is stored, so a refused value leaves the previous dialect in place.
      if (dialect < 1 || dialect > 3) RaiseError(Format(SInvalidSQLDialect, {dialect}));
      sql_dialect_ = dialect;
      break;
    }
    case prCharLength: {
      const uint16_t n = value.AsWord();
      // Zero means automatic. With an automatic length of 4, setting 4 passes the test and fixes
      // it; setting 4 again does nothing. Setting 0 then returns to automatic.
      if ((char_length_auto_ && n != 0) || n != char_length_) {
        char_length_ = n;
        char_length_auto_ = n == 0;
        // The automatic flag must already be set here, because ReadDatabaseParameters stores the
        // server's length only in that mode.
        if (n == 0) GetDatabaseParameters();
      }
      break;
    }
    case prGDSFlag1007:
      flag1007_ = value.AsBoolean();
      break;
    case prGDSFlag1008:
      flag1008_ = value.AsBoolean();
      break;
    case prClientLibrary:
      client_library_ = value.AsString();
      break;
    case prGDSFlag1023:
      flag1023_ = value.AsBoolean();
      break;
    case prProtocol:
      protocol_ = EnumPropValue<TIBCProtocol>(prop, value, static_cast<int>(TIBCProtocol::Local) + 1);
      break;
    case prGDSFlag1029:
      flag1029_ = value.AsBoolean();
      break;
    case prTrustedAuth: {
      const bool flag = value.AsBoolean();
      if (flag != trusted_auth_) {
        trusted_auth_ = flag;
        dpb_dirty_ = true;
      }
      break;
    }
    case prNoDBTriggers: {
      const bool flag = value.AsBoolean();
      if (flag != no_db_triggers_) {
        no_db_triggers_ = flag;
        dpb_dirty_ = true;
      }
      break;
    }
    case prForceExplicitPort:
      ForceExplicitPort = value.AsBoolean();
      break;
    case prGDSFlag1037:
      GDSFlag1037 = value.AsBoolean();
      break;
    case prWireCompression:
      // BuildDPB writes this item only for client versions from 3.0 up to, but not including, 6.0.
      wire_compression_ = value.AsBoolean();
      dpb_dirty_ = true;
      break;
    case prParams:
      // Replaces the whole list, and closes an open connection when the lines differ.
      SetParamsText(value.AsString());
      break;
    case prSSLServerPublicFile:
      gds_ssl_options_->ServerPublicFile = value.AsString();
      break;
    case prSSLServerPublicPath:
      gds_ssl_options_->ServerPublicPath = value.AsString();
      break;
    case prSSLClientCertFile:
      gds_ssl_options_->ClientCertFile = value.AsString();
      break;
    case prSSLClientPassPhraseFile:
      gds_ssl_options_->ClientPassPhraseFile = value.AsString();
      break;
    case prSSLClientPassPhrase:
      gds_ssl_options_->ClientPassPhrase = value.AsString();
      break;
    case prGDSFlag1047:
      flag1047_ = value.AsBoolean();
      break;
    default:
      return TCRConnection::SetProp(prop, value);
  }
  return true;
}

bool TGDSConnection::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prDatabase:
      value = database_;
      break;
    case prPort:
      value = port_;
      break;
    // Turns the byte limit into characters by whole-number division: 1000 bytes at 3 bytes a
    // character give 333.
    case prMaxStringSize:
      // Before the first character-set step the length is not known: 1 byte a character.
      value = GetSizeLimit() / (char_length_ == 0 ? 1 : static_cast<int32_t>(char_length_));
      break;
    case prDatabaseReadOnly:
      // Asked for on first use and then kept. The known flag is set last, so a failed request is
      // repeated at the next read.
      if (!database_read_only_known_) {
        database_read_only_ = database_info_->GetBool(isc_info_db_read_only);
        database_read_only_known_ = true;
      }
      value = database_read_only_;
      break;
    case prSSLEnabled:
      value = gds_ssl_options_->Enabled;
      break;
    case prIPVersion:
      value = static_cast<int>(ip_version_);
      break;
    case prUseUnicode:
      value = use_unicode_;
      break;
    case prCharset:
      value = charset_;
      break;
    case prRole:
      value = role_;
      break;
    // Read only at this level: SetProp has no case for it.
    case prDBSQLDialect:
      value = db_sql_dialect_;
      break;
    case prSQLDialect:
      value = sql_dialect_;
      break;
    // Bytes a character: 0..4.
    case prCharLength:
      // Automatic mode reads as 0 rather than the length in use, so a value read here and set
      // again keeps the mode.
      value = static_cast<short>(char_length_auto_ ? 0 : char_length_);
      break;
    case prGDSFlag1008:
      value = flag1008_;
      break;
    case prClientLibrary:
      value = client_library_;
      break;
    case prProtocol:
      value = static_cast<int>(protocol_);
      break;
    case prTrustedAuth:
      value = trusted_auth_;
      break;
    case prNoDBTriggers:
      value = no_db_triggers_;
      break;
    case prForceExplicitPort:
      value = ForceExplicitPort.load();
      break;
    case prWireCompression:
      value = wire_compression_;
      break;
    case prParams:
      // Settings given with semicolons read back on separate lines.
      value = JoinedLines(*params_);
      break;
    case prSSLServerPublicFile:
      value = gds_ssl_options_->ServerPublicFile;
      break;
    case prSSLServerPublicPath:
      value = gds_ssl_options_->ServerPublicPath;
      break;
    case prSSLClientCertFile:
      value = gds_ssl_options_->ClientCertFile;
      break;
    case prSSLClientPassPhraseFile:
      value = gds_ssl_options_->ClientPassPhraseFile;
      break;
    case prSSLClientPassPhrase:
      value = gds_ssl_options_->ClientPassPhrase;
      break;
    case prGDSFlag1047:
      value = flag1047_;
      break;
    default:
      return TCRConnection::GetProp(prop, value);
  }
  return true;
}

}  // namespace kestro
