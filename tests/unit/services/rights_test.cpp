// The rights check compares the session's whole user name with the rights table: a name is
// never cut to the 30 characters of ZUL:USUARIO before it is compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "base/text.hpp"
#include "data/database.hpp"
#include "services/db_suite.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

// A database whose session belongs to the user given (the OS login cannot be changed here).
class SessionAs : public data::Database {
 public:
  SessionAs(data::Database& db, std::string user) : db_(db), user_(std::move(user)) {}
  data::Dialect dialect() const override { return db_.dialect(); }
  std::string describe() const override { return db_.describe(); }
  std::unique_ptr<data::Cursor> query(std::string_view sql,
                                      const std::vector<data::Param>& params) override {
    return db_.query(sql, params);
  }
  void exec(std::string_view sql, const std::vector<data::Param>& params) override {
    db_.exec(sql, params);
  }
  std::unique_ptr<data::Cursor> passThrough(std::string_view sql) override {
    return db_.passThrough(sql);
  }
  void begin() override { db_.begin(); }
  void commit() override { db_.commit(); }
  void rollback() override { db_.rollback(); }
  bool inTransaction() const override { return db_.inTransaction(); }
  std::string sessionUser() const override { return user_; }

 private:
  data::Database& db_;
  std::string user_;
};

// Records the messages instead of printing them.
class QuietUi : public BatchUi {
 public:
  std::vector<std::string> shown;
  Button message(const std::string& text, const std::string&, Icon, int) override {
    shown.push_back(text);
    return Button::Ok;
  }
};

std::string chars(std::size_t n, const std::string& c = "u") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += c;
  return s;
}

TEST(Rights, TheWholeUserIsComparedAndALongerNameIsRefused) {
  const fs::path path = fs::temp_directory_path() / ("kapor_rights_" + std::to_string(getpid()));
  fs::remove(path);
  auto db = data::openDatabase(path.string(), true);
  data::createSchema(*db);
  struct Case {
    std::string user;     // the session's
    std::string granted;  // the rights row, for every procedure
    bool allowed;
  };
  const Case cases[] = {
      {"contador", "contador", true},
      {chars(30), chars(30), true},
      {chars(30, "ñ"), chars(30, "ñ"), true},
      {chars(29), chars(30), false},
      // Longer than the column: the 30 characters it begins with grant nothing.
      {chars(31), chars(30), false},
      {chars(30) + "xy", chars(30), false},
      {chars(31, "ñ"), chars(30, "ñ"), false},
      {"otro", "contador", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    db->exec("DELETE FROM KRIGHTS");
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {c.granted});
    SessionAs session(*db, c.user);
    QuietUi ui;
    DbSuite suite(session, ui);
    // ZUL:USUARIO holds the name as the module keeps it: 30 characters at most.
    EXPECT_EQ(suite.O_VERIFI("tnlg:RptMCNCCo", "KAPOR", fitChars(c.user, 30)), c.allowed);
    EXPECT_EQ(ui.shown.size(), c.allowed ? 0u : 1u);
    if (!c.allowed && charCount(c.user) > 30) {
      EXPECT_NE(ui.shown.at(0).find("más de los 30"), std::string::npos) << ui.shown.at(0);
    }
  }
  db.reset();
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(path.string() + s);
}

// The probe's case on a real server: a role of 32 characters next to rights for the 30 it
// begins with.
TEST(Rights, APostgresRoleLongerThanTheColumnRunsNothing) {
  const char* pg = std::getenv("KAPOR_TEST_PG");
  if (!pg || !*pg) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
  std::mt19937_64 rnd(std::random_device{}());
  const std::string tag = std::to_string(getpid()) + "_" + std::to_string(rnd() % 100000);
  const std::string schema = "kapor_r" + tag;
  std::string role = "kapor_role_" + tag;
  role += chars(32 - role.size(), "x");
  auto admin = data::openDatabase(pg);
  admin->exec("CREATE SCHEMA " + schema);
  admin->exec("CREATE ROLE " + role + " LOGIN");
  struct Cleanup {
    data::Database& admin;
    std::string schema, role;
    ~Cleanup() {
      admin.exec("DROP SCHEMA " + schema + " CASCADE");
      admin.exec("DROP ROLE " + role);
    }
  } cleanup{*admin, schema, role};
  admin->exec("SET search_path TO " + schema);
  data::createSchema(*admin);
  admin->exec("GRANT USAGE ON SCHEMA " + schema + " TO " + role);
  admin->exec("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role);
  admin->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
              {role.substr(0, 30)});

  auto db = data::openDatabase(std::string(pg) + " user=" + role);
  db->exec("SET search_path TO " + schema);
  ASSERT_EQ(db->sessionUser(), role);
  QuietUi ui;
  DbSuite suite(*db, ui);
  EXPECT_FALSE(suite.O_VERIFI("tnlg:RptMCNCCo", "KAPOR", fitChars(db->sessionUser(), 30)));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_NE(ui.shown[0].find(role + " tiene un nombre de 32 caracteres"), std::string::npos)
      << ui.shown[0];
}

}  // namespace
}  // namespace kapor
