#pragma once
#include "base/error.hpp"

namespace kapor::runtime {

// An output that could not be written or sent: page images and files, the page spool, e-mail,
// export files, printing. The message names the file (or server, printer) and the reason.
class OutputError : public Error {
 public:
  using Error::Error;
};

}  // namespace kapor::runtime
