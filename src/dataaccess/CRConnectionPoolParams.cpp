#include "dataaccess/CRConnectionPoolParams.h"

#include "core/CLRClasses.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// The generic option ids of the data-access classes that a parameter set takes.
// TODO: switch to the shared ids of CRAccessProps.h once that header is in the tree.
constexpr int32_t propHttpEnabled = 50;
constexpr int32_t propHttpUrl = 51;
constexpr int32_t propHttpUsername = 52;
constexpr int32_t propHttpPassword = 53;
constexpr int32_t propHttpToken = 54;
constexpr int32_t propHttpAuthenticationType = 55;
constexpr int32_t propHttpTrustServerCertificate = 56;
constexpr int32_t propProxyHostname = 57;
constexpr int32_t propProxyPort = 58;
constexpr int32_t propProxyUsername = 59;
constexpr int32_t propProxyPassword = 60;
constexpr int32_t propProxySocksVersion = 61;
constexpr int32_t propProxyResolveDNS = 62;
constexpr int32_t propProxyUseSystemSettings = 63;
constexpr int32_t propSSLCA = 65;
constexpr int32_t propSSLCert = 66;
constexpr int32_t propSSLKey = 67;
constexpr int32_t propSSLCipher = 68;
constexpr int32_t propSSLKeyPassword = 73;

[[noreturn]] void RaiseInvalidSetProp(int32_t prop) {
  const AnsiString id = IntToStr(prop);
  throw Exception(
      Format("Internal error in %s.\r\nInvalid %s: %s", {"TCRConnectionParameters.SetProp", "Prop", id}));
}

// The ordinal of an enumeration whose last value is `high`; "Invalid value <value> of
// property <prop>" outside 0..high.
int64_t EnumOrdinal(int32_t prop, const Variant& value, int64_t high) {
  const int64_t ordinal = value.AsInt64();
  if (ordinal < 0 || ordinal > high) {
    const AnsiString ordinalText = IntToStr(ordinal);
    const AnsiString propText = IntToStr(prop);
    throw Exception(Format("Invalid value %s of property %s", {ordinalText, propText}));
  }
  return ordinal;
}

template <class T>
T& Required(const std::unique_ptr<T>& options, const char* name) {
  if (options == nullptr) throw ArgumentException(name);
  return *options;
}

// None on both sides, or present on both and equal by the option class.
template <class T>
bool SameOptions(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return a->Equals(b.get());
}

}  // namespace

std::unique_ptr<TCRConnectionParameters> TCRConnectionParametersClass::Create() const {
  TObject* instance = CreateInstance();
  auto* parameters = dynamic_cast<TCRConnectionParameters*>(instance);
  if (parameters == nullptr) {
    delete instance;
    RaiseAssertion("CRConnectionPool", __LINE__, "The parameter class cannot be created");
  }
  return std::unique_ptr<TCRConnectionParameters>(parameters);
}

TCRConnectionParameters::TCRConnectionParameters() = default;
TCRConnectionParameters::~TCRConnectionParameters() = default;

const TCRConnectionParametersClass* TCRConnectionParameters::ParametersClass() const {
  const auto* result = dynamic_cast<const TCRConnectionParametersClass*>(ClassType());
  KESTRO_ASSERT(result != nullptr, "CRConnectionPool");
  return result;
}

void TCRConnectionParameters::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TCRConnectionParameters*>(dest);
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->PoolId = PoolId;
  target->ConnectionString = ConnectionString;
  target->MinPoolSize = MinPoolSize;
  target->MaxPoolSize = MaxPoolSize;
  target->Username = Username;
  target->Password = Password;
  target->Server = Server;
  target->ConnectionLifeTime = ConnectionLifeTime;
  target->Validate = Validate;
  target->IOHandler = IOHandler;
  if (target->SSLOptions != nullptr) target->SSLOptions->Assign(SSLOptions.get());
  if (target->HttpOptions != nullptr) target->HttpOptions->Assign(HttpOptions.get());
  if (target->ProxyOptions != nullptr) target->ProxyOptions->Assign(ProxyOptions.get());
}

AnsiString TCRConnectionParameters::GetUserServerText() const {
  return Format("Username=%s\rServer=%s\r", {Username, Server});
}

AnsiString TCRConnectionParameters::GetPoolOptionsText() const {
  return Format("PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                {PoolId, MinPoolSize, MaxPoolSize, ConnectionLifeTime}) +
         (Validate ? "True" : "False") + "\r";
}

bool TCRConnectionParameters::Equals(const TCRConnectionParameters* other) const {
  return other != nullptr && PoolId == other->PoolId && MinPoolSize == other->MinPoolSize &&
         MaxPoolSize == other->MaxPoolSize && ConnectionLifeTime == other->ConnectionLifeTime &&
         ConnectionString == other->ConnectionString && Password == other->Password &&
         SameText(Username, other->Username) && SameText(Server, other->Server) &&
         Validate == other->Validate && IOHandler == other->IOHandler &&
         SameOptions(SSLOptions, other->SSLOptions) && SameOptions(HttpOptions, other->HttpOptions) &&
         SameOptions(ProxyOptions, other->ProxyOptions);
}

bool TCRConnectionParameters::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case propHttpEnabled:
      Required(HttpOptions, "HttpOptions").Enabled = value.AsBoolean();
      break;
    case propHttpUrl:
      Required(HttpOptions, "HttpOptions").Url = value.AsString();
      break;
    case propHttpUsername:
      Required(HttpOptions, "HttpOptions").Username = value.AsString();
      break;
    case propHttpPassword:
      Required(HttpOptions, "HttpOptions").Password = value.AsString();
      break;
    case propHttpToken:
      Required(HttpOptions, "HttpOptions").Token = value.AsString();
      break;
    case propHttpAuthenticationType: {
      THttpOptions& http = Required(HttpOptions, "HttpOptions");
      http.AuthenticationType = static_cast<THttpAuthenticationType>(EnumOrdinal(prop, value, atBearerToken));
      break;
    }
    case propHttpTrustServerCertificate:
      Required(HttpOptions, "HttpOptions").TrustServerCertificate = value.AsBoolean();
      break;
    case propProxyHostname:
      Required(ProxyOptions, "ProxyOptions").Hostname = value.AsString();
      break;
    case propProxyPort:
      Required(ProxyOptions, "ProxyOptions").Port = value.AsInteger();
      break;
    case propProxyUsername:
      Required(ProxyOptions, "ProxyOptions").Username = value.AsString();
      break;
    case propProxyPassword:
      Required(ProxyOptions, "ProxyOptions").Password = value.AsString();
      break;
    case propProxySocksVersion: {
      TProxyOptions& proxy = Required(ProxyOptions, "ProxyOptions");
      proxy.SocksVersion = static_cast<TCRSocksVersion>(EnumOrdinal(prop, value, svSocks5));
      break;
    }
    case propProxyResolveDNS:
      Required(ProxyOptions, "ProxyOptions").ResolveDNS = value.AsBoolean();
      break;
    case propProxyUseSystemSettings:
      Required(ProxyOptions, "ProxyOptions").UseSystemSettings = value.AsBoolean();
      break;
    case propSSLCA:
      Required(SSLOptions, "SSLOptions").CA = value.AsString();
      break;
    case propSSLCert:
      Required(SSLOptions, "SSLOptions").Cert = value.AsString();
      break;
    case propSSLKey:
      Required(SSLOptions, "SSLOptions").Key = value.AsString();
      break;
    case propSSLCipher:
      Required(SSLOptions, "SSLOptions").Cipher = value.AsString();
      break;
    case propSSLKeyPassword:
      Required(SSLOptions, "SSLOptions").KeyPassword = value.AsString();
      break;
    default:
      RaiseInvalidSetProp(prop);
  }
  return true;
}

AnsiString TCRConnectionParameters::AsString() const { return GetUserServerText() + GetPoolOptionsText(); }

void TCRConnectionParameters::CreateOptionObjects() {
  SSLOptions = std::make_unique<TSSLOptions>();
  HttpOptions = std::make_unique<THttpOptions>();
  ProxyOptions = std::make_unique<TProxyOptions>();
}

}  // namespace kestro
