#pragma once

// The contract of the maker's price service as one table: every operation with its
// parameters and result type, in declaration order. The request writer, the reply
// reader, the proxy, the reference server and its WSDL all read this one table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gemvalo {

enum class XsType { String, Float, Int, StringArray };

using ArrayOfString = std::vector<std::string>;

// A parameter or result value. Strings are UTF-8.
using Value = std::variant<std::string, float, std::int32_t, ArrayOfString>;

struct Parameter {
    std::string_view name;
    XsType type;
};

struct Operation {
    std::string_view name;
    std::span<const Parameter> parameters;
    XsType result;
};

// All 34 operations, in declaration order.
std::span<const Operation> serviceOperations();

// The operation of that exact (case-sensitive) name, or nullptr.
const Operation* findOperation(std::string_view name);

// The XML Schema type name: "string", "float", "int" or "ArrayOfString".
std::string_view xsTypeName(XsType type);

// The empty value of a type: "", 0.0f, 0 or the empty list.
Value emptyValue(XsType type);

} // namespace gemvalo
