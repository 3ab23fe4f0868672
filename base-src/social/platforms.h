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

// The platform key of `url`'s host, or "unknown". Raises a Failure when the
// link's authority breaks URL grammar (unmatched brackets, a bracketed host
// that is no IPv6 literal).
[[nodiscard]] std::string detect_platform(std::string_view url);

// The trimmed link with its platform's clean-up applied; "" for a blank
// link. Raises as detect_platform.
[[nodiscard]] std::string normalize_social_url(std::string_view url);

}  // namespace plumora::social
