#pragma once

#include <functional>
#include <string>

namespace tilpaxo {

// A received line as the reply rules see it: a CR before the (already removed) LF goes, then every
// leading and trailing blank or control character (any byte up to 32).
std::string CleanReplyLine(std::string line);

// Reads the server's answer to the login block. nextLine gives the received bytes up to each LF,
// without the LF, and throws when there are none. Empty lines are skipped; the first other line is
// the reply. When its fourth character is "-", further lines are read until one that starts with
// the reply's first three characters and a blank (ignoring letter case), or one shorter than four
// characters. The content is not judged: any reply is taken. Returns the first reply line.
std::string ReadLoginReply(const std::function<std::string()>& nextLine);

}  // namespace tilpaxo
