// The TCP/IP monitor view over device URIs, used only through the Registry interface, the way
// the port resolution reads it.
#include "platform/posix/uri_monitor_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/port_cache.h"
#include "platform/memory/memory_registry.h"

namespace pradex {
namespace {

std::string SystemPortPath(const std::string& port) {
  return std::string(kSystemMonitorPortsKey) + "\\" + port;
}
std::string MakerPortPath(const std::string& port) {
  return std::string(kMakerMonitorPortsKey) + "\\" + port;
}

class UriMonitorRegistryTest : public ::testing::Test {
 protected:
  long OpenPort(const std::string& uri, RegKey* key, std::uint32_t access = kKeyRead) {
    return view.OpenKey(kHkeyLocalMachine, SystemPortPath(uri).c_str(), access, key);
  }

  // A REG_SZ read into a 260-byte buffer, as the port resolution does it: the text up to
  // the first zero byte, or nullopt when the read fails.
  std::optional<std::string> ReadText(RegKey key, const char* valueName) {
    std::uint8_t buffer[kMaxPathBuffer] = {};
    std::uint32_t size = sizeof(buffer);
    if (view.QueryValue(key, valueName, nullptr, buffer, &size) != kErrorSuccess)
      return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer),
                       strnlen(reinterpret_cast<const char*>(buffer), size));
  }

  MemoryRegistry inner;
  UriMonitorRegistry view{inner};
};

TEST_F(UriMonitorRegistryTest, Ipv4HostGivesIpAddressAndHostNameWithTerminatingZero) {
  RegKey key = kNoKey;
  ASSERT_EQ(OpenPort("socket://127.0.0.5:9100", &key), kErrorSuccess);
  ASSERT_NE(key, kNoKey);

  for (const char* name : {"IPAddress", "HostName"}) {
    SCOPED_TRACE(name);
    std::uint32_t type = kRegNone;
    std::uint32_t size = 0;
    ASSERT_EQ(view.QueryValue(key, name, &type, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 10u);  // "127.0.0.5" and its zero

    std::uint8_t buffer[kMaxPathBuffer];
    std::memset(buffer, 0xAA, sizeof(buffer));
    size = sizeof(buffer);
    ASSERT_EQ(view.QueryValue(key, name, nullptr, buffer, &size), kErrorSuccess);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(buffer, "127.0.0.5", 10), 0);
    EXPECT_EQ(buffer[10], 0xAA) << "wrote past the value";
  }
  EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
}

TEST_F(UriMonitorRegistryTest, HostNamesAndIpv6LiteralsGiveHostNameOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipp://GlowMark-5000.local:631/ipp/print", "GlowMark-5000.local"},
      {"lpd://alice:s3cret@brimline/queue", "brimline"},
      {"ipp://[::1]:631/ipp/print", "[::1]"},
      {"socket://[fe80::1%25eth0]:9100", "[fe80::1%25eth0]"},
  };
  for (const auto& [uri, host] : cases) {
    SCOPED_TRACE(uri);
    RegKey key = kNoKey;
    ASSERT_EQ(OpenPort(uri, &key), kErrorSuccess);
    EXPECT_EQ(ReadText(key, "HostName"), host);
    std::uint32_t size = 0;
    EXPECT_EQ(view.QueryValue(key, "IPAddress", nullptr, nullptr, &size), kErrorFileNotFound);
    EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
  }
}

TEST_F(UriMonitorRegistryTest, SmallBuffersGetMoreDataAndTheNeededSize) {
  RegKey key = kNoKey;
  ASSERT_EQ(OpenPort("ipp://127.0.0.7:631/ipp/print", &key), kErrorSuccess);
  std::uint8_t buffer[16];
  std::memset(buffer, 0xAA, sizeof(buffer));

  std::uint32_t size = 9;  // the text without room for its zero
  EXPECT_EQ(view.QueryValue(key, "IPAddress", nullptr, buffer, &size), kErrorMoreData);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(buffer[0], 0xAA) << "a failed read must leave the buffer alone";

  size = 0;
  EXPECT_EQ(view.QueryValue(key, "HostName", nullptr, buffer, &size), kErrorMoreData);
  EXPECT_EQ(size, 10u);

  size = 10;  // exactly enough
  EXPECT_EQ(view.QueryValue(key, "HostName", nullptr, buffer, &size), kErrorSuccess);
  EXPECT_EQ(size, 10u);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "127.0.0.7");

  EXPECT_EQ(view.QueryValue(key, "HostName", nullptr, buffer, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
}

TEST_F(UriMonitorRegistryTest, PathAndValueNamesMatchWithoutRegardToCase) {
  std::string path = SystemPortPath("socket://127.0.0.5:9100");
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  RegKey key = kNoKey;
  ASSERT_EQ(view.OpenKey(kHkeyLocalMachine, path.c_str(), kKeyRead, &key), kErrorSuccess);
  EXPECT_EQ(ReadText(key, "ipaddress"), "127.0.0.5");
  EXPECT_EQ(ReadText(key, "HOSTNAME"), "127.0.0.5");
  EXPECT_EQ(ReadText(key, "Host"), std::nullopt);
  EXPECT_EQ(ReadText(key, ""), std::nullopt);
  EXPECT_EQ(ReadText(key, nullptr), std::nullopt);
  EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
}

TEST_F(UriMonitorRegistryTest, PortsWithoutNetworkHostHaveNoKey) {
  // Even a key of that name in the wrapped registry is not shown: below the system monitor's
  // ports the view alone decides.
  inner.PutString(kHkeyLocalMachine, SystemPortPath("usb://Tamrin/GlowMark"), "HostName",
                  "127.0.0.9");
  for (const std::string uri :
       {"usb://Tamrin/GlowMark", "usb://Tamrin/GlowMark%205000?serial=GM5000-01",
        "file:///dev/null", "parallel:/dev/lp0", "serial:/dev/ttyS0",
        "dnssd://GlowMark._ipp._tcp.local./?uuid=1", "socket://", "socket://300.1.1.1:9100",
        "ipp://[::1/ipp", "socket://127.0.0.5:9100\\sub"}) {
    SCOPED_TRACE(uri);
    RegKey key = 123;
    EXPECT_EQ(OpenPort(uri, &key), kErrorFileNotFound);
    EXPECT_EQ(key, kNoKey);
  }
  EXPECT_EQ(inner.OpenKeyCount(), 0u);
}

TEST_F(UriMonitorRegistryTest, MakerMonitorKeysComeFromTheWrappedRegistry) {
  RegKey key = 123;
  EXPECT_EQ(view.OpenKey(kHkeyLocalMachine, MakerPortPath("socket://127.0.0.5:9100").c_str(),
                         kKeyRead, &key),
            kErrorFileNotFound);
  EXPECT_EQ(key, kNoKey);

  inner.PutString(kHkeyLocalMachine, MakerPortPath("socket://127.0.0.5:9100"), "IPAddress",
                  "127.0.0.42");
  ASSERT_EQ(view.OpenKey(kHkeyLocalMachine, MakerPortPath("socket://127.0.0.5:9100").c_str(),
                         kKeyRead, &key),
            kErrorSuccess);
  EXPECT_EQ(ReadText(key, "IPAddress"), "127.0.0.42");
  EXPECT_EQ(inner.OpenHandleCount(), 1u);
  EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
  EXPECT_EQ(inner.OpenHandleCount(), 0u);
}

TEST_F(UriMonitorRegistryTest, OtherKeysPassThroughForReadingWritingAndEnumerating) {
  const std::string settings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  inner.PutString(kHkeyCurrentUser, settings, "ProxyOverride", "<local>");
  inner.CreateKey(kHkeyLocalMachine, std::string(kSystemMonitorPortsKey) + "\\IP_127.0.0.5");

  RegKey key = kNoKey;
  ASSERT_EQ(view.OpenKey(kHkeyCurrentUser, settings.c_str(), kKeyRead | kKeySetValue, &key),
            kErrorSuccess);
  EXPECT_EQ(ReadText(key, "ProxyOverride"), "<local>");
  const std::string text = "127.0.0.1;<local>";
  EXPECT_EQ(view.SetValue(key, "ProxyOverride", kRegSz,
                          reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::uint32_t>(text.size())),
            kErrorSuccess);
  EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
  std::vector<std::uint8_t> stored;
  ASSERT_TRUE(inner.GetValue(kHkeyCurrentUser, settings, "ProxyOverride", nullptr, &stored));
  EXPECT_EQ(std::string(stored.begin(), stored.end()), text);

  // The Ports key itself is the wrapped registry's, and so is a relative open below it.
  RegKey ports = kNoKey;
  ASSERT_EQ(view.OpenKey(kHkeyLocalMachine, kSystemMonitorPortsKey, kKeyRead, &ports),
            kErrorSuccess);
  char name[kMaxPathBuffer];
  EXPECT_EQ(view.EnumKey(ports, 0, name, sizeof(name)), kErrorSuccess);
  EXPECT_STREQ(name, "IP_127.0.0.5");
  EXPECT_EQ(view.EnumKey(ports, 1, name, sizeof(name)), kErrorNoMoreItems);
  RegKey child = kNoKey;
  EXPECT_EQ(view.OpenKey(ports, "IP_127.0.0.5", kKeyRead, &child), kErrorSuccess);
  EXPECT_EQ(view.OpenKey(ports, "missing", kKeyRead, &child), kErrorFileNotFound);
  EXPECT_EQ(inner.OpenHandleCount(), 2u);
  EXPECT_EQ(view.CloseKey(ports), kErrorSuccess);
  EXPECT_EQ(inner.OpenHandleCount(), 1u);

  // Roots pass through too.
  EXPECT_EQ(view.QueryValue(kHkeyClassesRoot, "x", nullptr, nullptr, nullptr), kErrorFileNotFound);
  EXPECT_EQ(view.CloseKey(kHkeyLocalMachine), kErrorSuccess);
}

TEST_F(UriMonitorRegistryTest, PortKeysAreReadOnlyLeavesThatHonourTheirAccess) {
  RegKey key = kNoKey;
  ASSERT_EQ(OpenPort("socket://127.0.0.5:9100", &key), kErrorSuccess);
  char name[kMaxPathBuffer];
  EXPECT_EQ(view.EnumKey(key, 0, name, sizeof(name)), kErrorNoMoreItems);
  const std::uint8_t text[] = "127.0.0.9";
  EXPECT_EQ(view.SetValue(key, "IPAddress", kRegSz, text, sizeof(text)), kErrorAccessDenied);
  EXPECT_EQ(ReadText(key, "IPAddress"), "127.0.0.5");

  RegKey again = kNoKey;
  ASSERT_EQ(view.OpenKey(key, "", kKeyRead, &again), kErrorSuccess);
  EXPECT_NE(again, key);
  EXPECT_EQ(ReadText(again, "HostName"), "127.0.0.5");
  RegKey sub = 123;
  EXPECT_EQ(view.OpenKey(key, "child", kKeyRead, &sub), kErrorFileNotFound);
  EXPECT_EQ(sub, kNoKey);
  EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
  EXPECT_EQ(ReadText(again, "HostName"), "127.0.0.5") << "a second handle outlives the first";
  EXPECT_EQ(view.CloseKey(again), kErrorSuccess);

  RegKey enumOnly = kNoKey;
  ASSERT_EQ(OpenPort("socket://127.0.0.5:9100", &enumOnly, kKeyEnumerateSubKeys), kErrorSuccess);
  std::uint32_t size = 0;
  EXPECT_EQ(view.QueryValue(enumOnly, "HostName", nullptr, nullptr, &size), kErrorAccessDenied);
  EXPECT_EQ(view.CloseKey(enumOnly), kErrorSuccess);
}

TEST_F(UriMonitorRegistryTest, HandlesAreDistinctAndDieWhenClosed) {
  inner.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Pradex");
  std::set<RegKey> open;
  std::vector<RegKey> portKeys, innerKeys;
  for (int i = 0; i < 20; ++i) {
    RegKey port = kNoKey;
    RegKey other = kNoKey;
    ASSERT_EQ(OpenPort("socket://127.0.0.5:9100", &port), kErrorSuccess);
    ASSERT_EQ(view.OpenKey(kHkeyLocalMachine, "SOFTWARE\\Pradex", kKeyRead, &other), kErrorSuccess);
    EXPECT_TRUE(open.insert(port).second);
    EXPECT_TRUE(open.insert(other).second);
    portKeys.push_back(port);
    innerKeys.push_back(other);
  }
  EXPECT_EQ(inner.OpenHandleCount(), 20u);
  for (RegKey key : portKeys) EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
  EXPECT_EQ(inner.OpenHandleCount(), 20u) << "closing a port key closed a wrapped key";
  for (RegKey key : innerKeys) EXPECT_EQ(view.CloseKey(key), kErrorSuccess);
  EXPECT_EQ(inner.OpenHandleCount(), 0u);
  EXPECT_EQ(inner.InvalidCloseCount(), 0u);

  std::uint32_t size = 0;
  EXPECT_EQ(view.QueryValue(portKeys[0], "HostName", nullptr, nullptr, &size), kErrorInvalidHandle);
  EXPECT_EQ(view.QueryValue(innerKeys[0], "x", nullptr, nullptr, &size), kErrorInvalidHandle);
  EXPECT_EQ(view.CloseKey(portKeys[0]), kErrorInvalidHandle);
  EXPECT_EQ(view.CloseKey(innerKeys[0]), kErrorInvalidHandle);
  RegKey key = 123;
  EXPECT_EQ(view.OpenKey(portKeys[0], "", kKeyRead, &key), kErrorInvalidHandle);
  EXPECT_EQ(key, kNoKey);
  EXPECT_EQ(inner.InvalidCloseCount(), 0u);
}

TEST_F(UriMonitorRegistryTest, DestructionClosesWrappedKeysLeftOpen) {
  inner.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Pradex");
  {
    UriMonitorRegistry shortLived(inner);
    RegKey key = kNoKey;
    ASSERT_EQ(shortLived.OpenKey(kHkeyLocalMachine, "SOFTWARE\\Pradex", kKeyRead, &key),
              kErrorSuccess);
    ASSERT_EQ(shortLived.OpenKey(kHkeyLocalMachine, SystemPortPath("socket://127.0.0.5").c_str(),
                                 kKeyRead, &key),
              kErrorSuccess);
    EXPECT_EQ(inner.OpenHandleCount(), 1u);
  }
  EXPECT_EQ(inner.OpenHandleCount(), 0u);
}

TEST_F(UriMonitorRegistryTest, ConcurrentOpensAndClosesKeepHandlesApart) {
  inner.PutString(kHkeyLocalMachine, "SOFTWARE\\Pradex", "Name", "x");
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &failures] {
      for (int i = 0; i < 200; ++i) {
        RegKey port = kNoKey;
        RegKey other = kNoKey;
        const std::string uri = "socket://127.0.0." + std::to_string(t + 1) + ":9100";
        if (OpenPort(uri, &port) != 0 ||
            view.OpenKey(kHkeyLocalMachine, "SOFTWARE\\Pradex", kKeyRead, &other) != 0) {
          ++failures[t];
          continue;
        }
        if (ReadText(port, "IPAddress") != "127.0.0." + std::to_string(t + 1)) ++failures[t];
        if (ReadText(other, "Name") != "x") ++failures[t];
        if (view.CloseKey(port) != 0 || view.CloseKey(other) != 0) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_EQ(inner.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace pradex
