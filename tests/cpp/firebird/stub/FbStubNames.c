/* The names that the stand-in client library only exports: the binding looks them up and
 * the tests compare the entries; nothing calls them. No client header is included, so
 * these empty definitions declare nothing about the real functions. */

#define STUB_EXPORT __attribute__((visibility("default")))

#ifndef KESTRO_FBSTUB_BARE

STUB_EXPORT void isc_rollback_retaining(void) {}
STUB_EXPORT void isc_decode_sql_date(void) {}
STUB_EXPORT void isc_decode_sql_time(void) {}
STUB_EXPORT void isc_encode_sql_date(void) {}
STUB_EXPORT void isc_encode_sql_time(void) {}
STUB_EXPORT void isc_array_gen_sdl(void) {}
STUB_EXPORT void isc_array_gen_sdl2(void) {}
STUB_EXPORT void isc_array_get_slice2(void) {}
STUB_EXPORT void isc_array_lookup_bounds2(void) {}
STUB_EXPORT void isc_array_lookup_desc2(void) {}
STUB_EXPORT void isc_array_set_desc2(void) {}
STUB_EXPORT void isc_array_put_slice2(void) {}
STUB_EXPORT void isc_blob_default_desc2(void) {}
STUB_EXPORT void isc_blob_gen_bpb2(void) {}
STUB_EXPORT void isc_blob_lookup_desc2(void) {}
STUB_EXPORT void isc_blob_set_desc2(void) {}
STUB_EXPORT void isc_release_savepoint(void) {}
STUB_EXPORT void isc_rollback_savepoint(void) {}
STUB_EXPORT void isc_start_savepoint(void) {}
STUB_EXPORT void isc_dsql_batch_execute_immed(void) {}
STUB_EXPORT void isc_dsql_batch_execute(void) {}
STUB_EXPORT void isc_dsql_xml_fetch(void) {}
STUB_EXPORT void fb_cancel_operation(void) {}
STUB_EXPORT void fb_get_statement_interface(void) {}


#endif
