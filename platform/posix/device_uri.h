// CUPS device URIs as ports: the form shown as a port name, the network host behind a URI, and
// what a URI is from its text alone. Pure text functions: no name look-ups, no I/O.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pradex {

// The host part of a network device URI, ready to follow "http://" in a URL.
struct UriHost {
  std::string scheme;  // lower case
  // A host name or IPv4 address as written, or an IPv6 literal in brackets, with a zone id
  // in URL form ("[fe80::1%25eth0]"). Never credentials, never a port.
  std::string host;
  bool ipv4Literal = false;  // host is a dotted-quad IPv4 address
};

// The device URI without credentials: "ipp://user:secret@host/x" gives "ipp://host/x". A URI
// without an authority part is returned unchanged.
std::string RemoveUriCredentials(const std::string& uri);

// The host of a device URI whose scheme reaches a device over the network (socket, ipp,
// ipps, http, https, lpd; any case). The port is dropped: it is the printing port, while the
// device's own web page is served on the HTTP default port. nullopt for every other scheme
// (usb, file, parallel, serial, dnssd, ...) and for malformed URIs: a missing or empty host,
// a port that is not a number up to 65535, characters a host name cannot hold, digits and
// dots that do not form an IPv4 address, an invalid IPv6 literal or zone id, spaces or
// control characters anywhere.
std::optional<UriHost> ParseDeviceUriHost(const std::string& uri);

// A DNS-SD service instance: "Tamrin GlowMark 5000" of "_ipp._tcp" in "local".
struct ServiceName {
  std::string instance;
  std::string type;
  std::string domain;
  bool operator==(const ServiceName&) const = default;
};

// Splits the decoded host part of a service-name URI, "<instance>.<_service>.<_tcp|_udp>.<domain>",
// for the printer service types (_ipp, _ipps, _printer, _pdl-datastream over TCP). The instance
// may hold dots and spaces: the type is found from the right. nullopt for anything else.
std::optional<ServiceName> SplitServiceName(const std::string& host);

// What a device URI is, from its text alone.
struct DeviceUriPlan {
  enum class Kind {
    kDirect,         // a host (and for loopback hosts, a port) stands in the URI
    kService,        // a DNS-SD service instance, to be resolved
    kImplicitClass,  // a cups-browsed queue; `queue` names it
    kPrintServer,    // a queue of another CUPS server; `uri` is that queue's printer-uri
    kNotNetwork,     // usb:, file:, malformed, ...
  };
  Kind kind = Kind::kNotNetwork;
  std::string address;       // kDirect: the host for the URL ("10.0.0.5", "localhost:60000")
  bool ipv4Literal = false;  // kDirect: address is an IPv4 address (without a port)
  ServiceName service;       // kService
  std::string queue;         // kImplicitClass
  std::string uri;           // kPrintServer: the queue's printer-uri; otherwise the unwrapped URI
  std::string server;        // kPrintServer: the server's host
  int port = 0;              // kPrintServer: the server's port
  std::string scheme;        // of the unwrapped URI, lower case
};

// Splits a device URI with libcups (percent escapes decoded) after taking off wrapper
// backends ("beh:/1/3/5/socket://host:9100" is read as "socket://host:9100").
DeviceUriPlan PlanDeviceUri(const std::string& uri);

}  // namespace pradex
