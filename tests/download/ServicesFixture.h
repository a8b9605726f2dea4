#pragma once
// A maker's-services server on loopback and a "C:" root whose platform.ini maps
// the deployment's hosts to it.

#include "support/MakerServices.h"
#include "support/TestSupport.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ServicesTest : public ::testing::Test
{
protected:
    void SetUp() override { ErrorLog::Clear(); }

    TestSupport::MakerServices services;
    TestSupport::PlatformRoot root{services.PlatformEntries()};
};

inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
