#include "discovery/modern_port.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "discovery/port_cache.h"
#include "tests/discovery/discovery_fixture.h"
#include "tests/fakes/fake_modern_ports.h"

namespace pradex {
namespace {

using discovery_test::DiscoveryTest;
using discovery_test::PrinterOn;

TEST(UrlAddressTest, HostOfPrinterUrls) {
  const struct {
    const char* url;
    std::optional<std::string> address;
  } cases[] = {
      {"ipp://198.51.100.7/ipp/print", "198.51.100.7"},
      {"IPPS://Glowmark-7.test:631/ipp/print", "Glowmark-7.test"},
      {"http://198.51.100.7:8080/", "198.51.100.7"},  // the page is on the HTTP port
      {"https://user:secret@203.0.113.9/x", "203.0.113.9"},
      {"http://[::1]/", "[::1]"},
      // A device server on this machine keeps its own port, unless it is the scheme's.
      {"http://127.0.0.1:8080/", "127.0.0.1:8080"},
      {"ipp://LOCALHOST:60000/ipp/print", "LOCALHOST:60000"},
      {"ipp://localhost:631/ipp/print", "localhost"},
      {"https://[::1]:8443", "[::1]:8443"},
      {"http://127.0.0.1:80?x", "127.0.0.1"},
      {"Http://198.51.100.7/#a@b", "198.51.100.7"},
      // A '?' or '#' in user info leaves the host unknown.
      {"HTTP://admin:12#4@10.0.0.5/", std::nullopt},
      {"ipp://admin:631?b@10.0.0.5", std::nullopt},
      // Not a printer URL, or a host outside the grammar.
      {"socket://198.51.100.7:9100", std::nullopt},
      {"WSD-0d5c3b1e-6f0b-4d1e-9d3c-2a7f5e8b9c10", std::nullopt},
      {"http://0x7f.0.0.1/", std::nullopt},
      {"http://198.51.1/", std::nullopt},
      {"http://bad host/", std::nullopt},
      {"http:///ipp/print", std::nullopt},
      {"http://198.51.100.7:99999/", std::nullopt},
      {"http://198.51.100.7:/", std::nullopt},
      {"ipp:198.51.100.7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(UrlAddress(row.url), row.address) << row.url;
  }
}

TEST(WsdDeviceAddressTest, FirstUsableAddress) {
  const struct {
    PnpxDevice device;
    std::optional<std::string> address;
  } cases[] = {
      // Loopback, link-local and zone id hosts do not count; IPv4 comes before IPv6.
      {{"http://[fe80::1%25eth0]/",
        {"::1", "127.0.0.1", "169.254.1.2", "2001:db8::5", "203.0.113.5"},
        {}},
       "203.0.113.5"},
      {{"http://127.0.0.1:8080/",
        {"fe80::1", "0:0::1", "::ffff:127.0.0.1", "febf::1", "fec0::1"},
        {}},
       "[fec0::1]"},
      {{"http://LOCALHOST/", {"169.254.0.1", "169.255.0.1"}, {}}, "169.255.0.1"},
      {{"http://169.254.7.7/",
        {"::1", "169.254.1.2"},
        {"http://[fe80::1%25eth0]:5357/wsd http://10.0.0.9:5357/wsd"}},
       "10.0.0.9"},
      {{"",
        {},
        {"http://127.0.0.1:5357/ http://[fe80::2]/",
         "http://[::ffff:169.254.3.4]/ http://10.0.0.9/"}},
       "10.0.0.9"},
      // Nothing usable: the page's host, else the first XAddrs host, never one of the list.
      {{"http://127.0.0.1:8080/", {"::1"}, {"http://169.254.1.2/"}}, "127.0.0.1:8080"},
      {{"", {"169.254.1.2"}, {"urn:x http://169.254.1.2:5357/wsd"}}, "169.254.1.2"},
      {{"", {"::1", "169.254.1.2"}, {"urn:x"}}, std::nullopt},
  };
  for (std::size_t row = 0; row < std::size(cases); ++row)
    EXPECT_EQ(WsdDeviceAddress(cases[row].device), cases[row].address) << "row " << row;
}

constexpr const char* kWsdPort = "WSD-0d5c3b1e-6f0b-4d1e-9d3c-2a7f5e8b9c10";
constexpr const char* kDeviceId = "urn:uuid:5f1e0c2a-7b3d-4e8f-9a6b-1c2d3e4f5a6b";

class ModernPortTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    platform.modernPorts = &ports;
  }

  FakeModernPorts ports;  // each row of a table brings its own
  PortCache cache;
};

TEST_F(ModernPortTest, ResolutionOrderAndReasons) {
  const auto wsdDevice = [](PnpxDevice device) {
    return [device](FakeModernPorts& ports) {
      ports.SetDeviceId(kWsdPort, kDeviceId);
      ports.AddDevice(kDeviceId, device);
    };
  };
  const std::string infoAsked = std::string("GetAPPortInfo ") + kWsdPort;
  const std::string idAsked = std::string("DeviceID ") + kWsdPort;
  const std::string deviceAsked = std::string("device ") + kDeviceId;
  const struct {
    const char* what;
    std::string port;
    std::function<void(FakeModernPorts&)> setUp;
    std::optional<std::string> address;
    std::string problem;
    std::vector<std::string> asked;
  } cases[] = {
      {"port named by its URL: no monitor is asked",
       "ipp://198.51.100.7:631/ipp/print",
       [](FakeModernPorts&) {},
       "198.51.100.7",
       "",
       {}},
      {"IPP port: the monitor's service URL",
       "IPP_198.51.100.8",
       [](FakeModernPorts& ports) {
         ports.SetApPortInfo("IPP_198.51.100.8", kApPortProtocolIpp,
                             "ipps://198.51.100.8:443/ipp/print");
       },
       "198.51.100.8",
       "",
       {"GetAPPortInfo IPP_198.51.100.8"}},
      {"WSD port answered by the monitor: no DeviceID asked",
       kWsdPort,
       [](FakeModernPorts& ports) {
         ports.SetApPortInfo(kWsdPort, kApPortProtocolWsd, "http://198.51.100.9:5357/dev");
       },
       "198.51.100.9",
       "",
       {infoAsked}},
      {"WSD device node: presentation page first",
       kWsdPort,
       wsdDevice({"http://203.0.113.4/", {"203.0.113.5"}, {"http://203.0.113.6:5357/x"}}),
       "203.0.113.4",
       "",
       {infoAsked, idAsked, deviceAsked}},
      {"WSD device node: first usable IP address next",
       kWsdPort,
       wsdDevice({"/relative", {"not an address", "::1", "203.0.113.5"}, {}}),
       "203.0.113.5",
       "",
       {infoAsked, idAsked, deviceAsked}},
      {"WSD device node: XAddrs last, several URLs in one entry",
       kWsdPort,
       wsdDevice({"", {}, {"urn:x soap.udp://203.0.113.7 http://203.0.113.6:5357/x"}}),
       "203.0.113.6",
       "",
       {infoAsked, idAsked, deviceAsked}},
      {"WSD device node without any address",
       kWsdPort,
       wsdDevice({"", {"glowmark.test"}, {"urn:x"}}),
       std::nullopt,
       "WSD device that announced no usable address",
       {infoAsked, idAsked, deviceAsked}},
      {"WSD port whose device has no node",
       kWsdPort,
       [](FakeModernPorts& ports) { ports.SetDeviceId(kWsdPort, kDeviceId); },
       std::nullopt,
       "WSD port whose device is not known to this computer",
       {infoAsked, idAsked, deviceAsked}},
      {"WSD port without a device identity",
       kWsdPort,
       [](FakeModernPorts&) {},
       std::nullopt,
       "the WSD port monitor gave no device identity for this port",
       {infoAsked, idAsked}},
      {"monitor refuses a normal user",
       kWsdPort,
       [](FakeModernPorts& ports) {
         ports.FailApPortInfo(kWsdPort, kErrorAccessDenied);
         ports.FailDeviceId(kWsdPort, kErrorAccessDenied);
       },
       std::nullopt,
       "the port monitor refused to answer (access denied)",
       {infoAsked, idAsked}},
      {"a port the monitor calls WSD, whatever its name",
       "Office printer",
       [](FakeModernPorts& ports) {
         ports.SetApPortInfo("Office printer", kApPortProtocolWsd, "");
         ports.SetDeviceId("Office printer", kDeviceId);
         ports.AddDevice(kDeviceId, {"http://203.0.113.4/", {}, {}});
       },
       "203.0.113.4",
       "",
       {"GetAPPortInfo Office printer", "DeviceID Office printer", deviceAsked}},
      {"IPP port refused: no DeviceID asked",
       "IPP_1",
       [](FakeModernPorts& ports) { ports.FailApPortInfo("IPP_1", kErrorAccessDenied); },
       std::nullopt,
       "the port monitor refused to answer (access denied)",
       {"GetAPPortInfo IPP_1"}},
      {"IPP port whose URL has no usable host",
       "IPP_2",
       [](FakeModernPorts& ports) {
         ports.SetApPortInfo("IPP_2", kApPortProtocolIpp, "ipp://bad host/");
       },
       std::nullopt,
       "the port monitor's device URL has no usable host",
       {"GetAPPortInfo IPP_2"}},
      {"a port no monitor knows",
       "LPT1:",
       [](FakeModernPorts&) {},
       std::nullopt,
       "no TCP/IP, WSD or IPP port monitor gave an address for this port (error 87)",
       {"GetAPPortInfo LPT1:"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    FakeModernPorts ports;
    platform.modernPorts = &ports;
    row.setUp(ports);
    spooler.SetPorts({row.port});
    cache.ClearPortCache();
    std::string address = "untouched";
    std::string problem = "untouched";
    const bool found = cache.ResolvePortAddress(platform, PrinterOn(row.port), address, &problem);
    EXPECT_EQ(found ? std::optional<std::string>(address) : std::nullopt, row.address);
    EXPECT_EQ(problem, row.problem);
    EXPECT_EQ(ports.asked, row.asked);
  }
}

TEST_F(ModernPortTest, TcpIpMonitorsAndIeee1394PortsAreNeverAskedAbout) {
  spooler.SetPorts({kWsdPort, "1394_001"});
  // A port both monitors' kind and the APMON monitor would know: the TCP/IP key wins.
  PutMonitorValue(kSystemMonitorPortsKey, kWsdPort, "IPAddress", "198.51.100.10");
  ports.SetApPortInfo(kWsdPort, kApPortProtocolWsd, "http://198.51.100.11/");
  ports.SetApPortInfo("1394_001", kApPortProtocolIpp, "http://198.51.100.12/");
  std::string address;
  EXPECT_TRUE(cache.ResolvePortAddress(platform, PrinterOn(kWsdPort), address));
  EXPECT_EQ(address, "198.51.100.10");
  std::string problem;
  EXPECT_FALSE(cache.ResolvePortAddress(platform, PrinterOn("1394_001"), address, &problem));
  EXPECT_EQ(problem, "");
  EXPECT_TRUE(ports.asked.empty());
}

TEST_F(ModernPortTest, WithoutModernPortsAnUnknownPortStaysUnresolved) {
  platform.modernPorts = nullptr;
  spooler.SetPorts({"ipp://198.51.100.7/ipp/print"});
  std::string address;
  std::string problem = "untouched";
  EXPECT_FALSE(cache.ResolvePortAddress(platform, PrinterOn("ipp://198.51.100.7/ipp/print"),
                                        address, &problem));
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace pradex
