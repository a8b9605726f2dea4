#pragma once
// RFC 4648 Base64, standard alphabet, padded, no line breaks.

#include <cstdint>
#include <string>

// A length of 0 or below gives an empty text.
std::string Base64Encode(const void* data, std::int32_t length);
