/* The floor for any driver: the plain Firebird C API through dlopen, one prepared
 * statement.
 *
 *   fb_raw_capi insert DATABASE N     N rows into BENCH in one transaction (timed with its commit)
 *   fb_raw_capi batch DATABASE N [R]  N rows into BENCH as EXECUTE BLOCK chunks of R rows
 *                                     (default 125) in one transaction (timed with its
 *                                     commit and the chunks' prepares), each value sent in
 *                                     the type the Python module sends for a Python int,
 *                                     float, str and datetime (BIGINT, DOUBLE PRECISION,
 *                                     CHAR, TIMESTAMP), for the engine to convert
 *   fb_raw_capi fetch DATABASE [SQL]  every row of BENCH (or of SQL) fetched to the end,
 *                                     each blob read whole, segment by segment
 *
 * BENCH is (I INTEGER, B BIGINT, D DOUBLE PRECISION, V VARCHAR(50), T TIMESTAMP,
 * N NUMERIC(18,4)). The login comes from ISC_USER / ISC_PASSWORD when they are set (a
 * server); without them the embedded engine is used. Prints "<rows> rows <seconds> s".
 * Built by bench/fb_bench.py: gcc -O2 -o fb_raw_capi fb_raw_capi.c -ldl
 */
#include <dlfcn.h>
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef ISC_STATUS (*attach_t)(ISC_STATUS*, short, const ISC_SCHAR*, isc_db_handle*, short, const ISC_SCHAR*);
typedef ISC_STATUS (*detach_t)(ISC_STATUS*, isc_db_handle*);
typedef ISC_STATUS (*start_t)(ISC_STATUS*, isc_tr_handle*, short, ...);
typedef ISC_STATUS (*commit_t)(ISC_STATUS*, isc_tr_handle*);
typedef ISC_STATUS (*alloc_t)(ISC_STATUS*, isc_db_handle*, isc_stmt_handle*);
typedef ISC_STATUS (*prepare_t)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*,
                                unsigned short, XSQLDA*);
typedef ISC_STATUS (*describe_t)(ISC_STATUS*, isc_stmt_handle*, unsigned short, XSQLDA*);
typedef ISC_STATUS (*execute_t)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*);
typedef ISC_STATUS (*fetch_t)(ISC_STATUS*, isc_stmt_handle*, unsigned short, const XSQLDA*);
typedef ISC_STATUS (*free_t)(ISC_STATUS*, isc_stmt_handle*, unsigned short);
typedef ISC_LONG (*interpret_t)(ISC_SCHAR*, unsigned int, const ISC_STATUS**);
typedef ISC_STATUS (*open_blob_t)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*, isc_blob_handle*, ISC_QUAD*,
                                  short, const ISC_UCHAR*);
typedef ISC_STATUS (*get_segment_t)(ISC_STATUS*, isc_blob_handle*, unsigned short*, unsigned short, ISC_SCHAR*);
typedef ISC_STATUS (*close_blob_t)(ISC_STATUS*, isc_blob_handle*);

static attach_t p_attach;
static detach_t p_detach;
static start_t p_start;
static commit_t p_commit;
static alloc_t p_alloc;
static prepare_t p_prepare;
static describe_t p_describe_bind, p_describe;
static execute_t p_execute;
static fetch_t p_fetch;
static free_t p_free;
static interpret_t p_interpret;
static open_blob_t p_open_blob;
static get_segment_t p_get_segment;
static close_blob_t p_close_blob;

static ISC_STATUS status[20];

static void check(ISC_STATUS rc, const char* what) {
  if (rc == 0) return;
  char text[512];
  const ISC_STATUS* vector = status;
  fprintf(stderr, "%s failed:\n", what);
  while (p_interpret(text, sizeof text, &vector) > 0) fprintf(stderr, "  %s\n", text);
  exit(1);
}

static void* sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p == NULL) {
    fprintf(stderr, "missing %s\n", name);
    exit(1);
  }
  return p;
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

static XSQLDA* new_sqlda(int n) {
  XSQLDA* d = calloc(1, XSQLDA_LENGTH(n));
  d->version = SQLDA_VERSION1;
  d->sqln = (short)n;
  return d;
}

/* Buffers for every entry of a described XSQLDA. */
static void alloc_vars(XSQLDA* d) {
  for (int i = 0; i < d->sqld; ++i) {
    XSQLVAR* v = &d->sqlvar[i];
    int size = v->sqllen + ((v->sqltype & ~1) == SQL_VARYING ? 2 : 0);
    v->sqldata = calloc(1, size + 8);
    v->sqlind = calloc(1, sizeof(short));
    v->sqltype |= 1;
  }
}

/* The EXECUTE BLOCK text of R rows of the BENCH insert, its parameters declared in the
 * column types. */
static char* block_sql(int r) {
  static const char* const decl = "p%d INTEGER = ?,p%d BIGINT = ?,p%d DOUBLE PRECISION = ?,p%d VARCHAR(50) = ?,"
                                  "p%d TIMESTAMP = ?,p%d NUMERIC(18,4) = ?";
  static const char* const body = "INSERT INTO BENCH (I, B, D, V, T, N) VALUES (:p%d, :p%d, :p%d, :p%d, :p%d, :p%d);";
  const size_t size = 64 + (size_t)r * 300;
  char* sql = malloc(size);
  size_t n = (size_t)snprintf(sql, size, "EXECUTE BLOCK (");
  for (int k = 0; k < r; ++k) {
    if (k) sql[n++] = ',';
    const int b = 6 * k;
    n += (size_t)snprintf(sql + n, size - n, decl, b, b + 1, b + 2, b + 3, b + 4, b + 5);
  }
  n += (size_t)snprintf(sql + n, size - n, ") AS BEGIN ");
  for (int k = 0; k < r; ++k) {
    const int b = 6 * k;
    n += (size_t)snprintf(sql + n, size - n, body, b, b + 1, b + 2, b + 3, b + 4, b + 5);
  }
  snprintf(sql + n, size - n, " END");
  return sql;
}

/* Row i's values into the six entries at v, typed as the module types them. */
static void put_module_row(XSQLVAR* v, long i) {
  v[0].sqltype = SQL_INT64 | 1, v[0].sqllen = 8, v[0].sqlscale = 0;
  *(ISC_INT64*)v[0].sqldata = i;
  *(ISC_INT64*)v[1].sqldata = (ISC_INT64)i * 1000003;
  *(double*)v[2].sqldata = i * 0.5;
  v[3].sqltype = SQL_TEXT | 1;
  v[3].sqllen = (short)snprintf(v[3].sqldata, 64, "row %ld of the benchmark table", i);
  ISC_TIMESTAMP ts = {58849 + (ISC_DATE)(i % 1000), (ISC_TIME)((i % 86400) * 10000)};
  *(ISC_TIMESTAMP*)v[4].sqldata = ts;
  v[5].sqltype = SQL_DOUBLE | 1, v[5].sqllen = 8, v[5].sqlscale = 0;
  *(double*)v[5].sqldata = i * 1.2345;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: fb_raw_capi insert|batch|fetch DATABASE [N|SQL] [R]\n");
    return 2;
  }
  void* lib = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  p_attach = (attach_t)sym(lib, "isc_attach_database");
  p_detach = (detach_t)sym(lib, "isc_detach_database");
  p_start = (start_t)sym(lib, "isc_start_transaction");
  p_commit = (commit_t)sym(lib, "isc_commit_transaction");
  p_alloc = (alloc_t)sym(lib, "isc_dsql_allocate_statement");
  p_prepare = (prepare_t)sym(lib, "isc_dsql_prepare");
  p_describe_bind = (describe_t)sym(lib, "isc_dsql_describe_bind");
  p_describe = (describe_t)sym(lib, "isc_dsql_describe");
  p_execute = (execute_t)sym(lib, "isc_dsql_execute");
  p_fetch = (fetch_t)sym(lib, "isc_dsql_fetch");
  p_free = (free_t)sym(lib, "isc_dsql_free_statement");
  p_interpret = (interpret_t)sym(lib, "fb_interpret");
  p_open_blob = (open_blob_t)sym(lib, "isc_open_blob2");
  p_get_segment = (get_segment_t)sym(lib, "isc_get_segment");
  p_close_blob = (close_blob_t)sym(lib, "isc_close_blob");

  char dpb[512];
  int n = 0;
  dpb[n++] = isc_dpb_version1;
  const char* user = getenv("ISC_USER");
  const char* password = getenv("ISC_PASSWORD");
  if (user != NULL && *user) {
    dpb[n++] = isc_dpb_user_name;
    dpb[n++] = (char)strlen(user);
    memcpy(dpb + n, user, strlen(user));
    n += (int)strlen(user);
    dpb[n++] = isc_dpb_password;
    dpb[n++] = (char)strlen(password ? password : "");
    memcpy(dpb + n, password ? password : "", strlen(password ? password : ""));
    n += (int)strlen(password ? password : "");
  }
  dpb[n++] = isc_dpb_lc_ctype;
  dpb[n++] = 4;
  memcpy(dpb + n, "UTF8", 4);
  n += 4;

  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  isc_stmt_handle st = 0;
  check(p_attach(status, 0, argv[2], &db, (short)n, dpb), "attach");
  check(p_start(status, &tr, 1, &db, 0, NULL), "start transaction");
  check(p_alloc(status, &db, &st), "allocate statement");

  long rows = 0;
  double started = 0, seconds = 0;
  if (strcmp(argv[1], "insert") == 0) {
    const long count = argc > 3 ? atol(argv[3]) : 200000;
    check(p_prepare(status, &tr, &st, 0, "insert into BENCH (I, B, D, V, T, N) values (?, ?, ?, ?, ?, ?)", 3, NULL),
          "prepare");
    XSQLDA* in = new_sqlda(6);
    check(p_describe_bind(status, &st, 1, in), "describe bind");
    alloc_vars(in);
    started = now();
    for (long i = 0; i < count; ++i) {
      *(ISC_LONG*)in->sqlvar[0].sqldata = (ISC_LONG)i;
      *(ISC_INT64*)in->sqlvar[1].sqldata = (ISC_INT64)i * 1000003;
      *(double*)in->sqlvar[2].sqldata = i * 0.5;
      char text[64];
      int len = snprintf(text, sizeof text, "row %ld of the benchmark table", i);
      *(short*)in->sqlvar[3].sqldata = (short)len;
      memcpy(in->sqlvar[3].sqldata + 2, text, (size_t)len);
      ISC_TIMESTAMP ts = {58849 + (ISC_DATE)(i % 1000), (ISC_TIME)((i % 86400) * 10000)};
      *(ISC_TIMESTAMP*)in->sqlvar[4].sqldata = ts;
      *(ISC_INT64*)in->sqlvar[5].sqldata = (ISC_INT64)i * 12345;
      check(p_execute(status, &tr, &st, 3, in), "execute");
      ++rows;
    }
    check(p_commit(status, &tr), "commit"); /* the rows are stored once committed */
    tr = 0;
    seconds = now() - started;
  } else if (strcmp(argv[1], "batch") == 0) {
    const long count = argc > 3 ? atol(argv[3]) : 200000;
    const int chunk = argc > 4 ? atoi(argv[4]) : 125;
    if (chunk < 1 || chunk > 256) {
      fprintf(stderr, "chunk rows must be 1 to 256\n");
      return 2;
    }
    XSQLDA* in = NULL;
    int prepared = 0;
    started = now();
    for (long done = 0; done < count;) {
      const int r = count - done < chunk ? (int)(count - done) : chunk;
      if (r != prepared) { /* the last chunk may be shorter: its own block */
        char* sql = block_sql(r);
        check(p_prepare(status, &tr, &st, 0, sql, 3, NULL), "prepare");
        free(sql);
        free(in);
        in = new_sqlda(6 * r);
        check(p_describe_bind(status, &st, 1, in), "describe bind");
        alloc_vars(in);
        prepared = r;
      }
      for (int k = 0; k < r; ++k) put_module_row(&in->sqlvar[6 * k], done + k);
      check(p_execute(status, &tr, &st, 3, in), "execute");
      done += r;
      rows += r;
    }
    check(p_commit(status, &tr), "commit");
    tr = 0;
    seconds = now() - started;
  } else {
    const char* sql = argc > 3 ? argv[3] : "select I, B, D, V, T, N from BENCH";
    const size_t sql_length = strlen(sql);
    if (sql_length > 65535) {
      fprintf(stderr, "the statement is longer than 65535 bytes\n");
      return 2;
    }
    check(p_prepare(status, &tr, &st, (unsigned short)sql_length, sql, 3, NULL), "prepare");
    XSQLDA* out = new_sqlda(1);
    check(p_describe(status, &st, 1, out), "describe");
    if (out->sqld > out->sqln) {
      const int n = out->sqld;
      free(out);
      out = new_sqlda(n);
      check(p_describe(status, &st, 1, out), "describe");
    }
    alloc_vars(out);
    static char segment[65535];
    started = now();
    check(p_execute(status, &tr, &st, 3, NULL), "execute");
    ISC_STATUS rc;
    while ((rc = p_fetch(status, &st, 3, out)) == 0) {
      ++rows;
      for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR* v = &out->sqlvar[i];
        if ((v->sqltype & ~1) != SQL_BLOB || *v->sqlind < 0) continue;
        isc_blob_handle blob = 0;
        check(p_open_blob(status, &db, &tr, &blob, (ISC_QUAD*)v->sqldata, 0, NULL), "open blob");
        unsigned short got = 0;
        ISC_STATUS b;
        while ((b = p_get_segment(status, &blob, &got, sizeof segment, segment)) == 0 || status[1] == isc_segment) {
        }
        if (status[1] != isc_segstr_eof) check(b, "get segment");
        check(p_close_blob(status, &blob), "close blob");
      }
    }
    if (rc != 100) check(rc, "fetch");
    seconds = now() - started;
  }
  check(p_free(status, &st, DSQL_drop), "free statement");
  if (tr != 0) check(p_commit(status, &tr), "commit");
  check(p_detach(status, &db), "detach");
  printf("%ld rows %.6f s\n", rows, seconds);
  return 0;
}
