/*
 * Turns raw numbers into product lines, and product lines into display words or texts back into
 * lines, with NONE as the answer for a number out of range or a text without a known tag.
 */
#include "CoreSystems/Core/ProductType.h"

#include "System/StringTools.h"

ProductType ValidProductType(std::int32_t value)
{
    if (value < PRO || value > NONE)
        return NONE;
    return static_cast<ProductType>(value);
}

std::string ProductTypeWord(const ProductType& type)
{
    // Passing through ValidProductType first sends a forced value such as 9 to the default branch.
    switch (ValidProductType(type))
    {
    case PRO: return "Pro";
    case STANDARD: return "Standard";
    case TRIAL: return "Trial";
    case STUDENT: return "Student";
    case VIEWER: return "Viewer";
    default: return {};
    }
}

ProductType ParseProductTag(const std::string& text)
{
    if (text.empty())
        return NONE;
    const std::string lower = ToLowerNarrow(text);
    // The order decides when several tags occur: "Trial_Pro" gives TRIAL, not PRO.
    if (lower.find("student") != std::string::npos)
        return STUDENT;
    if (lower.find("trial") != std::string::npos)
        return TRIAL;
    if (lower.find("pro") != std::string::npos)
        return PRO;
    if (lower.find("standard") != std::string::npos)
        return STANDARD;
    return NONE;
}
