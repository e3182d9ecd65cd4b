#include "engine/title_sender.h"

#include <utility>

namespace tilpaxo {

TitleSender::TitleSender(WindowOps& ui, SourceLink& link)
    : ui_(ui), link_(link), self_(std::make_shared<TitleSender*>(this)) {}

void TitleSender::Post(std::string encodedTitle) {
  waiting_ = std::move(encodedTitle);
  if (underWay_ || posted_) return;  // the one under way, or the handler, takes it
  posted_ = true;
  ui_.PostHandler([self = std::weak_ptr<TitleSender*>(self_)] {
    if (const auto alive = self.lock()) (*alive)->RunPosted();
  });
}

void TitleSender::SendNow(std::string encodedTitle) {
  waiting_ = std::move(encodedTitle);
  if (!underWay_) SendWaiting();
}

void TitleSender::DropWaiting() {
  waiting_.reset();
}

void TitleSender::RunPosted() {
  posted_ = false;
  // Run from a pump while a title is under way: that one sends the waiting title after it.
  if (!underWay_) SendWaiting();
}

void TitleSender::SendWaiting() {
  while (waiting_) {
    const std::string title = std::move(*waiting_);
    waiting_.reset();
    underWay_ = true;
    // Cleared also when a handler run by the pump throws through SendTitle: later titles must not
    // wait for one that has ended.
    struct EndOfRequest {
      bool& underWay;
      ~EndOfRequest() { underWay = false; }
    } end{underWay_};
    link_.SendTitle(title);
  }
}

}  // namespace tilpaxo
