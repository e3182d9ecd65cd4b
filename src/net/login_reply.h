#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tilpaxo {

// A received line as the reply rules see it: a CR before the (already removed) LF goes, then every
// leading and trailing blank or control character (any byte up to 32).
std::string CleanReplyLine(std::string line);

// Reads the server's answer to the login block. nextLine gives the received bytes up to each LF,
// without the LF, and throws when there are none. Empty lines are skipped; the first other line is
// the reply. When its fourth character is "-", further lines are read until one that starts with
// the reply's first three characters and a blank (ignoring letter case), or one shorter than four
// characters. Returns the reply's lines, cleaned: the first one, then any that continued it.
std::vector<std::string> ReadLoginReply(const std::function<std::string()>& nextLine);

// Whether the reply is one that servers give to a refused login: a line that contains "invalid
// password" in any letter case, or a first line with an ICY or HTTP/1.x status of 400 or more.
// Every other reply is taken as acceptance.
bool IsLoginRefusal(const std::vector<std::string>& reply);

}  // namespace tilpaxo
