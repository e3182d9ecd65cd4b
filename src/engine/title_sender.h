#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/source_link.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// Puts titles on the server one request at a time, from handlers of their own, so that a title
// server that is slow to answer never holds up the handler that asked for the title (a stream tick
// above all). All calls on the window thread.
//
// A title asked for while another is under way waits for it; a later one replaces it while it
// waits, since only the latest title says what is playing. The request under way pumps the window,
// so the calls below can arrive in the middle of it.
class TitleSender {
 public:
  TitleSender(WindowOps& ui, SourceLink& link);
  TitleSender(const TitleSender&) = delete;
  TitleSender& operator=(const TitleSender&) = delete;

  // Sends the title from a handler posted to the window thread, after the caller has returned.
  void Post(std::string encodedTitle);
  // Sends the title at once, inside this call, unless another is under way: then it waits for that
  // one like a posted title.
  void SendNow(std::string encodedTitle);
  // Forgets the title that waits, if any; one under way goes on.
  void DropWaiting();

  bool UnderWay() const { return underWay_; }
  const std::optional<std::string>& Waiting() const { return waiting_; }

 private:
  void RunPosted();
  // Sends the waiting titles one after another until none waits.
  void SendWaiting();

  WindowOps& ui_;
  SourceLink& link_;
  std::optional<std::string> waiting_;
  bool underWay_ = false;
  bool posted_ = false;  // a posted handler has not run yet
  // Posted handlers hold it weakly: one that runs after this object is gone does nothing.
  std::shared_ptr<TitleSender*> self_;
};

}  // namespace tilpaxo
