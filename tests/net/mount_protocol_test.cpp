// icecast2's source protocol as text: the login and title requests byte for byte, and the reading
// of the server's answer.
#include "net/mount_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tilpaxo::testing {
namespace {

TEST(Base64Test, EncodesEveryPaddingCaseAndHighBytes) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("source:hackme"), "c291cmNlOmhhY2ttZQ==");
  EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
  EXPECT_EQ(Base64(std::string("\xFB\xEF", 2)), "++8=");
}

struct RequestCase {
  const char* name;
  std::vector<std::string> headerLines;
  std::string headers;  // the lines after Content-Type's name
};

class MountLoginRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(MountLoginRequestTest, IsByteForByte) {
  EXPECT_EQ(
      MountLoginRequest("radio.example.org", 8000, "/live.nsv", "hackme", GetParam().headerLines),
      "PUT /live.nsv HTTP/1.1\r\n"
      "Host: radio.example.org:8000\r\n"
      "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
      "User-Agent: Tilpaxo\r\n"
      "Content-Type: " +
          GetParam().headers + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MountLoginRequestTest,
    ::testing::Values(
        RequestCase{"NoHeaderLines", {}, "video/nsv\r\n"},
        RequestCase{"BuiltInTemplate",
                    {"content-type:video/nsv", "icy-metadata:1", "icy-name:Tilpaxo",
                     "icy-genre:Music", "icy-pub:0", "icy-br:400", "icy-url:http://127.0.0.1:8000/",
                     "icy-irc:#random", "icy-icq:0", "icy-reset:1"},
                    "video/nsv\r\n"
                    "ice-name: Tilpaxo\r\n"
                    "ice-genre: Music\r\n"
                    "ice-url: http://127.0.0.1:8000/\r\n"
                    "ice-public: 0\r\n"
                    "ice-bitrate: 400\r\n"},
        RequestCase{"NamesWithoutCaseValuesTrimmed",
                    {"Content-Type: video/x-nsv ", " ICY-Name :  My  station  "},
                    "video/x-nsv\r\n"
                    "ice-name: My  station\r\n"},
        RequestCase{"ControlBytesDropped",
                    {std::string("icy-name:a\rX-Evil: 1\x01"), "icy-genre:\t"},
                    "video/nsv\r\n"
                    "ice-name: aX-Evil: 1\r\n"},
        RequestCase{
            "EmptyValuesNotSent", {"content-type:", "icy-name:", "icy-url", ""}, "video/nsv\r\n"},
        RequestCase{"LastLineOfANameCounts",
                    {"icy-name:first", "icy-name:second", "content-type:a/b", "content-type:c/d"},
                    "c/d\r\n"
                    "ice-name: second\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MountTitleRequestTest, IsByteForByteWithTheMountEncodedForTheQuery) {
  EXPECT_EQ(MountTitleRequest("127.0.0.1", 8000, "/a&b.nsv", "p:w", "My%20clip"),
            "GET /admin/metadata?mode=updinfo&mount=/a%26b.nsv&song=My%20clip HTTP/1.0\r\n"
            "Host: 127.0.0.1:8000\r\n"
            "Authorization: Basic c291cmNlOnA6dw==\r\n"
            "User-Agent: Tilpaxo\r\n\r\n");
}

using State = MountAnswer::State;

struct AnswerCase {
  const char* name;
  std::string received;
  State state;
  int status;
  size_t headEnd;
};

class MountAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MountAnswerTest, Reads) {
  const MountAnswer answer = ReadMountAnswer(GetParam().received);
  EXPECT_EQ(answer.state, GetParam().state);
  EXPECT_EQ(answer.status, GetParam().status);
  EXPECT_EQ(answer.headEnd, GetParam().headEnd);
}

const std::string kRefusedHead =
    "HTTP/1.0 403 Forbidden\r\nServer: Icecast 2.4.4\r\nConnection: Close\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, MountAnswerTest,
    ::testing::Values(
        AnswerCase{"Nothing", "", State::Incomplete, 0, 0},
        AnswerCase{"Ok", "HTTP/1.0 200 OK\r\n\r\n", State::Accepted, 200, 19},
        AnswerCase{"OkBareLf", "HTTP/1.1 204 No Content\n\n", State::Accepted, 204, 25},
        AnswerCase{"OkWithStreamBytesAfter", "HTTP/1.0 200 OK\r\n\r\nxyz", State::Accepted, 200,
                   19},
        AnswerCase{"IcyOk", "ICY 200 OK\r\n\r\n", State::Accepted, 200, 14},
        AnswerCase{"StatusLineOnly", "HTTP/1.0 200 OK\r\n", State::Incomplete, 200, 0},
        AnswerCase{"PartOfStatusLine", "HTTP/1.0 20", State::Incomplete, 0, 0},
        AnswerCase{"PartOfAHeader", "HTTP/1.0 403 Forbidden\r\nServ", State::Incomplete, 403, 0},
        AnswerCase{"EmptyLinesFirst", "\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", State::Accepted, 200, 23},
        AnswerCase{"Refused", kRefusedHead + "Mountpoint in use", State::Refused, 403,
                   kRefusedHead.size()},
        AnswerCase{"Unauthorized", "HTTP/1.0 401 Authentication Required\r\n\r\n", State::Refused,
                   401, 40},
        AnswerCase{"Redirect", "HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n", State::Refused, 301,
                   36},
        AnswerCase{"ContinueAlone", "HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n",
                   State::AfterContinue, 100, 0},
        AnswerCase{"ContinueThenEmptyLine", "HTTP/1.1 100 Continue\r\n\r\n\r\n",
                   State::AfterContinue, 100, 0},
        AnswerCase{"ContinueThenOk",
                   "HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\nHTTP/1.0 200 OK\r\n\r\n",
                   State::Accepted, 200, 63},
        AnswerCase{"ContinueThenRefusal",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 401 Authentication Required\r\n\r\n",
                   State::Refused, 401, 65},
        AnswerCase{"ContinueThenPartOfAnAnswer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 2",
                   State::Incomplete, 100, 0},
        AnswerCase{"ShoutcastReply", "OK2\r\nicy-caps:11\r\n\r\n", State::NotHttp, 0, 0},
        AnswerCase{"Garbage", std::string("\x00\xFF junk\n", 8), State::NotHttp, 0, 0},
        AnswerCase{"StatusWithoutDigits", "HTTP/1.0 OK\r\n\r\n", State::NotHttp, 0, 0},
        AnswerCase{"LongStatusLineWithoutEnd", std::string(16385, 'H'), State::TooLong, 0, 0},
        AnswerCase{"EndlessEmptyLines", std::string(20000, '\n'), State::TooLong, 0, 0},
        AnswerCase{"EndlessHeaders", "HTTP/1.0 200 OK\r\n" + std::string(20000, 'x') + "\r\n\r\n",
                   State::TooLong, 200, 0},
        AnswerCase{"EndlessInterimAnswers",
                   [] {
                     std::string many;
                     while (many.size() <= 16384) many += "HTTP/1.1 100 Continue\r\n\r\n";
                     return many;
                   }(),
                   State::TooLong, 100, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MountAnswerTest, ReadsContentLengthOfTheFinalAnswer) {
  EXPECT_EQ(ReadMountAnswer("HTTP/1.0 400 Bad\r\ncontent-length:  12 \r\n\r\n").contentLength,
            std::optional<size_t>(12));
  EXPECT_EQ(ReadMountAnswer("HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n"
                            "HTTP/1.0 403 Forbidden\r\n\r\n")
                .contentLength,
            std::nullopt);
  EXPECT_EQ(ReadMountAnswer("HTTP/1.0 400 Bad\r\nContent-Length: 1x\r\n\r\n").contentLength,
            std::nullopt);
}

struct ReasonCase {
  const char* name;
  std::string received;
  std::string body;
  std::string reason;
};

class MountRefusalReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(MountRefusalReasonTest, SaysWhatWentWrong) {
  EXPECT_EQ(MountRefusalReason(ReadMountAnswer(GetParam().received), GetParam().body,
                               "127.0.0.1:8000", "/a.nsv"),
            GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, MountRefusalReasonTest,
    ::testing::Values(
        ReasonCase{"WrongPassword", "HTTP/1.0 401 Authentication Required\r\n\r\n",
                   "You need to authenticate\r\n",
                   "127.0.0.1:8000 refused the password for /a.nsv (HTTP/1.0 401 Authentication "
                   "Required): the Password field must hold the server's source password"},
        ReasonCase{"MountInUse", kRefusedHead, "Mountpoint in use",
                   "127.0.0.1:8000 refused the mount /a.nsv (HTTP/1.0 403 Forbidden): Mountpoint "
                   "in use"},
        ReasonCase{"ForbiddenWithoutText", kRefusedHead, "",
                   "127.0.0.1:8000 refused the mount /a.nsv (HTTP/1.0 403 Forbidden): the mount "
                   "is in use by another source, the server takes no more sources, or it refuses "
                   "the content type"},
        ReasonCase{"HtmlBodyAsText", "HTTP/1.0 400 Bad Request\r\n\r\n",
                   "<html><head><title>Error 400</title></head><body><b>400 - Source does not "
                   "exist</b>\n</body></html>",
                   "127.0.0.1:8000 refused the login to /a.nsv (HTTP/1.0 400 Bad Request): Error "
                   "400 400 - Source does not exist"},
        ReasonCase{"ControlBytesInTextShownSafely", "HTTP/1.0 500 Oops\x07\r\n\r\n", "bad\x1b[31m",
                   "127.0.0.1:8000 refused the login to /a.nsv (HTTP/1.0 500 Oops): bad [31m"},
        ReasonCase{"NotHttp", "OK2\r\n", "",
                   "127.0.0.1:8000 answered the login to /a.nsv with \"OK2\", which is not "
                   "icecast2's answer (for a SHOUTcast server write the host without a mount)"},
        ReasonCase{"TooLong", std::string(16385, 'x'), "",
                   "127.0.0.1:8000 answered the login to /a.nsv with a head longer than 16384 "
                   "bytes"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tilpaxo::testing
