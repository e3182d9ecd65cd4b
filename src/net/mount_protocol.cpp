/*
 * Writes the HTTP requests that log in to a mount and set its title, and makes sense of the
 * server's answer to the login. ReadMountAnswer keeps nothing between calls: it takes everything
 * received so far and judges it anew from the first byte, so it can be asked again whenever more
 * has arrived. MountRefusalReason then turns an answer that is no acceptance, with the body's text
 * where it helps, into one line for the operator.
 */
#include "net/mount_protocol.h"

#include <strings.h>

#include <utility>

#include "net/login_reply.h"
#include "net/reply_status.h"
#include "net/title_text.h"

namespace tilpaxo {

namespace {

constexpr const char* kDefaultContentType = "video/nsv";
constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kShownBodyBytes = 200;

// The header lines that mean something to icecast2, and what it calls them.
struct HeaderName {
  const char* line;
  const char* ice;
};
// The ice- lines are sent in this order, whatever the order of the station's header lines.
constexpr HeaderName kIceHeaders[] = {
    {"icy-name", "ice-name"},  {"icy-genre", "ice-genre"}, {"icy-url", "ice-url"},
    {"icy-pub", "ice-public"}, {"icy-br", "ice-bitrate"},
};

// A header line's value without surrounding blanks, and without control bytes anywhere: one would
// end the request's line and put words of its own into it.
std::string CleanValue(std::string_view value) {
  std::string clean;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 128 up stay, so UTF-8 text comes through whole. A tab is dropped, not made a
    // blank: "a", tab, "b" becomes "ab".
    if (byte >= 32 && byte != 127) clean += c;
  }
  const size_t begin = clean.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return clean.substr(begin, clean.find_last_not_of(' ') - begin + 1);
}

// The value of the header line named `name` (without letter case), if the line names it.
std::optional<std::string> ValueOf(const std::string& line, const char* name) {
  // Only the first colon divides the line, so a URL in the value keeps its own.
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string lineName = CleanValue(std::string_view(line).substr(0, colon));
  // The lengths must agree first, since strncasecmp looks at no more than lineName.size()
  // characters and would take "icy-b" for "icy-br".
  if (lineName.size() != std::char_traits<char>::length(name) ||
      ::strncasecmp(lineName.data(), name, lineName.size()) != 0) {
    return std::nullopt;
  }
  return CleanValue(std::string_view(line).substr(colon + 1));
}

std::string Credentials(const std::string& password) {
  // In Basic authentication the first colon ends the user name, so the password may contain
  // colons. Base64 also keeps its bytes from breaking the header line.
  return "Authorization: Basic " + Base64("source:" + password) + std::string(kLineEnd);
}

std::string HostLine(const std::string& host, int port) {
  return "Host: " + host + ":" + std::to_string(port) + std::string(kLineEnd);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "Content-Length: N", its N.
std::optional<size_t> ContentLength(std::string_view line) {
  static constexpr std::string_view kName = "content-length:";
  // The size is checked first because a string_view has no terminator that would stop strncasecmp
  // at its end.
  if (line.size() < kName.size() || ::strncasecmp(line.data(), kName.data(), kName.size()) != 0) {
    return std::nullopt;
  }
  const std::string value = CleanValue(line.substr(kName.size()));
  // Nine digits make at most 999999999, which fits even a 32-bit size_t, so the sum below cannot
  // overflow. A longer value is treated as if no length had been given.
  if (value.empty() || value.size() > 9) return std::nullopt;
  size_t length = 0;
  for (const char c : value) {
    if (!IsDigit(c)) return std::nullopt;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  return length;
}

// The text a person would read in a body: tags dropped, runs of blanks and line ends made one
// blank, the first kShownBodyBytes of it.
std::string BodyText(std::string_view body) {
  std::string text;
  bool inTag = false;
  bool blank = false;
  for (const char c : body) {
    if (c == '<') {
      inTag = true;
      // A tag parts words as a blank does: "<h1>No</h1><p>mount" reads "No mount".
      blank = true;
      continue;
    }
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (static_cast<unsigned char>(c) <= ' ') {
      blank = true;
      continue;
    }
    // The blank is written only once another character follows it, so the text neither starts nor
    // ends with one.
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += c;
    if (text.size() >= kShownBodyBytes) break;
  }
  return ShownReplyLine(text);
}

}  // namespace

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four digits of 6 bits. "Man" is 77, 97, 110, which makes
    // 5071214 and the digits 19, 22, 5, 46: "TWFu". The casts keep bytes from 128 up from
    // spreading sign bits over the group.
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    encoded += kDigits[group >> 18];
    encoded += kDigits[(group >> 12) & 63];
    encoded += kDigits[(group >> 6) & 63];
    encoded += kDigits[group & 63];
  }
  const size_t left = bytes.size() - i;
  if (left > 0) {
    // The missing bytes count as zero bits, and each digit that would hold nothing but those
    // becomes "=": "M" gives "TQ==" and "Ma" gives "TWE=".
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    encoded += kDigits[group >> 18];
    encoded += kDigits[(group >> 12) & 63];
    encoded += left == 2 ? kDigits[(group >> 6) & 63] : '=';
    encoded += '=';
  }
  return encoded;
}

std::string MountLoginRequest(const std::string& host, int port, const std::string& mount,
                              const std::string& password,
                              const std::vector<std::string>& headerLines) {
  std::string contentType = kDefaultContentType;
  std::string iceLines;
  for (const HeaderName& name : kIceHeaders) {
    // The last line of a name counts, as a later line in the SHOUTcast block would for the server.
    std::string value;
    for (const std::string& line : headerLines) {
      if (std::optional<std::string> found = ValueOf(line, name.line)) value = std::move(*found);
    }
    if (!value.empty()) iceLines += std::string(name.ice) + ": " + value + std::string(kLineEnd);
  }
  for (const std::string& line : headerLines) {
    if (std::optional<std::string> found = ValueOf(line, "content-type")) {
      // Unlike the names above, an empty line here does not undo an earlier value, so the request
      // still names a content type.
      if (!found->empty()) contentType = std::move(*found);
    }
  }
  // No Content-Length is sent, as the stream that follows the closing empty line has no length
  // known beforehand.
  return "PUT " + mount + " HTTP/1.1\r\n" + HostLine(host, port) + Credentials(password) +
         "User-Agent: Tilpaxo\r\n" + "Content-Type: " + contentType + std::string(kLineEnd) +
         iceLines + std::string(kLineEnd);
}

std::string MountTitleRequest(const std::string& host, int port, const std::string& mount,
                              const std::string& password, const std::string& encodedTitle) {
  // The mount is encoded here, but the title goes in as given: encoding it twice would spoil its
  // percent signs.
  return "GET /admin/metadata?mode=updinfo&mount=" + EncodeQueryValue(mount) +
         "&song=" + encodedTitle + " HTTP/1.0\r\n" + HostLine(host, port) + Credentials(password) +
         "User-Agent: Tilpaxo\r\n\r\n";
}

MountAnswer ReadMountAnswer(std::string_view received) {
  MountAnswer answer;
  // Where the answer being read starts. It moves on only past an empty line or a complete interim
  // answer, so a head that is still arriving is read again from its status line at the next call.
  size_t at = 0;
  bool continued = false;
  const auto unfinished = [&](MountAnswer& so) -> MountAnswer& {
    if (received.size() > MountAnswer::kMaxHeadBytes) {
      so.state = MountAnswer::State::TooLong;
    } else {
      // The server awaits the stream only if nothing at all follows the interim answer. "HTTP/1.1
      // 100 Continue" with its two line ends is 25 bytes, and 25 received give AfterContinue; with
      // "HT" after them the final answer has begun, which is Incomplete.
      so.state = continued && at == received.size() ? MountAnswer::State::AfterContinue
                                                    : MountAnswer::State::Incomplete;
    }
    return so;
  };
  for (;;) {
    // The status line, after any empty lines.
    size_t lineFeed = received.find('\n', at);
    if (lineFeed == std::string_view::npos) return unfinished(answer);
    // Judged by the place of the LF, not by received.size(), which may include a long body. The
    // last LF allowed is at 16383. The count runs from the first byte received, so skipped lines
    // and interim answers use it up too.
    if (lineFeed >= MountAnswer::kMaxHeadBytes) {
      answer.state = MountAnswer::State::TooLong;
      return answer;
    }
    const std::string statusLine = CleanReplyLine(std::string(received.substr(at, lineFeed - at)));
    if (statusLine.empty()) {
      at = lineFeed + 1;
      continue;
    }
    answer.statusLine = statusLine;
    const std::optional<int> status = ReplyStatus(statusLine);
    if (!status) {
      answer.state = MountAnswer::State::NotHttp;
      return answer;
    }
    answer.status = *status;
    // A length found in an interim answer must not be taken for the final one's.
    answer.contentLength.reset();
    // The header lines, to the empty one.
    size_t next = lineFeed + 1;
    for (;;) {
      lineFeed = received.find('\n', next);
      if (lineFeed == std::string_view::npos) {
        // Part of a head (at is where it starts): not yet an answer, even after a 100.
        return unfinished(answer);
      }
      if (lineFeed >= MountAnswer::kMaxHeadBytes) {
        answer.state = MountAnswer::State::TooLong;
        return answer;
      }
      std::string_view line = received.substr(next, lineFeed - next);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      next = lineFeed + 1;
      if (line.empty()) break;
      // A length that cannot be read leaves an earlier one standing; of several readable ones the
      // last counts.
      if (std::optional<size_t> length = ContentLength(line)) answer.contentLength = length;
    }
    if (*status >= 100 && *status < 200) {
      // An interim answer: the final one may follow.
      continued = true;
      at = next;
      continue;
    }
    answer.headEnd = next;
    answer.state = *status >= 200 && *status < 300 ? MountAnswer::State::Accepted
                                                   : MountAnswer::State::Refused;
    return answer;
  }
}

std::string MountRefusalReason(const MountAnswer& answer, std::string_view body,
                               const std::string& endpoint, const std::string& mount) {
  const std::string shownStatus = ShownReplyLine(answer.statusLine);
  switch (answer.state) {
    case MountAnswer::State::NotHttp:
      return endpoint + " answered the login to " + mount + " with \"" + shownStatus +
             "\", which is not icecast2's answer (for a SHOUTcast server write the host without "
             "a mount)";
    case MountAnswer::State::TooLong:
      return endpoint + " answered the login to " + mount + " with a head longer than " +
             std::to_string(MountAnswer::kMaxHeadBytes) + " bytes";
    case MountAnswer::State::Incomplete:
    case MountAnswer::State::AfterContinue:
    case MountAnswer::State::Accepted:
      // These states hold no refusal to quote, so they share the closing line about a missing
      // answer.
      break;
    case MountAnswer::State::Refused: {
      const std::string said = BodyText(body);
      const std::string saying = said.empty() ? std::string() : ": " + said;
      // For a 401 the body's text is left out, and the line points to the Password field instead.
      if (answer.status == 401) {
        return endpoint + " refused the password for " + mount + " (" + shownStatus +
               "): the Password field must hold the server's source password";
      }
      if (answer.status == 403) {
        // The likely causes are listed only when the body has no text; otherwise the server's own
        // words take their place.
        return endpoint + " refused the mount " + mount + " (" + shownStatus + ")" +
               (said.empty() ? ": the mount is in use by another source, the server takes no "
                               "more sources, or it refuses the content type"
                             : saying);
      }
      return endpoint + " refused the login to " + mount + " (" + shownStatus + ")" + saying;
    }
  }
  return endpoint + " gave no answer to the login to " + mount;
}

}  // namespace tilpaxo
