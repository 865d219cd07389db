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

// Defines the library function `name` as a call of the same function in the library that
// `lib` loads: `lib` is a function template taking the function's name and giving a pointer
// of type F*. The calls then need the library's headers only, not the library.
#define KAPOR_LAZY(lib, ret, name, params, args)         \
  ret name params {                                      \
    static auto* const f = lib<decltype(::name)>(#name); \
    return f args;                                       \
  }
