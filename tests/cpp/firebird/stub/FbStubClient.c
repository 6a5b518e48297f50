/* A stand-in client library for the binding tests: it exports a chosen set of the client
 * library's function names, so that the tests can show how the binding reacts to clients
 * other than the installed one. Two builds of this file:
 *   libkestro_fbstub_full.so  every name the binding looks up, with a version text, a
 *                             major and minor version and an object-API answer that the
 *                             tests set through kestro_fbstub_configure;
 *   libkestro_fbstub_bare.so  (KESTRO_FBSTUB_BARE) an old client: no isc_rollback_retaining,
 *                             no version text, no object API, no fb_sqlstate, no
 *                             fb_interpret, no fb_cancel_operation.
 * The functions here are called by the tests, with the prototypes of ibase.h; those that
 * are only looked up are in FbStubNames.c. */
#include <ibase.h>
#include <stdio.h>
#include <string.h>

#define STUB_EXPORT __attribute__((visibility("default")))

/* Messages of a status vector made of isc_arg_gds clusters: "<prefix> <code>". */
static ISC_LONG stub_line(ISC_SCHAR* buffer, unsigned int length, const ISC_STATUS** vector, const char* prefix) {
  const ISC_STATUS* v = *vector;
  if (v[0] != isc_arg_gds) return 0;
  int n = snprintf(buffer, length, "%s %ld", prefix, (long)v[1]);
  *vector = v + 2;
  return n;
}

STUB_EXPORT ISC_LONG isc_interprete(ISC_SCHAR* buffer, ISC_STATUS** vector) {
  return stub_line(buffer, 128, (const ISC_STATUS**)vector, "interprete");
}

STUB_EXPORT void isc_sql_interprete(short sqlcode, ISC_SCHAR* buffer, short length) {
  snprintf(buffer, (size_t)length, "stub sql message %d", sqlcode);
}

STUB_EXPORT ISC_LONG isc_sqlcode(const ISC_STATUS* vector) { return vector[1] != 0 ? -999 : 0; }

STUB_EXPORT ISC_STATUS isc_attach_database(ISC_STATUS* status, short a, const ISC_SCHAR* b, isc_db_handle* c,
                                           short d, const ISC_SCHAR* e) {
  (void)a, (void)b, (void)c, (void)d, (void)e;
  status[0] = isc_arg_gds;
  status[1] = isc_io_error;
  status[2] = isc_arg_end;
  return status[1];
}

#ifndef KESTRO_FBSTUB_BARE

static char stub_version[128] = "LI-S9.8.7.6 Stub 9";
static int stub_major = 9, stub_minor = 8, stub_master = 1;
static int stub_master_object;

/* versionText: the text isc_get_client_version writes; master: whether
 * fb_get_master_interface answers an object (never used through) or null. */
STUB_EXPORT void kestro_fbstub_configure(const char* versionText, int major, int minor, int master) {
  snprintf(stub_version, sizeof stub_version, "%s", versionText);
  stub_major = major;
  stub_minor = minor;
  stub_master = master;
}

STUB_EXPORT void isc_get_client_version(ISC_SCHAR* buffer) { strcpy(buffer, stub_version); }
STUB_EXPORT int isc_get_client_major_version(void) { return stub_major; }
STUB_EXPORT int isc_get_client_minor_version(void) { return stub_minor; }

STUB_EXPORT ISC_LONG fb_interpret(ISC_SCHAR* buffer, unsigned int length, const ISC_STATUS** vector) {
  return stub_line(buffer, length, vector, "interpret");
}

STUB_EXPORT void fb_sqlstate(char* state, const ISC_STATUS* vector) {
  (void)vector;
  strcpy(state, "HY000");
}

STUB_EXPORT void* fb_get_master_interface(void) { return stub_master ? &stub_master_object : NULL; }

#endif
