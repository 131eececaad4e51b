#pragma once

#include <string_view>

namespace gemvalo::server {

// The text of an embedded page template by its file name ("home.html"), empty if unknown.
std::string_view pageTemplate(std::string_view name);

} // namespace gemvalo::server
