#pragma once
// Libraries that only some runs need (the PostgreSQL client, e-mail, printing) are loaded on
// their first call instead of at every start: with the libraries they bring, loading them is
// most of what a short report's run spends.
namespace kapor {

// The function `name` of the shared library `soname`, loading the library on first use;
// throws BaseError naming them when either is missing.
void* lazySymbol(const char* soname, const char* name);

// The function `name` of `soname` as a pointer of the type of `F`, a function.
template <class F>
F* lazyFunction(const char* soname, const char* name) {
  return reinterpret_cast<F*>(lazySymbol(soname, name));
}

}  // namespace kapor
