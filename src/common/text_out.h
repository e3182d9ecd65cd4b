#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace tilpaxo {

// Text for standard output or error, or for a string in tests, without iostreams: a station that
// runs for months on a server should not carry the C++ stream library's locale machinery (a few
// hundred KB resident) for a few lines of log. Each complete line goes out at once with write(2);
// a line not yet ended waits for its newline or for Flush().
class TextOut {
 public:
  // Collects everything into Text().
  TextOut() = default;
  // Writes to `fd`, which it does not own.
  explicit TextOut(int fd) : fd_(fd) {}
  ~TextOut() { Flush(); }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  TextOut& operator<<(std::string_view text);
  TextOut& operator<<(const char* text) { return *this << std::string_view(text); }
  TextOut& operator<<(const std::string& text) { return *this << std::string_view(text); }
  TextOut& operator<<(char c) { return *this << std::string_view(&c, 1); }
  template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) TextOut& operator<<(
      Number number) {
    return *this << std::string_view(std::to_string(number));
  }

  // Writes what waits, also a line not yet ended.
  void Flush();

  // The errno of the first write that failed since the last ClearError(), else 0. What failed to
  // go out is dropped, not written again later.
  int Error() const { return error_; }
  void ClearError() { error_ = 0; }

  // Everything written, for the collecting kind.
  const std::string& Text() const { return text_; }

 private:
  void WriteOut(std::string_view bytes);

  int fd_ = -1;
  std::string text_;  // collected, or waiting for its newline
  int error_ = 0;
};

// The process's standard output and error.
TextOut& StandardOutput();
TextOut& StandardError();

}  // namespace tilpaxo
