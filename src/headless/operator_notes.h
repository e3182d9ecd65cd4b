#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "common/text_out.h"

namespace tilpaxo {

// Notes for the operator on standard error, one line each: "Tilpaxo: " and the text. At most
// kBurst at once and kPerSecond on average, so that a flood (a stdin of random bytes, a server
// that fails every attempt at once) cannot bury the terminal; the notes left out are counted, and
// the next note that goes out says how many.
class OperatorNotes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kBurst = 5;
  static constexpr int kPerSecond = 5;

  explicit OperatorNotes(TextOut& err, Clock clock = std::chrono::steady_clock::now);

  void operator()(const std::string& text);

  // What leads each line: the application title, "Tilpaxo" unless set.
  void SetTitle(std::string title) { title_ = std::move(title); }

 private:
  TextOut& err_;
  Clock clock_;
  std::string title_ = "Tilpaxo";
  double tokens_ = kBurst;
  std::chrono::steady_clock::time_point refilled_;
  long leftOut_ = 0;
};

}  // namespace tilpaxo
