// CUPS device URIs as ports: the form shown as a port name, the network host behind a URI, and
// what a URI is from its text alone. Pure text functions: no name look-ups, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url_host.h"

namespace pradex {

// The parts of a URI, "scheme://userinfo@host:port/path?query#fragment" or "scheme:path".
//
// Where the user information ends: at the last '@' before the first '/' after "//". A host
// never holds '@', and a sloppy password may hold '?', '#' or another '@' unescaped, so
// "ipp://admin:12#x@printer/ipp" is user "admin:12#x" at host "printer" (libcups, and so the
// CUPS backends, cut there too). A '/' always ends the authority: a password holding '/'
// cannot be told from a path holding '@'. So an '@' in the query or fragment of a URI
// without a path ends user information: "ipp://10.0.0.1?a@b" is host "b", as for libcups.
struct UriParts {
  std::string scheme;    // lower case
  std::string userInfo;  // as written, escapes kept; empty when none
  // URL form when hostKind is valid: a name or IPv4 address as written, an IPv6 literal in
  // brackets with a zone id as "%25zone". Otherwise the text with percent escapes decoded,
  // as DNS-SD service names are written ("Tamrin GlowMark 5000._ipp._tcp.local").
  std::string host;
  UrlHostKind hostKind = UrlHostKind::kInvalid;  // of the host as written
  std::uint16_t port = 0;                        // as written; 0 when none
  std::uint16_t effectivePort = 0;  // port, else the scheme's default (ipp/ipps 631, http 80,
                                    // https 443, socket 9100, lpd 515), else 0
  std::string resource;             // path and query, escapes decoded; "/" when no path
};

// nullopt when there is no valid scheme, when spaces or control characters stand anywhere,
// when a port is not a number up to 65535, when an IPv6 literal's brackets are not closed or
// are followed by anything but a port, or when a percent escape is broken. A host that is
// not a valid URL host is kept with hostKind kInvalid.
std::optional<UriParts> SplitUri(const std::string& uri);

// A name on the local link: ends in ".local" or ".local." (any case).
bool IsLocalLinkName(std::string_view host);

// This machine: an IPv4 address in 127.0.0.0/8, [::1], localhost or localhost. (any case).
bool IsLoopbackHost(std::string_view host);

// The host part of a network device URI, ready to follow "http://" in a URL.
struct UriHost {
  std::string scheme;  // lower case
  // A host name or IPv4 address as written, or an IPv6 literal in brackets, with a zone id
  // in URL form ("[fe80::1%25eth0]"). Never credentials, never a port.
  std::string host;
  bool ipv4Literal = false;  // host is a dotted-quad IPv4 address
};

// The device URI without credentials: "ipp://user:secret@host/x" gives "ipp://host/x", user
// information ending as for SplitUri, also inside a wrapper backend's URI
// ("beh:/1/3/5/ipp://u:p@host/x"). A URI without an authority part is returned unchanged.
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
  // kDirect: the host for the URL ("10.0.0.5"), with the port for a loopback host on a port
  // other than the scheme's ("localhost:60000": ipp-usb serves the device's pages there).
  std::string address;
  bool ipv4Literal = false;  // kDirect: address is an IPv4 address (without a port)
  ServiceName service;       // kService
  std::string queue;         // kImplicitClass
  std::string uri;           // the unwrapped URI without credentials; kPrintServer: the printer-uri
  std::string server;  // kPrintServer: the server's host (IPv6 without brackets, "fe80::1%eth0")
  // kPrintServer: the server's port. kDirect: the port kept in `address`, else 0.
  std::uint16_t port = 0;
  std::string scheme;  // of the unwrapped URI, lower case
};

// Reads a device URI with SplitUri after taking off wrapper backends
// ("beh:/1/3/5/socket://host:9100" is read as "socket://host:9100"). Loopback hosts are
// exactly IPv4 addresses in 127.0.0.0/8, "[::1]", "localhost" and "localhost." (any case).
DeviceUriPlan PlanDeviceUri(const std::string& uri);

}  // namespace pradex
