#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo {

// A program version as the service names it: whole numbers joined by dots ("2.1", "2.10.3").
// They compare part by part as numbers, a missing part counting as 0: 2.10 is newer than 2.9, and
// 2.0 is the same version as 2.0.0.
class DottedVersion {
public:
    static constexpr std::size_t kMaxLength = 32;

    // Spaces and line ends around the text are dropped; anything else that is not digits and
    // single dots between them is no version. A part has at most nine digits, and the whole at
    // most kMaxLength characters, so that the window can show it.
    static std::optional<DottedVersion> parse(std::string_view text);

    // As it was written, without the spaces around it.
    const std::string& text() const { return m_text; }

    std::strong_ordering operator<=>(const DottedVersion& other) const;
    bool operator==(const DottedVersion& other) const { return (*this <=> other) == 0; }

private:
    std::string m_text;
    std::vector<std::uint32_t> m_parts; // without trailing zeros
};

} // namespace gemvalo
