#pragma once

#include <functional>
#include <string>

namespace tilpaxo {

// Runs the window thread's handlers: timer ticks, menu commands, signals, input. Handlers run
// inside one another, because the network waits pump events; anything that must not happen in
// the middle of a handler (ending the program, above all) is done by `afterOutermost`, once the
// outermost handler has returned and nothing is half-way through. No Qt here.
class HandlerRunner {
 public:
  using Handler = std::function<void()>;

  struct Callbacks {
    // A handler raised an error that none of its steps caught; that handler has ended.
    std::function<void(const std::string& what)> failed;
    // The outermost handler has returned, or an end was requested while none ran.
    std::function<void()> afterOutermost;
  };

  explicit HandlerRunner(Callbacks callbacks);
  HandlerRunner(const HandlerRunner&) = delete;
  HandlerRunner& operator=(const HandlerRunner&) = delete;

  // Runs `handler` now; after Finish nothing runs any more.
  void Run(const Handler& handler);

  // How many handlers are under way, the one that asks included.
  int Depth() const { return depth_; }
  bool Busy() const { return depth_ > 0; }

  // Asks for the end (a stop signal, the window's close box): pumped waits give up, and
  // `afterOutermost` acts on it, at once when no handler runs.
  void RequestEnd();
  bool EndRequested() const { return endRequested_; }

  // The end has been acted on: no handler runs any more.
  void Finish() { finished_ = true; }
  bool Finished() const { return finished_; }

  // What a pumped wait asks after each pump: false once the end was requested or acted on.
  bool WaitsMayGoOn() const { return !endRequested_ && !finished_; }

 private:
  Callbacks callbacks_;
  int depth_ = 0;
  bool endRequested_ = false;
  bool finished_ = false;
};

}  // namespace tilpaxo
