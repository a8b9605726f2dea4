/*
 * Turns a JSON value into text by walking it recursively and appending to one string.
 * WriteCompactJson owns that string, AppendValue picks the form by value type and calls itself for
 * members and items, and AppendString quotes and escapes keys and string values alike.
 */
#include "CoreSystems/UninstallDataJson.h"

#include <cstdio>

namespace
{
void AppendString(std::string& out, const std::string& text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Where char is signed, a UTF-8 byte such as 0xE2 is negative and would pass the test for
        // 0x1F and below; the unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte <= 0x1F)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            }
            else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                     (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                      static_cast<unsigned char>(text[i + 2]) == 0xA9))
            {
                // U+2028 and U+2029 are escaped so that the text is valid script source too.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                // The escape stands for three bytes, E2 80 A8 or E2 80 A9: two are skipped here,
                // the third by the loop's own ++i.
                i += 2;
            }
            else
                out += c;
        }
    }
    out += '"';
}

void AppendValue(std::string& out, const nlohmann::json& value)
{
    switch (value.type())
    {
    case nlohmann::json::value_t::object:
    {
        out += '{';
        bool first = true;
        // A default nlohmann::json object is a std::map, so the keys arrive in ascending order
        // without a sort here.
        for (const auto& [key, member] : value.items())
        {
            if (!first)
                out += ", ";
            first = false;
            AppendString(out, key);
            out += ": ";
            AppendValue(out, member);
        }
        out += '}';
        break;
    }
    case nlohmann::json::value_t::array:
    {
        out += '[';
        bool first = true;
        for (const auto& item : value)
        {
            if (!first)
                out += ", ";
            first = false;
            AppendValue(out, item);
        }
        out += ']';
        break;
    }
    case nlohmann::json::value_t::string: AppendString(out, value.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: out += value.dump(); break;
    case nlohmann::json::value_t::number_float:
    {
        char number[32];
        // Seventeen significant digits are enough to read the same double back: 0.5 stays 0.5,
        // while 0.1 becomes 0.10000000000000001.
        std::snprintf(number, sizeof number, "%.17g", value.get<double>());
        out += number;
        break;
    }
    default: out += "null"; break;
    }
}
} // namespace

std::string WriteCompactJson(const nlohmann::json& value)
{
    std::string out;
    AppendValue(out, value);
    return out;
}
