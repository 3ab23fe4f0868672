#pragma once
// Which supported platform a pasted link belongs to, and each platform's
// clean-up of the link before it reaches the extractor.
#include <array>
#include <string>
#include <string_view>

namespace plumora::social {

struct VideoHost {
  std::string_view domain;  // bare: lower case, no "www." in front
  std::string_view platform;
};

// First match wins; every subdomain of a listed domain matches its row.
inline constexpr std::array<VideoHost, 10> SUPPORTED_VIDEO_HOSTS{{
    {"youtube.com", "youtube"},
    {"youtu.be", "youtube"},
    {"facebook.com", "facebook"},
    {"fb.watch", "facebook"},
    {"instagram.com", "instagram"},
    {"tiktok.com", "tiktok"},
    {"vm.tiktok.com", "tiktok"},
    {"vt.tiktok.com", "tiktok"},
    {"pinterest.com", "pinterest"},
    {"pin.it", "pinterest"},
}};

// Used by normalisation only: the Brazilian regional host is rewritten to
// the main web host.
inline constexpr std::string_view PINTEREST_REGIONAL_HOST = "br.pinterest.com";
inline constexpr std::string_view PINTEREST_MAIN_HOST = "www.pinterest.com";

inline constexpr std::string_view UNKNOWN_PLATFORM = "unknown";

// The site of a link of no listed platform that the extractor reads with its
// generic extractor: direct media files, manifests, pages with media.
inline constexpr std::string_view GENERIC_SITE = "generic";

// The platform key of `url`'s host, or "unknown". Raises a Failure when the
// link's authority breaks URL grammar (unmatched brackets, a bracketed host
// that is no IPv6 literal).
[[nodiscard]] std::string detect_platform(std::string_view url);

// The trimmed link, with "https://" in front when it names no scheme
// ("vimeo.com/1"); "" for a blank link.
[[nodiscard]] std::string with_web_scheme(std::string_view url);

// Whether `url` is an http or https link (any case) with a host.
[[nodiscard]] bool is_web_link(std::string_view url);

// The site key of a link of no listed platform, from the extractor's
// metadata: its `extractor_key` ("Vimeo"), "generic" for the generic
// extractor or when it names none.
[[nodiscard]] std::string site_of(std::string_view extractor_key);

// The trimmed link with its platform's clean-up applied; "" for a blank
// link. Raises as detect_platform.
[[nodiscard]] std::string normalize_social_url(std::string_view url);

}  // namespace plumora::social
