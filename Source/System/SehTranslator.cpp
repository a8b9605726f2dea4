/*
 * Formats the fault's code and address into a fixed buffer and throws the text as
 * std::runtime_error when the platform calls the registered translator.
 */
#include "System/SehTranslator.h"

#include "Platform/FaultTranslator.h"

#include <cstdio>
#include <stdexcept>

void SehTranslator(std::uint32_t exceptionCode, std::uint64_t address)
{
    char text[1024];
    std::snprintf(text, sizeof text, "Win32 Exception occurred. Code: 0x%x at address 0x%x", exceptionCode,
                  static_cast<std::uint32_t>(address));
    throw std::runtime_error(text);
}

void InstallSehTranslator() { Platform::SetFaultTranslator(&SehTranslator); }
