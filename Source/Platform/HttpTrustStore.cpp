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
struct CaLocations
{
    std::string bundle; // every system CA in one file
    std::string folder; // hashed certificate folder, looked up lazily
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

const CaLocations& SystemCaLocations()
{
    static const CaLocations* found = [] {
        auto* locations = new CaLocations;
        CurlDefaultCaLocations(locations->bundle, locations->folder);
        if (locations->bundle.empty() && locations->folder.empty())
        {
            locations->bundle = X509_get_default_cert_file();
            locations->folder = X509_get_default_cert_dir();
        }
        return locations;
    }();
    return *found;
}

// The bundle's certificates, read on first use and kept until exit.
const std::vector<X509*>& SystemCertificates()
{
    static const std::vector<X509*>* loaded = [] {
        auto* certificates = new std::vector<X509*>;
        const std::string& bundle = SystemCaLocations().bundle;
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
                    certificates->push_back(certificate);
                }
                sk_X509_pop_free(all, X509_free);
            }
        }
        return certificates;
    }();
    return *loaded;
}

// Asked by the verification for a certificate of a subject the store does not hold yet:
// only then are the system's certificates read (once per process) and put into this
// store, all of them, as if they had been there from the start. A connection that the
// extra CA file alone verifies never pays for the bundle.
int SystemCertificateBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                               X509_OBJECT* result)
{
    if (type != X509_LU_X509)
        return 0;
    const std::vector<X509*>& system = SystemCertificates();
    if (!X509_LOOKUP_get_method_data(lookup))
    {
        X509_STORE* store = X509_LOOKUP_get_store(lookup);
        for (X509* certificate : system)
            X509_STORE_add_cert(store, certificate);
        X509_LOOKUP_set_method_data(lookup, lookup);
    }
    for (X509* certificate : system)
        if (X509_NAME_cmp(X509_get_subject_name(certificate), name) == 0)
            return X509_OBJECT_set1_X509(result, certificate);
    return 0;
}

X509_LOOKUP_METHOD* SystemLookupMethod()
{
    static X509_LOOKUP_METHOD* method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("orvane system certificates");
        if (made)
            X509_LOOKUP_meth_set_get_by_subject(made, &SystemCertificateBySubject);
        return made;
    }();
    return method;
}
} // namespace

bool InstallHttpTrustStore(void* sslContext, const std::string& extraCaFile)
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return false;
    // The system's certificates come first, before the hashed folder, as when they were
    // all loaded at once; a store they cannot be offered to trusts them as it always did.
    if (X509_LOOKUP_METHOD* method = SystemLookupMethod(); !method || !X509_STORE_add_lookup(store, method))
        for (X509* certificate : SystemCertificates())
            X509_STORE_add_cert(store, certificate);
    const std::string& folder = SystemCaLocations().folder;
    if (!folder.empty())
        X509_STORE_load_path(store, folder.c_str());
    if (!extraCaFile.empty() && X509_STORE_load_file(store, extraCaFile.c_str()) != 1)
    {
        X509_STORE_free(store);
        return false;
    }
    // The context takes the store over.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return true;
}

std::size_t HttpSystemCaCount() { return SystemCertificates().size(); }
} // namespace Platform
