#include "social/platforms.h"

#include "common/failure.h"
#include "common/text.h"
#include "platform/ip_address.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace plumora::social {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

[[noreturn]] void invalid(std::string const& message) { throw Failure(message, "ValueError"); }

bool is_ipv6_literal(std::string_view host) {
  // A zone index ("%eth0") may follow the address, once and not empty.
  auto const percent = host.find('%');
  if (percent != std::string_view::npos) {
    std::string_view const zone = host.substr(percent + 1);
    if (zone.empty() || zone.find('%') != std::string_view::npos) return false;
    host = host.substr(0, percent);
  }
  return platform::is_ipv6_address(std::string(host));
}

void check_bracketed_host(std::string_view host) {
  if (host.starts_with('v')) {
    // IPvFuture: "v", hex digits, ".", then anything.
    size_t i = 1;
    while (i < host.size() && is_hex(host[i])) ++i;
    if (i == 1 || i + 1 >= host.size() || host[i] != '.') invalid("IPvFuture address is invalid");
    return;
  }
  if (is_ipv6_literal(host)) return;
  if (platform::is_ipv4_address(std::string(host))) invalid("An IPv4 address cannot be in brackets");
  invalid("'" + std::string(host) + "' does not appear to be an IPv4 or IPv6 address");
}

void check_brackets(std::string_view authority) {
  bool const opens = authority.find('[') != std::string_view::npos;
  bool const closes = authority.find(']') != std::string_view::npos;
  if (opens != closes) invalid("Invalid IPv6 URL");
  if (!opens) return;
  std::string_view host_and_port = authority;
  if (auto const at = authority.rfind('@'); at != std::string_view::npos) host_and_port = authority.substr(at + 1);
  auto const open = host_and_port.find('[');
  if (open == std::string_view::npos) {
    // The brackets sit in the user information; the host itself must then
    // still be a bracket-free address literal.
    return check_bracketed_host(host_and_port.substr(0, host_and_port.find(':')));
  }
  if (open != 0) invalid("Invalid IPv6 URL");
  std::string_view const bracketed = host_and_port.substr(1);
  auto const close = bracketed.find(']');
  std::string_view const after = close == std::string_view::npos ? std::string_view() : bracketed.substr(close + 1);
  if (!after.empty() && !after.starts_with(':')) invalid("Invalid IPv6 URL");
  check_bracketed_host(bracketed.substr(0, close));
}

// Characters such as U+2100 (℀) turn into "a/c" under NFKC, so a host that
// looks plain could split differently once an IDNA library reads it.
void check_nfkc(std::string_view authority) {
  bool ascii = true;
  for (unsigned char const c : authority) ascii = ascii && c < 0x80;
  if (ascii) return;
  std::string plain;
  for (char const c : authority) {
    if (c != '@' && c != ':' && c != '#' && c != '?') plain += c;
  }
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> const folded(
      utf8proc_NFKC(reinterpret_cast<utf8proc_uint8_t const*>(plain.c_str())), &std::free);
  if (!folded) return;
  std::string_view const normal(reinterpret_cast<char const*>(folded.get()));
  if (normal == plain) return;
  if (normal.find_first_of("/?#@:") != std::string_view::npos) {
    invalid("netloc '" + std::string(authority) + "' contains invalid characters under NFKC normalization");
  }
}

// The authority part as a URL split finds it: after the scheme, when "//"
// follows, up to the first "/", "?" or "#".
std::string url_authority(std::string_view link) {
  std::string url;
  size_t start = 0;
  while (start < link.size() && static_cast<unsigned char>(link[start]) <= 0x20) ++start;
  for (char const c : link.substr(start)) {
    if (c != '\t' && c != '\r' && c != '\n') url += c;
  }
  std::string_view rest = url;
  if (auto const colon = rest.find(':'); colon != std::string_view::npos && colon > 0 &&
                                         ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
    bool scheme = true;
    for (char const c : rest.substr(0, colon)) scheme = scheme && is_scheme_char(c);
    if (scheme) rest.remove_prefix(colon + 1);
  }
  if (!rest.starts_with("//")) return {};
  std::string_view const authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  check_brackets(authority);
  check_nfkc(authority);
  return std::string(authority);
}

std::string_view platform_of_host(std::string_view host) {
  if (host.empty()) return UNKNOWN_PLATFORM;
  for (VideoHost const& row : SUPPORTED_VIDEO_HOSTS) {
    if (host == row.domain) return row.platform;
    if (host.size() > row.domain.size() && host.ends_with(row.domain) &&
        host[host.size() - row.domain.size() - 1] == '.') {
      return row.platform;
    }
  }
  return UNKNOWN_PLATFORM;
}

}  // namespace

std::string detect_platform(std::string_view url) {
  std::string host = lower(url_authority(strip_spaces(url)));
  // User information stays: only a port (or whatever follows a colon) goes.
  host = host.substr(0, host.find(':'));
  if (starts_with(host, "www.")) host.erase(0, 4);
  return std::string(platform_of_host(host));
}

std::string normalize_social_url(std::string_view url) {
  std::string link = strip_spaces(url);
  if (link.empty()) return link;
  std::string const platform = detect_platform(link);
  if (platform == "pinterest") {
    link = replace_all(std::move(link), "https://" + std::string(PINTEREST_REGIONAL_HOST) + "/",
                       "https://" + std::string(PINTEREST_MAIN_HOST) + "/");
    link = link.substr(0, link.find_first_of("?#"));
  } else if (platform == "tiktok" || platform == "facebook" || platform == "instagram") {
    link = link.substr(0, link.find('#'));
  }
  return link;
}

}  // namespace plumora::social
