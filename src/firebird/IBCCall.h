// The Firebird client library binding.
//
// The client library is opened at run time by file name (dlopen, never dlclose) and its
// C API is reached only through the entries of one TGDS per loaded library. TGDSList
// keeps every loaded library for the life of the process; every connection that names
// the same file, or none, shares one TGDS.
//
// Entries have the exact types of the declarations in the client's own headers
// (ibase.h, firebird/Interface.h): a wrong prototype behind dlsym is not caught by the
// compiler and corrupts memory. A function the library does not export holds the
// missing-entry stub of its type: calling it raises "GDS function is not linked", and
// IsGDSStub(entry) tells whether the library has the function.
//
// The unit also holds the text conversions used at the client boundary, the XSQLDA
// descriptor classes and the date, time and scaled-integer routines of the client
// formats.
#pragma once

#include <ibase.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "firebird/IBCError.h"
#include "platform/Bcd.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace Firebird {
class IMaster;
class IStatus;
class IUtil;
class IStatement;
class IMessageMetadata;
}  // namespace Firebird

namespace kestro::fb4 {
struct TDecFloat;
struct TInt128;
}  // namespace kestro::fb4

namespace kestro {

class TGDS;
class TGDSConnection;
class TTimeZoneUtils;

// =====================================================================================
// Entry types
// =====================================================================================

#define KESTRO_GDS_TYPE(name) using T##name = decltype(&::name)

KESTRO_GDS_TYPE(isc_attach_database);
KESTRO_GDS_TYPE(isc_array_gen_sdl);
KESTRO_GDS_TYPE(isc_array_get_slice);
KESTRO_GDS_TYPE(isc_array_lookup_bounds);
KESTRO_GDS_TYPE(isc_array_lookup_desc);
KESTRO_GDS_TYPE(isc_array_set_desc);
KESTRO_GDS_TYPE(isc_array_put_slice);
KESTRO_GDS_TYPE(isc_blob_default_desc);
KESTRO_GDS_TYPE(isc_blob_gen_bpb);
KESTRO_GDS_TYPE(isc_blob_info);
KESTRO_GDS_TYPE(isc_blob_lookup_desc);
KESTRO_GDS_TYPE(isc_blob_set_desc);
KESTRO_GDS_TYPE(isc_cancel_blob);
KESTRO_GDS_TYPE(isc_cancel_events);
KESTRO_GDS_TYPE(isc_close_blob);
KESTRO_GDS_TYPE(isc_commit_retaining);
KESTRO_GDS_TYPE(isc_commit_transaction);
KESTRO_GDS_TYPE(isc_create_blob2);
KESTRO_GDS_TYPE(isc_database_info);
KESTRO_GDS_TYPE(isc_decode_date);
KESTRO_GDS_TYPE(isc_decode_sql_date);
KESTRO_GDS_TYPE(isc_decode_sql_time);
KESTRO_GDS_TYPE(isc_detach_database);
KESTRO_GDS_TYPE(isc_drop_database);
KESTRO_GDS_TYPE(isc_dsql_alloc_statement2);
KESTRO_GDS_TYPE(isc_dsql_describe);
KESTRO_GDS_TYPE(isc_dsql_describe_bind);
KESTRO_GDS_TYPE(isc_dsql_execute);
KESTRO_GDS_TYPE(isc_dsql_execute2);
KESTRO_GDS_TYPE(isc_dsql_execute_immediate);
KESTRO_GDS_TYPE(isc_dsql_fetch);
KESTRO_GDS_TYPE(isc_dsql_free_statement);
KESTRO_GDS_TYPE(isc_dsql_prepare);
KESTRO_GDS_TYPE(isc_dsql_set_cursor_name);
KESTRO_GDS_TYPE(isc_dsql_sql_info);
KESTRO_GDS_TYPE(isc_encode_date);
KESTRO_GDS_TYPE(isc_encode_sql_date);
KESTRO_GDS_TYPE(isc_encode_sql_time);
KESTRO_GDS_TYPE(isc_seek_blob);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
KESTRO_GDS_TYPE(isc_interprete);  // declared deprecated: used only when fb_interpret is missing
#pragma GCC diagnostic pop
KESTRO_GDS_TYPE(isc_open_blob2);
KESTRO_GDS_TYPE(isc_rollback_retaining);
KESTRO_GDS_TYPE(isc_rollback_transaction);
KESTRO_GDS_TYPE(isc_prepare_transaction);
KESTRO_GDS_TYPE(isc_prepare_transaction2);
KESTRO_GDS_TYPE(isc_transaction_info);
KESTRO_GDS_TYPE(isc_put_segment);
KESTRO_GDS_TYPE(isc_get_segment);
KESTRO_GDS_TYPE(isc_que_events);
KESTRO_GDS_TYPE(isc_event_counts);
KESTRO_GDS_TYPE(isc_event_block);
KESTRO_GDS_TYPE(isc_free);
KESTRO_GDS_TYPE(isc_start_multiple);
KESTRO_GDS_TYPE(isc_sqlcode);
KESTRO_GDS_TYPE(isc_sql_interprete);
KESTRO_GDS_TYPE(isc_get_client_version);
KESTRO_GDS_TYPE(isc_get_client_major_version);
KESTRO_GDS_TYPE(isc_get_client_minor_version);
KESTRO_GDS_TYPE(isc_service_attach);
KESTRO_GDS_TYPE(isc_service_detach);
KESTRO_GDS_TYPE(isc_service_query);
KESTRO_GDS_TYPE(isc_service_start);
KESTRO_GDS_TYPE(fb_cancel_operation);
KESTRO_GDS_TYPE(fb_shutdown);
KESTRO_GDS_TYPE(fb_sqlstate);
KESTRO_GDS_TYPE(isc_vax_integer);
KESTRO_GDS_TYPE(fb_interpret);

#undef KESTRO_GDS_TYPE

// firebird/Interface.h: extern "C" IMaster* fb_get_master_interface() (the unit that
// includes that header checks this type against the declaration).
using Tfb_get_master_interface = Firebird::IMaster* (*)();

// Firebird 4 and later only, so not in the 3.0 headers: ISC_STATUS
// fb_get_statement_interface(ISC_STATUS*, void* out interface, isc_stmt_handle*).
using Tfb_get_statement_interface = ISC_STATUS (*)(ISC_STATUS*, void*, isc_stmt_handle*);

// The InterBase-only entries below have no declaration in the Firebird headers and no
// caller in this system; they are bound for the version tests only. Their type takes a
// pointer to an incomplete record, so that nothing can call them by mistake.
struct TGDSUnpublishedArgs;
using TGDSUnpublishedEntry = void (*)(TGDSUnpublishedArgs*);
using Tisc_blob_default_desc2 = TGDSUnpublishedEntry;
using Tisc_blob_gen_bpb2 = TGDSUnpublishedEntry;
using Tisc_blob_lookup_desc2 = TGDSUnpublishedEntry;
using Tisc_blob_set_desc2 = TGDSUnpublishedEntry;
using Tisc_release_savepoint = TGDSUnpublishedEntry;
using Tisc_rollback_savepoint = TGDSUnpublishedEntry;
using Tisc_start_savepoint = TGDSUnpublishedEntry;
using Tisc_dsql_batch_execute_immed = TGDSUnpublishedEntry;
using Tisc_dsql_batch_execute = TGDSUnpublishedEntry;
using Tisc_dsql_xml_fetch = TGDSUnpublishedEntry;
using Tisc_dsql_xml_fetch_all = TGDSUnpublishedEntry;
using Tisc_dsql_xml_buffer_fetch = TGDSUnpublishedEntry;

// The cancel entry: fb_cancel_operation (status vector, handle pointer, 16-bit option).
using TCancelEntry = Tfb_cancel_operation;

// =====================================================================================
// The missing-entry stub
// =====================================================================================

// Raises the plain Exception "GDS function is not linked".
[[noreturn]] void GDSFunctionNotLinked();

namespace ibccall_detail {
template <class F>
struct TGDSStub;
template <class R, class... A>
struct TGDSStub<R (*)(A...)> {
  static R Call(A...) { GDSFunctionNotLinked(); }
};
template <class R, class... A>
struct TGDSStub<R (*)(A..., ...)> {
  static R Call(A..., ...) { GDSFunctionNotLinked(); }
};
}  // namespace ibccall_detail

// The stub of an entry type: one function per type, with that type's signature.
template <class F>
inline constexpr F GDSStub = &ibccall_detail::TGDSStub<F>::Call;

// True when the entry holds the stub, i.e. the library lacks the function.
template <class F>
bool IsGDSStub(F entry) {
  return entry == GDSStub<F>;
}

// =====================================================================================
// Versions, object API, notifications
// =====================================================================================

// The version of the client library, read from its version text (isc_get_client_version)
// or, without one, from which functions it exports.
struct TClientVersion {
  bool IsFirebird = false;  // the version text contains "firebird"
  AnsiString PlatformCode;  // the first two characters of the text, e.g. "li"
  char Distribution = 0;    // the fourth character, e.g. 'v'
  AnsiString VerStr;        // "3.0" (the number after "firebird"), else major "." minor
  Currency Version = 0;     // the version times 10000 (3.0 is 30000)
  int32_t Major = 0;        // the first four numbers after the fourth character
  int32_t Minor = 0;
  int32_t MinorMinor = 0;
  int32_t Build = 0;
};

// A version number as TClientVersion.Version holds it: GDSVersion(7, 1) is 71000.
constexpr Currency GDSVersion(int major, int minor = 0) { return (Currency(major) * 10 + minor) * 1000; }

enum TOOApiVersion : int { ooNotSupported = 0, ooVer3 = 1, ooVer4 = 2 };

// The object API of one client library: the one holder of its IMaster, IStatus and IUtil
// interfaces (plain pointers: no references are added or released here). Used only where
// the C API has no answer.
class TOOApi : public TObject {
  KESTRO_CLASS(TOOApi, TObject)
 public:
  TOOApi(TGDS* gds, TOOApiVersion version);
  ~TOOApi() override;
  TOOApi(const TOOApi&) = delete;
  TOOApi& operator=(const TOOApi&) = delete;

  // IMaster := fb_get_master_interface(); true when it is not null. An error raised by the
  // call is swallowed (false).
  bool Init();

  TGDS* GDS() const { return gds_; }
  TOOApiVersion Version() const { return version_; }
  Firebird::IMaster* Master() const { return master_; }

  // The status object (made on first use), initialised afresh on every call.
  Firebird::IStatus* GetStatus();
  // IUtil, fetched on first use.
  Firebird::IUtil* GetUtil();
  // False before any status object exists; else whether its errors bit is set.
  bool HasError() const;
  // The status object's error vector, or null without a status object.
  const ISC_STATUS* GetStatusVector() const;
  // isc_sqlcode of that vector; 0 without one.
  int32_t GetSQLCode() const;

  // fb_get_statement_interface (status vector, out interface, handle); null when its
  // result is not 0. Firebird 4 clients only.
  Firebird::IStatement* GetStatementInterface(ISC_STATUS* statusVector, isc_stmt_handle* statementHandle);
  // IStatement.getOutputMetadata with the status object; null for a null statement.
  Firebird::IMessageMetadata* GetOutputMetadata(Firebird::IStatement* statement);

  // The status object's errors raised as the client error (EIBCError); CheckStatusError
  // raises them when HasError.
  [[noreturn]] void RaiseStatusError() const;
  void CheckStatusError() const;

  // DECFLOAT and INT128 texts through the Firebird 4 object API: IUtil.getDecFloat16 (SQL
  // type 32760, 8-byte values) or getDecFloat34 (32762, 16 bytes), IUtil.getInt128 (16
  // bytes; scale is the SQL scale), each asked afresh, with a fresh status object. The
  // texts are at most 63 characters. "Operation is not supported by the database" without
  // those interfaces (an IUtil below version 3, or 4 for INT128) or for another SQL type;
  // an error the client reports (a text that is no number) is raised as the client error,
  // and a value to be written is then left as the client left it.
  AnsiString DecFloatToStr(const void* value, int32_t sqlType);
  void StrToDecFloat(int32_t sqlType, const AnsiString& text, void* value);
  AnsiString Int128ToStr(const void* value, int32_t scale);
  void StrToInt128(int32_t scale, const AnsiString& text, void* value);

  // The time-zone helper of an ooVer4 object API; none otherwise. Owned.
  TTimeZoneUtils* TimeZoneUtils = nullptr;

 private:
  TGDS* gds_;
  TOOApiVersion version_;
  fb4::TDecFloat* GetDecFloat(int32_t sqlType);
  fb4::TInt128* GetInt128();

  Firebird::IStatus* status_ = nullptr;
  Firebird::IMaster* master_ = nullptr;
  Firebird::IUtil* util_ = nullptr;
};

// A parameterless callback bound to an object.
using TGDSNotificationEvent = TMethod<void()>;

struct TNotificationRec {
  TGDSNotificationEvent Event;
  void* Object;  // the object part of the event
};

// =====================================================================================
// TGDS: one loaded client library
// =====================================================================================

class TGDS : public TObject {
  KESTRO_CLASS(TGDS, TObject)
 public:
  // Loads the library (the trimmed name, or the default file of GDSClientKind for an
  // empty name). Raises "Cannot load client library: <name>" when it cannot be opened.
  explicit TGDS(const AnsiString& name);
  // Calls every notification back (last to first) under GDSNotificationLock. The library
  // stays loaded.
  ~TGDS() override;
  TGDS(const TGDS&) = delete;
  TGDS& operator=(const TGDS&) = delete;

  // The hooks around every client call. They make no call wait for another; they only
  // count the calls in progress, so that a test can tell that every bracket was closed.
  void Lock() { calls_in_progress_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { calls_in_progress_.fetch_sub(1, std::memory_order_relaxed); }
  // Lock hooks not yet matched by their Unlock: 0 whenever no client call runs.
  int32_t CallsInProgress() const { return calls_in_progress_.load(std::memory_order_relaxed); }

  // The gate of every client call: the Lock hook, the call (a callable that calls one entry
  // of this table and answers its result), the Unlock hook, which runs also when the call
  // raises (the missing-entry stub, a stand-in entry). Answers the call's result, which the
  // caller hands to its owner's check with the owner's status vector:
  //   CheckStatus(gds->Call([&] { return gds->isc_dsql_fetch(status_vector_, ...); }));
  // The one place where how client calls are made may change (timing, tracing).
  template <class F>
  decltype(auto) Call(F&& entryCall);

  // The level of OOApi; ooNotSupported without one.
  TOOApiVersion GetOOApiVersion() const;

  // Adds the callback of an object (at most one per object: a second one is ignored).
  void AddNotification(const TGDSNotificationEvent& event);
  // Removes the entry of the event's object (the code part is not compared).
  void RemoveNotification(const TGDSNotificationEvent& event);
  int NotificationCount() const;

  // The texts of a failed status vector. sqlCode comes from isc_sqlcode; useUnicode tells
  // that the client talks UTF-8. The message lines are joined by line feeds.
  void GetErrorInfo(int32_t sqlCode, bool useUnicode, ISC_STATUS* statusVector, int32_t& errorNumber,
                    AnsiString& msg, AnsiString& sqlErrMsg, AnsiString& sqlState);
  // A failed status vector raised as the client error (EIBCError): its isc_sqlcode and the
  // texts above.
  [[noreturn]] void RaiseStatusVectorError(ISC_STATUS* statusVector, bool useUnicode);

  // The first or second code page of a character set id (0 to 70); false for an id
  // outside the table.
  bool GetCharsetCodePage(int32_t id, uint16_t& codePage, bool first) const;

  // Reads a lower-cased client version text into v (a loading step; public for tests).
  // A text without "firebird" asks this library's major and minor version entries.
  void ParseClientVersion(TClientVersion& v, const AnsiString& text);

  // The library handle (never closed); none until loaded.
  void* LibraryHandle = nullptr;
  // Set by the connection's error processing when the attachment is gone.
  std::atomic<bool> ConnectionLost{false};
  TClientVersion ClientVersion;
  std::unique_ptr<TOOApi> OOApi;
  AnsiString ClientLibrary;  // the file name the library was opened with
  AnsiString XMLLibrary;     // recorded, never opened

  // The entries, in table order.
  Tisc_attach_database isc_attach_database = GDSStub<Tisc_attach_database>;                    // 1
  Tisc_array_gen_sdl isc_array_gen_sdl = GDSStub<Tisc_array_gen_sdl>;                          // 2
  Tisc_array_get_slice isc_array_get_slice = GDSStub<Tisc_array_get_slice>;                    // 3
  Tisc_array_lookup_bounds isc_array_lookup_bounds = GDSStub<Tisc_array_lookup_bounds>;        // 4
  Tisc_array_lookup_desc isc_array_lookup_desc = GDSStub<Tisc_array_lookup_desc>;              // 5
  Tisc_array_set_desc isc_array_set_desc = GDSStub<Tisc_array_set_desc>;                       // 6
  Tisc_array_put_slice isc_array_put_slice = GDSStub<Tisc_array_put_slice>;                    // 7
  Tisc_blob_default_desc isc_blob_default_desc = GDSStub<Tisc_blob_default_desc>;              // 8
  Tisc_blob_default_desc2 isc_blob_default_desc2 = GDSStub<Tisc_blob_default_desc2>;           // 9
  Tisc_blob_gen_bpb isc_blob_gen_bpb = GDSStub<Tisc_blob_gen_bpb>;                             // 10
  Tisc_blob_gen_bpb2 isc_blob_gen_bpb2 = GDSStub<Tisc_blob_gen_bpb2>;                          // 11
  Tisc_blob_info isc_blob_info = GDSStub<Tisc_blob_info>;                                      // 12
  Tisc_blob_lookup_desc isc_blob_lookup_desc = GDSStub<Tisc_blob_lookup_desc>;                 // 13
  Tisc_blob_lookup_desc2 isc_blob_lookup_desc2 = GDSStub<Tisc_blob_lookup_desc2>;              // 14
  Tisc_blob_set_desc isc_blob_set_desc = GDSStub<Tisc_blob_set_desc>;                          // 15
  Tisc_blob_set_desc2 isc_blob_set_desc2 = GDSStub<Tisc_blob_set_desc2>;                       // 16
  Tisc_cancel_blob isc_cancel_blob = GDSStub<Tisc_cancel_blob>;                                // 17
  Tisc_cancel_events isc_cancel_events = GDSStub<Tisc_cancel_events>;                          // 18
  Tisc_close_blob isc_close_blob = GDSStub<Tisc_close_blob>;                                   // 19
  Tisc_commit_retaining isc_commit_retaining = GDSStub<Tisc_commit_retaining>;                 // 20
  Tisc_commit_transaction isc_commit_transaction = GDSStub<Tisc_commit_transaction>;           // 21
  Tisc_create_blob2 isc_create_blob2 = GDSStub<Tisc_create_blob2>;                             // 22
  Tisc_database_info isc_database_info = GDSStub<Tisc_database_info>;                          // 23
  Tisc_decode_date isc_decode_date = GDSStub<Tisc_decode_date>;                                // 24
  Tisc_decode_sql_date isc_decode_sql_date = GDSStub<Tisc_decode_sql_date>;                    // 25
  Tisc_decode_sql_time isc_decode_sql_time = GDSStub<Tisc_decode_sql_time>;                    // 26
  Tisc_detach_database isc_detach_database = GDSStub<Tisc_detach_database>;                    // 27
  Tisc_drop_database isc_drop_database = GDSStub<Tisc_drop_database>;                          // 28
  Tisc_dsql_alloc_statement2 isc_dsql_alloc_statement2 = GDSStub<Tisc_dsql_alloc_statement2>;  // 29
  Tisc_dsql_describe isc_dsql_describe = GDSStub<Tisc_dsql_describe>;                          // 30
  Tisc_dsql_describe_bind isc_dsql_describe_bind = GDSStub<Tisc_dsql_describe_bind>;           // 31
  Tisc_dsql_execute isc_dsql_execute = GDSStub<Tisc_dsql_execute>;                             // 32
  Tisc_dsql_execute2 isc_dsql_execute2 = GDSStub<Tisc_dsql_execute2>;                          // 33
  Tisc_dsql_execute_immediate isc_dsql_execute_immediate = GDSStub<Tisc_dsql_execute_immediate>;  // 34
  Tisc_dsql_fetch isc_dsql_fetch = GDSStub<Tisc_dsql_fetch>;                                   // 35
  Tisc_dsql_free_statement isc_dsql_free_statement = GDSStub<Tisc_dsql_free_statement>;        // 36
  Tisc_dsql_prepare isc_dsql_prepare = GDSStub<Tisc_dsql_prepare>;                             // 37
  Tisc_dsql_set_cursor_name isc_dsql_set_cursor_name = GDSStub<Tisc_dsql_set_cursor_name>;     // 38
  Tisc_dsql_sql_info isc_dsql_sql_info = GDSStub<Tisc_dsql_sql_info>;                          // 39
  Tisc_encode_date isc_encode_date = GDSStub<Tisc_encode_date>;                                // 40
  Tisc_encode_sql_date isc_encode_sql_date = GDSStub<Tisc_encode_sql_date>;                    // 41
  Tisc_encode_sql_time isc_encode_sql_time = GDSStub<Tisc_encode_sql_time>;                    // 42
  Tisc_seek_blob isc_seek_blob = GDSStub<Tisc_seek_blob>;                                      // 43
  Tisc_interprete isc_interprete = GDSStub<Tisc_interprete>;                                   // 44
  Tisc_open_blob2 isc_open_blob2 = GDSStub<Tisc_open_blob2>;                                   // 45
  Tisc_release_savepoint isc_release_savepoint = GDSStub<Tisc_release_savepoint>;              // 46
  Tisc_rollback_retaining isc_rollback_retaining = GDSStub<Tisc_rollback_retaining>;           // 47
  Tisc_rollback_savepoint isc_rollback_savepoint = GDSStub<Tisc_rollback_savepoint>;           // 48
  Tisc_rollback_transaction isc_rollback_transaction = GDSStub<Tisc_rollback_transaction>;     // 49
  Tisc_prepare_transaction isc_prepare_transaction = GDSStub<Tisc_prepare_transaction>;        // 50
  Tisc_prepare_transaction2 isc_prepare_transaction2 = GDSStub<Tisc_prepare_transaction2>;     // 51
  Tisc_transaction_info isc_transaction_info = GDSStub<Tisc_transaction_info>;                 // 52
  Tisc_put_segment isc_put_segment = GDSStub<Tisc_put_segment>;                                // 53
  Tisc_get_segment isc_get_segment = GDSStub<Tisc_get_segment>;                                // 54
  Tisc_que_events isc_que_events = GDSStub<Tisc_que_events>;                                   // 55
  Tisc_event_counts isc_event_counts = GDSStub<Tisc_event_counts>;                             // 56
  Tisc_event_block isc_event_block = GDSStub<Tisc_event_block>;                                // 57
  Tisc_free isc_free = GDSStub<Tisc_free>;                                                     // 58
  Tisc_start_multiple isc_start_multiple = GDSStub<Tisc_start_multiple>;                       // 59
  Tisc_start_savepoint isc_start_savepoint = GDSStub<Tisc_start_savepoint>;                    // 60
  Tisc_sqlcode isc_sqlcode = GDSStub<Tisc_sqlcode>;                                            // 61
  Tisc_sql_interprete isc_sql_interprete = GDSStub<Tisc_sql_interprete>;                       // 62
  Tisc_get_client_version isc_get_client_version = GDSStub<Tisc_get_client_version>;           // 63
  Tisc_get_client_major_version isc_get_client_major_version = GDSStub<Tisc_get_client_major_version>;  // 64
  Tisc_get_client_minor_version isc_get_client_minor_version = GDSStub<Tisc_get_client_minor_version>;  // 65
  Tisc_dsql_batch_execute_immed isc_dsql_batch_execute_immed = GDSStub<Tisc_dsql_batch_execute_immed>;  // 66
  Tisc_dsql_batch_execute isc_dsql_batch_execute = GDSStub<Tisc_dsql_batch_execute>;           // 67
  Tisc_dsql_xml_fetch isc_dsql_xml_fetch = GDSStub<Tisc_dsql_xml_fetch>;                       // 68
  Tisc_dsql_xml_fetch_all isc_dsql_xml_fetch_all = GDSStub<Tisc_dsql_xml_fetch_all>;           // 69
  Tisc_dsql_xml_buffer_fetch isc_dsql_xml_buffer_fetch = GDSStub<Tisc_dsql_xml_buffer_fetch>;  // 70
  Tisc_service_attach isc_service_attach = GDSStub<Tisc_service_attach>;                       // 71
  Tisc_service_detach isc_service_detach = GDSStub<Tisc_service_detach>;                       // 72
  Tisc_service_query isc_service_query = GDSStub<Tisc_service_query>;                          // 73
  Tisc_service_start isc_service_start = GDSStub<Tisc_service_start>;                          // 74
  // fb_cancel_operation; the stub when the library lacks it (the cancel then reports
  // that it is not supported).
  TCancelEntry CancelEntry = GDSStub<TCancelEntry>;                                            // 75
  Tfb_shutdown fb_shutdown = GDSStub<Tfb_shutdown>;                                            // 76
  Tfb_get_master_interface fb_get_master_interface = GDSStub<Tfb_get_master_interface>;        // 77
  Tfb_get_statement_interface fb_get_statement_interface = GDSStub<Tfb_get_statement_interface>;  // 78
  Tfb_sqlstate fb_sqlstate = GDSStub<Tfb_sqlstate>;                                            // 79
  Tisc_vax_integer isc_vax_integer = GDSStub<Tisc_vax_integer>;                                // 80
  // The message reader with a buffer length; isc_interprete is used only without it.
  Tfb_interpret fb_interpret = GDSStub<Tfb_interpret>;

 private:
  void LoadClientLibrary();
  void LoadFunctions();
  void FreeClientLibrary();
  // The library's function of that name, or the stub of the entry type.
  template <class F>
  F GetProc(const char* name) const;

  void* xml_library_handle_ = nullptr;
  std::vector<TNotificationRec> notifications_;
  std::atomic<int32_t> calls_in_progress_{0};
};

// The Lock and Unlock hooks of one library around a scope: for the few sequences of calls
// that belong together (the error texts of one status vector). TGDS::Call uses it for one
// call.
class TGDSCallGate {
 public:
  explicit TGDSCallGate(TGDS& gds) : gds_(gds) { gds_.Lock(); }
  ~TGDSCallGate() { gds_.Unlock(); }
  TGDSCallGate(const TGDSCallGate&) = delete;
  TGDSCallGate& operator=(const TGDSCallGate&) = delete;

 private:
  TGDS& gds_;
};

template <class F>
decltype(auto) TGDS::Call(F&& entryCall) {
  TGDSCallGate gate(*this);
  return std::forward<F>(entryCall)();
}

// =====================================================================================
// TGDSList: every loaded library
// =====================================================================================

// Owns its TGDS objects, in creation order; destroys them in that order.
class TGDSList : public TThreadList {
  KESTRO_CLASS(TGDSList, TThreadList)
 public:
  TGDSList() = default;
  ~TGDSList() override;

  // The TGDS of a library name, loaded and added when the list has none. Loads one
  // library at a time (the list's lock is held while it loads). Raises what loading
  // raises; the list is then unchanged.
  TGDS* GetGDS(const AnsiString& name);
  // The first TGDS whose ClientLibrary equals the name trimmed of bytes <= ' ' (ignoring
  // case), or the first of all for an empty name; none when nothing matches.
  TGDS* Find(const AnsiString& name);
  int Count();
};

// =====================================================================================
// Process-wide state
// =====================================================================================

// Created by the unit's start-up, freed by its shut-down.
extern TGDSList* GDSList;
// Guards the notification lists of every TGDS (re-entrant).
extern TCriticalSection* GDSNotificationLock;
// Selects the default library file: 0 InterBase, 1 Firebird.
extern std::atomic<uint8_t> GDSClientKind;
// The default library file by GDSClientKind.
extern const char* const DefaultClientLibraries[2];
// The file name of the XML companion library (recorded, never opened).
extern const char* const XMLClientLibrary;
// The option the statement cancel passes to the cancel entry (fb_cancel_raise, or
// fb_cancel_abort when the library lastly loaded lacks fb_cancel_operation).
extern std::atomic<uint16_t> GDSCancelOption;

// =====================================================================================
// Text at the client boundary
// =====================================================================================
//
// useUtf8 is the connection's Unicode flag: the client's bytes are UTF-8 and decoded
// (UTF-8 -> UTF-16 -> this process's 8-bit text) or encoded the other way; without it
// the bytes are taken as they are.

// Strict UTF-8 to UTF-16: at most destSize bytes, stopping before a character that does
// not fit (a surrogate pair is never split); a NUL byte ends the text. With addNul a
// 16-bit NUL ends the output, replacing the last unit when the buffer is full. Answers
// the bytes written. Nil pointers and malformed input raise EAssertionFailed:
// "Utf8ToWs: Source is nil", "Utf8ToWs: Destination is nil",
// "Utf8ToWs: Incomplete multibyte char", "Utf8ToWs: Malformed trail byte",
// "Utf8ToWs: Malformed trail byte or out of range char".
int32_t Utf8ToWs(const void* source, int32_t sourceLength, void* dest, int32_t destSize, bool addNul);

// The UTF-8 bytes of a text / of a NUL-terminated 8-bit text, at most size bytes, no NUL.
int32_t StrToUtf8Buf(const AnsiString& text, void* dest, int32_t size);
int32_t PCharToUtf8Buf(const char* text, void* dest, int32_t size);

// With useUtf8 a new NUL-terminated UTF-8 copy (free it with FreeClientText); without,
// the same pointer ("" for none).
const char* ToClientText(const char* text, bool useUtf8);
void FreeClientText(const char* text, bool useUtf8);

// The bytes of a statement or a path as the client gets them: a UTF-8 copy when useUtf8
// (as ToClientText), else the text itself. A NUL inside stays: such a text is handed over
// with its length (ClientTextLength), never as a NUL-terminated string.
AnsiString ToClientBytes(std::string_view text, bool useUtf8);
// The 16-bit length argument of isc_dsql_prepare and isc_dsql_execute_immediate for these
// bytes. 0 tells the client to measure up to the NUL terminator, which is right for a text
// longer than 65535 bytes only when it holds no NUL: one that does raises
// SStatementTooLongWithNul rather than reach the server cut short.
unsigned short ClientTextLength(std::string_view bytes);
// Bytes of the longest text whose length the client takes as it is.
constexpr size_t kMaxClientTextLength = 65535;
inline constexpr char SStatementTooLongWithNul[] =
    "An SQL text longer than 65535 bytes cannot hold a NUL character";
// A statement of the InterBase batch entry, which takes NUL-terminated texts only.
inline constexpr char SStatementHoldsNul[] = "A statement of a batch cannot hold a NUL character";

// Exactly length bytes / the NUL-terminated bytes, decoded when useUtf8.
void ClientBufToString(AnsiString& out, const void* buffer, int32_t length, bool useUtf8);
void ClientCStrToString(AnsiString& out, const char* text, bool useUtf8);

// One character set of the client's numbering.
struct TCharsetMap {
  uint16_t Id;
  const char* Name;
  int32_t BytesPerChar;
  uint16_t CodePage1;
  uint16_t CodePage2;
};
constexpr int CharsetMapCount = 71;
// Row i has id i.
extern const TCharsetMap CharsetMap[CharsetMapCount];

// =====================================================================================
// XSQLDA descriptors
// =====================================================================================
//
// An XSQLDA is a 24-byte header followed by one XSQLVAR entry per column or parameter,
// in one of two layouts: vtGDS (version 1, 160-byte entries with 32-byte names: the
// XSQLVAR of ibase.h) for clients below 7.0, vtGDS7 (version 2, 312-byte entries with
// 68-byte names) from 7.0. Names are not zero-terminated: a length word precedes each.

enum TXSQLVARType : int { vtGDS = 0, vtGDS7 = 1 };

// Byte offsets of the header.
struct TXSQLDALayout {
  static constexpr int version = 0;
  static constexpr int sqldaid = 2;
  static constexpr int sqldabc = 12;
  static constexpr int sqln = 16;
  static constexpr int sqld = 18;
  static constexpr int sqlvar = 24;
  static constexpr int HeaderSize = 24;
};

// Byte offsets of one entry.
struct TXSQLVARLayout {
  int Size;
  int sqltype, sqlscale, sqlprecision /* -1: none */, sqlsubtype, sqllen;
  int sqldata, sqlind;
  int sqlname_length, sqlname, relname_length, relname, ownname_length, ownname, aliasname_length, aliasname;
  int NameSize;
};
constexpr TXSQLVARLayout XSQLVAR_V1_Layout{160, 0, 2, -1, 4, 6, 8, 16, 24, 26, 58, 60, 92, 94, 126, 128, 32};
constexpr TXSQLVARLayout XSQLVAR_Layout{312, 0, 2, 4, 6, 8, 16, 24, 32, 34, 102, 104, 172, 174, 242, 244, 68};
constexpr const TXSQLVARLayout& XSQLVARLayout(TXSQLVARType varType) {
  return varType == vtGDS7 ? XSQLVAR_Layout : XSQLVAR_V1_Layout;
}

// 24 + 312 n for vtGDS7, 24 + 160 n for vtGDS.
int32_t XSQLDALength(int32_t n, TXSQLVARType varType);

// Where a column name came from the object API instead of the XSQLDA.
enum TMetaField : int { mfSqlName, mfRelName, mfOwnName, mfAliasName };

class TSQLDA;

// The longest length an entry can carry to the client (sqllen is a signed 16-bit field).
constexpr int32_t kMaxSqlLen = 32767;
inline constexpr char SSqlLenOutOfRange[] = "Value length %d is out of the range of a descriptor entry (0..32767)";

// Reads and writes one entry in the layout of its descriptor.
class TSQLVARAccessor : public TObject {
  KESTRO_CLASS(TSQLVARAccessor, TObject)
 public:
  explicit TSQLVARAccessor(TSQLDA* owner) : owner_(owner) {}
  // Points the accessor at an entry.
  void Bind(void* entry, TXSQLVARType varType) {
    entry_ = static_cast<uint8_t*>(entry);
    var_type_ = varType;
  }

  TSQLDA* Owner() const { return owner_; }
  void* Entry() const { return entry_; }
  TXSQLVARType VarType() const { return var_type_; }

  // The type code without the nullable bit; the writer stores the word as given.
  int16_t SqlType() const;
  void SetSqlType(int16_t value) { Store(L().sqltype, value); }
  bool IsNullable() const;
  int16_t SqlScale() const;
  void SetSqlScale(int16_t value) { Store(L().sqlscale, value); }
  // vtGDS7 only; vtGDS reads 0 and ignores writes.
  int16_t SqlPrecision() const;
  void SetSqlPrecision(int16_t value) {
    if (L().sqlprecision >= 0) Store(L().sqlprecision, value);
  }
  int16_t SqlSubType() const;
  void SetSqlSubType(int16_t value) { Store(L().sqlsubtype, value); }
  // The field read unsigned: 0 .. 65535. A describe step may report a text longer than
  // kMaxSqlLen this way, which the entry cannot be handed back with.
  uint16_t SqlLen() const;
  // The client library reads the field as signed 16-bit: a length outside 0 .. kMaxSqlLen
  // raises SSqlLenOutOfRange instead of being stored.
  void SetSqlLen(int32_t value) {
    if (value < 0 || value > kMaxSqlLen) RaiseSqlLenOutOfRange(value);
    Store(L().sqllen, static_cast<int16_t>(value));  // checked just now
  }
  void* SqlData() const;
  void SetSqlData(void* value) { Store(L().sqldata, value); }
  int16_t* SqlInd() const;
  void SetSqlInd(int16_t* value) { Store(L().sqlind, value); }

  int16_t SqlNameLength() const;
  int16_t RelNameLength() const;
  int16_t OwnNameLength() const;
  int16_t AliasNameLength() const;
  // The used bytes of a name, decoded as UTF-8 when the owner's connection works in
  // Unicode mode.
  AnsiString SqlName() const;
  AnsiString RelName() const;
  AnsiString OwnName() const;
  AnsiString AliasName() const;
  // Each stores the text's bytes (as they are: texts are UTF-8 already) and their count in
  // the length word. A text longer than the layout's name field (32 bytes in vtGDS, 68 in
  // vtGDS7) raises "Name is too long: <n> bytes, the descriptor holds <max>" and changes
  // nothing.
  void SetSqlName(std::string_view value);
  void SetRelName(std::string_view value);
  void SetOwnName(std::string_view value);
  void SetAliasName(std::string_view value);
  // A length outside 0 .. the name field's size raises "Name length out of range: <n>".
  void SetSqlNameLength(int16_t value);
  void SetRelNameLength(int16_t value);
  void SetOwnNameLength(int16_t value);
  void SetAliasNameLength(int16_t value);

  AnsiString RelationAlias;

 private:
  const TXSQLVARLayout& L() const { return XSQLVARLayout(var_type_); }
  template <class T>
  void Store(int offset, T value) {
    std::memcpy(entry_ + offset, &value, sizeof value);
  }
  [[noreturn]] static void RaiseSqlLenOutOfRange(int32_t value);
  AnsiString Name(int lengthOffset, int nameOffset) const;
  void SetName(int lengthOffset, int nameOffset, std::string_view value);
  void SetNameLength(int lengthOffset, int16_t value);

  TSQLDA* owner_;
  uint8_t* entry_ = nullptr;
  TXSQLVARType var_type_ = vtGDS;
};

// Owns one XSQLDA block and an accessor per entry.
class TSQLDA : public TObject {
  KESTRO_CLASS(TSQLDA, TObject)
 public:
  TSQLDA(TGDSConnection* connection, TXSQLVARType varType) : connection_(connection), var_type_(varType) {}
  ~TSQLDA() override;
  TSQLDA(const TSQLDA&) = delete;
  TSQLDA& operator=(const TSQLDA&) = delete;

  // Makes the descriptor hold count entries: nothing for a negative count or for the
  // current sqln of an existing block (its contents, sqld included, stay); otherwise a
  // new zero-filled block with version set and sqln = sqld = count. Counts above 32767
  // do not fit sqln and raise an error.
  void AllocSQLDA(int32_t count);
  void FreeSQLDA();

  TGDSConnection* Connection() const { return connection_; }
  TXSQLVARType VarType() const { return var_type_; }
  // The XSQLDA block for the client calls; null before the first AllocSQLDA.
  void* Buffer() const { return buffer_; }
  // The connection's Unicode flag (false without a connection).
  bool UseUnicode() const;

  int16_t Version() const;
  void SetVersion(int16_t value);
  int16_t Sqln() const;
  void SetSqln(int16_t value);
  int16_t Sqld() const;
  void SetSqld(int16_t value);
  int32_t Sqldabc() const;
  void SetSqldabc(int32_t value);

  // The accessor of entry index, 0 <= index < Sqln() (not checked).
  TSQLVARAccessor* Vars(int index) const { return vars_[static_cast<size_t>(index)].get(); }
  int VarCount() const { return static_cast<int>(vars_.size()); }

 private:
  TGDSConnection* connection_;
  void* buffer_ = nullptr;
  TXSQLVARType var_type_;
  std::vector<std::unique_ptr<TSQLVARAccessor>> vars_;
};

// How a descriptor learns its connection's Unicode flag: set by the connection's unit
// (the connection class lives above this one). Null: not in Unicode mode.
using TGDSConnectionUnicodeFlag = bool (*)(const TGDSConnection* connection);
extern TGDSConnectionUnicodeFlag GDSConnectionUnicodeFlag;

// =====================================================================================
// Client dates, times and scaled integers
// =====================================================================================
//
// ISC_DATE counts days since 1858-11-17 (1899-12-30 is 15018); ISC_TIME counts 1/10000
// seconds since midnight. Date-times before 1899-12-30 keep the run time's convention:
// the fraction counts forward from the start of the day (-1.25 is 1899-12-29 06:00).

// Rounded to the client's 1/10000 second (halves away from zero): a date-time of whole
// milliseconds gives an ISC_TIME that ends in 0, a finer one keeps its 1/10000 second. A
// time of day never rounds up past the last unit of its day.
void DateTimeToISCTimeStamp(TDateTime value, ISC_TIMESTAMP& result);

inline constexpr double kISCTimeUnitsPerDay = 864000000.0;

// Rounds a non-negative amount below 2^52 to the nearest integer, halves away from zero
// (llround's rule): the fraction left after the whole part is exact in that range.
// Anything else (a NaN of a broken date-time) takes llround itself.
inline int64_t RoundISCTimeUnits(double x) {
  if (!(x < 4.0e15)) return std::llround(x);
  const auto whole = static_cast<int64_t>(x);
  return x - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// DateTimeToISCTimeStamp's split: the date-time as days from 1899-12-30 (the whole part,
// towards zero) and the time of day in the client's units (1/10000 s) of its fraction,
// rounded to the nearest unit; a time that rounds up to midnight goes to the next day
// (away from 1899-12-30 for negative values, whose fraction counts forwards from their
// day as well).
inline void SplitISCTimeStamp(TDateTime value, int32_t& days, int64_t& units) {
  if (std::fabs(value) < 4.0e6) [[likely]] {
    // The years 1..9999 and a little beyond: the whole part fits, and both the fraction and
    // its product with the units below 2^30 are exact, so the rounding is a plain step.
    days = static_cast<int32_t>(value);  // towards zero
    const double scaled = std::fabs(value - static_cast<double>(days)) * kISCTimeUnitsPerDay;
    units = static_cast<int64_t>(scaled);
    if (scaled - static_cast<double>(units) >= 0.5) ++units;
  } else {
    const double whole = std::trunc(value);
    units = RoundISCTimeUnits(std::fabs(value - whole) * kISCTimeUnitsPerDay);
    days = static_cast<int32_t>(whole);
  }
  if (units >= static_cast<int64_t>(kISCTimeUnitsPerDay)) {
    units -= static_cast<int64_t>(kISCTimeUnitsPerDay);
    days += value < 0 ? -1 : 1;
  }
}

void DateTimeToISCDate(TDateTime value, ISC_DATE& result);
void DateTimeToISCTime(TDateTime value, ISC_TIME& result);
void ISCTimeStampToDateTime(const ISC_TIMESTAMP& value, TDateTime& result);
void ISCDateToDateTime(ISC_DATE value, TDateTime& result);
void ISCTimeToDateTime(ISC_TIME value, TDateTime& result);

// value x 10^-scale as a BCD (scale: decimal places, 0 or more). EBcdOverflowException
// "in StrToBCD" when it needs more than 64 digits or 63 places.
void ScaledIntToBcd(TBcd& result, int64_t value, int32_t scale);

// The value with its bytes in the reverse order.
constexpr uint16_t SwapBytes16(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }
constexpr uint32_t SwapBytes32(uint32_t value) {
  return (value << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

}  // namespace kestro
