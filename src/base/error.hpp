#pragma once
// What the module throws on purpose. Each layer throws one type of its own, derived from Error,
// so the top level can say which layer failed and turn it into a message or an exit code;
// std::logic_error stays for a broken promise inside the code.
//
// Messages: every message a person reads is Spanish, whichever layer words it: the message
// boxes, the command line's errors and the lower layers' (base, output, state, data, expr,
// services), which reach people through them. A procedure that shows a lower layer's message
// puts it after its own text. Only the system's own texts (strerror, the database server's)
// come as the system gives them.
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
