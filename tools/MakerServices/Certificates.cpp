/*
 * Makes a fresh CA and a server certificate signed by it, and writes them with the server's key as
 * PEM files. MakeCertificates first completes the self-signed CA, because the server certificate
 * takes its issuer name, key identifier and signature from it. The requested kind changes only the
 * server's names or dates, so a client's refusal can be traced to that one cause. The CA key stays
 * in memory and is freed on return, so nothing more can be signed with it later. A failed check
 * throws, and the smart pointers then release the OpenSSL objects.
 */
#include "Certificates.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace MakerServices
{
namespace
{
struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// Turns OpenSSL's and stdio's return values into the exception promised by the header, naming the
// step that failed.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("certificate: ") + what);
}

KeyPtr NewKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// Builds the extension from OpenSSL's text syntax. The context carries both certificates, since
// "hash" needs the subject's key and "keyid" the issuer's identifier. X509_add_ext stores a copy,
// hence the free afterwards; -1 appends.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Offsets are seconds from now, negative for the past. Issuer, extensions and signature are left
// to the caller.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName, long notBeforeOffset, long notAfterOffset)
{
    CertPtr cert(X509_new());
    Check(cert != nullptr, "allocation");
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // The first byte is the most significant. Clearing its top bit, say 0xFF to 0x7F, keeps the
    // encoded serial positive within 16 bytes.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterOffset);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Maker services test"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return cert;
}

// The mode is set while the file is still empty, so the private key is not written under wider
// rights. The file is closed before the result is checked, as the check may throw.
void WritePem(const std::string& path, const std::function<int(FILE*)>& write, mode_t mode)
{
    FILE* file = std::fopen(path.c_str(), "w");
    Check(file != nullptr, "open output file");
    ::chmod(path.c_str(), mode);
    const int ok = write(file);
    std::fclose(file);
    Check(ok == 1, "write PEM");
}
} // namespace

CertificateFiles MakeCertificates(const std::string& folder, const std::vector<std::string>& hostNames,
                                  CertificateKind kind)
{
    constexpr long Day = 24 * 3600;
    KeyPtr caKey = NewKey();
    CertPtr ca = NewCertificate(caKey.get(), "Maker services test CA", -Day, 30 * Day);
    // Issuer and subject are the same: the CA signs itself.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be in place before the server certificate is made, whose "keyid:always" copies this
    // identifier and fails without it.
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the names, dates and extensions set before.
    Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

    KeyPtr serverKey = NewKey();
    const bool expired = kind == CertificateKind::Expired;
    CertPtr server = NewCertificate(serverKey.get(), kind == CertificateKind::WrongName ? "elsewhere.invalid"
                                                                                        : "maker-services",
                                    expired ? -3 * Day : -3600, expired ? -Day : 30 * Day);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    std::string names;
    if (kind == CertificateKind::WrongName)
        names = "DNS:elsewhere.invalid";
    else
    {
        for (const auto& host : hostNames)
            names += "DNS:" + host + ",";
        names += "IP:127.0.0.1,IP:::1";
    }
    AddExtension(server.get(), ca.get(), NID_subject_alt_name, names);
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server certificate");

    CertificateFiles files{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
    WritePem(files.caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }, 0644);
    WritePem(files.certFile, [&](FILE* f) { return PEM_write_X509(f, server.get()); }, 0644);
    WritePem(files.keyFile,
             [&](FILE* f) { return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); },
             0600);
    return files;
}
} // namespace MakerServices
