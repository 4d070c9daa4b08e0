// Device URI -> port address: which URIs reach a device over the network and what address
// the port resolution gets for them.
#include "platform/posix/device_uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pradex {
namespace {

struct HostCase {
  std::string uri;
  std::optional<std::string> host;  // nullopt: no address
  bool ipv4 = false;
  std::string scheme = "";
};

void CheckHosts(const std::vector<HostCase>& cases) {
  for (const HostCase& c : cases) {
    SCOPED_TRACE("URI: " + c.uri);
    const std::optional<UriHost> parsed = ParseDeviceUriHost(c.uri);
    if (!c.host) {
      EXPECT_FALSE(parsed.has_value()) << "got host " << parsed->host;
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->host, *c.host);
    EXPECT_EQ(parsed->ipv4Literal, c.ipv4);
    if (!c.scheme.empty()) {
      EXPECT_EQ(parsed->scheme, c.scheme);
    }
  }
}

TEST(ParseDeviceUriHost, NetworkSchemesGiveTheHostWithoutPortOrPath) {
  CheckHosts({
      {"socket://127.0.0.5:9100", "127.0.0.5", true, "socket"},
      {"socket://127.0.0.5", "127.0.0.5", true, "socket"},
      {"ipp://127.0.0.7:631/ipp/print", "127.0.0.7", true, "ipp"},
      {"ipps://127.0.0.7:443/ipp/print", "127.0.0.7", true, "ipps"},
      {"http://127.0.0.8/printers/laser", "127.0.0.8", true, "http"},
      {"https://127.0.0.8:8443/printers/laser?x=1", "127.0.0.8", true, "https"},
      {"lpd://127.0.0.6/queue?reserve=none", "127.0.0.6", true, "lpd"},
      {"socket://127.0.0.5?waiteof=false", "127.0.0.5", true},
      {"socket://127.0.0.5#fragment", "127.0.0.5", true},
      {"socket://127.0.0.5:/", "127.0.0.5", true},  // empty port: the default
      {"socket://0.0.0.0:9100", "0.0.0.0", true},
      {"socket://255.255.255.255", "255.255.255.255", true},
  });
}

TEST(ParseDeviceUriHost, HostNamesAreKeptAsWrittenAndAreNotIpv4) {
  CheckHosts({
      {"socket://glowmark-5000:9100", "glowmark-5000", false},
      {"ipp://GlowMark-5000.local:631/ipp/print", "GlowMark-5000.local", false},
      {"lpd://brim_line.lan./queue", "brim_line.lan.", false},
      {"ipp://localhost/printers/x", "localhost", false},
      {"socket://1host", "1host", false},
      {"socket://127.0.0.5x", "127.0.0.5x", false},
  });
}

TEST(ParseDeviceUriHost, SchemesAreCaseInsensitive) {
  CheckHosts({
      {"SOCKET://127.0.0.5:9100", "127.0.0.5", true, "socket"},
      {"Ipp://127.0.0.7/ipp", "127.0.0.7", true, "ipp"},
      {"HTTPS://Printer-A/", "Printer-A", false, "https"},
      {"LPD://127.0.0.6/q", "127.0.0.6", true, "lpd"},
  });
}

TEST(ParseDeviceUriHost, Ipv6LiteralsStayBracketedWithZoneIdsInUrlForm) {
  CheckHosts({
      {"ipp://[::1]:631/ipp/print", "[::1]", false},
      {"socket://[::1]", "[::1]", false},
      {"ipp://[0:0:0:0:0:0:0:1]/ipp", "[0:0:0:0:0:0:0:1]", false},
      {"socket://[::ffff:127.0.0.5]:9100", "[::ffff:127.0.0.5]", false},
      {"socket://[fe80::1%25eth0]:9100", "[fe80::1%25eth0]", false},
      {"socket://[fe80::1%eth0]:9100", "[fe80::1%25eth0]", false},
      {"ipp://[v1.fe80::1+eth0]:631/ipp", "[fe80::1%25eth0]", false},
      {"ipp://[V1.::1]/ipp", "[::1]", false},
  });
}

TEST(ParseDeviceUriHost, CredentialsNeverBecomePartOfTheHost) {
  CheckHosts({
      {"ipp://alice:s3cret@127.0.0.7:631/ipp/print", "127.0.0.7", true},
      {"lpd://bob@127.0.0.6/queue", "127.0.0.6", true},
      {"socket://a:b@c@127.0.0.8:9100", "127.0.0.8", true},
      {"ipp://user:pw@[::1]/ipp", "[::1]", false},
      {"http://user:p%40ss@glowmark/", "glowmark", false},
      {"ipp://alice:s3cret@/ipp", std::nullopt},
      {"ipp://admin:1234#x@printer.local/ipp/print", "printer.local", false},
      {"ipp://admin:p?w@127.0.0.7", "127.0.0.7", true},
  });
}

TEST(ParseDeviceUriHost, OtherSchemesHaveNoAddress) {
  CheckHosts({
      {"usb://Tamrin/GlowMark%205000?serial=GM5000-01", std::nullopt},
      {"file:///dev/null", std::nullopt},
      {"file:/tmp/out.prn", std::nullopt},
      {"parallel:/dev/lp0", std::nullopt},
      {"serial:/dev/ttyS0?baud=9600", std::nullopt},
      {"dnssd://Tamrin%20GlowMark%205000._ipp._tcp.local./?uuid=1234", std::nullopt},
      {"smb://127.0.0.5/share", std::nullopt},
      {"beh:/1/3/5/socket://127.0.0.5:9100", std::nullopt},
      {"socketx://127.0.0.5", std::nullopt},
      {"ipp14://127.0.0.5", std::nullopt},
  });
}

TEST(ParseDeviceUriHost, MalformedUrisHaveNoAddress) {
  CheckHosts({
      {"", std::nullopt},
      {"socket", std::nullopt},
      {"socket://", std::nullopt},
      {"socket:///dev/x", std::nullopt},
      {"socket://:9100", std::nullopt},
      {"socket:127.0.0.5", std::nullopt},
      {"socket:/127.0.0.5", std::nullopt},
      {"://127.0.0.5", std::nullopt},
      {"1socket://127.0.0.5", std::nullopt},
      {"socket://127.0.0.5:65536", std::nullopt},
      {"socket://127.0.0.5:999999", std::nullopt},
      {"socket://127.0.0.5:91a0", std::nullopt},
      {"socket://127.0.0.5:9100:1", std::nullopt},
      {"socket://127.0.0.5:-1", std::nullopt},
      {"socket://fe80::1:9100", std::nullopt},
      {"socket://[::1", std::nullopt},
      {"socket://[::1]junk", std::nullopt},
      {"socket://[::1]:x", std::nullopt},
      {"socket://[zz::1]", std::nullopt},
      {"socket://[127.0.0.5]", std::nullopt},
      {"socket://[]", std::nullopt},
      {"socket://[fe80::1%25]", std::nullopt},
      {"socket://[fe80::1%25eth/0]", std::nullopt},
      {"ipp://[v7.fe80::1]/ipp", std::nullopt},
      {"ipp://[v1.zz::1]/ipp", std::nullopt},
      {"socket://300.1.1.1", std::nullopt},
      {"socket://127.1", std::nullopt},
      {"socket://127.0.0.05", std::nullopt},
      {"socket://...", std::nullopt},
      {"socket://host name", std::nullopt},
      {"socket://host%20name", std::nullopt},
      {"socket://ho$t", std::nullopt},
      {"http://host\\evil/", std::nullopt},
      {"ipp://127.0.0.7/ipp\nHost: x", std::nullopt},
      {"ipp://127.0.0.7/ipp\t", std::nullopt},
      {" ipp://127.0.0.7/ipp", std::nullopt},
  });
}

TEST(RemoveUriCredentials, StripsUserInformationOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipp://alice:s3cret@127.0.0.7:631/ipp/print", "ipp://127.0.0.7:631/ipp/print"},
      {"lpd://bob@127.0.0.6/queue", "lpd://127.0.0.6/queue"},
      {"socket://a:b@c@127.0.0.8:9100", "socket://127.0.0.8:9100"},
      {"ipp://user:pw@[::1]/ipp", "ipp://[::1]/ipp"},
      {"smb://user:pw@127.0.0.5/share", "smb://127.0.0.5/share"},
      {"HTTP://u:p@127.0.0.8", "HTTP://127.0.0.8"},
      {"ipp://alice:s3cret@", "ipp://"},
      {"ipp://admin:1234#x@printer.local/ipp/print", "ipp://printer.local/ipp/print"},
      {"beh:/1/3/5/ipp://u:p@127.0.0.7/x", "beh:/1/3/5/ipp://127.0.0.7/x"},
      {"ipp://u:p@127.0.0.7:bad/x", "ipp://127.0.0.7:bad/x"},
      // '@' after the first '/' is data; before it, it ends user information (as for libcups).
      {"ipp://127.0.0.7/printers/a@b", "ipp://127.0.0.7/printers/a@b"},
      {"ipp://127.0.0.7?contact=a@b", "ipp://b"},
      {"ipp://127.0.0.7#a@b", "ipp://b"},
      {"socket://127.0.0.5:9100", "socket://127.0.0.5:9100"},
      {"usb://Tamrin/GlowMark%205000?serial=GM5000-01",
       "usb://Tamrin/GlowMark%205000?serial=GM5000-01"},
      {"file:///dev/null", "file:///dev/null"},
      {"mailto:a@b", "mailto:a@b"},
      {"not a uri://x@y", "not a uri://x@y"},
      {"", ""},
  };
  for (const auto& [uri, expected] : cases) {
    EXPECT_EQ(RemoveUriCredentials(uri), expected) << "URI: " << uri;
  }
}

TEST(SplitUri, GivesEveryPart) {
  const std::optional<UriParts> parts =
      SplitUri("SOCKET://u:p#1@[fe80::1%eth0]:9100/a%20b?c=%41#frag");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->scheme, "socket");
  EXPECT_EQ(parts->userInfo, "u:p#1");
  EXPECT_EQ(parts->host, "[fe80::1%25eth0]");
  EXPECT_EQ(parts->hostKind, UrlHostKind::kIpv6WithZone);
  EXPECT_EQ(parts->port, 9100);
  EXPECT_EQ(parts->resource, "/a b?c=A");
  EXPECT_EQ(SplitUri("LPD://h")->effectivePort, 515);
  EXPECT_EQ(SplitUri("ipp://Desk%20GlowMark._ipp._tcp.local/")->host,
            "Desk GlowMark._ipp._tcp.local");
  EXPECT_FALSE(SplitUri("ipp://h/%zz").has_value());
  EXPECT_TRUE(IsLocalLinkName("Printer.LOCAL.") && IsLocalLinkName("printer.local"));
  EXPECT_FALSE(IsLocalLinkName("printer.localhost") || IsLocalLinkName("local"));
}

TEST(PlanDeviceUri, KeepsALoopbackPortApartAndReadsEveryCaseAlike) {
  using Kind = DeviceUriPlan::Kind;
  const struct {
    const char* uri;
    Kind kind;
    const char* text;  // kDirect: address; kPrintServer: server; kService: instance
    std::uint16_t port;
  } cases[] = {
      {"IPP://localhost/ipp/print", Kind::kDirect, "localhost", 0},
      {"HTTP://127.0.0.1/", Kind::kDirect, "127.0.0.1", 0},
      {"Ipp://LocalHost.:60000/ipp/print", Kind::kDirect, "LocalHost.:60000", 60000},
      {"ipp://[::1]:60000/ipp/print", Kind::kDirect, "[::1]:60000", 60000},
      {"ipp://127.example.com:8000/", Kind::kDirect, "127.example.com", 0},
      {"ipp://admin:1234#x@printer.local/ipp/print", Kind::kDirect, "printer.local", 0},
      {"ipp://server/printers/My%20Queue", Kind::kPrintServer, "server", 631},
      {"IPP://[fe80::1%25eth0]:8631/classes/x", Kind::kPrintServer, "fe80::1%eth0", 8631},
      {"DNSSD://Desk%20GlowMark._ipp._tcp.local./", Kind::kService, "Desk GlowMark", 0},
  };
  for (const auto& c : cases) {
    const DeviceUriPlan plan = PlanDeviceUri(c.uri);
    EXPECT_EQ(plan.kind, c.kind) << c.uri;
    EXPECT_EQ(plan.kind == Kind::kDirect        ? plan.address
              : plan.kind == Kind::kPrintServer ? plan.server
                                                : plan.service.instance,
              c.text)
        << c.uri;
    EXPECT_EQ(plan.port, c.port) << c.uri;
  }
}

// Passwords holding '?', '#' or '@' never reach a host, a shown port name or a plan.
TEST(DeviceUri, CredentialsStayOutOfEveryPart) {
  int checked = 0;
  for (const char* scheme : {"ipp", "IPPS", "socket", "Http"})
    for (const char* password : {"Zq#9", "Zq?9", "Zq@9", "Zq9"})
      for (const char* host : {"printer.local", "127.0.0.1", "[::1]", "localhost"})
        for (const char* port : {"", ":60000"})
          for (const char* rest : {"", "/ipp/print", "?q=1", "#f"}) {
            const std::string uri =
                std::string(scheme) + "://admin:" + password + "@" + host + port + rest;
            const DeviceUriPlan plan = PlanDeviceUri(uri);
            EXPECT_EQ(plan.kind, DeviceUriPlan::Kind::kDirect) << uri;
            EXPECT_EQ((plan.address + plan.uri).find("Zq"), std::string::npos) << uri;
            EXPECT_EQ(RemoveUriCredentials(uri).find("Zq"), std::string::npos) << uri;
            EXPECT_EQ(ParseDeviceUriHost(uri).value_or(UriHost{}).host, host) << uri;
            ++checked;
          }
  EXPECT_EQ(checked, 512);
}

}  // namespace
}  // namespace pradex
