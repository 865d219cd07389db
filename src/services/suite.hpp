#pragma once
// The services of the suite's sibling modules, as one interface. Names keep the suite's
// spelling so a reader can match each call with the procedure it stands for.
#include <string>
#include <vector>

namespace kapor {

struct SessionSettings;

class Suite {
 public:
  virtual ~Suite() = default;
  // Security check: true = the user may run the procedure.
  virtual bool O_VERIFI(const std::string& procedure, const std::string& application,
                        const std::string& user) = 0;
  // Output device: fills the session's output settings; false = cancelled.
  virtual bool O_GETDEV(SessionSettings& session) = 0;
  // Shows a help document.
  virtual void O_TRAERTF(const std::string& document, const std::string& procedure,
                         const std::string& module, const std::string& application) = 0;
  // Control security: "1" = in force for the procedure.
  virtual std::string LEERSPR(const std::string& procedure, const std::string& application) = 0;
  // Two characters: mode ("1", "2") and option ("D").
  virtual std::string LEERSCC(const std::string& group, const std::string& control,
                              const std::string& procedure, const std::string& application) = 0;
  // Configuration variable as text (its default when missing).
  virtual std::string LEERVSV(const std::string& id, const std::string& type,
                              const std::string& description, const std::string& fallback) = 0;
  // A complete standard SQL string literal (quotes doubled).
  virtual std::string FNSQLFMT(const std::string& value) = 0;
  // A field of a general table; blank = no entry.
  virtual std::string VERTGE(const std::string& table, const std::string& code,
                             const std::string& field) = 0;
  // Caption of a coded-value table; blank = none.
  virtual std::string VERDTR(const std::string& table) = 0;
  // Concept variable; "N" excludes the posting.
  virtual std::string VARCPTGEN(const std::string& variable, const std::string& a,
                                const std::string& b, const std::string& conceptCode) = 0;
};

}  // namespace kapor
