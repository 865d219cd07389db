// The PostgreSQL client's functions as the backend calls them, each loading libpq on its first
// call: a run on SQLite never loads libpq nor the libraries it brings (TLS, Kerberos, LDAP).
// Hidden, so the core does not offer libpq's names to the programs that link it.
#include "base/lazy_library.hpp"

#pragma GCC visibility push(hidden)
#include <libpq-fe.h>

namespace {

// F is a function type, not a pointer type: the macro below passes decltype(::name), which takes
// the signature from libpq-fe.h, and gets back a pointer to such a function. The macro makes both
// the type and the looked-up string from one token, so they cannot drift apart. A direct call with
// a hand-written type would lose that, and a wrong signature would then go unnoticed by the
// compiler.
template <class F>
F* pq(const char* name) {
  // The name carries the library's major version, the number that changes when its binary
  // interface does, so the signatures compiled in from the header fit what is loaded. It is also
  // the name installed for running programs; the plain libpq.so usually comes only with the
  // development package.
  return kapor::lazyFunction<F>("libpq.so.5", name);
}

}  // namespace

// Each forwards its arguments to the function of the same name in libpq.
#define KAPOR_LIBPQ(ret, name, params, args)               \
  ret name params {                                        \
    static auto* const f = pq<decltype(::name)>(#name);    \
    return f args;                                         \
  }

// Here the macro defines PQconnectdbParams itself, so Pool::open calls it as if libpq were linked.
// The first call looks the function up and keeps the pointer in a static local; later calls go
// straight through it. That initialisation is thread-safe, which matters because beginSnapshot
// opens a spare connection on another thread. Each parameter list stands in parentheses so that
// its commas do not split the macro's arguments, and it must match the header's. Results pass
// through untouched, so a PGresult still needs PQclear. A libpq function newly used by the backend
// needs its own entry here.
KAPOR_LIBPQ(PGconn*, PQconnectdbParams,
            (const char* const* keywords, const char* const* values, int expand),
            (keywords, values, expand))
KAPOR_LIBPQ(PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg),
            (conninfo, errmsg))
KAPOR_LIBPQ(void, PQconninfoFree, (PQconninfoOption * options), (options))
KAPOR_LIBPQ(void, PQfinish, (PGconn * conn), (conn))
KAPOR_LIBPQ(ConnStatusType, PQstatus, (const PGconn* conn), (conn))
KAPOR_LIBPQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))
KAPOR_LIBPQ(char*, PQerrorMessage, (const PGconn* conn), (conn))
KAPOR_LIBPQ(char*, PQdb, (const PGconn* conn), (conn))
KAPOR_LIBPQ(char*, PQuser, (const PGconn* conn), (conn))
KAPOR_LIBPQ(char*, PQpass, (const PGconn* conn), (conn))
KAPOR_LIBPQ(char*, PQhost, (const PGconn* conn), (conn))
KAPOR_LIBPQ(char*, PQport, (const PGconn* conn), (conn))
KAPOR_LIBPQ(int, PQsetClientEncoding, (PGconn * conn, const char* encoding), (conn, encoding))
KAPOR_LIBPQ(const char*, PQparameterStatus, (const PGconn* conn, const char* paramName),
            (conn, paramName))
KAPOR_LIBPQ(PQnoticeProcessor, PQsetNoticeProcessor,
            (PGconn * conn, PQnoticeProcessor proc, void* arg), (conn, proc, arg))
KAPOR_LIBPQ(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query))
KAPOR_LIBPQ(PGresult*, PQexecParams,
            (PGconn * conn, const char* command, int n, const Oid* types,
             const char* const* values, const int* lengths, const int* formats, int resultFormat),
            (conn, command, n, types, values, lengths, formats, resultFormat))
KAPOR_LIBPQ(PGresult*, PQprepare,
            (PGconn * conn, const char* name, const char* query, int n, const Oid* types),
            (conn, name, query, n, types))
KAPOR_LIBPQ(PGresult*, PQexecPrepared,
            (PGconn * conn, const char* name, int n, const char* const* values,
             const int* lengths, const int* formats, int resultFormat),
            (conn, name, n, values, lengths, formats, resultFormat))
KAPOR_LIBPQ(int, PQsendQuery, (PGconn * conn, const char* query), (conn, query))
KAPOR_LIBPQ(int, PQsendQueryParams,
            (PGconn * conn, const char* command, int n, const Oid* types,
             const char* const* values, const int* lengths, const int* formats, int resultFormat),
            (conn, command, n, types, values, lengths, formats, resultFormat))
KAPOR_LIBPQ(int, PQsendQueryPrepared,
            (PGconn * conn, const char* name, int n, const char* const* values,
             const int* lengths, const int* formats, int resultFormat),
            (conn, name, n, values, lengths, formats, resultFormat))
KAPOR_LIBPQ(int, PQsetSingleRowMode, (PGconn * conn), (conn))
KAPOR_LIBPQ(PGresult*, PQgetResult, (PGconn * conn), (conn))
KAPOR_LIBPQ(int, PQisBusy, (PGconn * conn), (conn))
KAPOR_LIBPQ(int, PQconsumeInput, (PGconn * conn), (conn))
KAPOR_LIBPQ(int, PQputCopyData, (PGconn * conn, const char* buffer, int nbytes),
            (conn, buffer, nbytes))
KAPOR_LIBPQ(int, PQputCopyEnd, (PGconn * conn, const char* errormsg), (conn, errormsg))
KAPOR_LIBPQ(int, PQgetCopyData, (PGconn * conn, char** buffer, int async), (conn, buffer, async))
KAPOR_LIBPQ(ExecStatusType, PQresultStatus, (const PGresult* res), (res))
KAPOR_LIBPQ(char*, PQresultErrorMessage, (const PGresult* res), (res))
KAPOR_LIBPQ(char*, PQresultErrorField, (const PGresult* res, int code), (res, code))
KAPOR_LIBPQ(char*, PQcmdStatus, (PGresult * res), (res))
KAPOR_LIBPQ(int, PQntuples, (const PGresult* res), (res))
KAPOR_LIBPQ(int, PQnfields, (const PGresult* res), (res))
KAPOR_LIBPQ(char*, PQfname, (const PGresult* res, int field), (res, field))
KAPOR_LIBPQ(char*, PQgetvalue, (const PGresult* res, int row, int field), (res, row, field))
KAPOR_LIBPQ(int, PQgetlength, (const PGresult* res, int row, int field), (res, row, field))
KAPOR_LIBPQ(int, PQgetisnull, (const PGresult* res, int row, int field), (res, row, field))
KAPOR_LIBPQ(void, PQclear, (PGresult * res), (res))
KAPOR_LIBPQ(void, PQfreemem, (void* ptr), (ptr))
KAPOR_LIBPQ(PGcancel*, PQgetCancel, (PGconn * conn), (conn))
KAPOR_LIBPQ(void, PQfreeCancel, (PGcancel * cancel), (cancel))
KAPOR_LIBPQ(int, PQcancel, (PGcancel * cancel, char* errbuf, int size), (cancel, errbuf, size))

#pragma GCC visibility pop
