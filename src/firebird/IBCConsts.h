// The client library's codes, under the names of the client's own headers.
//
// The Firebird 3.0 headers this system is built with (ibase.h, which carries iberror.h's
// error codes) name most of the codes: SQL type codes (SQL_TEXT, SQL_VARYING, ...), blr
// element types (blr_short, ...), information items (isc_info_sql_stmt_type,
// isc_info_req_insert_count, isc_info_blob_total_length, ...), parameter buffer items
// (isc_dpb_*, isc_tpb_*, isc_bpb_*) and error codes (isc_lost_db_connection, ...). This
// header includes them and adds, each once, the codes those headers lack:
//  - those of Firebird 4 and later, under the names the later headers give them;
//  - those of InterBase clients, under InterBase's names, where the Firebird headers
//    have no name for the code or give the number to something else;
//  - the few answers of the client that no header names.
// Code of the Firebird units names a client code by these names, never by a number or a
// local copy of one. Every addition is guarded, so that a later client header that
// defines the name itself is used as it is.
#pragma once

#include <ibase.h>

#include <cstdint>

// ---- SQL type codes of Firebird 4 (the nullable bit clear) ---------------------------------------

#ifndef SQL_TIMESTAMP_TZ_EX
#define SQL_TIMESTAMP_TZ_EX 32748  // timestamp, zone id and the zone's offset
#endif
#ifndef SQL_TIME_TZ_EX
#define SQL_TIME_TZ_EX 32750  // time of day, zone id and the zone's offset
#endif
#ifndef SQL_INT128
#define SQL_INT128 32752
#endif
#ifndef SQL_TIMESTAMP_TZ
#define SQL_TIMESTAMP_TZ 32754  // timestamp and zone id
#endif
#ifndef SQL_TIME_TZ
#define SQL_TIME_TZ 32756  // time of day and zone id
#endif
#ifndef SQL_DEC16
#define SQL_DEC16 32760  // DECFLOAT(16)
#endif
#ifndef SQL_DEC34
#define SQL_DEC34 32762  // DECFLOAT(34)
#endif

// ---- database parameter buffer items of Firebird 4 -----------------------------------------------

#ifndef isc_dpb_session_time_zone
#define isc_dpb_session_time_zone 91
#endif
#ifndef isc_dpb_set_bind
#define isc_dpb_set_bind 93
#endif
#ifndef isc_dpb_decfloat_round
#define isc_dpb_decfloat_round 94
#endif
#ifndef isc_dpb_decfloat_traps
#define isc_dpb_decfloat_traps 95
#endif

// ---- InterBase codes -----------------------------------------------------------------------------

// The Boolean SQL type of InterBase clients (Firebird's is SQL_BOOLEAN, 32764).
#ifndef SQL_IB_BOOLEAN
#define SQL_IB_BOOLEAN 590
#endif
// The 16-bit Boolean element type of InterBase array descriptors (the Firebird header
// gives 17 to blr_blob2, which is not an element type).
#ifndef blr_ib_boolean
#define blr_ib_boolean ((unsigned char)17)
#endif
// Database parameter items the Firebird headers give to another item: 75 is Firebird's
// isc_dpb_trusted_role, 76 its isc_dpb_org_filename, 85 its isc_dpb_auth_plugin_list.
#ifndef isc_dpb_instance_name
#define isc_dpb_instance_name 75
#endif
#ifndef isc_dpb_old_overwrite
#define isc_dpb_old_overwrite 76
#endif
#ifndef isc_dpb_sys_encrypt_password
#define isc_dpb_sys_encrypt_password 85
#endif
// The transaction parameter item that follows isc_tpb_no_auto_undo in InterBase; the
// Firebird header gives 21 to isc_tpb_lock_timeout.
#ifndef isc_tpb_no_savepoint
#define isc_tpb_no_savepoint 21
#endif

namespace kestro {

// What isc_dsql_fetch answers, instead of 0, when the cursor has no further row. No client
// header names it.
inline constexpr ISC_STATUS FetchNoMoreRows = 100;

// An SQL type code with the nullable bit (1) set, as a descriptor entry that may take a
// null carries it.
constexpr int16_t NullableSqlType(int sqlType) { return static_cast<int16_t>(sqlType | 1); }

}  // namespace kestro
