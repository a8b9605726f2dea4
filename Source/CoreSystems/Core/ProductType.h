#pragma once
// Product lines of Orvane, their display words and the tags that name them.

#include <cstdint>
#include <string>

enum ProductType : std::int32_t
{
    PRO = 0,
    STANDARD = 1,
    TRIAL = 2,
    COMMERCIAL = 3,
    STUDENT = 4,
    VIEWER = 5,
    NONE = 6,
};

// A forced product line may hold any number: lookups read anything outside 0..6 as NONE.
ProductType ValidProductType(std::int32_t value);
// "Pro", "Standard", "Trial", "Student", "Viewer"; empty for COMMERCIAL and NONE.
std::string ProductTypeWord(const ProductType& type);
// First of "student", "trial", "pro", "standard" found in the lower-cased text; NONE otherwise.
ProductType ParseProductTag(const std::string& text);
