/*
 * Statements pass through here on their way to the wrapped database: the text and its values go to
 * the trace callback first, then the same arguments go on unchanged, so a statement that fails has
 * still been reported. Reads sent ahead start at once in the wrapped database, while their report
 * waits in a TracedAhead until take().
 */
#include "data/traced_database.hpp"

#include <cstdio>
#include <functional>
#include <utility>

namespace kapor::data {

namespace {

// Writes a value as an SQL literal, doubling inner quotes: it's becomes 'it''s'. The final
// std::get<double> throws for another alternative, so a new one in Param needs its own test above
// it.
std::string shown(const Param& p) {
  if (std::holds_alternative<std::nullptr_t>(p)) return "NULL";
  if (const auto* s = std::get_if<std::string>(&p)) {
    std::string q = "'";
    for (char c : *s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  }
  if (const auto* l = std::get_if<std::int64_t>(&p)) return std::to_string(*l);
  // Room for sign, 15 digits, point, exponent and terminator. Doubles that differ only past 15
  // significant digits look alike in the trace.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(p));
  return buf;
}

// Traces its statement when it is taken.
class TracedAhead final : public Ahead {
 public:
  TracedAhead(std::unique_ptr<Ahead> inner, std::function<void()> trace)
      : inner_(std::move(inner)), trace_(std::move(trace)) {}
  std::unique_ptr<Cursor> take() override {
    trace_();
    return inner_->take();
  }

 private:
  std::unique_ptr<Ahead> inner_;
  std::function<void()> trace_;
};

}  // namespace

// With values 5 and NULL the line ends in "  -- values: 5, NULL". Without a callback no text is
// built.
void TracedDatabase::trace(Channel channel, std::string_view sql,
                           const std::vector<Param>& params) const {
  if (!trace_) return;
  std::string line(sql);
  if (!params.empty()) {
    line += "  -- values:";
    for (std::size_t i = 0; i < params.size(); ++i) line += (i ? ", " : " ") + shown(params[i]);
  }
  trace_(channel, line);
}

std::unique_ptr<Cursor> TracedDatabase::query(std::string_view sql,
                                              const std::vector<Param>& params) {
  trace(Channel::Query, sql, params);
  return inner_->query(sql, params);
}

std::unique_ptr<Cursor> TracedDatabase::stream(std::string_view sql,
                                               const std::vector<Param>& params) {
  trace(Channel::Stream, sql, params);
  return inner_->stream(sql, params);
}

void TracedDatabase::exec(std::string_view sql, const std::vector<Param>& params) {
  trace(Channel::Exec, sql, params);
  inner_->exec(sql, params);
}

std::unique_ptr<Cursor> TracedDatabase::passThrough(std::string_view sql) {
  trace(Channel::PassThrough, sql, {});
  return inner_->passThrough(sql);
}

std::unique_ptr<Cursor> TracedDatabase::passThroughWrapping(std::string_view sql) {
  trace(Channel::PassThrough, sql, {});
  return inner_->passThroughWrapping(sql);
}

std::unique_ptr<Ahead> TracedDatabase::queryAhead(std::string_view sql,
                                                  const std::vector<Param>& params) {
  // The closure owns copies because the caller's text and values may be gone by take(). It also
  // holds this, so the result must be taken while this object lives; one that is not taken is not
  // reported.
  return std::make_unique<TracedAhead>(
      inner_->queryAhead(sql, params),
      [this, text = std::string(sql), params] { trace(Channel::Query, text, params); });
}

std::unique_ptr<Ahead> TracedDatabase::passThroughAhead(std::string_view sql) {
  return std::make_unique<TracedAhead>(
      inner_->passThroughAhead(sql),
      [this, text = std::string(sql)] { trace(Channel::PassThrough, text, {}); });
}

std::unique_ptr<Ahead> TracedDatabase::passThroughWrappingAhead(std::string_view sql) {
  return std::make_unique<TracedAhead>(
      inner_->passThroughWrappingAhead(sql),
      [this, text = std::string(sql)] { trace(Channel::PassThrough, text, {}); });
}

}  // namespace kapor::data
