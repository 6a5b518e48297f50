/* A stand-in client library for the fault tests of the Python module: it forwards every
 * entry the binding looks up to the installed client (libfbclient.so.2), except the calls
 * a test chooses, which fail the way the client fails: the status vector holds one client
 * error (isc_arg_gds, the code, isc_arg_end) and the entry answers the code (the master
 * interface's entry, which has no status, answers none). It exports the
 * same names as the installed 3.0 client (isc_event_block, which takes variable arguments,
 * aside), so that the binding takes the same roads through it.
 *
 * The tests steer it through these functions (ctypes):
 *   kestro_fbfault_set(entry, nth, code, count)  the calls nth .. nth + count - 1 of the
 *                      named entry (counted from 1 from now on; count 0: all from nth) fail;
 *                      entry "*" counts the calls of every entry that answers a status
 *                      and of the master interface's entry;
 *   kestro_fbfault_clear()                       no call fails;
 *   kestro_fbfault_failures()                    calls failed since the last set;
 *   kestro_fbfault_calls(entry)                  calls of an entry since the last reset;
 *   kestro_fbfault_names()                       the entries called so far (names with
 *                      spaces between);
 *   kestro_fbfault_reset_calls()                 counts from 0 again;
 *   kestro_fbfault_leak()                        allocates a block and drops it, so that a
 *                      leak check can show that it sees a leak of this tree's code.
 * The entries are prototyped by ibase.h, so a wrong signature does not compile. */
#include <dlfcn.h>
#include <ibase.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FAULT_EXPORT __attribute__((visibility("default")))

static pthread_mutex_t fault_lock = PTHREAD_MUTEX_INITIALIZER;
static char fault_entry[64];
static int fault_nth, fault_count, fault_seen, fault_failures;
static ISC_STATUS fault_code;

/* Calls per entry since the last reset. */
enum { kMaxEntries = 96 };
static struct {
  const char* name;
  int calls;
} call_counts[kMaxEntries];

static void* real_entry(const char* name) {
  static void* library;
  pthread_mutex_lock(&fault_lock);
  if (library == NULL) library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
  pthread_mutex_unlock(&fault_lock);
  void* entry = library != NULL ? dlsym(library, name) : NULL;
  if (entry == NULL) {
    fprintf(stderr, "fbfault: the client library has no %s\n", name);
    abort();
  }
  return entry;
}

/* Counts the call; true when it is one of the chosen calls (only an entry that answers a
 * status can fail). */
static int fault_hit(const char* name, int faultable) {
  int hit = 0;
  pthread_mutex_lock(&fault_lock);
  for (int i = 0; i < kMaxEntries; ++i) {
    if (call_counts[i].name == NULL) call_counts[i].name = name;
    if (strcmp(call_counts[i].name, name) == 0) {
      ++call_counts[i].calls;
      break;
    }
  }
  if (fault_nth > 0 && (strcmp(fault_entry, name) == 0 || (faultable && strcmp(fault_entry, "*") == 0))) {
    const int call = ++fault_seen;
    if (call >= fault_nth && (fault_count == 0 || call < fault_nth + fault_count)) {
      ++fault_failures;
      hit = 1;
    }
  }
  pthread_mutex_unlock(&fault_lock);
  return hit;
}

static ISC_STATUS fault_fail(ISC_STATUS* status) {
  memset(status, 0, sizeof(ISC_STATUS) * ISC_STATUS_LENGTH);
  pthread_mutex_lock(&fault_lock);
  status[0] = isc_arg_gds;
  status[1] = fault_code;
  status[2] = isc_arg_end;
  pthread_mutex_unlock(&fault_lock);
  return status[1];
}

FAULT_EXPORT void kestro_fbfault_set(const char* entry, int nth, long code, int count) {
  pthread_mutex_lock(&fault_lock);
  snprintf(fault_entry, sizeof fault_entry, "%s", entry);
  fault_nth = nth;
  fault_count = count;
  fault_code = (ISC_STATUS)code;
  fault_seen = fault_failures = 0;
  pthread_mutex_unlock(&fault_lock);
}

FAULT_EXPORT void kestro_fbfault_clear(void) { kestro_fbfault_set("", 0, 0, 0); }

FAULT_EXPORT int kestro_fbfault_failures(void) {
  pthread_mutex_lock(&fault_lock);
  const int failures = fault_failures;
  pthread_mutex_unlock(&fault_lock);
  return failures;
}

FAULT_EXPORT int kestro_fbfault_calls(const char* entry) {
  int calls = 0;
  pthread_mutex_lock(&fault_lock);
  for (int i = 0; i < kMaxEntries && call_counts[i].name != NULL; ++i)
    if (strcmp(call_counts[i].name, entry) == 0) calls = call_counts[i].calls;
  pthread_mutex_unlock(&fault_lock);
  return calls;
}

/* The names of the entries called since the library was loaded, separated by spaces. */
FAULT_EXPORT const char* kestro_fbfault_names(void) {
  static char names[kMaxEntries * 40];
  size_t used = 0;
  pthread_mutex_lock(&fault_lock);
  names[0] = '\0';
  for (int i = 0; i < kMaxEntries && call_counts[i].name != NULL; ++i) {
    const int n = snprintf(names + used, sizeof names - used, "%s%s", used > 0 ? " " : "", call_counts[i].name);
    if (n < 0 || (size_t)n >= sizeof names - used) break;
    used += (size_t)n;
  }
  pthread_mutex_unlock(&fault_lock);
  return names;
}

FAULT_EXPORT void kestro_fbfault_reset_calls(void) {
  pthread_mutex_lock(&fault_lock);
  for (int i = 0; i < kMaxEntries; ++i) call_counts[i].calls = 0;
  pthread_mutex_unlock(&fault_lock);
}

/* A block nothing points to once this returns: the leak check's own proof that it sees one. */
void* volatile kestro_fbfault_leak_sink;
FAULT_EXPORT void kestro_fbfault_leak(void) {
  kestro_fbfault_leak_sink = malloc(4096);
  kestro_fbfault_leak_sink = NULL;
}

/* An entry that answers a status: counted, failed when chosen, else forwarded. */
#define FAULTABLE(name, params, args)                                          \
  FAULT_EXPORT ISC_STATUS name params {                                        \
    static ISC_STATUS(*real) params;                                           \
    if (fault_hit(#name, 1)) return fault_fail(a0);                            \
    if (real == NULL) *(void**)&real = real_entry(#name);                      \
    return real args;                                                          \
  }

/* Entries without a status vector: counted and forwarded. */
#define FORWARD(type, name, params, args)                                      \
  FAULT_EXPORT type name params {                                              \
    static type(*real) params;                                                 \
    (void)fault_hit(#name, 0);                                                 \
    if (real == NULL) *(void**)&real = real_entry(#name);                      \
    return real args;                                                          \
  }
#define FORWARD_VOID(name, params, args)                                       \
  FAULT_EXPORT void name params {                                              \
    static void(*real) params;                                                 \
    (void)fault_hit(#name, 0);                                                 \
    if (real == NULL) *(void**)&real = real_entry(#name);                      \
    real args;                                                                 \
  }

FAULTABLE(isc_attach_database, (ISC_STATUS* a0, short a1, const ISC_SCHAR* a2, isc_db_handle* a3, short a4, const ISC_SCHAR* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_array_gen_sdl, (ISC_STATUS* a0, const ISC_ARRAY_DESC* a1, ISC_SHORT* a2, ISC_UCHAR* a3, ISC_SHORT* a4),
          (a0, a1, a2, a3, a4))
FAULTABLE(isc_array_get_slice, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, ISC_QUAD* a3, const ISC_ARRAY_DESC* a4, void* a5, ISC_LONG* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_array_lookup_bounds, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, const ISC_SCHAR* a3, const ISC_SCHAR* a4, ISC_ARRAY_DESC* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_array_lookup_desc, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, const ISC_SCHAR* a3, const ISC_SCHAR* a4, ISC_ARRAY_DESC* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_array_set_desc, (ISC_STATUS* a0, const ISC_SCHAR* a1, const ISC_SCHAR* a2, const short* a3, const short* a4, const short* a5, ISC_ARRAY_DESC* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_array_put_slice, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, ISC_QUAD* a3, const ISC_ARRAY_DESC* a4, void* a5, ISC_LONG* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_blob_gen_bpb, (ISC_STATUS* a0, const ISC_BLOB_DESC* a1, const ISC_BLOB_DESC* a2, unsigned short a3, ISC_UCHAR* a4, unsigned short* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_blob_info, (ISC_STATUS* a0, isc_blob_handle* a1, short a2, const ISC_SCHAR* a3, short a4, ISC_SCHAR* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_blob_lookup_desc, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, const ISC_UCHAR* a3, const ISC_UCHAR* a4, ISC_BLOB_DESC* a5, ISC_UCHAR* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_blob_set_desc, (ISC_STATUS* a0, const ISC_UCHAR* a1, const ISC_UCHAR* a2, short a3, short a4, short a5, ISC_BLOB_DESC* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_cancel_blob, (ISC_STATUS* a0, isc_blob_handle* a1), (a0, a1))
FAULTABLE(isc_cancel_events, (ISC_STATUS* a0, isc_db_handle* a1, ISC_LONG* a2), (a0, a1, a2))
FAULTABLE(isc_close_blob, (ISC_STATUS* a0, isc_blob_handle* a1), (a0, a1))
FAULTABLE(isc_commit_retaining, (ISC_STATUS* a0, isc_tr_handle* a1), (a0, a1))
FAULTABLE(isc_commit_transaction, (ISC_STATUS* a0, isc_tr_handle* a1), (a0, a1))
FAULTABLE(isc_create_blob2, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, isc_blob_handle* a3, ISC_QUAD* a4, short a5, const ISC_SCHAR* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_database_info, (ISC_STATUS* a0, isc_db_handle* a1, short a2, const ISC_SCHAR* a3, short a4, ISC_SCHAR* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_detach_database, (ISC_STATUS* a0, isc_db_handle* a1), (a0, a1))
FAULTABLE(isc_drop_database, (ISC_STATUS* a0, isc_db_handle* a1), (a0, a1))
FAULTABLE(isc_dsql_alloc_statement2, (ISC_STATUS* a0, isc_db_handle* a1, isc_stmt_handle* a2), (a0, a1, a2))
FAULTABLE(isc_dsql_describe, (ISC_STATUS* a0, isc_stmt_handle* a1, unsigned short a2, XSQLDA* a3),
          (a0, a1, a2, a3))
FAULTABLE(isc_dsql_describe_bind, (ISC_STATUS* a0, isc_stmt_handle* a1, unsigned short a2, XSQLDA* a3),
          (a0, a1, a2, a3))
FAULTABLE(isc_dsql_execute, (ISC_STATUS* a0, isc_tr_handle* a1, isc_stmt_handle* a2, unsigned short a3, const XSQLDA* a4),
          (a0, a1, a2, a3, a4))
FAULTABLE(isc_dsql_execute2, (ISC_STATUS* a0, isc_tr_handle* a1, isc_stmt_handle* a2, unsigned short a3, const XSQLDA* a4, const XSQLDA* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_dsql_execute_immediate, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, unsigned short a3, const ISC_SCHAR* a4, unsigned short a5, const XSQLDA* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_dsql_fetch, (ISC_STATUS* a0, isc_stmt_handle* a1, unsigned short a2, const XSQLDA* a3),
          (a0, a1, a2, a3))
FAULTABLE(isc_dsql_free_statement, (ISC_STATUS* a0, isc_stmt_handle* a1, unsigned short a2), (a0, a1, a2))
FAULTABLE(isc_dsql_prepare, (ISC_STATUS* a0, isc_tr_handle* a1, isc_stmt_handle* a2, unsigned short a3, const ISC_SCHAR* a4, unsigned short a5, XSQLDA* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_dsql_set_cursor_name, (ISC_STATUS* a0, isc_stmt_handle* a1, const ISC_SCHAR* a2, unsigned short a3),
          (a0, a1, a2, a3))
FAULTABLE(isc_dsql_sql_info, (ISC_STATUS* a0, isc_stmt_handle* a1, short a2, const ISC_SCHAR* a3, short a4, ISC_SCHAR* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_seek_blob, (ISC_STATUS* a0, isc_blob_handle* a1, short a2, ISC_LONG a3, ISC_LONG* a4),
          (a0, a1, a2, a3, a4))
FAULTABLE(isc_open_blob2, (ISC_STATUS* a0, isc_db_handle* a1, isc_tr_handle* a2, isc_blob_handle* a3, ISC_QUAD* a4, ISC_USHORT a5, const ISC_UCHAR* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_rollback_retaining, (ISC_STATUS* a0, isc_tr_handle* a1), (a0, a1))
FAULTABLE(isc_rollback_transaction, (ISC_STATUS* a0, isc_tr_handle* a1), (a0, a1))
FAULTABLE(isc_prepare_transaction, (ISC_STATUS* a0, isc_tr_handle* a1), (a0, a1))
FAULTABLE(isc_prepare_transaction2, (ISC_STATUS* a0, isc_tr_handle* a1, ISC_USHORT a2, const ISC_UCHAR* a3),
          (a0, a1, a2, a3))
FAULTABLE(isc_transaction_info, (ISC_STATUS* a0, isc_tr_handle* a1, short a2, const ISC_SCHAR* a3, short a4, ISC_SCHAR* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_put_segment, (ISC_STATUS* a0, isc_blob_handle* a1, unsigned short a2, const ISC_SCHAR* a3),
          (a0, a1, a2, a3))
FAULTABLE(isc_get_segment, (ISC_STATUS* a0, isc_blob_handle* a1, unsigned short* a2, unsigned short a3, ISC_SCHAR* a4),
          (a0, a1, a2, a3, a4))
FAULTABLE(isc_que_events, (ISC_STATUS* a0, isc_db_handle* a1, ISC_LONG* a2, short a3, const ISC_UCHAR* a4, ISC_EVENT_CALLBACK a5, void* a6),
          (a0, a1, a2, a3, a4, a5, a6))
FAULTABLE(isc_start_multiple, (ISC_STATUS* a0, isc_tr_handle* a1, short a2, void* a3), (a0, a1, a2, a3))
FAULTABLE(fb_cancel_operation, (ISC_STATUS* a0, isc_db_handle* a1, ISC_USHORT a2), (a0, a1, a2))
FAULTABLE(isc_service_attach, (ISC_STATUS* a0, unsigned short a1, const ISC_SCHAR* a2, isc_svc_handle* a3, unsigned short a4, const ISC_SCHAR* a5),
          (a0, a1, a2, a3, a4, a5))
FAULTABLE(isc_service_detach, (ISC_STATUS* a0, isc_svc_handle* a1), (a0, a1))
FAULTABLE(isc_service_query, (ISC_STATUS* a0, isc_svc_handle* a1, isc_resv_handle* a2, unsigned short a3, const ISC_SCHAR* a4, unsigned short a5, const ISC_SCHAR* a6, unsigned short a7, ISC_SCHAR* a8),
          (a0, a1, a2, a3, a4, a5, a6, a7, a8))
FAULTABLE(isc_service_start, (ISC_STATUS* a0, isc_svc_handle* a1, isc_resv_handle* a2, unsigned short a3, const ISC_SCHAR* a4),
          (a0, a1, a2, a3, a4))

FORWARD_VOID(isc_blob_default_desc, (ISC_BLOB_DESC* a0, const ISC_UCHAR* a1, const ISC_UCHAR* a2),
          (a0, a1, a2))
FORWARD_VOID(isc_decode_date, (const ISC_QUAD* a0, void* a1), (a0, a1))
FORWARD_VOID(isc_encode_date, (const void* a0, ISC_QUAD* a1), (a0, a1))
FORWARD(ISC_LONG, isc_interprete, (ISC_SCHAR* a0, ISC_STATUS** a1), (a0, a1))
FORWARD_VOID(isc_event_counts, (ISC_ULONG* a0, short a1, ISC_UCHAR* a2, const ISC_UCHAR* a3),
          (a0, a1, a2, a3))
FORWARD(ISC_LONG, isc_free, (ISC_SCHAR* a0), (a0))
FORWARD(ISC_LONG, isc_sqlcode, (const ISC_STATUS* a0), (a0))
FORWARD_VOID(isc_sql_interprete, (short a0, ISC_SCHAR* a1, short a2), (a0, a1, a2))
FORWARD_VOID(isc_get_client_version, (ISC_SCHAR* a0), (a0))
FORWARD(int, fb_shutdown, (unsigned int a0, const int a1), (a0, a1))
FORWARD(ISC_LONG, fb_interpret, (ISC_SCHAR* a0, unsigned int a1, const ISC_STATUS** a2), (a0, a1, a2))
FORWARD_VOID(isc_decode_sql_date, (const ISC_DATE* a0, void* a1), (a0, a1))
FORWARD_VOID(isc_decode_sql_time, (const ISC_TIME* a0, void* a1), (a0, a1))
FORWARD_VOID(isc_encode_sql_date, (const void* a0, ISC_DATE* a1), (a0, a1))
FORWARD_VOID(isc_encode_sql_time, (const void* a0, ISC_TIME* a1), (a0, a1))
FORWARD(int, isc_get_client_major_version, (void), ())
FORWARD(int, isc_get_client_minor_version, (void), ())
FORWARD(ISC_LONG, isc_vax_integer, (const ISC_SCHAR* a0, short a1), (a0, a1))
FORWARD_VOID(fb_sqlstate, (char* a0, const ISC_STATUS* a1), (a0, a1))

/* firebird/Interface.h declares it for C++ only: here it is the master interface pointer.
 * It answers no status; a chosen call fails as a client without the object API does, with
 * no master interface. */
FAULT_EXPORT void* fb_get_master_interface(void) {
  static void* (*real)(void);
  if (fault_hit("fb_get_master_interface", 1)) return NULL;
  if (real == NULL) *(void**)&real = real_entry("fb_get_master_interface");
  return real();
}
