#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tilpaxo {

// icecast2's own source protocol: the login request on a mount, the title request, and the
// reading of the server's answer. Pure text, no sockets.

// Standard Base64 with padding.
std::string Base64(std::string_view bytes);

// `PUT MOUNT HTTP/1.1` with Host, Basic authentication as the user "source", the content type of
// the header lines' "content-type:" (video/nsv without one), and their icy-name, icy-genre,
// icy-url, icy-pub and icy-br as ice-name, ice-genre, ice-url, ice-public and ice-bitrate. Header
// line names are matched without letter case, their values lose surrounding blanks and control
// bytes, and an empty value is not sent. Other header lines have no icecast2 meaning and stay out.
// No "Expect: 100-continue": icecast2 checks the password and the mount before it answers either
// way, and its final answer says more than an interim one.
std::string MountLoginRequest(const std::string& host, int port, const std::string& mount,
                              const std::string& password,
                              const std::vector<std::string>& headerLines);

// `GET /admin/metadata?mode=updinfo&mount=MOUNT&song=TITLE` with the same credentials; the title is
// already percent-encoded.
std::string MountTitleRequest(const std::string& host, int port, const std::string& mount,
                              const std::string& password, const std::string& encodedTitle);

// The server's answer to the login request so far.
struct MountAnswer {
  enum class State {
    Incomplete,     // no final answer yet
    AfterContinue,  // "100 Continue" came, nothing final yet: the server awaits the stream
    Accepted,       // a 2xx answer
    Refused,        // a final status other than 2xx
    NotHttp,        // the first line is no status line
    TooLong,        // the answer's head passes kMaxHeadBytes
  };
  static constexpr size_t kMaxHeadBytes = 16384;

  State state = State::Incomplete;
  int status = 0;
  std::string statusLine;  // the final (or the last) status line, cleaned
  size_t headEnd = 0;      // Accepted, Refused: where the body starts in the received bytes
  std::optional<size_t> contentLength;
};

// Reads what has arrived (the received bytes from the start of the answer). Lines end in LF, a CR
// before it is dropped; empty lines before a status line are skipped; interim 1xx answers are
// passed over.
MountAnswer ReadMountAnswer(std::string_view received);

// The reason beside "SNAFU" for a refused login: the status, what it means for a mount station,
// and the server's own text from the body (its first non-empty line), if any. Never the request.
std::string MountRefusalReason(const MountAnswer& answer, std::string_view body,
                               const std::string& endpoint, const std::string& mount);

}  // namespace tilpaxo
