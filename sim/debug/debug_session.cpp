#include "sim/debug/debug_session.h"

#include "sim/debug/rsp_framing.h"

namespace sim::debug {

DebugSession::DebugSession(DebugTarget &target, std::uint16_t port, bool wait_for_debugger, Say say,
                           Idle idle)
    : target_(target), listener_(port), wait_(wait_for_debugger), say_(std::move(say)), idle_(std::move(idle))
{
}

DebugSession::~DebugSession() = default;

DebugSession::Resume DebugSession::start()
{
  const std::string where = "127.0.0.1:" + std::to_string(port());
  if (!wait_) {
    say_("debugger port " + where + " open; the board runs (target remote " + where + " to stop it)");
    return Resume::Continue;
  }
  say_("waiting for the debugger on " + where + " (target remote " + where + ")");
  return wait_for_debugger() ? serve() : Resume::Continue;
}

bool DebugSession::wait_for_debugger()
{
  for (;;) {
    if (auto connection = listener_.accept(200)) {
      attach(std::move(*connection), true);
      return true;
    }
    if (idle_)
      idle_();
    if (interrupted_ && interrupted_()) {
      say_("the run is interrupted: no more waiting for the debugger");
      return false; // the run goes on to its next look at its stop request
    }
  }
}

bool DebugSession::give_up()
{
  refuse_others();
  return interrupted_ && interrupted_();
}

void DebugSession::refuse_others()
{
  while (auto other = listener_.accept(0)) {
    other->write(frame("E.another debugger is attached to this board; one at a time"));
    say_("a second debugger refused: one at a time");
  }
}

bool DebugSession::stop_requested()
{
  if (stub_) {
    refuse_others();
    if (!stub_->interrupt_requested())
      return false;
    if (stub_->closed())
      lost_ = true;
    return true; // Ctrl-C, a request after `monitor resume`, or the connection gone
  }
  auto connection = listener_.accept(0);
  if (!connection)
    return false;
  attach(std::move(*connection), false);
  return true; // the core stops for the debugger that came
}

DebugSession::Resume DebugSession::stopped(const StopEvent &stop)
{
  if (lost_) {
    lost_ = false;
    return lost();
  }
  if (!stub_)
    return Resume::Continue;
  stub_->report_stop(stop);
  return serve();
}

void DebugSession::finished(int exit_code)
{
  if (!stub_)
    return;
  stub_->report_exit(exit_code);
  if (stub_->extended())
    stub_->serve_after_exit(1000); // what it asks as it takes the exit in
  drop("the run is over; debugger told");
}

void DebugSession::attach(TcpConnection connection, bool started_for_debugger)
{
  connection_.emplace(std::move(connection));
  connection_->set_abort([this] { return give_up(); });
  stub_ = std::make_unique<GdbStub>(target_, *connection_, started_for_debugger);
  say_("debugger attached");
}

void DebugSession::drop(const char *why)
{
  stub_.reset();
  connection_.reset();
  say_(why);
}

DebugSession::Resume DebugSession::serve()
{
  switch (stub_->serve_until_resume()) {
  case GdbStub::Command::Continue:
    return Resume::Continue;
  case GdbStub::Command::Step:
    return Resume::Step;
  case GdbStub::Command::Kill:
    drop("the debugger ended the run");
    return Resume::Kill;
  case GdbStub::Command::Detach:
    target_.clear_all_breaks(); // a bus break too: nobody is left to report them to
    drop("debugger detached; the board runs on");
    return Resume::Continue;
  case GdbStub::Command::Disconnected:
    break;
  }
  return lost();
}

// The debugger went away without a word: a run started for it in plain mode ends with it;
// in extended mode the board waits for the next one, or runs on.
DebugSession::Resume DebugSession::lost()
{
  if (interrupted_ && interrupted_()) { // a signal ended the wait for its next packet
    target_.clear_all_breaks();
    drop("the run is interrupted; debugger let go");
    if (idle_)
      idle_(); // ends the run as the signal's
    return Resume::Continue;
  }
  target_.clear_all_breaks();
  const bool extended = stub_->extended(), owned = stub_->started_for_debugger();
  if (!extended && owned) {
    drop("debugger gone; the run it was started for ends");
    return Resume::Lost;
  }
  if (extended && wait_) {
    drop("debugger gone; the core waits for the next one");
    return wait_for_debugger() ? serve() : Resume::Continue;
  }
  drop("debugger gone; the board runs on");
  return Resume::Continue;
}

} // namespace sim::debug
