// The Server text: a plain host keeps the SHOUTcast login, a mount selects icecast2's protocol, and
// texts that cannot work are refused with their reason.
#include "net/server_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tilpaxo::testing {
namespace {

// One accepted text with the host, port and mount it must yield; an empty mount stands for a plain
// host.
struct TargetCase {
  const char* name;
  std::string text;
  ServerTarget target;
};

// Needs neither link nor server, as the parser is called directly with a text and a default port.
class ServerTextTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ServerTextTest, ReadsHostPortAndMount) {
  const Result<ServerTarget> target = ParseServerText(GetParam().text, 8000);
  // Ends the test on a refusal and shows its reason; going on would dereference a result that
  // holds no value.
  ASSERT_TRUE(target.has_value()) << target.error();
  EXPECT_EQ(*target, GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ServerTextTest,
    ::testing::Values(
        TargetCase{"PlainHost", "radio.example.org", {"radio.example.org", 8000, ""}},
        // Whatever a plain text holds goes to the look-up as before, blanks and colons included.
        TargetCase{"PlainTextUnchanged", " odd host:12 ", {" odd host:12 ", 8000, ""}},
        TargetCase{"EmptyText", "", {"", 8000, ""}},
        TargetCase{"Mount", "radio.example.org/live.nsv", {"radio.example.org", 8000, "/live.nsv"}},
        TargetCase{"DeepMount", "127.0.0.1/a/b.nsv", {"127.0.0.1", 8000, "/a/b.nsv"}},
        TargetCase{"PortBeforeMount", "127.0.0.1:8100/a.nsv", {"127.0.0.1", 8100, "/a.nsv"}},
        TargetCase{"StreamAddress", "http://127.0.0.1:8100/a.nsv", {"127.0.0.1", 8100, "/a.nsv"}},
        TargetCase{"StreamAddressWithoutPort", "http://host/a.nsv", {"host", 8000, "/a.nsv"}},
        TargetCase{"SchemeInCapitals", "HTTP://host/a.nsv", {"host", 8000, "/a.nsv"}},
        TargetCase{"PastedWithBlanks", "  http://host:9/a.nsv\t", {"host", 9, "/a.nsv"}},
        TargetCase{"PercentAndAmpersandStay", "host/a%20b&c.nsv", {"host", 8000, "/a%20b&c.nsv"}},
        TargetCase{"HighestPort", "host:65535/m", {"host", 65535, "/m"}}),
    [](const auto& param) { return std::string(param.param.name); });

struct RefusalCase {
  const char* name;
  std::string text;
  // A fragment of the reason, so that the rest of the wording can change without breaking the
  // case.
  std::string reasonHas;
};

class ServerTextRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ServerTextRefusalTest, SaysWhy) {
  const Result<ServerTarget> target = ParseServerText(GetParam().text, 8000);
  // Must stop here on an accepted text, because error() may be called only on a result without a
  // value.
  ASSERT_FALSE(target.has_value());
  EXPECT_NE(target.error().find(GetParam().reasonHas), std::string::npos) << target.error();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ServerTextRefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyMount", "host/", "no mount"},
        RefusalCase{"AddressWithoutMount", "http://host:8000", "no mount"},
        RefusalCase{"AddressWithEmptyMount", "http://host:8000/", "no mount"},
        RefusalCase{"Https", "https://host/a.nsv", "\"https://...\" is not supported"},
        RefusalCase{"OtherScheme", "ftp://host/a.nsv", "\"ftp://...\" is not supported"},
        RefusalCase{"NoHost", "/a.nsv", "no host"},
        RefusalCase{"NoHostInAddress", "http://:8000/a.nsv", "no host"},
        RefusalCase{"PortZero", "host:0/a.nsv", "not a number from 1 to 65535"},
        RefusalCase{"PortTooHigh", "host:65536/a.nsv", "not a number from 1 to 65535"},
        RefusalCase{"PortNotANumber", "host:80a/a.nsv", "\"80a\""},
        RefusalCase{"EmptyPort", "host:/a.nsv", "not a number"},
        RefusalCase{"UserDetails", "http://source:pw@host/a.nsv", "Password field"},
        RefusalCase{"BlankInMount", "host/a b.nsv", "a blank"},
        RefusalCase{"ControlInMount", std::string("host/a\x01.nsv"), "a control character"},
        RefusalCase{"QueryInMount", "host/a.nsv?x=1", "\"?\" or \"#\""},
        RefusalCase{"FragmentInMount", "host/a.nsv#x", "\"?\" or \"#\""},
        RefusalCase{"NonAsciiMount", "host/\xC4\x85.nsv", "beyond ASCII"},
        RefusalCase{"BlankInHost", "my host/a.nsv", "host name"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tilpaxo::testing
