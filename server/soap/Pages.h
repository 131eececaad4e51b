#pragma once

// The maker's web pages on the service's own host: the home page, the 4C page, one page per
// grade, the broadcast page and the customer-service page, filled from the current settings.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gemvalo::server {

class PriceService;

// Every path that renderPage answers.
std::span<const std::string_view> pagePaths();

// The page at that path (without the query), or nothing.
std::optional<std::string> renderPage(std::string_view path, const PriceService& service);

std::string notFoundPage(const PriceService& service);

// What a browser sees at the endpoint's own address: the operations and the WSDL link.
std::string servicePage(const PriceService& service, std::string_view endpoint,
                        std::string_view serviceNamespace);

} // namespace gemvalo::server
