// CUPS device URIs as ports: the form shown as a port name, and the network host behind a URI.
// Pure text functions: no name look-ups, no I/O.
#pragma once

#include <optional>
#include <string>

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

}  // namespace pradex
