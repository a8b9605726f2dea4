#include "Platform/HttpTrustStore.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <vector>

namespace Platform
{
namespace
{
struct SystemCa
{
    std::vector<X509*> certificates; // owned, kept until exit
    std::string folder;              // hashed certificate folder, looked up lazily
};

// The CA bundle and folder libcurl was built to use.
void CurlDefaultCaLocations(std::string& bundle, std::string& folder)
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return;
    char* text = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &text) == CURLE_OK && text)
        bundle = text;
    text = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &text) == CURLE_OK && text)
        folder = text;
    curl_easy_cleanup(easy);
}

const SystemCa& SystemCertificates()
{
    static const SystemCa* loaded = [] {
        auto* ca = new SystemCa;
        std::string bundle;
        CurlDefaultCaLocations(bundle, ca->folder);
        if (bundle.empty() && ca->folder.empty())
        {
            bundle = X509_get_default_cert_file();
            ca->folder = X509_get_default_cert_dir();
        }
        if (!bundle.empty())
        {
            std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
            if (store && X509_STORE_load_file(store.get(), bundle.c_str()) == 1)
            {
                STACK_OF(X509)* all = X509_STORE_get1_all_certs(store.get());
                for (int i = 0; all && i < sk_X509_num(all); ++i)
                {
                    X509* certificate = sk_X509_value(all, i);
                    X509_up_ref(certificate);
                    ca->certificates.push_back(certificate);
                }
                sk_X509_pop_free(all, X509_free);
            }
        }
        return ca;
    }();
    return *loaded;
}
} // namespace

bool InstallHttpTrustStore(void* sslContext, const std::string& extraCaFile)
{
    const SystemCa& system = SystemCertificates();
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return false;
    for (X509* certificate : system.certificates)
        X509_STORE_add_cert(store, certificate);
    if (!system.folder.empty())
        X509_STORE_load_path(store, system.folder.c_str());
    if (!extraCaFile.empty() && X509_STORE_load_file(store, extraCaFile.c_str()) != 1)
    {
        X509_STORE_free(store);
        return false;
    }
    // The context takes the store over.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return true;
}

std::size_t HttpSystemCaCount() { return SystemCertificates().certificates.size(); }
} // namespace Platform
