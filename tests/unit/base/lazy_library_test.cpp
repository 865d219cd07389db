// Libraries loaded on first call: the function found works, and a missing library or function
// is an error that names it.
#include "base/lazy_library.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "base/error.hpp"

namespace kapor {
namespace {

TEST(LazyLibrary, FindsTheFunctionAndNamesWhatIsMissing) {
  auto* length = lazyFunction<decltype(std::strlen)>("libc.so.6", "strlen");
  EXPECT_EQ(length("nomina"), 6u);
  EXPECT_EQ(lazySymbol("libc.so.6", "strlen"), reinterpret_cast<void*>(length));

  struct Case {
    const char *soname, *name, *named;
  };
  for (const Case& c : {Case{"libkapor-no-existe.so.9", "f", "libkapor-no-existe.so.9"},
                        Case{"libc.so.6", "kapor_no_existe", "kapor_no_existe"}}) {
    SCOPED_TRACE(c.soname);
    try {
      lazySymbol(c.soname, c.name);
      ADD_FAILURE() << "no error";
    } catch (const BaseError& e) {
      EXPECT_NE(std::strstr(e.what(), c.named), nullptr) << e.what();
    }
  }
}

}  // namespace
}  // namespace kapor
