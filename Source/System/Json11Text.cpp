// The manifests' one-line JSON form.
#include "System/Json11Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace
{
// Writes the text as a quoted JSON string. Each continue in the switch moves on to the next byte
// of the loop, so the checks below it see just the bytes without a short escape.
void AppendString(const std::string& text, std::string& out)
{
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Where char is signed, a byte such as 0xE2 would be negative, pass the test for less than
        // 0x20 and be escaped as a control character.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c)
        {
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips two bytes, and the loop's own step skips the third. A sequence cut short by
            // the end of the text fails the length test above and is copied byte by byte.
            i += 2;
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
}

// Calls itself for array items and object members, and all levels append to the same text, so the
// order of the calls is the order of the output. The recursion goes as deep as the value is
// nested.
void Append(const nlohmann::json& value, std::string& out)
{
    switch (value.type())
    {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; return;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    // Kept apart from the signed case so that numbers above the signed 64-bit maximum, such as
    // 18446744073709551615, do not turn negative.
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float:
    {
        const double number = value.get<double>();
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(number))
        {
            out += "null";
            return;
        }
        char text[32];
        // Seventeen digits are enough to get the same double back: 0.1 is written as
        // 0.10000000000000001, while 1.0 becomes plain 1. The longest result has 24 characters, so
        // the buffer is large enough.
        std::snprintf(text, sizeof text, "%.17g", number);
        out += text;
        return;
    }
    case nlohmann::json::value_t::string: AppendString(value.get_ref<const std::string&>(), out); return;
    case nlohmann::json::value_t::array:
    {
        out += '[';
        bool first = true;
        for (const auto& item : value)
        {
            if (!first)
                out += ", ";
            first = false;
            Append(item, out);
        }
        out += ']';
        return;
    }
    case nlohmann::json::value_t::object:
    {
        // nlohmann's object map is ordered by std::less<std::string>: ascending bytes.
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (!first)
                out += ", ";
            first = false;
            AppendString(it.key(), out);
            out += ": ";
            Append(it.value(), out);
        }
        out += '}';
        return;
    }
    case nlohmann::json::value_t::binary: out += "null"; return;
    }
}
} // namespace

std::string Json11Text(const nlohmann::json& value)
{
    std::string out;
    Append(value, out);
    return out;
}
