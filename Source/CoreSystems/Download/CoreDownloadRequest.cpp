// The download web-service request and the signing of storage paths.
#include "CoreSystems/Download/CoreDownload.h"

#include "DeploymentSettings.h"
#include "DownloadSystem/FileUpload.h"
#include "Platform/LastError.h"
#include "System/AnsiText.h"
#include "System/Base64.h"
#include "System/ErrorLog.h"
#include "System/IniText.h"
#include "System/LogCodes.h"
#include "System/StringTools.h"
#include "System/SystemDigest.h"
#include "System/TextHelpers.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>

namespace
{
// Three days: 3 times 86400 seconds.
constexpr std::uint32_t SignatureLifetimeSeconds = 259200;

std::string ReplyText(const nlohmann::json& reply, const char* member)
{
    // A member that is absent or not a string reads as empty, so an incomplete answer does not
    // throw. An empty host name later makes MakeSetupDownload use the default host.
    const auto found = reply.find(member);
    if (found == reply.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}
} // namespace

bool CoreDownload::RequestDownload(const std::wstring& releaseName)
{
    UploadMap headers;
    headers[L"User-Agent"] = L"Orvane Download Manager / 9.5";
    headers[L"Content-Type"] = L"application/x-www-form-urlencoded";
    headers[L"Method"] = L"RequestDownload";
    UploadMap fields;
    fields[L"ReleaseName"] = releaseName;
    fields[L"DownloadManagerVersion"] = L"9.5";

    auto upload = std::make_shared<FileUpload>();
    upload->Send(std::wstring(L"https://") + Deployment::WebServiceHost + L"/Orvane/DownloadManager8.ashx", UPLOAD_POST,
                 headers, fields, true);
    // Both failure returns come before the members are assigned, so values from an earlier answer
    // stay in place.
    if (upload->GetStatus() != 200)
    {
        ErrorLog::Error("The download service did not answer in time. Please check your internet connection and "
                        "try again.",
                        LogCode::ServiceRequestFailed, Platform::LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    // With exceptions switched off, text that is not JSON gives a discarded value, which the
    // object test below also turns away.
    const nlohmann::json reply = nlohmann::json::parse(upload->GetResponse(), nullptr, false);
    // A 200 whose body is no JSON object is no answer: nothing would say where the setup lies.
    if (!reply.is_object())
    {
        ErrorLog::Error("The download service sent an answer that could not be read. Please try again later.",
                        LogCode::ServiceRequestFailed, 0, __FILE__, __LINE__);
        return false;
    }
    try
    {
        (void)ReplyText(reply, "company_name");
        productCode = AnsiToWide(ReplyText(reply, "product_code"));
        hostName = AnsiToWide(ReplyText(reply, "host_name"));
        downloadSubfolder = AnsiToWide(ReplyText(reply, "download_subdir"));
        accessToken = AnsiToWide(ReplyText(reply, "SAS"));
    }
    catch (const std::exception& e)
    {
        ErrorLog::Info(e.what(), __FILE__, __LINE__);
    }
    return true;
}

std::pair<std::string, std::string> CoreDownload::MakeSignedUrl(const std::string& host, const std::string& path,
                                                                const std::string& token)
{
    // The expiry is a calendar time, so this needs the system clock; a steady clock has no fixed
    // relation to 1970.
    const std::uint64_t now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    return MakeSignedUrlAt(host, path, token, now);
}

std::pair<std::string, std::string> CoreDownload::MakeSignedUrlAt(const std::string& host, const std::string& path,
                                                                  const std::string& token, std::uint64_t now)
{
    // Without signing, the token travels unchanged as the URL suffix. With signing, the suffix is
    // empty and the proof sits at the front of the path.
    if (token.empty() || !ContainsNarrow(host, Deployment::SigningStorageMarker))
        return {token, path};
    // A now of 1700000000 gives an expiry of 1700259200.
    const std::string expiry = std::to_string(static_cast<std::uint32_t>(now + SignatureLifetimeSeconds));
    // The digest covers the path in the caller's own case. Lowering the path before this step
    // would change the digest of any path with capitals.
    const std::string signedText = expiry + "/" + path + token;
    const Hvr_Buffer digest =
        ComputeHash(signedText.data(), static_cast<std::uint32_t>(signedText.size()), HashAlgorithmMd5);
    std::string digestText = Base64Encode(digest.GetData(), static_cast<std::int32_t>(digest.GetSize()));
    // A slash in the Base64 text would read as a path separator, and a plus can be taken for a
    // space, so both are swapped for URL-safe characters.
    ReplaceAllNarrow(digestText, "/", "_");
    ReplaceAllNarrow(digestText, "+", "-");
    std::string lowered = path;
    IniToLower(lowered);
    // Digest ab_c, expiry 1700259200 and path Setup/X give ab_c,1700259200/setup/x.
    return {std::string(), digestText + "," + expiry + "/" + lowered};
}

std::wstring CoreDownload::MakeProductCode(const std::wstring& version, const std::wstring& product)
{
    // The version is cut at a dot, then the three pieces are joined without separators.
    return L"ORV" + TruncateAt(version, L".", true, false) + product;
}
