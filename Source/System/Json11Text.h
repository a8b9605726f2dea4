#pragma once
// JSON text in the one-line form that the stored manifests use: object members
// in ascending byte order of their keys, ": " after a key, ", " between items,
// [] for an empty array, and only the escapes below.

#include <nlohmann/json_fwd.hpp>

#include <string>

// Strings escape "\", the double quote, \b \f \n \r \t, other bytes below 0x20
// as "\u00xx", U+2028 and U+2029 as "\u2028" and "\u2029"; every other byte
// (non-ASCII UTF-8 included) stays as it is. Integers in decimal, other numbers
// with 17 significant digits ("null" when not finite).
std::string Json11Text(const nlohmann::json& value);
