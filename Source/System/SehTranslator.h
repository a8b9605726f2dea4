#pragma once
// Turns a processor fault on a thread into a standard exception with the text
// "Win32 Exception occurred. Code: 0x<code> at address 0x<low 32 bits>", so that
// the thread's own catch block handles it instead of the process ending.

#include <cstdint>

[[noreturn]] void SehTranslator(std::uint32_t exceptionCode, std::uint64_t address);
// Installs SehTranslator on the calling thread, before its work.
void InstallSehTranslator();
