/*
 * Defines the internet error numbers as an X-macro list and expands it into typed constants.
 * ORVANE_HTTP_ERRORS holds no code itself: it applies the macro passed as X to each row, and that
 * macro picks the columns it needs. The constants below use the name and number; an expansion with
 * another macro can build a lookup table from the same rows, so the two cannot drift apart. A new
 * row goes in at its place by number, and every row but the last needs the trailing backslash, or
 * the list ends early.
 */
#pragma once
// The internet error numbers, in one table: the constant the code uses, the
// number, and the name the error log prints for it.

#include <cstdint>

namespace Platform
{
// One row per number, X(name, number, logName), sorted by number. logName is
// nullptr for the numbers the log shows without a name.
#define ORVANE_HTTP_ERRORS(X) \
    X(OutOfHandles, 12001, "ERROR_INTERNET_OUT_OF_HANDLES") \
    X(Timeout, 12002, "ERROR_INTERNET_TIMEOUT") \
    X(ExtendedError, 12003, "ERROR_INTERNET_EXTENDED_ERROR") \
    X(InternalError, 12004, "ERROR_INTERNET_INTERNAL_ERROR") \
    X(InvalidUrl, 12005, "ERROR_INTERNET_INVALID_URL") \
    X(UnrecognizedScheme, 12006, "ERROR_INTERNET_UNRECOGNIZED_SCHEME") \
    X(NameNotResolved, 12007, "ERROR_INTERNET_NAME_NOT_RESOLVED") \
    X(ProtocolNotFound, 12008, "ERROR_INTERNET_PROTOCOL_NOT_FOUND") \
    X(InvalidOption, 12009, "ERROR_INTERNET_INVALID_OPTION") \
    X(BadOptionLength, 12010, "ERROR_INTERNET_BAD_OPTION_LENGTH") \
    X(OptionNotSettable, 12011, "ERROR_INTERNET_OPTION_NOT_SETTABLE") \
    X(Shutdown, 12012, "ERROR_INTERNET_SHUTDOWN") \
    X(IncorrectUserName, 12013, "ERROR_INTERNET_INCORRECT_USER_NAME") \
    X(IncorrectPassword, 12014, "ERROR_INTERNET_INCORRECT_PASSWORD") \
    X(LoginFailure, 12015, "ERROR_INTERNET_LOGIN_FAILURE") \
    X(InvalidOperation, 12016, "ERROR_INTERNET_INVALID_OPERATION") \
    X(OperationCancelled, 12017, "ERROR_INTERNET_OPERATION_CANCELLED") \
    X(IncorrectHandleType, 12018, "ERROR_INTERNET_INCORRECT_HANDLE_TYPE") \
    X(IncorrectHandleState, 12019, "ERROR_INTERNET_INCORRECT_HANDLE_STATE") \
    X(NotProxyRequest, 12020, "ERROR_INTERNET_NOT_PROXY_REQUEST") \
    X(RegistryValueNotFound, 12021, "ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND") \
    X(BadRegistryParameter, 12022, "ERROR_INTERNET_BAD_REGISTRY_PARAMETER") \
    X(NoDirectAccess, 12023, "ERROR_INTERNET_NO_DIRECT_ACCESS") \
    X(NoContext, 12024, "ERROR_INTERNET_NO_CONTEXT") \
    X(NoCallback, 12025, "ERROR_INTERNET_NO_CALLBACK") \
    X(RequestPending, 12026, "ERROR_INTERNET_REQUEST_PENDING") \
    X(IncorrectFormat, 12027, "ERROR_INTERNET_INCORRECT_FORMAT") \
    X(ItemNotFound, 12028, "ERROR_INTERNET_ITEM_NOT_FOUND") \
    X(CannotConnect, 12029, "ERROR_INTERNET_CANNOT_CONNECT") \
    X(ConnectionAborted, 12030, "ERROR_INTERNET_CONNECTION_ABORTED") \
    X(ConnectionReset, 12031, "ERROR_INTERNET_CONNECTION_RESET") \
    X(ForceRetry, 12032, "ERROR_INTERNET_FORCE_RETRY") \
    X(InvalidProxyRequest, 12033, "ERROR_INTERNET_INVALID_PROXY_REQUEST") \
    X(NeedUi, 12034, "ERROR_INTERNET_NEED_UI") \
    X(HandleExists, 12036, "ERROR_INTERNET_HANDLE_EXISTS") \
    X(SecCertDateInvalid, 12037, "ERROR_INTERNET_SEC_CERT_DATE_INVALID") \
    X(SecCertCnInvalid, 12038, "ERROR_INTERNET_SEC_CERT_CN_INVALID") \
    X(HttpToHttpsOnRedirect, 12039, "ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR") \
    X(HttpsToHttpOnRedirect, 12040, "ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR") \
    X(MixedSecurity, 12041, "ERROR_INTERNET_MIXED_SECURITY") \
    X(ChgPostIsNonSecure, 12042, "ERROR_INTERNET_CHG_POST_IS_NON_SECURE") \
    X(PostIsNonSecure, 12043, "ERROR_INTERNET_POST_IS_NON_SECURE") \
    X(ClientAuthCertNeeded, 12044, "ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED") \
    X(InvalidCa, 12045, "ERROR_INTERNET_INVALID_CA") \
    X(ClientAuthNotSetup, 12046, "ERROR_INTERNET_CLIENT_AUTH_NOT_SETUP") \
    X(AsyncThreadFailed, 12047, "ERROR_INTERNET_ASYNC_THREAD_FAILED") \
    X(RedirectSchemeChange, 12048, "ERROR_INTERNET_REDIRECT_SCHEME_CHANGE") \
    X(DialogPending, 12049, "ERROR_INTERNET_DIALOG_PENDING") \
    X(RetryDialog, 12050, "ERROR_INTERNET_RETRY_DIALOG") \
    X(HttpsHttpSubmitRedirect, 12052, "ERROR_INTERNET_HTTPS_HTTP_SUBMIT_REDIR") \
    X(InsertCdrom, 12053, "ERROR_INTERNET_INSERT_CDROM") \
    X(FortezzaLoginNeeded, 12054, "ERROR_INTERNET_FORTEZZA_LOGIN_NEEDED") \
    X(SecCertErrors, 12055, "ERROR_INTERNET_SEC_CERT_ERRORS") \
    X(SecCertNoRev, 12056, "ERROR_INTERNET_SEC_CERT_NO_REV") \
    X(SecCertRevFailed, 12057, "ERROR_INTERNET_SEC_CERT_REV_FAILED") \
    X(HeaderNotFound, 12150, nullptr) \
    X(InvalidServerResponse, 12152, nullptr) \
    X(RedirectFailed, 12156, nullptr) \
    X(SecurityChannelError, 12157, "ERROR_INTERNET_SECURITY_CHANNEL_ERROR") \
    X(UnableToCacheFile, 12158, "ERROR_INTERNET_UNABLE_TO_CACHE_FILE") \
    X(TcpipNotInstalled, 12159, "ERROR_INTERNET_TCPIP_NOT_INSTALLED") \
    X(Disconnected, 12163, "ERROR_INTERNET_DISCONNECTED") \
    X(ServerUnreachable, 12164, "ERROR_INTERNET_SERVER_UNREACHABLE") \
    X(ProxyServerUnreachable, 12165, "ERROR_INTERNET_PROXY_SERVER_UNREACHABLE") \
    X(BadAutoProxyScript, 12166, "ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT") \
    X(UnableToDownloadScript, 12167, "ERROR_INTERNET_UNABLE_TO_DOWNLOAD_SCRIPT") \
    X(SecInvalidCert, 12169, "ERROR_INTERNET_SEC_INVALID_CERT") \
    X(SecCertRevoked, 12170, "ERROR_INTERNET_SEC_CERT_REVOKED") \
    X(FailedDueToSecurityCheck, 12171, "ERROR_INTERNET_FAILED_DUETOSECURITYCHECK") \
    X(NotInitialized, 12172, "ERROR_INTERNET_NOT_INITIALIZED") \
    X(NeedMsnSspiPkg, 12173, "ERROR_INTERNET_NEED_MSN_SSPI_PKG") \
    X(LoginFailureDisplayEntityBody, 12174, "ERROR_INTERNET_LOGIN_FAILURE_DISPLAY_ENTITY_BODY") \
    X(DecodingFailed, 12175, "ERROR_INTERNET_DECODING_FAILED")

// Internet error numbers the layer sets as the last error.
namespace HttpError
{
// Uses the first two columns and drops logName, so X(Timeout, 12002, ...) becomes an inline
// constexpr std::uint32_t Timeout with the value 12002. Being inline, the constants can sit in a
// header that several source files include and still be one definition each. A name used by two
// rows stops the build as a redefinition; a number used twice compiles without complaint.
#define ORVANE_HTTP_ERROR_CONSTANT(name, number, logName) inline constexpr std::uint32_t name = number;
// Expanded inside HttpError because short names such as Timeout would otherwise land directly in
// Platform; ErrorNumber has a Timeout of its own. The whole list unfolds on this one line, so a
// compiler error caused by a bad row may be reported here. The helper macro is dropped right
// after, while ORVANE_HTTP_ERRORS stays defined for the files that include this header.
ORVANE_HTTP_ERRORS(ORVANE_HTTP_ERROR_CONSTANT)
#undef ORVANE_HTTP_ERROR_CONSTANT

// The numbers the system reserves for internet errors; the log explains one
// of these by its name rather than by a message text.
inline constexpr std::uint32_t RangeFirst = 12000;
// The range is wider than the table. Rows run from 12001 to 12175 with gaps, 12035 and 12051 among
// them, so a number inside the range may have no row, and rows such as HeaderNotFound have a null
// name. Code that goes from a number to its name has to cope with both cases.
inline constexpr std::uint32_t RangeLast = 12191;
} // namespace HttpError
} // namespace Platform
