// The e-mail (libcurl) and printing (CUPS) functions as the outputs call them, each loading its
// library on its first call: a run that neither mails nor prints never loads them nor the
// libraries they bring (TLS, Kerberos, LDAP, Avahi, D-Bus). Hidden, so the core does not offer
// their names to the programs that link it.
#include "base/lazy_library.hpp"

#include <cstdarg>

#pragma GCC visibility push(hidden)
#define CURL_DISABLE_TYPECHECK  // the checking macros would rename the definitions below
#include <cups/cups.h>
#include <curl/curl.h>

namespace {

template <class F>
F* curl(const char* name) {
  return kapor::lazyFunction<F>("libcurl.so.4", name);
}
template <class F>
F* cups(const char* name) {
  return kapor::lazyFunction<F>("libcups.so.2", name);
}

}  // namespace

KAPOR_LAZY(curl, CURLcode, curl_global_init, (long flags), (flags))
KAPOR_LAZY(curl, CURL*, curl_easy_init, (void), ())
KAPOR_LAZY(curl, CURLcode, curl_easy_perform, (CURL * c), (c))
KAPOR_LAZY(curl, void, curl_easy_cleanup, (CURL * c), (c))
KAPOR_LAZY(curl, const char*, curl_easy_strerror, (CURLcode code), (code))
KAPOR_LAZY(curl, curl_slist*, curl_slist_append, (curl_slist * list, const char* data),
           (list, data))
KAPOR_LAZY(curl, void, curl_slist_free_all, (curl_slist * list), (list))
KAPOR_LAZY(curl, curl_mime*, curl_mime_init, (CURL * c), (c))
KAPOR_LAZY(curl, void, curl_mime_free, (curl_mime * mime), (mime))
KAPOR_LAZY(curl, curl_mimepart*, curl_mime_addpart, (curl_mime * mime), (mime))
KAPOR_LAZY(curl, CURLcode, curl_mime_filename, (curl_mimepart * part, const char* name),
           (part, name))
KAPOR_LAZY(curl, CURLcode, curl_mime_type, (curl_mimepart * part, const char* type), (part, type))
KAPOR_LAZY(curl, CURLcode, curl_mime_encoder, (curl_mimepart * part, const char* encoding),
           (part, encoding))
KAPOR_LAZY(curl, CURLcode, curl_mime_data, (curl_mimepart * part, const char* data, size_t size),
           (part, data, size))
KAPOR_LAZY(curl, CURLcode, curl_mime_filedata, (curl_mimepart * part, const char* file),
           (part, file))

// The option's number tells the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  static auto* const f = curl<decltype(::curl_easy_setopt)>("curl_easy_setopt");
  va_list ap;
  va_start(ap, option);
  CURLcode r;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    r = f(c, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    r = f(c, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    r = f(c, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    r = f(c, option, va_arg(ap, curl_off_t));
  else
    r = f(c, option, va_arg(ap, void*));
  va_end(ap);
  return r;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  static auto* const f = curl<decltype(::curl_easy_getinfo)>("curl_easy_getinfo");
  va_list ap;
  va_start(ap, info);
  const CURLcode r = f(c, info, va_arg(ap, void*));
  va_end(ap);
  return r;
}

KAPOR_LAZY(cups, const char*, cupsGetDefault2, (http_t * http), (http))
KAPOR_LAZY(cups, int, cupsAddOption,
           (const char* name, const char* value, int n, cups_option_t** options),
           (name, value, n, options))
KAPOR_LAZY(cups, void, cupsFreeOptions, (int n, cups_option_t* options), (n, options))
KAPOR_LAZY(cups, int, cupsPrintFile,
           (const char* printer, const char* file, const char* title, int n,
            cups_option_t* options),
           (printer, file, title, n, options))
KAPOR_LAZY(cups, const char*, cupsLastErrorString, (void), ())

#pragma GCC visibility pop
