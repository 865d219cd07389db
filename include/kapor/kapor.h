/* KAPOR's C interface: one default module per process, for the payroll suite's main program. */
#ifndef KAPOR_KAPOR_H
#define KAPOR_KAPOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the database (a SQLite file or a PostgreSQL conninfo) behind the default module.
   Returns 0 on success; otherwise -1 and kapor_last_error() tells why. */
int kapor_open(const char* database);
/* KAPOR:INIT and KAPOR:KILL; the managers are the module's own (pass NULL). */
void kapor_init(void* error_manager, void* ini_manager);
void kapor_kill(void);
/* Runs an exported procedure by its exact name, e.g. "TNLG:RPTMCNCCO". Returns the
   GlobalResponse it left (1 completed, 2 cancelled), or -1 on an error. */
int kapor_call(const char* procedure);
/* Shared globals by name ("GLO:ANO_A"). set returns 0, or -1 for an unknown name or value.
   get returns a pointer valid until the next call into this interface, or NULL. */
int kapor_set(const char* name, const char* value);
const char* kapor_get(const char* name);
const char* kapor_last_error(void);
/* Releases the default module. */
void kapor_close(void);

#ifdef __cplusplus
}
#endif
#endif
