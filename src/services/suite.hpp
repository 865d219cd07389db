#pragma once
// The services of the suite's sibling modules, as one interface. Names keep the suite's
// spelling so a reader can match each call with the procedure it stands for.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "data/record.hpp"
#include "output/export.hpp"

namespace kapor {

// A service that could not do what it was asked (a lookup misnamed, no recipients, no page
// list); the message names what was missing.
class SuiteError : public Error {
 public:
  using Error::Error;
};

struct SessionSettings;
class IniFile;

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
  // The same, leaving the table's definition in `definition` (a DTR record; cleared when the
  // table has none), as the suite leaves it in its buffer.
  virtual std::string VERDTR(const std::string& table, data::Record& definition) {
    definition.clear();
    return VERDTR(table);
  }
  // A service of the query module that the classification window calls once per statement
  // it builds; the window uses nothing it answers.
  virtual std::string ODRIVERPEGAR(const std::string& text) {
    (void)text;
    return {};
  }
  // Concept variable; "N" excludes the posting.
  virtual std::string VARCPTGEN(const std::string& variable, const std::string& a,
                                const std::string& b, const std::string& conceptCode) = 0;
  // --- Lookups, the classification service and the control-security editor ---
  // A lookup lists its table positioned on the row in `row`. With request 4 (select) a row the
  // user chooses is left in `row` and the answer is 1; otherwise the answer is 2 (cancelled)
  // and `row` is unchanged. Request 6 is view only.
  int NOM_SLCNOM(data::Record& row, int request) { return lookup("NOM:SLCNOM", row, request); }
  int NOM_SLCCPRN(data::Record& row, int request) { return lookup("NOM:SLCCPRN", row, request); }
  // The accounting periods of the company in `row` (all when it is blank).
  int CO2_BRWCPC(data::Record& row, int request) {
    return lookup("CO2:BRWCPC", row, request, givenLimit(row, {"COMPANIA"}));
  }
  // The vouchers of the company, year and month in `row`, each when given.
  int QORBC_BRWCBT(data::Record& row, int request) {
    return lookup("QORBC:BRWCBT", row, request, givenLimit(row, {"COMPANIA", "ANO", "MES"}));
  }
  int CO2_SLCEMP(data::Record& row, int request) { return lookup("CO2:SLCEMP", row, request); }
  int COMUN_BRWOFI(data::Record& row, int request) {
    return lookup("COMUN:BRWOFI", row, request);
  }
  int QORB0_BRWDTS(data::Record& row, int request) {
    return lookup("QORB0:BRWDTS", row, request);
  }
  int QORB0_BRWDTX(data::Record& row, int request) {
    return lookup("QORB0:BRWDTX", row, request);
  }
  int QORB0_BRWPRO(data::Record& row, int request) {
    return lookup("QORB0:BRWPRO", row, request);
  }
  int PELU01_BRWESS(data::Record& row, int request) {
    return lookup("PELU01:BRWESS", row, request);
  }
  int TNLG_BRWPPR(data::Record& row, int request) { return lookup("TNLG:BRWPPR", row, request); }
  // The lookups that take an argument through the suite's globals: the coded values of one
  // table (GLO:INDICE), of one company for the company-specific ones, and the entities of one
  // type (GLO:TIPPRV; blank = every type).
  int QORB0_BRWDTS(data::Record& row, int request, const std::string& indice) {
    return lookup("QORB0:BRWDTS", row, request, {{"TABLA", indice}});
  }
  int QORB0_BRWDTX(data::Record& row, int request, const std::string& indice,
                   const std::string& company) {
    return lookup("QORB0:BRWDTX", row, request, {{"TABLA", indice}, {"COMPANIA", company}});
  }
  int TNLG_BRWPPR(data::Record& row, int request, const std::string& tipprv) {
    if (tipprv.find_first_not_of(' ') == std::string::npos) return TNLG_BRWPPR(row, request);
    return lookup("TNLG:BRWPPR", row, request, {{"TIPO_PPR", tipprv}});
  }
  // Fields a lookup's rows must hold, each equal to its value.
  using LookupLimit = std::vector<std::pair<std::string, std::string>>;
  // The limit of the fields of `row` that are not blank.
  static LookupLimit givenLimit(const data::Record& row,
                                std::initializer_list<const char*> fields) {
    LookupLimit l;
    for (const char* f : fields) {
      const std::string v = row.text(f);
      if (v.find_first_not_of(' ') != std::string::npos) l.emplace_back(f, v);
    }
    return l;
  }
  // Any of the lookups above by its suite name ("NOM:SLCNOM"); the row's table must be the
  // lookup's. The interface alone has no rows to show: it answers cancelled.
  virtual int lookup(const std::string& service, data::Record& row, int request,
                     const LookupLimit& limit = {}) {
    (void)service, (void)row, (void)request, (void)limit;
    return 2;
  }
  // Classification service for a table ("MCN"); may replace `filtrado`. true = it did.
  virtual bool TRIVU_WINCLA(const std::string& table, std::string& filtrado) {
    (void)table, (void)filtrado;
    return false;
  }
  // Control-security editor of a procedure for the group: the controls it lists. true = saved.
  virtual bool ZUL045(const std::string& procedure, const std::string& application,
                      const std::string& group, const std::vector<std::string>& controls) {
    (void)procedure, (void)application, (void)group, (void)controls;
    return false;
  }
  // --- end of lookups ---
  // --- Outputs: page counting, e-mail, spreadsheet export ---
  // Marks "pageNumber/pageCount" on a page image.
  virtual void CONTEOPAGINAS(const std::string& pageFile, int pageCount, int pageNumber) {
    (void)pageFile, (void)pageCount, (void)pageNumber;
  }
  // Mails the page files of a page list (and the extra attachments) to the company's
  // recipients, subject `process`; `settings` is the module's INI, section [mail]. Throws with
  // the reason when the mail cannot be sent.
  virtual void O_ENVIARMAIL(const std::string& pageList, const std::string& process,
                            const std::string& company,
                            const std::vector<std::string>& attachments,
                            const IniFile& settings, int flag) {
    (void)pageList, (void)process, (void)company, (void)attachments, (void)settings, (void)flag;
    throw SuiteError("this suite has no e-mail service");
  }
  // Export window: the user picks format and file, the queues are written. false = cancelled.
  virtual bool ZUL55_WINEXPEXCEL(const std::vector<runtime::ExportColumn>& columns,
                                 const std::vector<runtime::ExportRow>& data,
                                 const std::vector<std::string>& parameters,
                                 const std::string& fileName, const std::string& title, int flag,
                                 const runtime::ExportHeading& heading = {}) {
    (void)columns, (void)data, (void)parameters, (void)fileName, (void)title, (void)flag;
    (void)heading;
    return false;
  }
  // --- end of outputs ---
};

}  // namespace kapor
