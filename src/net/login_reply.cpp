/*
 * Reads the server's answer to a login and tells a refusal from any other reply. ReadLoginReply
 * pulls lines through a callback and cleans them, and IsLoginRefusal judges the cleaned lines.
 */
#include "net/login_reply.h"

#include "net/reply_status.h"

namespace tilpaxo {

namespace {

bool IsBlankOrControl(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and would count as
  // blanks.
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

std::vector<std::string> ReadLoginReply(const std::function<std::string()>& nextLine) {
  std::string first;
  while (first.empty()) first = CleanReplyLine(nextLine());
  std::vector<std::string> reply{first};
  if (first.size() > 3 && first[3] == '-') {
    const std::string last = first.substr(0, 3) + " ";
    // If the input stops before a closing line, nextLine throws and no partial reply is returned.
    for (;;) {
      std::string line = CleanReplyLine(nextLine());
      // The size test comes first because StartsWithIgnoringCase reads four characters unchecked.
      // After "ABC-x", the line "abc done" ends the reply and "ABC-y" continues it.
      const bool ends = line.size() < 4 || StartsWithIgnoringCase(line, last);
      reply.push_back(std::move(line));
      if (ends) break;
    }
  }
  return reply;
}

bool IsLoginRefusal(const std::vector<std::string>& reply) {
  static const std::string kInvalidPassword = "invalid password";
  for (const std::string& line : reply) {
    std::string lower = line;
    for (char& c : lower) c = AsciiLower(c);
    if (lower.find(kInvalidPassword) != std::string::npos) return true;
  }
  return !reply.empty() && IsErrorStatus(ReplyStatus(reply.front()));
}

}  // namespace tilpaxo
