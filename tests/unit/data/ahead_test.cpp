#include "data/ahead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace kapor::data::ahead {
namespace {

using namespace std::chrono_literals;

// One row of one text column.
class OneText final : public Cursor {
 public:
  explicit OneText(std::string v) : v_(std::move(v)) {}
  bool next() override { return !read_++; }
  int columnCount() const override { return 1; }
  std::string columnName(int) const override { return "v"; }
  bool isNull(int) const override { return false; }
  std::string_view text(int) const override { return v_; }
  double real(int) const override { return 0; }

 private:
  std::string v_;
  int read_ = 0;
};

std::string taken(Ahead& a) {
  try {
    auto c = a.take();
    return c && c->next() ? std::string(c->text(0)) : "(no rows)";
  } catch (const DataError& e) {
    return std::string("error: ") + e.what();
  }
}

void untilEnded(const std::shared_ptr<Job>& job) {
  for (int i = 0; i < 5000 && job->pending(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(job->pending());
}

// The side's outcome reaches the taker whether the side ended before the take or ends while
// the taker waits; a side without a connection of its own leaves the read to the channel. The
// side's closure (which may own a connection) is gone by the time the take returns.
TEST(Ahead, ATakeGivesTheSideOutcomeWhetherItEndedBeforeOrDuringTheTake) {
  enum class Outcome { kRows, kError, kNoConnection };
  const struct {
    Outcome outcome;
    bool endsBeforeTake;
    std::string want;
  } cases[] = {
      {Outcome::kRows, true, "side"},          {Outcome::kRows, false, "side"},
      {Outcome::kError, true, "error: boom"},  {Outcome::kError, false, "error: boom"},
      {Outcome::kNoConnection, true, "channel"}, {Outcome::kNoConnection, false, "channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.outcome)) + (c.endsBeforeTake ? " before" : " during"));
    auto owned = std::make_shared<int>(0);
    std::promise<void> started;
    std::promise<void> gate;
    auto open = gate.get_future().share();
    auto job = startJob([&, owned, open](Stop& stop) -> std::unique_ptr<Cursor> {
      EXPECT_TRUE(stop.onStop([] {}));  // at its statement: a take waits for it
      started.set_value();
      open.wait();
      if (c.outcome == Outcome::kError) throw DataError("boom");
      if (c.outcome == Outcome::kNoConnection) return nullptr;
      return std::make_unique<OneText>("side");
    });
    ASSERT_TRUE(job);
    started.get_future().wait();  // begun on its thread: the take cannot claim it
    int channelRuns = 0;
    auto a = threaded(job, [&] {
      ++channelRuns;
      return std::make_unique<OneText>("channel");
    });
    std::thread opener;
    if (c.endsBeforeTake) {
      gate.set_value();
      untilEnded(job);
    } else {
      opener = std::thread([&] {
        std::this_thread::sleep_for(20ms);
        gate.set_value();
      });
    }
    EXPECT_EQ(taken(*a), c.want);
    if (opener.joinable()) opener.join();
    EXPECT_EQ(channelRuns, c.outcome == Outcome::kNoConnection ? 1 : 0);
    EXPECT_EQ(owned.use_count(), 1);
  }
}

// Taken or dropped at once, before or after its thread begins: the statement runs exactly
// once when taken (on the side or on the channel) and gives its rows, and a dropped one is not
// running any more once dropped. Nothing of the work is held after either.
TEST(Ahead, TakenOrDroppedAtOnceTheStatementRunsOnceAndNothingOutlivesIt) {
  for (const bool take : {true, false}) {
    SCOPED_TRACE(take ? "taken" : "dropped");
    for (int i = 0; i < 200; ++i) {
      auto owned = std::make_shared<int>(0);
      std::atomic<int> sideRuns{0}, running{0};
      int channelRuns = 0;
      auto job = startJob([&, owned](Stop& stop) -> std::unique_ptr<Cursor> {
        ++running;
        std::this_thread::sleep_for(std::chrono::microseconds(i % 5 * 50));  // connecting
        std::unique_ptr<Cursor> rows;
        if (stop.onStop([] {})) {
          ++sideRuns;
          rows = std::make_unique<OneText>("side");
        }
        --running;
        return rows;
      });
      ASSERT_TRUE(job);
      auto a = threaded(job, [&] {
        ++channelRuns;
        return std::make_unique<OneText>("channel");
      });
      if (take) {
        const std::string got = taken(*a);
        EXPECT_EQ(sideRuns + channelRuns, 1) << got;
        EXPECT_EQ(got, channelRuns ? "channel" : "side");
      }
      a.reset();
      // Left while connecting, the work ends on its own; then nothing of it is held.
      std::weak_ptr<Job> kept = job;
      job.reset();
      for (int k = 0; k < 5000 && !kept.expired(); ++k) std::this_thread::sleep_for(100us);
      EXPECT_TRUE(kept.expired());
      EXPECT_EQ(running, 0);
      EXPECT_EQ(owned.use_count(), 1);
    }
  }
}

// A side still getting its connection when taken is not waited for: the channel runs the
// statement, the side is stopped before its own, and the Job stays pending, for whoever must
// wait before closing the database, until the side has ended.
TEST(Ahead, ATakeWhileTheSideConnectsRunsOnTheChannelAndTheSideEndsOnItsOwn) {
  std::promise<void> started;
  std::promise<void> connected;
  auto connecting = connected.get_future().share();
  std::atomic<bool> sideStatement{false}, ended{false};
  auto job = startJob([&, connecting](Stop& stop) -> std::unique_ptr<Cursor> {
    started.set_value();
    connecting.wait();
    if (stop.onStop([] {})) sideStatement = true;
    ended = true;
    return sideStatement ? std::make_unique<OneText>("side") : nullptr;
  });
  ASSERT_TRUE(job);
  started.get_future().wait();
  std::weak_ptr<Job> watch = job;
  auto a = threaded(std::move(job), [] { return std::make_unique<OneText>("channel"); });
  EXPECT_EQ(taken(*a), "channel");
  a.reset();
  auto kept = watch.lock();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->pending());
  connected.set_value();
  kept->wait();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(sideStatement);
  EXPECT_FALSE(kept->pending());
  kept.reset();
  for (int k = 0; k < 5000 && !watch.expired(); ++k) std::this_thread::sleep_for(100us);
  EXPECT_TRUE(watch.expired());
}

// Dropped while it runs, the statement is interrupted, and again while it runs on (an
// interrupt that came before the statement reached the database is lost); the drop returns
// once it has ended.
TEST(Ahead, DroppedWhileRunningTheStatementIsInterruptedUntilItEnds) {
  std::promise<void> started;
  std::atomic<int> interrupts{0};
  std::atomic<bool> ended{false};
  auto job = startJob([&](Stop& stop) -> std::unique_ptr<Cursor> {
    if (!stop.onStop([&] { ++interrupts; })) return nullptr;
    started.set_value();
    // The first interrupt is "lost": only the second stops this statement.
    while (interrupts < 2) std::this_thread::sleep_for(1ms);
    ended = true;
    throw DataError("interrupted");
  });
  ASSERT_TRUE(job);
  started.get_future().wait();
  auto a = threaded(job, [] { return std::make_unique<OneText>("channel"); });
  a.reset();
  EXPECT_TRUE(ended);
  EXPECT_GE(interrupts, 2);
  EXPECT_FALSE(job->pending());
}

}  // namespace
}  // namespace kapor::data::ahead
