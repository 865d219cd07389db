#pragma once
// What the module throws on purpose. Each layer throws one type of its own, derived from Error,
// so the top level can say which layer failed and turn it into a message or an exit code;
// std::logic_error stays for a broken promise inside the code.
//
// Messages: those a person reads in the product's message boxes (ProcedureError, from the
// frame, the report runtime and the reports) are Spanish; the technical ones of the lower
// layers (base, output, state, data, expr, services) and the command line are English, and a
// procedure that shows one puts it after its own Spanish text.
#include <stdexcept>

namespace kapor {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Texts, pictures and INI files (src/base).
class BaseError : public Error {
 public:
  using Error::Error;
};

}  // namespace kapor
