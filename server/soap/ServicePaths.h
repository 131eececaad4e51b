#pragma once

// The paths of the service on its host, beside the maker's pages.

#include <string_view>

namespace gemvalo::server {

inline constexpr std::string_view kEndpointPath = "/WebServices/GemvaloService.asmx";
// Answers every POST with one fixed getQuenlorDiamondPrice response, to measure what the
// SOAP handling costs against the bare HTTP server. Only with ServerConfig::staticReply.
inline constexpr std::string_view kStaticReplyPath = "/WebServices/StaticReply.asmx";

} // namespace gemvalo::server
