// The locale's code page and the platform code-page converter (iconv).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

#include "core/CRFunctions.h"

#include "platform/StrUtils.h"
#include "platform/Utf8.h"

namespace kestro {

// =====================================================================================
// Locale identifier and code page
// =====================================================================================

namespace {

// Works out the ANSI code page from the locale and converts text between that page and Unicode
// through iconv. A locale identifier comes from an installed source or from the environment, and
// GetSystemCodePage maps it to a page number. LocaleCodePage caches that number, and
// LocaleCodePageConverter builds one shared converter for it on first use. AnsiToUtf8 and
// Utf8ToAnsi go through UTF-16 with that converter. After a locale change,
// FreeLocaleCodePageConverter must run before the new page is seen.
constexpr size_t kMaxLocaleIdentifier = 255;

// Guards LocaleSource. Being a local static, it is constructed on first use and so is ready even
// during static initialisation.
std::mutex& LocaleLock() {
  static std::mutex lock;
  return lock;
}

std::function<AnsiString()>& LocaleSource() {
  static std::function<AnsiString()> source;
  return source;
}

// An unset variable reads as empty, so LocaleIdentifierFromValues passes over unset and empty ones
// alike.
std::string_view EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string_view(v) : std::string_view();
}

struct TCodePageName {
  const char* name;
  int32_t codePage;
};

// Keys must be lower case and may carry a script, since GetSystemCodePage looks up the lowered
// part before '_'. Languages not listed get 1252.
const TCodePageName kLanguageCodePages[] = {
    {"th", 874},       {"ja", 932},       {"ko", 949},       {"cs", 1250},      {"hr", 1250},
    {"hu", 1250},      {"pl", 1250},      {"ro", 1250},      {"sk", 1250},      {"sl", 1250},
    {"sq", 1250},      {"sr-latn", 1250}, {"az-cyrl", 1251}, {"be", 1251},      {"bg", 1251},
    {"kk", 1251},      {"mk", 1251},      {"ru", 1251},      {"sr-cyrl", 1251}, {"uk", 1251},
    {"uz-cyrl", 1251}, {"el", 1253},      {"az-latn", 1254}, {"tr", 1254},      {"uz-latn", 1254},
    {"he", 1255},      {"ar", 1256},      {"fa", 1256},      {"pa-arab", 1256}, {"ur", 1256},
    {"uz-arab", 1256}, {"et", 1257},      {"lt", 1257},      {"lv", 1257},      {"vi", 1258},
};

const TCodePageName kChineseCodePages[] = {
    {"zh_cn", 936}, {"zh-hans_hk", 936}, {"zh-hans_mo", 936}, {"zh_sg", 936},
    {"zh_hk", 950}, {"zh_mo", 950},      {"zh_tw", 950},
};

// Returns 0 when the key is absent, so no table entry may use page 0.
template <size_t N>
int32_t LookUp(const TCodePageName (&table)[N], std::string_view key) {
  for (const auto& e : table)
    if (key == e.name) return e.codePage;
  return 0;
}

// The per-unit state of the locale's code page and its converter.
struct TLocaleState {
  bool pageKnown = false;
  int32_t page = 0;
  std::unique_ptr<TCodePageConverter> converter;
};

TLocaleState& LocaleState() {
  static TLocaleState state;
  return state;
}

}  // namespace

// Takes the first nonempty value in the order given, drops the encoding and turns a script
// modifier into a tag after the language. "sr_RS.UTF-8@latin" becomes "sr-Latn_RS", which
// GetSystemCodePage then finds as "sr-latn", page 1250.
AnsiString LocaleIdentifierFromValues(std::string_view lcAll, std::string_view lcCtype, std::string_view lang) {
  std::string_view v = !lcAll.empty() ? lcAll : (!lcCtype.empty() ? lcCtype : lang);
  std::string_view modifier;
  if (size_t at = v.find('@'); at != std::string_view::npos) {
    modifier = v.substr(at + 1);
    v = v.substr(0, at);
  }
  if (size_t dot = v.find('.'); dot != std::string_view::npos) v = v.substr(0, dot);
  // Tested after the cuts, so "C.UTF-8" counts as "C" too. The empty result leads to page 1252.
  if (v == "C" || v == "POSIX") return AnsiString();
  AnsiString result;
  const char* script = modifier == "latin" ? "-Latn" : (modifier == "cyrillic" ? "-Cyrl" : nullptr);
  if (script != nullptr) {
    size_t us = v.find('_');
    result.assign(v.substr(0, us));
    result += script;
    if (us != std::string_view::npos) result.append(v.substr(us));
  } else {
    result.assign(v);
  }
  if (result.size() > kMaxLocaleIdentifier) result.resize(kMaxLocaleIdentifier);
  return result;
}

AnsiString CurrentLocaleIdentifier() {
  std::function<AnsiString()> source;
  {
    std::lock_guard<std::mutex> guard(LocaleLock());
    // The source is copied under the lock and called outside it, so it may itself call
    // SetLocaleIdentifierSource without deadlock.
    source = LocaleSource();
  }
  if (source) {
    AnsiString id = source();
    if (id.size() > kMaxLocaleIdentifier) id.resize(kMaxLocaleIdentifier);
    return id;
  }
  return LocaleIdentifierFromValues(EnvValue("LC_ALL"), EnvValue("LC_CTYPE"), EnvValue("LANG"));
}

// An empty function brings back the environment variables. A page already cached by LocaleCodePage
// stays in use until FreeLocaleCodePageConverter is called.
void SetLocaleIdentifierSource(std::function<AnsiString()> source) {
  std::lock_guard<std::mutex> guard(LocaleLock());
  LocaleSource() = std::move(source);
}

int32_t GetSystemCodePage(std::string_view localeIdentifier) {
  std::string_view id = localeIdentifier.substr(0, std::min(localeIdentifier.size(), kMaxLocaleIdentifier));
  AnsiString lower = LowerCase(id);
  std::string_view language = std::string_view(lower).substr(0, lower.find('_'));
  if (language.empty()) return 1252;
  // Chinese needs the region as well as the language: "zh_TW" gives 950 and "zh_CN" 936. Other
  // languages in z, such as "zu", miss the table and end at 1252.
  if (language[0] == 'z') {
    std::string_view whole = std::string_view(lower).substr(0, lower.find('@'));
    if (int32_t cp = LookUp(kChineseCodePages, whole)) return cp;
    return whole.size() > 1 && whole[1] == 'h' ? 936 : 1252;
  }
  if (int32_t cp = LookUp(kLanguageCodePages, language)) return cp;
  return 1252;
}

int32_t GetSystemCodePage() { return GetSystemCodePage(CurrentLocaleIdentifier()); }

namespace {

struct TLeadByteTables {
  bool sjis[256] = {};  // 932
  bool dbcs[256] = {};  // 936, 949, 950
  TLeadByteTables() {
    // The gap from 0xA0 to 0xDF stays false because Shift-JIS has its single-byte katakana there.
    for (int b = 0x81; b <= 0x9F; ++b) sjis[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b) sjis[b] = true;
    for (int b = 0x81; b <= 0xFE; ++b) dbcs[b] = true;
  }
};

const TLeadByteTables kLeadBytes;

}  // namespace

// The result is a static table of 256 flags indexed by byte value, or null for a page not listed
// here, so callers must test it before indexing.
const bool* CodePageLeadBytes(int32_t codePage) noexcept {
  switch (codePage) {
    case 932:
      return kLeadBytes.sjis;
    case 936:
    case 949:
    case 950:
      return kLeadBytes.dbcs;
    default:
      return nullptr;
  }
}

// =====================================================================================
// TCodePageConverter
// =====================================================================================

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

[[noreturn]] void RaiseUnsupportedPage(int32_t codePage) {
  throw Exception("Code page " + std::to_string(codePage) + " is not supported");
}

}  // namespace

TCodePageConverter::TCodePageConverter(int32_t codePage) : code_page_(codePage) {
  std::string name = "CP" + std::to_string(codePage);
  // Naming the byte order keeps iconv from adding a byte order mark.
  iconv_t to = iconv_open(name.c_str(), "UTF-16LE");
  if (to == kNoConverter) RaiseUnsupportedPage(codePage);
  iconv_t from = iconv_open("UTF-16LE", name.c_str());
  if (from == kNoConverter) {
    // The destructor does not run when a constructor throws, so the first descriptor is closed
    // here.
    iconv_close(to);
    RaiseUnsupportedPage(codePage);
  }
  to_page_ = to;
  from_page_ = from;

  // '?' as the page writes it; a page without one writes nothing for what it lacks.
  std::vector<char> out;
  const char16_t question = u'?';
  // replacement_ is still empty during this call, so a page without '?' leaves it empty instead of
  // needing itself.
  Run(to_page_, reinterpret_cast<const char*>(&question), 2, 2, false, out);
  replacement_.assign(out.begin(), out.end());

  // A byte that alone is an incomplete sequence starts a longer one.
  for (int b = 0; b < 256 && single_byte_; ++b) {
    char in = static_cast<char>(b);
    char buf[16];
    char* inp = &in;
    size_t inLeft = 1;
    char* outp = buf;
    size_t outLeft = sizeof(buf);
    iconv(static_cast<iconv_t>(from_page_), nullptr, nullptr, nullptr, nullptr);
    if (iconv(static_cast<iconv_t>(from_page_), &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) &&
        errno == EINVAL)
      single_byte_ = false;
  }
}

TCodePageConverter::~TCodePageConverter() {
  if (to_page_ != nullptr) iconv_close(static_cast<iconv_t>(to_page_));
  if (from_page_ != nullptr) iconv_close(static_cast<iconv_t>(from_page_));
}

// Converts inSize bytes (units of unitSize bytes) and appends the result to out. What
// the target cannot hold becomes the replacement: in the page '?' per UTF-16 character,
// in UTF-16 U+003F per byte that is no character of the page.
void TCodePageConverter::Run(void* cdp, const char* in, size_t inSize, size_t unitSize, bool toUtf16,
                              std::vector<char>& out) const {
  iconv_t cd = static_cast<iconv_t>(cdp);
  // The descriptor is reused and keeps shift state between calls, so it is reset first. This is
  // also why the public conversions hold lock_ around Run although it is const.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t used = out.size();
  // A first estimate only; E2BIG below enlarges the buffer when it falls short.
  out.resize(used + 2 * inSize + 16);
  auto* inp = const_cast<char*>(in);
  size_t inLeft = inSize;
  auto appendReplacement = [&]() {
    static const char kQuestion16[2] = {'?', 0};
    const char* r = toUtf16 ? kQuestion16 : reinterpret_cast<const char*>(replacement_.data());
    size_t n = toUtf16 ? 2 : replacement_.size();
    if (out.size() - used < n) out.resize(used + n + out.size() / 2 + 16);
    std::memcpy(out.data() + used, r, n);
    used += n;
  };
  bool flushing = false;
  for (;;) {
    // Recomputed on each pass, because a resize may have moved the buffer.
    char* outp = out.data() + used;
    size_t outLeft = out.size() - used;
    size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outp, &outLeft) : iconv(cd, &inp, &inLeft, &outp, &outLeft);
    // iconv may write part of the output before it fails, so this is counted before the result is
    // examined. It has also moved inp and inLeft past what it converted, so the next pass resumes
    // there.
    used = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // write what a stateful page still holds back
      continue;
    }
    int err = errno;
    // Growing leaves flushing as it was, so an interrupted flush is simply tried again.
    if (err == E2BIG) {
      out.resize(out.size() + out.size() / 2 + 16);
    } else if (err == EILSEQ || err == EINVAL) {
      // Skip the character that cannot be converted: one byte of the page, or one
      // UTF-16 character (two units for a surrogate pair).
      size_t skip = unitSize;
      // Four bytes must remain before the second unit is read. An emoji such as U+1F600 is skipped
      // as one pair and gives a single '?' on page 1252, not two.
      if (!toUtf16 && inLeft >= 4) {
        uint16_t u0, u1;
        std::memcpy(&u0, inp, 2);
        std::memcpy(&u1, inp + 2, 2);
        if (IsHighSurrogate(u0) && IsLowSurrogate(u1)) skip = 4;
      }
      // Keeps inLeft, which is unsigned, from wrapping below zero.
      if (skip > inLeft) skip = inLeft;
      appendReplacement();
      inp += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      throw EOSError(err, "Code page " + std::to_string(code_page_) + " conversion failed: " + std::strerror(err));
    }
  }
  out.resize(used);
}

// out is emptied before anything else, so it holds no old bytes if the text is empty or Run
// throws.
void TCodePageConverter::FromUtf16(std::u16string_view text, TBytes& out) const {
  out.clear();
  if (text.empty()) return;
  std::vector<char> buf;
  {
    std::lock_guard<std::mutex> guard(lock_);
    Run(to_page_, reinterpret_cast<const char*>(text.data()), 2 * text.size(), 2, false, buf);
  }
  out.assign(buf.begin(), buf.end());
}

TBytes TCodePageConverter::FromUtf16(std::u16string_view text) const {
  TBytes out;
  FromUtf16(text, out);
  return out;
}

WideString TCodePageConverter::ToUtf16(const uint8_t* bytes, size_t count) const {
  WideString result;
  // Returns before bytes is touched, so it may be null when count is 0.
  if (count == 0) return result;
  std::vector<char> buf;
  {
    std::lock_guard<std::mutex> guard(lock_);
    Run(from_page_, reinterpret_cast<const char*>(bytes), count, 1, true, buf);
  }
  result.resize(buf.size() / 2);
  std::memcpy(result.data(), buf.data(), 2 * result.size());
  return result;
}

// =====================================================================================
// The locale's converter
// =====================================================================================

namespace {

// Guards TLocaleState. It is held while LocaleCodePage determines the page, which takes LocaleLock
// and runs the installed source, so that source must not call the functions that take this lock.
std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

int32_t LocaleCodePage() {
  std::lock_guard<std::mutex> guard(StateLock());
  TLocaleState& s = LocaleState();
  if (!s.pageKnown) {
    s.page = GetSystemCodePage();
    s.pageKnown = true;
  }
  return s.page;
}

TCodePageConverter& LocaleCodePageConverter() {
  // Fetched before the guard below, since LocaleCodePage takes the same lock and std::mutex is not
  // recursive.
  int32_t page = LocaleCodePage();
  std::lock_guard<std::mutex> guard(StateLock());
  TLocaleState& s = LocaleState();
  // If the constructor throws for an unsupported page, converter stays null and the next call
  // tries again.
  if (!s.converter) s.converter = std::make_unique<TCodePageConverter>(page);
  return *s.converter;
}

// Drops page and converter together, so the next use reads the locale afresh. References returned
// earlier by LocaleCodePageConverter become invalid, so no conversion may be running.
void FreeLocaleCodePageConverter() {
  std::lock_guard<std::mutex> guard(StateLock());
  TLocaleState& s = LocaleState();
  s.converter.reset();
  s.pageKnown = false;
}

AnsiString AnsiToUtf8(std::string_view ansiText) {
  // Empty text returns before the converter is needed, so it works even where the locale's page is
  // unsupported.
  if (ansiText.empty()) return AnsiString();
  return Utf8EncodeString(
      LocaleCodePageConverter().ToUtf16(reinterpret_cast<const uint8_t*>(ansiText.data()), ansiText.size()));
}

// Characters the page lacks become its replacement, so a round trip can lose text. On page 1252
// the UTF-8 bytes C3 A9 become U+00E9 and then the single byte E9.
AnsiString Utf8ToAnsi(std::string_view utf8Text) {
  if (utf8Text.empty()) return AnsiString();
  TBytes bytes = LocaleCodePageConverter().FromUtf16(Utf8DecodeString(utf8Text));
  return AnsiString(bytes.begin(), bytes.end());
}

}  // namespace kestro
