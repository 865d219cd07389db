#pragma once
// The pieces the backends build a read sent ahead from (Database::queryAhead): rows copied out
// of a cursor, and a statement run on a thread of its own.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/database.hpp"

namespace kapor::data::ahead {

// Every row of `c`, copied as the cursor gives it, to be read where `c` cannot be.
std::unique_ptr<Cursor> bufferRows(Cursor& c);

// How a read running on its thread is stopped from the caller's: the worker names what
// interrupts its statement once it has one.
class Stop {
 public:
  // False when the read was stopped already: the worker then sends nothing.
  bool onStop(std::function<void()> interrupt);
  // Interrupts the statement, again at every call: an interrupt that came before the
  // statement reached the database may have been lost.
  void stop();
  bool stopped();
  // The statement has ended: nothing is interrupted from here on.
  void ended();
  // Stops a read that has not reached its statement yet (onStop not called): true then.
  bool stopBeforeBegun();

 private:
  std::mutex m_;
  bool stopped_ = false;
  bool begun_ = false;
  std::function<void()> interrupt_;
};

// The rows of a statement, or null when no connection of its own could be had for it.
using Work = std::function<std::unique_ptr<Cursor>(Stop&)>;
// The statement on the caller's own channel, run when it is taken.
using Fallback = std::function<std::unique_ptr<Cursor>()>;

// One run of a Work on its thread. Only the caller's thread calls claim(), stop() and wait().
// The thread is never joined: once it has published its outcome, or found its work claimed
// by the caller, it touches nothing but the state it shares with the Job, so a caller never
// waits for it to start or to end.
class Job : public std::enable_shared_from_this<Job> {
 public:
  explicit Job(Work work);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // True when the thread had not begun the work: it then never will, and the caller runs the
  // statement itself rather than wait for a thread that may be slow to start.
  bool claim();
  // Also true when the thread is still getting its connection (a server's session takes
  // milliseconds to start): the work is stopped before its statement and left to end on its
  // own, the Job kept until it has, so whoever waits for it before closing still can.
  bool leave();
  void stop();
  // Until the work has ended, or will never run; then its outcome below may be read. A
  // stopped work is interrupted again while it runs on.
  void wait();
  // The work may still be running (or about to).
  bool pending() const;

  std::unique_ptr<Cursor> rows;  // null: no connection of its own, or never run (when no error)
  std::exception_ptr error;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A Job for `work`, or null when no thread can be started (the read then runs when taken).
std::shared_ptr<Job> startJob(Work work);

// The statement run at take() on the caller's channel.
std::unique_ptr<Ahead> deferred(Fallback run);
// The statement run by `job`; `fallback` when the job had no connection of its own.
std::unique_ptr<Ahead> threaded(std::shared_ptr<Job> job, Fallback fallback);

}  // namespace kapor::data::ahead
