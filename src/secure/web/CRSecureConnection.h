// The shared pieces under the HTTP client and the WebSocket client.
//
//   TScVersion             an HTTP protocol version as four numbers (Build and Revision
//                          negative when absent).
//   TScNetworkCredential   user name, password, domain and bearer token; the password and
//                          the token are held in wiping buffers.
//   TScWebProxy            the proxy of a request; owns its credential object.
//   TScHttpParser          class-level text operations: URL split, header lines, token
//                          lists, authentication-challenge parameters, form encoding.
//   DefaultPortOfScheme    the default port of a URL scheme.
//   TScWebHeaderCollection and its request and response forms (CRSecureConnectionHeaders.cpp):
//                          ordered (name, value) pairs; the request form refuses the names
//                          the request sets from its own properties.
//   TScRequestCachePolicy  the caching wish of a request.
//
// All texts are 8-bit (UTF-8) strings; names, schemes and tokens compare without regard to
// letter case.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/CLRClasses.h"
#include "core/CRTypes.h"
#include "dataaccess/CRVioOptions.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Secret.h"
#include "platform/Types.h"

namespace kestro {

class TScHttpWebRequest;
class TScHttpWebResponse;

// ---- version ------------------------------------------------------------------------------

class TScVersion : public TPersistent {
  KESTRO_CLASS(TScVersion, TPersistent)
 public:
  TScVersion() = default;
  TScVersion(int32_t major, int32_t minor, int32_t build = -1, int32_t revision = -1)
      : Major(major), Minor(minor), Build(build), Revision(revision) {}

  // Into another TScVersion: the four numbers; anything else: the assign error.
  void AssignTo(TPersistent* dest) const override;
  bool Equals(const TScVersion* other) const;
  // "Major.Minor", then ".Build" when Build >= 0, then ".Revision" when Revision >= 0.
  AnsiString ToString() const;
  // Digits and dots: "1.1" gives 1, 1, -1, -1. EConvertError "Invalid version format" for
  // no dot, more than three dots, another character or a number above 134217727; the
  // numbers stored before the failing character stay changed.
  void Parse(std::string_view text);

  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = -1;
  int32_t Revision = -1;
};

// ---- credentials and proxy --------------------------------------------------------------------

enum TScWebAuthenticationType : uint8_t { watBasic, watDigest, watBearerToken, watOther };

class TScNetworkCredential : public TPersistent {
  KESTRO_CLASS(TScNetworkCredential, TPersistent)
 public:
  TScNetworkCredential() = default;

  // Into another TScNetworkCredential: the five properties; anything else: the assign
  // error.
  void AssignTo(TPersistent* dest) const override;

  TScWebAuthenticationType AuthenticationType = watBasic;
  AnsiString Domain;
  TSecret Password;
  AnsiString UserName;
  TSecret Token;  // the bearer token of watBearerToken
};

class TScWebProxy : public TPersistent {
  KESTRO_CLASS(TScWebProxy, TPersistent)
 public:
  TScWebProxy();
  ~TScWebProxy() override;

  // Into another TScWebProxy: Address, Port, SocksVersion, UseSystemSettings and a copy of
  // the credentials into the target's own credential object (SystemProxyFound is not
  // copied); anything else: the assign error.
  void AssignTo(TPersistent* dest) const override;

  // The owned credential object; setting copies into it (nil changes nothing).
  TScNetworkCredential& Credentials() { return *credentials_; }
  const TScNetworkCredential& Credentials() const { return *credentials_; }
  void SetCredentials(const TScNetworkCredential* value);

  AnsiString Address;  // empty: no explicit proxy
  int32_t Port = 8080;
  TCRSocksVersion SocksVersion = svNoSocks;
  bool UseSystemSettings = false;
  // Whether the transport of the last connection found a system proxy.
  bool SystemProxyFound = false;

 private:
  std::unique_ptr<TScNetworkCredential> credentials_;
};

// ---- text operations ------------------------------------------------------------------------

class TScHttpParser {
 public:
  TScHttpParser() = delete;

  // Splits a URL into its ten pieces: the scheme with its colon ("http:"), user name,
  // password, host, the port with its colon (":8080"), path ("/" at least), document,
  // parameters (from ";"), query (from "?") and fragment (from "#"). A bracketed IPv6
  // host ("[::1]") is kept whole. Never fails.
  static void ParseURL(std::string_view url, AnsiString& scheme, AnsiString& user, AnsiString& password,
                       AnsiString& host, AnsiString& port, AnsiString& path, AnsiString& document,
                       AnsiString& parameters, AnsiString& query, AnsiString& fragment);
  // The text before the first ':' and the trimmed text after it; without a colon the whole
  // line and an empty value.
  static void ParseHeaderLine(std::string_view line, AnsiString& name, AnsiString& value);
  // Trimmed pieces between separators; the piece after the last separator only when it is
  // not empty.
  static std::vector<AnsiString> SplitTokens(std::string_view text, char separator);
  // Whether a trimmed piece of the comma-separated list equals the item (case ignored).
  static bool ContainsToken(std::string_view item, std::string_view list);
  // Replaces (or with an empty newItem removes) the first piece equal to oldItem; appends
  // newItem when there is none.
  static AnsiString SetToken(std::string_view list, std::string_view oldItem, std::string_view newItem);
  // Comma-separated name=value (or name:value) items, values possibly in double quotes,
  // optionally inside braces. The caller owns the list.
  static std::unique_ptr<TStrValueStringList> ParseHeaderParameters(std::string_view text);
  // Form encoding: blank as '+', letters, digits, '*', '-', '.', '_' and NUL as they are,
  // every other character as %XX of its bytes in the encoding (nil: UTF-8), or as "&#code;"
  // when the encoding lacks it.
  static AnsiString UrlEncode(std::string_view text, const Encoding* encoding);
  // Field index (1-based) of the text split at the separator; empty when there are fewer.
  static AnsiString GetToken(std::string_view text, char separator, int32_t index);
  // Separators plus one; 0 for an empty text.
  static int32_t CountTokens(std::string_view text, char separator);
};

// The default port of a scheme given with its colon ("https:" gives "443"), case ignored;
// "80" for an empty or unknown scheme.
AnsiString DefaultPortOfScheme(std::string_view scheme);

// ---- header collections -----------------------------------------------------------------------

class TScWebHeaderCollection : public TStrValueStringList {
  KESTRO_CLASS(TScWebHeaderCollection, TStrValueStringList)
 public:
  // Called with (name, value) instead of the collection's own check before a pair is
  // inserted; it refuses a pair by raising.
  using TCheckHeaderEvent = TMethod<void(const AnsiString& name, const AnsiString& value)>;

  TScWebHeaderCollection();
  ~TScWebHeaderCollection() override;

  // Every pair as "name: value" CR LF, in list order.
  virtual AnsiString GetHeaderBlock() const;
  // Every pair as "name=value" CR LF: the streamed form.
  AnsiString GetText() const;
  // Clears, then one pair a line: a line with a name before its first '=' adds that name
  // with the value of the first line of the text of that name; any other line is a name
  // with an empty value. Stops at the first pair the insert check refuses.
  void SetText(std::string_view text);

  TCheckHeaderEvent OnCheckHeader;

 protected:
  void CheckName(std::string_view name, std::string_view value) override;
  // The collection's own check, used when OnCheckHeader is not set. Nothing here.
  virtual void CheckHeader(std::string_view name, std::string_view value);

  // The pairs as name, separator, value, CR LF, through the text builder.
  AnsiString PairsText(std::string_view separator) const;

 private:
  std::unique_ptr<AnsiStringBuilder> builder_;  // reused by the text forms
};

class TScWebRequestHeaderCollection : public TScWebHeaderCollection {
  KESTRO_CLASS(TScWebRequestHeaderCollection, TScWebHeaderCollection)
 public:
  // Builds the request's whole header block (its own lines, then these pairs).
  using TBuildHeaderBlock = TMethod<AnsiString()>;

  explicit TScWebRequestHeaderCollection(TScHttpWebRequest* request, TBuildHeaderBlock buildHeaderBlock = nullptr);

  // The 19 names the request sets from its own properties, compared ignoring case.
  static bool IsProtectedName(std::string_view name);

  // The request's header block through the builder it gave; without one the pairs as in
  // the base collection.
  AnsiString GetHeaderBlock() const override;
  TScHttpWebRequest* Request() const { return request_; }

 protected:
  // Exception "The '<name>' header must be modified using the appropriate property or
  // method" for a protected name, the name as written.
  void CheckHeader(std::string_view name, std::string_view value) override;

 private:
  TScHttpWebRequest* request_;
  TBuildHeaderBlock build_header_block_;
};

class TScWebResponseHeaderCollection : public TScWebHeaderCollection {
  KESTRO_CLASS(TScWebResponseHeaderCollection, TScWebHeaderCollection)
 public:
  explicit TScWebResponseHeaderCollection(TScHttpWebResponse* response) : response_(response) {}

  TScHttpWebResponse* Response() const { return response_; }

 private:
  TScHttpWebResponse* response_;
};

// ---- cache policy -----------------------------------------------------------------------------

enum TScRequestCacheLevel : uint8_t { clDefault, clNoCacheNoStore, clReload };

class TScRequestCachePolicy : public TPersistent {
  KESTRO_CLASS(TScRequestCachePolicy, TPersistent)
 public:
  explicit TScRequestCachePolicy(TScRequestCacheLevel level = clDefault) : Level(level) {}

  void AssignTo(TPersistent* dest) const override;
  // The header lines of the level, each ended by CR LF: "Cache-Control: no-store,no-cache"
  // and "Pragma: no-cache" for clNoCacheNoStore, "Cache-Control: no-cache" and
  // "Pragma: no-cache" for clReload, nothing for clDefault.
  AnsiString HeaderLines() const;

  TScRequestCacheLevel Level = clDefault;
};

}  // namespace kestro
