#pragma once
// curl's transfer results as the internet error numbers of HttpError.

#include <curl/curl.h>

#include <cstdint>

namespace Platform
{
// easy is the transfer that ended with code; its socket error and
// certificate verification result refine the number.
std::uint32_t InternetErrorFromCurl(CURLcode code, CURL* easy);
} // namespace Platform
