/*
 * Turns the result of a finished curl transfer into one number of HttpError or ErrorNumber. Most
 * codes map straight through one switch. Connect, send and receive failures also read the socket
 * errno from the handle, and a failed peer verification reads the certificate result from it. The
 * handle must therefore still hold that transfer's state: ask before it is reset, reused or
 * cleaned up. The number is only returned; the last error is left as it was.
 */
#include "Platform/Internal/HttpCurlErrors.h"

#include "Platform/HttpErrors.h"
#include "Platform/LastError.h"

#include <openssl/x509_vfy.h>

#include <cerrno>

namespace Platform
{
namespace
{
// Refines a socket failure by the errno curl kept: a receive error with ECONNRESET gives 12031,
// one with an errno not listed here gives the caller's fallback, 12030.
std::uint32_t ErrorFromSocket(CURL* easy, std::uint32_t fallback)
{
    // Stays 0 when curl has no errno to report, which matches no test below and so yields the
    // fallback.
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    if (osErrno == ECONNRESET || osErrno == EPIPE)
        return HttpError::ConnectionReset;
    if (osErrno == ETIMEDOUT)
        return HttpError::Timeout;
    return fallback;
}

} // namespace

std::uint32_t InternetErrorFromCurl(CURLcode code, CURL* easy)
{
    switch (code)
    {
    case CURLE_OK:
        return ErrorNumber::Success;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        // Only the time-out passes through. A reset while connecting comes back as ConnectionReset
        // and is folded into CannotConnect, so ECONNRESET gives 12029 and ETIMEDOUT gives 12002.
        return ErrorFromSocket(easy, HttpError::CannotConnect) == HttpError::Timeout ? HttpError::Timeout
                                                                                       : HttpError::CannotConnect;
    case CURLE_URL_MALFORMAT:
        return HttpError::InvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Schemes are checked before curl sees the URL, so here the server
        // answered with something that is no HTTP/1.x status line.
        return HttpError::InvalidServerResponse;
    case CURLE_PARTIAL_FILE:
        return HttpError::ConnectionAborted;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ErrorFromSocket(easy, HttpError::ConnectionAborted);
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_RANGE_ERROR:
        return HttpError::InvalidServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpError::DecodingFailed;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::RedirectFailed;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError::OperationCancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    {
        long verify = X509_V_OK;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (verify)
        {
        case X509_V_OK: // the chain was fine, so the name did not match
        case X509_V_ERR_UNSPECIFIED: // what curl's own name check leaves
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return HttpError::SecCertCnInvalid;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return HttpError::SecCertDateInvalid;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return HttpError::InvalidCa;
        // Any other verification failure, a revoked certificate for example, ends as the general
        // 12055.
        default:
            return HttpError::SecCertErrors;
        }
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return HttpError::SecurityChannelError;
    case CURLE_OUT_OF_MEMORY:
        return ErrorNumber::NotEnoughMemory;
    // Also catches codes that a newer libcurl adds.
    default:
        return HttpError::InternalError;
    }
}

} // namespace Platform
