#pragma once
// A database that reports every statement before the one it wraps runs it: our own queries,
// the report's record views and the pass-through statements alike (`kapor --trace-sql`).
#include <functional>
#include <memory>
#include <string>

#include "data/database.hpp"

namespace kapor::data {

// How a statement reached the database.
enum class Channel { Query, Stream, Exec, PassThrough };
// The statement text as sent, with its bound values after it when there are any.
using StatementTrace = std::function<void(Channel, const std::string&)>;

class TracedDatabase final : public Database {
 public:
  TracedDatabase(std::unique_ptr<Database> inner, StatementTrace trace)
      : inner_(std::move(inner)), trace_(std::move(trace)) {}

  Dialect dialect() const override { return inner_->dialect(); }
  std::string describe() const override { return inner_->describe(); }
  std::unique_ptr<Cursor> query(std::string_view sql,
                                const std::vector<Param>& params = {}) override;
  std::unique_ptr<Cursor> stream(std::string_view sql,
                                 const std::vector<Param>& params = {}) override;
  void exec(std::string_view sql, const std::vector<Param>& params = {}) override;
  std::unique_ptr<Cursor> passThrough(std::string_view sql) override;
  // Reported when taken, where the statement's rows are used: the trace keeps one order
  // however long the statement runs beside the others.
  std::unique_ptr<Ahead> queryAhead(std::string_view sql,
                                    const std::vector<Param>& params = {}) override;
  std::unique_ptr<Ahead> passThroughAhead(std::string_view sql) override;
  std::unique_ptr<Cursor> passThroughWrapping(std::string_view sql) override;
  std::unique_ptr<Ahead> passThroughWrappingAhead(std::string_view sql) override;
  void setPassThroughTimeout(std::chrono::milliseconds limit) override {
    inner_->setPassThroughTimeout(limit);
  }
  std::chrono::milliseconds passThroughTimeout() const override {
    return inner_->passThroughTimeout();
  }
  void begin() override { inner_->begin(); }
  void beginRead() override { inner_->beginRead(); }
  void commit() override { inner_->commit(); }
  void rollback() override { inner_->rollback(); }
  bool inTransaction() const override { return inner_->inTransaction(); }
  std::string sessionUser() const override { return inner_->sessionUser(); }

 private:
  void trace(Channel channel, std::string_view sql, const std::vector<Param>& params) const;

  std::unique_ptr<Database> inner_;
  StatementTrace trace_;
};

}  // namespace kapor::data
