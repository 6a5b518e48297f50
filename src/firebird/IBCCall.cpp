// Loading a client library, its version, the list of loaded libraries, notifications
// and the error texts of a status vector.
#include "firebird/IBCCall.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

#include "core/CRFunctions.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

// Both pointers are null outside the span between InitIBCCall and FinalizeIBCCall. The
// notification code allows for a null lock, while a user of GDSList needs the unit to be started.
TGDSList* GDSList = nullptr;
TCriticalSection* GDSNotificationLock = nullptr;
std::atomic<uint8_t> GDSClientKind{0};
std::atomic<uint16_t> GDSCancelOption{fb_cancel_raise};

#ifdef __APPLE__
// Indexed by client kind: slot 0 serves kind 0 and slot 1 serves kind 1. Bare file names leave the
// search to the dynamic loader.
const char* const DefaultClientLibraries[2] = {"libibtogo.dylib", "libfbclient.dylib"};
const char* const XMLClientLibrary = "libibxml.dylib";
#else
const char* const DefaultClientLibraries[2] = {"libibtogo.so", "libfbclient.so.2"};
const char* const XMLClientLibrary = "libibxml.so";
#endif

// Every missing-entry stub ends here, whatever its signature. It has to raise, because a stub has
// no result to give back.
void GDSFunctionNotLinked() { RaiseError("GDS function is not linked"); }

namespace {

// Runs fn under GDSNotificationLock (directly when the unit is not started).
template <class Fn>
void UnderNotificationLock(Fn&& fn) {
  // Destruction callbacks run inside fn and may call RemoveNotification, which comes back through
  // here on the same thread, so the lock has to be re-entrant.
  if (GDSNotificationLock != nullptr) {
    TLock lock(*GDSNotificationLock);
    fn();
  } else {
    fn();
  }
}

}  // namespace

// =====================================================================================
// TGDS
// =====================================================================================

TGDS::TGDS(const AnsiString& name) {
  // An error while loading leaves the constructor, so the destructor does not run and no
  // half-loaded object remains.
  ClientLibrary = Trim(name);
  LoadClientLibrary();
}

TGDS::~TGDS() {
  // The lock is held over the whole loop, callbacks included, so no other thread can change the
  // list between a callback and the removal of its entry.
  UnderNotificationLock([this] {
    // Last to first; a callback may remove its own entry (or others) on the way.
    while (!notifications_.empty()) {
      // A copy, not a reference: the callback may erase its own entry, and the event is still
      // needed for the removal below.
      TGDSNotificationEvent event = notifications_.back().Event;
      try {
        event();
      } catch (...) {
        // A destructor cannot pass an error on; the entry is removed all the same.
      }
      // Ends the loop even for a callback that raised or did not unregister itself. It does
      // nothing when the entry is already gone.
      RemoveNotification(event);
    }
  });
  FreeClientLibrary();
  // The object API keeps a pointer to this TGDS, so it is dropped while the entry table still
  // exists. The entries are not reset by FreeClientLibrary and still point into the mapped
  // library.
  OOApi.reset();
}

// Answers the stub for an absent symbol or an absent handle, so an entry is never null and callers
// need no null test. The cast is unchecked: F must be the exact type of the exported function.
template <class F>
F TGDS::GetProc(const char* name) const {
  void* symbol = LibraryHandle != nullptr ? dlsym(LibraryHandle, name) : nullptr;
  if (symbol == nullptr) return GDSStub<F>;
  return reinterpret_cast<F>(symbol);
}

void TGDS::LoadClientLibrary() {
  // Only kind 1 picks the second default; any other value falls back to the first. The chosen name
  // is stored, so a later Find by that explicit name matches this library.
  if (ClientLibrary.empty()) ClientLibrary = DefaultClientLibraries[GDSClientKind.load() == 1 ? 1 : 0];
  if (XMLLibrary.empty()) {
    size_t slash = ClientLibrary.rfind('/');
    // Keeps the directory of the client library: /opt/fb/lib/libfbclient.so.2 gives /opt/fb/lib/
    // plus the XML file name. A name without a slash gives the bare file name.
    XMLLibrary = (slash == AnsiString::npos ? AnsiString() : ClientLibrary.substr(0, slash + 1)) + XMLClientLibrary;
  }
  LibraryHandle = dlopen(ClientLibrary.c_str(), RTLD_LAZY);
  if (LibraryHandle == nullptr) {
    if (ClientLibrary.empty()) RaiseError("Cannot load client library");
    RaiseError("Cannot load client library: " + ClientLibrary);
  }
  xml_library_handle_ = nullptr;
  LoadFunctions();
}

void TGDS::FreeClientLibrary() {
  // The library stays mapped: other code of the process may still run inside it.
  LibraryHandle = nullptr;
  xml_library_handle_ = nullptr;
  ClientVersion.VerStr.clear();
  ClientVersion.Version = 0;
}

// The entry's name yields both its type and its symbol: isc_free becomes
// GetProc<Tisc_free>("isc_free"). Renaming an entry therefore changes the symbol that is looked
// up.
#define KESTRO_GDS_LOAD(entry) entry = GetProc<T##entry>(#entry)
// For an entry whose exported name differs. The type comes from the entry, not from the symbol, so
// both functions must share one signature.
#define KESTRO_GDS_LOAD_AS(entry, symbol) entry = GetProc<T##entry>(#symbol)
#define KESTRO_GDS_CLEAR(entry) entry = GDSStub<T##entry>

void TGDS::LoadFunctions() {
  // 1. The entries that every client has, and the plain array functions.
  KESTRO_GDS_LOAD(isc_attach_database);
  KESTRO_GDS_LOAD(isc_array_gen_sdl);
  KESTRO_GDS_LOAD(isc_array_get_slice);
  KESTRO_GDS_LOAD(isc_array_lookup_bounds);
  KESTRO_GDS_LOAD(isc_array_lookup_desc);
  KESTRO_GDS_LOAD(isc_array_set_desc);
  KESTRO_GDS_LOAD(isc_array_put_slice);
  KESTRO_GDS_LOAD(isc_blob_default_desc);
  KESTRO_GDS_LOAD(isc_blob_gen_bpb);
  KESTRO_GDS_LOAD(isc_blob_info);
  KESTRO_GDS_LOAD(isc_blob_lookup_desc);
  KESTRO_GDS_LOAD(isc_blob_set_desc);
  KESTRO_GDS_LOAD(isc_cancel_blob);
  KESTRO_GDS_LOAD(isc_cancel_events);
  KESTRO_GDS_LOAD(isc_close_blob);
  KESTRO_GDS_LOAD(isc_commit_retaining);
  KESTRO_GDS_LOAD(isc_commit_transaction);
  KESTRO_GDS_LOAD(isc_create_blob2);
  KESTRO_GDS_LOAD(isc_database_info);
  KESTRO_GDS_LOAD(isc_decode_date);
  KESTRO_GDS_LOAD(isc_detach_database);
  KESTRO_GDS_LOAD(isc_drop_database);
  KESTRO_GDS_LOAD(isc_dsql_alloc_statement2);
  KESTRO_GDS_LOAD(isc_dsql_describe);
  KESTRO_GDS_LOAD(isc_dsql_describe_bind);
  KESTRO_GDS_LOAD(isc_dsql_execute);
  KESTRO_GDS_LOAD(isc_dsql_execute2);
  KESTRO_GDS_LOAD(isc_dsql_execute_immediate);
  KESTRO_GDS_LOAD(isc_dsql_fetch);
  KESTRO_GDS_LOAD(isc_dsql_free_statement);
  KESTRO_GDS_LOAD(isc_dsql_prepare);
  KESTRO_GDS_LOAD(isc_dsql_set_cursor_name);
  KESTRO_GDS_LOAD(isc_dsql_sql_info);
  KESTRO_GDS_LOAD(isc_encode_date);
  KESTRO_GDS_LOAD(isc_seek_blob);
  KESTRO_GDS_LOAD(isc_interprete);
  KESTRO_GDS_LOAD(isc_open_blob2);
  KESTRO_GDS_LOAD(isc_rollback_retaining);
  KESTRO_GDS_LOAD(isc_rollback_transaction);
  KESTRO_GDS_LOAD(isc_prepare_transaction);
  KESTRO_GDS_LOAD(isc_prepare_transaction2);
  KESTRO_GDS_LOAD(isc_transaction_info);
  KESTRO_GDS_LOAD(isc_put_segment);
  KESTRO_GDS_LOAD(isc_get_segment);
  KESTRO_GDS_LOAD(isc_que_events);
  KESTRO_GDS_LOAD(isc_event_counts);
  KESTRO_GDS_LOAD(isc_event_block);
  KESTRO_GDS_LOAD(isc_free);
  KESTRO_GDS_LOAD(isc_start_multiple);
  KESTRO_GDS_LOAD(isc_sqlcode);
  KESTRO_GDS_LOAD(isc_sql_interprete);
  KESTRO_GDS_LOAD(isc_get_client_version);
  KESTRO_GDS_LOAD(fb_shutdown);
  KESTRO_GDS_LOAD(fb_interpret);

  // 2. The cancel entry. Without fb_cancel_operation it stays the stub: the statement
  // cancel then reports that the client cannot cancel.
  KESTRO_GDS_LOAD_AS(CancelEntry, fb_cancel_operation);
  // One process-wide value, written at each load: loading a second library replaces the choice
  // made for the first.
  GDSCancelOption = IsGDSStub(CancelEntry) ? fb_cancel_abort : fb_cancel_raise;

  // 3. The SQL date and time routines came with isc_rollback_retaining (version 6).
  if (!IsGDSStub(isc_rollback_retaining)) {
    // Provisional: step 4 replaces the whole version record when the library can give a version
    // text. Without one, the later steps decide by this 6 or 5.
    ClientVersion.Version = GDSVersion(6);
    ClientVersion.VerStr = "6";
    KESTRO_GDS_LOAD(isc_decode_sql_date);
    KESTRO_GDS_LOAD(isc_decode_sql_time);
    KESTRO_GDS_LOAD(isc_encode_sql_date);
    KESTRO_GDS_LOAD(isc_encode_sql_time);
  } else {
    ClientVersion.Version = GDSVersion(5);
    ClientVersion.VerStr = "5";
    KESTRO_GDS_CLEAR(isc_decode_sql_date);
    KESTRO_GDS_CLEAR(isc_decode_sql_time);
    KESTRO_GDS_CLEAR(isc_encode_sql_date);
    KESTRO_GDS_CLEAR(isc_encode_sql_time);
  }

  // 4. The version text.
  if (!IsGDSStub(isc_get_client_version)) {
    // Must be loaded before the text is parsed, because ParseClientVersion calls these two entries
    // when the text does not contain "firebird".
    KESTRO_GDS_LOAD(isc_get_client_major_version);
    KESTRO_GDS_LOAD(isc_get_client_minor_version);
    // The entry takes no buffer length: give it far more room than its text needs and
    // read the first 64 characters.
    char buffer[256] = {};
    Call([&] { isc_get_client_version(buffer); });
    buffer[sizeof(buffer) - 1] = '\0';
    // Takes 64 bytes whatever the text's length, so a shorter text is followed by NUL bytes, which
    // the parser treats as an end mark.
    AnsiString text(buffer, 64);
    // Parsed into a local record, so ClientVersion is replaced in one step and only after the
    // parse has succeeded.
    TClientVersion version;
    ParseClientVersion(version, LowerCase(text));
    ClientVersion = version;
  } else {
    KESTRO_GDS_CLEAR(isc_get_client_major_version);
    KESTRO_GDS_CLEAR(isc_get_client_minor_version);
  }

  // 5. The long-name descriptor forms (7.0) and the savepoints (7.1).
  if (ClientVersion.Version >= GDSVersion(7)) {
    // The long-name functions go into the same entries that step 1 filled, so callers use one name
    // for both forms but must pass the descriptor layout that fits the version. If a library
    // reports 7.0 or later and lacks one of these symbols, the entry becomes the stub and does not
    // keep the plain function.
    KESTRO_GDS_LOAD_AS(isc_array_gen_sdl, isc_array_gen_sdl2);
    KESTRO_GDS_LOAD_AS(isc_array_get_slice, isc_array_get_slice2);
    KESTRO_GDS_LOAD_AS(isc_array_lookup_bounds, isc_array_lookup_bounds2);
    KESTRO_GDS_LOAD_AS(isc_array_lookup_desc, isc_array_lookup_desc2);
    KESTRO_GDS_LOAD_AS(isc_array_set_desc, isc_array_set_desc2);
    KESTRO_GDS_LOAD_AS(isc_array_put_slice, isc_array_put_slice2);
    KESTRO_GDS_LOAD(isc_blob_default_desc2);
    KESTRO_GDS_LOAD(isc_blob_gen_bpb2);
    KESTRO_GDS_LOAD(isc_blob_lookup_desc2);
    KESTRO_GDS_LOAD(isc_blob_set_desc2);
    // GDSVersion(7, 1) is 71000, so a 7.0 client (70000) gets the long names but keeps the stubs
    // for savepoints.
    if (ClientVersion.Version >= GDSVersion(7, 1)) {
      KESTRO_GDS_LOAD(isc_release_savepoint);
      KESTRO_GDS_LOAD(isc_rollback_savepoint);
      KESTRO_GDS_LOAD(isc_start_savepoint);
    } else {
      KESTRO_GDS_CLEAR(isc_release_savepoint);
      KESTRO_GDS_CLEAR(isc_rollback_savepoint);
      KESTRO_GDS_CLEAR(isc_start_savepoint);
    }
  } else {
    KESTRO_GDS_CLEAR(isc_blob_default_desc2);
    KESTRO_GDS_CLEAR(isc_blob_gen_bpb2);
    KESTRO_GDS_CLEAR(isc_blob_lookup_desc2);
    KESTRO_GDS_CLEAR(isc_blob_set_desc2);
    KESTRO_GDS_CLEAR(isc_release_savepoint);
    KESTRO_GDS_CLEAR(isc_rollback_savepoint);
    KESTRO_GDS_CLEAR(isc_start_savepoint);
  }

  // 6. The batch functions (9.0).
  if (ClientVersion.Version >= GDSVersion(9)) {
    KESTRO_GDS_LOAD(isc_dsql_batch_execute_immed);
    KESTRO_GDS_LOAD(isc_dsql_batch_execute);
  } else {
    KESTRO_GDS_CLEAR(isc_dsql_batch_execute_immed);
    KESTRO_GDS_CLEAR(isc_dsql_batch_execute);
  }

  // 7. The services.
  KESTRO_GDS_LOAD(isc_service_attach);
  KESTRO_GDS_LOAD(isc_service_detach);
  KESTRO_GDS_LOAD(isc_service_query);
  KESTRO_GDS_LOAD(isc_service_start);

  // 8. The XML entries belong to the XML companion library, which is never opened.
  KESTRO_GDS_CLEAR(isc_dsql_xml_fetch);
  KESTRO_GDS_CLEAR(isc_dsql_xml_fetch_all);
  KESTRO_GDS_CLEAR(isc_dsql_xml_buffer_fetch);

  // 9.
  KESTRO_GDS_LOAD(isc_vax_integer);
  KESTRO_GDS_LOAD(fb_sqlstate);
  // Has to precede step 10, which tests this entry to decide whether there is an object API at
  // all.
  KESTRO_GDS_LOAD(fb_get_master_interface);

  // 10. The object API.
  if (IsGDSStub(fb_get_master_interface)) {
    KESTRO_GDS_CLEAR(fb_get_statement_interface);
    OOApi.reset();
  } else {
    KESTRO_GDS_LOAD(fb_get_statement_interface);
    // The level follows from the exported function, not from the version text: a library with
    // fb_get_statement_interface counts as ooVer4.
    auto api = std::make_unique<TOOApi>(this, IsGDSStub(fb_get_statement_interface) ? ooVer3 : ooVer4);
    // When Init fails, the local object is destroyed and OOApi stays empty, so GetOOApiVersion
    // answers ooNotSupported and loading still succeeds.
    if (api->Init()) OOApi = std::move(api);
    if (OOApi && OOApi->Version() >= ooVer4) OOApi->TimeZoneUtils = new TTimeZoneUtils(OOApi.get());
  }
}

#undef KESTRO_GDS_LOAD
#undef KESTRO_GDS_LOAD_AS
#undef KESTRO_GDS_CLEAR

void TGDS::ParseClientVersion(TClientVersion& v, const AnsiString& text) {
  v.PlatformCode = text.substr(0, 2);
  v.Distribution = text.size() >= 4 ? text[3] : '\0';
  // Starts after the distribution character and leaves out the last character of the text. A text
  // of five characters or fewer gives an empty tail and four zeros.
  AnsiString tail = text.size() > 5 ? text.substr(4, text.size() - 5) : AnsiString();

  // The first four numbers; a single quote ends them.
  AnsiString numbers[4];
  // Every character that is not a digit moves on to the next number, so two separators in a row
  // leave an empty one between them. The space after the fourth number ends the loop.
  for (size_t p = 0, i = 0; i < 4 && p < tail.size() && tail[p] != '\''; ++p) {
    char c = tail[p];
    if (c >= '0' && c <= '9')
      numbers[i] += c;
    else
      ++i;
  }
  auto number = [](const AnsiString& digits) { return digits.empty() ? 0 : StrToInt(digits); };
  v.Major = number(numbers[0]);
  v.Minor = number(numbers[1]);
  v.MinorMinor = number(numbers[2]);
  v.Build = number(numbers[3]);

  v.IsFirebird = false;
  size_t found = tail.find("firebird");
  if (found != AnsiString::npos) {
    v.IsFirebird = true;
    // Steps over the 8 letters of "firebird" and one optional space. The number then runs to the
    // next space or to the NUL padding.
    size_t p = found + 8;
    if (p < tail.size() && tail[p] == ' ') ++p;
    size_t end = p;
    while (end < tail.size() && tail[end] != ' ' && tail[end] != '\0') ++end;
    v.VerStr = tail.substr(p, end - p);
    const TFormatSettings& settings = DefaultFormatSettings();
    AnsiString number_text = v.VerStr;
    size_t dot = number_text.find('.');
    // StrToFloat reads by the given settings, so the dot becomes their decimal separator: with a
    // comma, "2.5" is read as "2,5" and gives 25000.
    if (dot != AnsiString::npos) number_text[dot] = settings.DecimalSeparator;
    v.Version = static_cast<Currency>(std::llround(StrToFloat(number_text, settings) * 10000.0));
  } else {
    const int major = Call([this] { return isc_get_client_major_version(); });
    const int minor = Call([this] { return isc_get_client_minor_version(); });
    v.VerStr = Format("%d.%d", {major, minor});
    // Minor counts as tenths, in agreement with GDSVersion: major 7 and minor 1 give 7.1 and so
    // 71000.
    v.Version = static_cast<Currency>(std::llround((minor / 10.0 + major) * 10000.0));
  }
}

TOOApiVersion TGDS::GetOOApiVersion() const { return OOApi ? OOApi->Version() : ooNotSupported; }

void TGDS::AddNotification(const TGDSNotificationEvent& event) {
  UnderNotificationLock([&] {
    // The search and the insertion share one lock, so two threads cannot both add the same object.
    // The first callback stays, even when the second names another method of that object.
    for (const TNotificationRec& rec : notifications_)
      if (rec.Object == event.Data()) return;
    notifications_.push_back(TNotificationRec{event, event.Data()});
  });
}

void TGDS::RemoveNotification(const TGDSNotificationEvent& event) {
  UnderNotificationLock([&] {
    for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
      if (it->Object == event.Data()) {
        // Erasing invalidates the iterator, so the loop must stop here. Nothing is missed, as
        // AddNotification keeps at most one entry per object.
        notifications_.erase(it);
        return;
      }
    }
  });
}

int TGDS::NotificationCount() const {
  int count = 0;
  UnderNotificationLock([&] { count = static_cast<int>(notifications_.size()); });
  return count;
}

// =====================================================================================
// Error texts
// =====================================================================================

void TGDS::RaiseStatusVectorError(ISC_STATUS* statusVector, bool useUnicode) {
  // Read before GetErrorInfo, which needs the code to look up the general SQL text.
  const int32_t sqlCode = Call([&] { return isc_sqlcode(statusVector); });
  int32_t errorNumber = 0;
  AnsiString msg, sqlErrMsg, sqlState;
  GetErrorInfo(sqlCode, useUnicode, statusVector, errorNumber, msg, sqlErrMsg, sqlState);
  RaiseIBCError(sqlCode, errorNumber, msg, sqlErrMsg, sqlState);
}

void TGDS::GetErrorInfo(int32_t sqlCode, bool useUnicode, ISC_STATUS* statusVector, int32_t& errorNumber,
                        AnsiString& msg, AnsiString& sqlErrMsg, AnsiString& sqlState) {
  constexpr int kBufferSize = 4096;
  // One buffer serves all the texts in turn, so each is copied out before the next call. Its size
  // must stay within a short, the type in which isc_sql_interprete takes it.
  std::vector<char> buffer(kBufferSize, '\0');
  char* buf = buffer.data();
  // In a failed status vector, cell 0 holds the argument type and cell 1 the primary error code.
  errorNumber = static_cast<int32_t>(statusVector[1]);

  // The texts of one status vector are read under one bracket.
  TGDSCallGate gate(*this);

  // An SQLCODE (-999..999) and the buffer's constant size.
  isc_sql_interprete(static_cast<short>(sqlCode), buf, static_cast<short>(kBufferSize));
  buf[kBufferSize - 1] = '\0';
  ClientCStrToString(sqlErrMsg, buf, useUnicode);

  msg.clear();
  // Clears the SQL text left from the call above, so that it cannot pass for a message line.
  buf[0] = '\0';
  auto addLine = [&] {
    buf[kBufferSize - 1] = '\0';
    AnsiString line;
    ClientCStrToString(line, buf, useUnicode);
    if (!msg.empty()) msg += '\n';
    msg += line;
  };
  if (!IsGDSStub(fb_interpret)) {
    // Each call writes one message and moves cell forward, until 0 marks the end. A copy of the
    // pointer is moved, so fb_sqlstate below still gets the vector from its start.
    const ISC_STATUS* cell = statusVector;
    while (fb_interpret(buf, kBufferSize, &cell) > 0) addLine();
  } else {
    ISC_STATUS* cell = statusVector;
    while (isc_interprete(buf, &cell) > 0) addLine();
  }

  // Tested first because the stub would raise, and "GDS function is not linked" would then replace
  // the database error being reported.
  if (IsGDSStub(fb_sqlstate)) {
    sqlState.clear();
  } else {
    buf[0] = '\0';
    fb_sqlstate(buf, statusVector);
    buf[kBufferSize - 1] = '\0';
    ClientCStrToString(sqlState, buf, useUnicode);
  }
}

bool TGDS::GetCharsetCodePage(int32_t id, uint16_t& codePage, bool first) const {
  // The row index doubles as the id, which works only while row i has id i; the last test refuses
  // a row that breaks this. On false, codePage is left untouched.
  if (id < 0 || id >= CharsetMapCount || CharsetMap[id].Id != id) return false;
  codePage = first ? CharsetMap[id].CodePage1 : CharsetMap[id].CodePage2;
  return true;
}

// =====================================================================================
// TGDSList
// =====================================================================================

namespace {
// Holds a thread list's lock for a scope.
class TListLock {
 public:
  // The lock is released by the destructor, so it is also given back when loading a library raises
  // inside GetGDS.
  explicit TListLock(TThreadList& list) : list_(list), items_(list.LockList()) {}
  ~TListLock() { list_.UnlockList(); }
  TList* operator->() const { return items_; }

 private:
  TThreadList& list_;
  TList* items_;
};
}  // namespace

// Each delete runs that library's notification callbacks, so they execute with the list's lock
// held and take GDSNotificationLock inside it. The list is cleared afterwards, so the base class
// is left with no pointers to deleted objects.
TGDSList::~TGDSList() {
  TListLock items(*this);
  for (int i = 0; i < items->Count(); ++i) delete static_cast<TGDS*>(items->Items(i));
  items->Clear();
}

// An empty name matches whichever library was loaded first, even one that is not the default file.
// Names are compared as text, not as files: "libfbclient.so.2" and a full path to the same file
// are two different entries.
TGDS* TGDSList::Find(const AnsiString& name) {
  TListLock items(*this);
  AnsiString trimmed = Trim(name);
  for (int i = 0; i < items->Count(); ++i) {
    auto* gds = static_cast<TGDS*>(items->Items(i));
    if (trimmed.empty() || AnsiSameText(gds->ClientLibrary, trimmed)) return gds;
  }
  return nullptr;
}

TGDS* TGDSList::GetGDS(const AnsiString& name) {
  // Held from the search to the insertion, so two threads asking for the same name cannot both
  // load it. Find takes the lock again on this thread, which relies on a re-entrant list lock.
  TListLock items(*this);
  TGDS* gds = Find(name);
  if (gds == nullptr) {
    // The unique_ptr owns the new library until the list has taken the pointer, so a failure in
    // Add destroys it instead of leaking it.
    auto created = std::make_unique<TGDS>(name);
    items->Add(created.get());
    gds = created.release();
  }
  return gds;
}

int TGDSList::Count() {
  TListLock items(*this);
  return items->Count();
}

// =====================================================================================
// Unit start-up and shut-down
// =====================================================================================

namespace {
void InitIBCCall() {
  GDSNotificationLock = new TCriticalSection();
  GDSList = new TGDSList();
}

void FinalizeIBCCall() {
  // The list must go before the lock: destroying the libraries calls UnderNotificationLock, which
  // still uses GDSNotificationLock. With the order reversed, it would enter a deleted lock.
  delete GDSList;  // calls every still-registered connection back
  GDSList = nullptr;
  delete GDSNotificationLock;
  // From here on UnderNotificationLock sees null and runs its function without locking.
  GDSNotificationLock = nullptr;
}
}  // namespace

KESTRO_UNIT("IBCCall", uoIBCCall, InitIBCCall, FinalizeIBCCall);

}  // namespace kestro
