#pragma once
// Starting P-array and S-boxes of the Blowfish key schedule (digits of pi).

#include <cstdint>

extern const std::uint32_t BlowfishInitialP[18];
extern const std::uint32_t BlowfishInitialS[4][256];
