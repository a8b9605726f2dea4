#pragma once
// The program's own character-rotation cipher (uninstall000.dat).

#include <string>

// Appends the rotated input to output and gives true; gives false and leaves output as it
// was when the key is empty or not all decimal digits. A key above 4294967295 throws
// std::out_of_range. decode false enciphers, true deciphers.
bool RotateCipherText(const std::string& input, const std::string& key, bool decode, std::string& output);
