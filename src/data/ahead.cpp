/*
 * Lets a query be asked for before its rows are needed. A Job runs the work on a detached thread,
 * and ThreadedAhead::take hands over its rows, rethrows its error or runs a fallback on the
 * caller's thread; the Database methods here use the deferred form, which runs nothing until take.
 * Thread and caller share Job::State, whose phase decides which of them gets the work, while Stop
 * carries the request to interrupt it. Job's rows and error are filled by wait, so they are read
 * only after it.
 */
#include "data/ahead.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace kapor::data {

// The text and parameters are copied because the query runs at take, when the caller's may be
// gone. The Database itself is held by pointer and must outlive the result.
std::unique_ptr<Ahead> Database::queryAhead(std::string_view sql,
                                            const std::vector<Param>& params) {
  return ahead::deferred([this, text = std::string(sql), params] { return query(text, params); });
}

std::unique_ptr<Ahead> Database::passThroughAhead(std::string_view sql) {
  return ahead::deferred([this, text = std::string(sql)] { return passThrough(text); });
}

std::unique_ptr<Ahead> Database::passThroughWrappingAhead(std::string_view sql) {
  return ahead::deferred([this, text = std::string(sql)] { return passThroughWrapping(text); });
}

namespace ahead {

namespace {

struct Cell {
  bool null = false;
  std::string text;
  double real = 0;
};

class BufferedCursor final : public Cursor {
 public:
  BufferedCursor(std::vector<std::string> names, std::vector<std::vector<Cell>> rows)
      : names_(std::move(names)), rows_(std::move(rows)) {}

  // at_ stops one past the last row: with two rows it goes 1, 2, 3 and stays at 3, so further
  // calls keep returning false.
  bool next() override {
    if (at_ <= rows_.size()) ++at_;
    return at_ <= rows_.size();
  }
  int columnCount() const override { return static_cast<int>(names_.size()); }
  std::string columnName(int i) const override {
    return i >= 0 && i < columnCount() ? names_[static_cast<std::size_t>(i)] : std::string();
  }
  bool isNull(int i) const override {
    const Cell* c = cell(i);
    return !c || c->null;
  }
  std::string_view text(int i) const override {
    const Cell* c = cell(i);
    return c ? std::string_view(c->text) : std::string_view();
  }
  double real(int i) const override {
    const Cell* c = cell(i);
    return c ? c->real : 0.0;
  }

 private:
  // Null before the first next(), after the last row and for a column out of range; the readers
  // turn that into a null, an empty text or 0.
  const Cell* cell(int i) const {
    if (at_ == 0 || at_ > rows_.size() || i < 0) return nullptr;
    const auto& row = rows_[at_ - 1];
    return static_cast<std::size_t>(i) < row.size() ? &row[static_cast<std::size_t>(i)] : nullptr;
  }

  std::vector<std::string> names_;
  std::vector<std::vector<Cell>> rows_;
  std::size_t at_ = 0;  // 1 + the current row; 0 before the first
};

class DeferredAhead final : public Ahead {
 public:
  explicit DeferredAhead(Fallback run) : run_(std::move(run)) {}
  std::unique_ptr<Cursor> take() override { return run_(); }

 private:
  Fallback run_;
};

class ThreadedAhead final : public Ahead {
 public:
  ThreadedAhead(std::shared_ptr<Job> job, Fallback fallback)
      : job_(std::move(job)), fallback_(std::move(fallback)) {}
  // Rows nobody took are not worth finishing, but the thread may still be using a connection, so
  // the work is interrupted and waited for.
  ~ThreadedAhead() override {
    if (taken_) return;
    job_->stop();
    job_->wait();
  }

  std::unique_ptr<Cursor> take() override {
    taken_ = true;
    // Not at its statement yet: the channel holds the same snapshot and is free at a take.
    if (job_->leave()) return fallback_();
    // The work has begun its statement or ended, so waiting costs less than starting over. With
    // neither rows nor error, as when the work gave no cursor, the fallback runs after all.
    job_->wait();
    if (job_->error) std::rethrow_exception(job_->error);
    if (job_->rows) return std::move(job_->rows);
    return fallback_();
  }

 private:
  std::shared_ptr<Job> job_;
  Fallback fallback_;
  bool taken_ = false;
};

}  // namespace

std::unique_ptr<Cursor> bufferRows(Cursor& c) {
  std::vector<std::vector<Cell>> rows;
  while (c.next()) {
    std::vector<Cell> row(static_cast<std::size_t>(c.columnCount()));
    for (int i = 0; i < c.columnCount(); ++i) {
      Cell& cell = row[static_cast<std::size_t>(i)];
      cell.null = c.isNull(i);
      // Copied, since the view may not survive the source's next row.
      cell.text = std::string(c.text(i));
      cell.real = c.real(i);
    }
    rows.push_back(std::move(row));
  }
  // Names once the rows are read: a backend may learn them with the first.
  std::vector<std::string> names;
  for (int i = 0; i < c.columnCount(); ++i) names.push_back(c.columnName(i));
  return std::make_unique<BufferedCursor>(std::move(names), std::move(rows));
}

// Called by the work before its statement; false means a stop came first and the statement must
// not start. One lock covers the test and the store, so a stop is either seen here or finds the
// interrupt to call.
bool Stop::onStop(std::function<void()> interrupt) {
  std::lock_guard<std::mutex> lock(m_);
  if (stopped_) return false;
  interrupt_ = std::move(interrupt);
  begun_ = true;
  return true;
}

void Stop::stop() {
  std::lock_guard<std::mutex> lock(m_);
  stopped_ = true;
  // Runs under m_, so the interrupt must not call back into this Stop. Repeated stops call it
  // again, which Job::wait relies on.
  if (interrupt_) interrupt_();
}

void Stop::ended() {
  std::lock_guard<std::mutex> lock(m_);
  interrupt_ = {};
}

// Once this returns true, a later onStop returns false, so the statement is never begun.
bool Stop::stopBeforeBegun() {
  std::lock_guard<std::mutex> lock(m_);
  if (begun_) return false;
  stopped_ = true;
  return true;
}

bool Stop::stopped() {
  std::lock_guard<std::mutex> lock(m_);
  return stopped_;
}

// What the thread and the caller share; the thread holds it until it has ended.
struct Job::State {
  enum : int { kWaiting, kRunning, kDone, kClaimed };
  std::atomic<int> phase{kWaiting};  // kWaiting -> kRunning -> kDone, or kWaiting -> kClaimed
  Work work;                         // dropped before kDone or at kClaimed: it may own
                                     // connections, which must not outlive their database
  Stop stop;
  std::mutex m;
  std::condition_variable ended;
  std::unique_ptr<Cursor> rows;  // read by the caller from kDone on
  std::exception_ptr error;
  std::shared_ptr<Job> left;  // a Job left to its thread, until the thread ends
};

Job::Job(Work work) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
  // The thread captures the state and not the Job, so it can finish after the Job is gone.
  std::thread([state = state_] {
    int waiting = State::kWaiting;
    if (!state->phase.compare_exchange_strong(waiting, State::kRunning,
                                              std::memory_order_acquire))
      return;  // claimed by the caller
    try {
      state->rows = state->work(state->stop);
    } catch (...) {
      state->error = std::current_exception();
    }
    state->work = nullptr;
    state->stop.ended();
    std::shared_ptr<Job> left;
    {
      // kDone is stored under the mutex so that a waiter between its test and its sleep cannot
      // miss the notification. left is moved out to be released after the lock; if that destroys
      // the Job here, its destructor sees kDone and does not wait for its own thread.
      std::lock_guard<std::mutex> lock(state->m);
      state->phase.store(State::kDone, std::memory_order_release);
      left = std::move(state->left);
    }
    state->ended.notify_all();
  }).detach();
}

Job::~Job() {
  if (!pending()) return;
  stop();
  wait();
}

bool Job::claim() {
  int waiting = State::kWaiting;
  if (!state_->phase.compare_exchange_strong(waiting, State::kClaimed, std::memory_order_acquire))
    return false;
  // No race with the thread: its own exchange now fails and it returns without touching the work.
  state_->work = nullptr;
  return true;
}

bool Job::leave() {
  if (claim()) return true;
  State& s = *state_;
  // The lock keeps the thread from reaching kDone between the test and the store of left. Stored
  // later, left would never be released, and Job and state would keep each other alive.
  std::lock_guard<std::mutex> lock(s.m);
  if (s.phase.load(std::memory_order_acquire) != State::kRunning || !s.stop.stopBeforeBegun())
    return false;
  // Keeps ~Job from running, and so from blocking the caller, until the thread ends.
  s.left = shared_from_this();
  return true;
}

void Job::stop() { state_->stop.stop(); }

bool Job::pending() const {
  const int phase = state_->phase.load(std::memory_order_acquire);
  return phase == State::kWaiting || phase == State::kRunning;
}

void Job::wait() {
  State& s = *state_;
  // Work that has not started is dropped, not waited for, leaving rows and error empty.
  if (claim()) return;
  if (s.phase.load(std::memory_order_acquire) == State::kRunning) {
    const auto done = [&] { return s.phase.load(std::memory_order_acquire) == State::kDone; };
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.stop.stopped()) {
      s.ended.wait(lock, done);
    } else {
      // An interrupt sent just before the statement runs may have no effect, so it is repeated
      // every 20 ms until the thread is done. The lock is released meanwhile because the thread
      // needs it to store kDone.
      while (!s.ended.wait_for(lock, std::chrono::milliseconds(20), done)) {
        lock.unlock();
        s.stop.stop();
        lock.lock();
      }
    }
  }
  if (s.phase.load(std::memory_order_acquire) != State::kDone) return;
  // Moved only when present, so a second wait does not wipe rows already handed over.
  if (s.rows) rows = std::move(s.rows);
  if (s.error) error = std::exchange(s.error, nullptr);
}

std::shared_ptr<Job> startJob(Work work) {
  try {
    return std::make_shared<Job>(std::move(work));
  } catch (const std::system_error&) {
    // The system gave no thread; the caller gets null and must do without a Job.
    return nullptr;
  }
}

std::unique_ptr<Ahead> deferred(Fallback run) {
  return std::make_unique<DeferredAhead>(std::move(run));
}

// job must not be null: both take and the destructor use it unchecked.
std::unique_ptr<Ahead> threaded(std::shared_ptr<Job> job, Fallback fallback) {
  return std::make_unique<ThreadedAhead>(std::move(job), std::move(fallback));
}

}  // namespace ahead

}  // namespace kapor::data
