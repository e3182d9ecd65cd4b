#include "net/login_reply.h"

namespace tilpaxo {

namespace {

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first bytes of line equal those of head (line is at least as long), ASCII letters compared
// without case.
bool StartsWithIgnoringCase(const std::string& line, const std::string& head) {
  for (size_t i = 0; i < head.size(); ++i) {
    if (AsciiLower(line[i]) != AsciiLower(head[i])) return false;
  }
  return true;
}

}  // namespace

std::string CleanReplyLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t end = line.size();
  while (end > 0 && IsBlankOrControl(line[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsBlankOrControl(line[begin])) ++begin;
  return line.substr(begin, end - begin);
}

std::string ReadLoginReply(const std::function<std::string()>& nextLine) {
  std::string reply;
  while (reply.empty()) reply = CleanReplyLine(nextLine());
  if (reply.size() > 3 && reply[3] == '-') {
    const std::string last = reply.substr(0, 3) + " ";
    for (;;) {
      const std::string line = CleanReplyLine(nextLine());
      if (line.size() < 4 || StartsWithIgnoringCase(line, last)) break;
    }
  }
  return reply;
}

}  // namespace tilpaxo
