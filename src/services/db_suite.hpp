#pragma once
// The suite's services over the database and the Ui.
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "data/database.hpp"
#include "services/suite.hpp"
#include "ui/ui.hpp"

namespace kapor {

class DbSuite : public Suite {
 public:
  // Talks to whatever `ui` answers at each call, so the owner may change its Ui meanwhile.
  DbSuite(data::Database& db, std::function<Ui&()> ui) : db_(db), ui_(std::move(ui)) {}
  DbSuite(data::Database& db, Ui& ui) : DbSuite(db, [&ui]() -> Ui& { return ui; }) {}
  bool O_VERIFI(const std::string& procedure, const std::string& application,
                const std::string& user) override;
  bool O_GETDEV(SessionSettings& session) override;
  void O_TRAERTF(const std::string& document, const std::string& procedure,
                 const std::string& module, const std::string& application) override;
  std::string LEERSPR(const std::string& procedure, const std::string& application) override;
  std::string LEERSCC(const std::string& group, const std::string& control,
                      const std::string& procedure, const std::string& application) override;
  std::string LEERVSV(const std::string& id, const std::string& type,
                      const std::string& description, const std::string& fallback) override;
  std::string FNSQLFMT(const std::string& value) override;
  std::string VERTGE(const std::string& table, const std::string& code,
                     const std::string& field) override;
  std::string VERDTR(const std::string& table) override;
  std::string VERDTR(const std::string& table, data::Record& definition) override;
  std::string VARCPTGEN(const std::string& variable, const std::string& a, const std::string& b,
                        const std::string& conceptCode) override;

  // --- Lookups and the control-security editor ---
  int lookup(const std::string& service, data::Record& row, int request,
             const LookupLimit& limit = {}) override;
  bool ZUL045(const std::string& procedure, const std::string& application,
              const std::string& group, const std::vector<std::string>& controls) override;
  // --- end of lookups ---
  // --- Outputs: page counting, e-mail, spreadsheet export ---
  void CONTEOPAGINAS(const std::string& pageFile, int pageCount, int pageNumber) override;
  // Recipients: the MAILDEST rows of the company.
  void O_ENVIARMAIL(const std::string& pageList, const std::string& process,
                    const std::string& company, const std::vector<std::string>& attachments,
                    const IniFile& settings, int flag) override;
  bool ZUL55_WINEXPEXCEL(const std::vector<runtime::ExportColumn>& columns,
                         const std::vector<runtime::ExportRow>& data,
                         const std::vector<std::string>& parameters, const std::string& fileName,
                         const std::string& title, int flag,
                         const runtime::ExportHeading& heading = {}) override;
  // --- end of outputs ---

 private:
  Ui& ui() const { return ui_(); }

  data::Database& db_;
  std::function<Ui&()> ui_;
  // Per-row lookups repeat the same keys: remember answers for the life of the suite.
  std::map<std::pair<std::string, std::string>, std::string> tgeCache_;
};

}  // namespace kapor
