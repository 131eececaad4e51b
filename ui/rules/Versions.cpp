/*
 * Reads dotted version texts into number parts and orders them. Parsing drops trailing zero parts,
 * and the comparison relies on that.
 */
#include "ui/rules/Versions.h"

#include "service/text/AsciiText.h"

#include <algorithm>

namespace gemvalo {

namespace {

// Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot overflow.
constexpr std::size_t kMaxPartDigits = 9;

} // namespace

std::optional<DottedVersion> DottedVersion::parse(std::string_view text)
{
    text = trimmedSpace(text);
    if (text.empty() || text.size() > kMaxLength)
        return std::nullopt;

    DottedVersion version;
    version.m_text = std::string(text);
    std::size_t digits = 0;
    std::uint32_t part = 0;
    for (char c : text) {
        if (c == '.') {
            // Refuses an empty part, as in ".1" or "2..1"; the check after the loop catches "2.".
            if (digits == 0)
                return std::nullopt;
            version.m_parts.push_back(part);
            digits = 0;
            part = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > kMaxPartDigits)
                return std::nullopt;
            part = part * 10 + static_cast<std::uint32_t>(c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    version.m_parts.push_back(part);
    // "2.0" and "2.0.0" both become {2}, and "0" becomes an empty list.
    while (!version.m_parts.empty() && version.m_parts.back() == 0)
        version.m_parts.pop_back();
    return version;
}

std::strong_ordering DottedVersion::operator<=>(const DottedVersion& other) const
{
    // {2, 9} comes before {2, 10}, and a list that runs out first is the older: 2.1 before 2.1.1.
    return std::lexicographical_compare_three_way(m_parts.begin(), m_parts.end(),
                                                  other.m_parts.begin(), other.m_parts.end());
}

} // namespace gemvalo
