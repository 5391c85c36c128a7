#include "TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace updater_testing
{
namespace
{

// Putting the free function into the deleter's type makes each unique_ptr call the matching
// OpenSSL free without storing a function pointer.
template <typename T, void (*Free) (T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype (Free), Free>>;

void require (bool ok, const char* what)
{
    if (! ok)
        throw std::runtime_error (std::string ("making the test certificate failed: ") + what);
}

void writePem (const std::filesystem::path& file, const std::function<int (BIO*)>& write)
{
    Owned<BIO, BIO_free_all> out (BIO_new_file (file.c_str(), "w"));
    require (out != nullptr && write (out.get()) == 1, file.c_str());
}

} // namespace

TestCertificate::TestCertificate (const std::filesystem::path& folder)
    : certificate (folder / "catalogue-cert.pem"), key (folder / "catalogue-key.pem")
{
    std::filesystem::create_directories (folder);
    Owned<EVP_PKEY, EVP_PKEY_free> privateKey (EVP_EC_gen ("P-256"));
    require (privateKey != nullptr, "key");

    Owned<X509, X509_free> cert (X509_new());
    require (cert != nullptr, "certificate");
    // Version value 2 means X.509 v3, which allows extensions such as the subject alternative
    // name.
    X509_set_version (cert.get(), 2);
    ASN1_INTEGER_set (X509_get_serialNumber (cert.get()), 1);
    // Valid from a minute ago until a day ahead, so a small clock difference cannot make it not
    // yet valid.
    X509_gmtime_adj (X509_getm_notBefore (cert.get()), -60);
    X509_gmtime_adj (X509_getm_notAfter (cert.get()), 24 * 3600);
    require (X509_set_pubkey (cert.get(), privateKey.get()) == 1, "public key");
    auto* name = X509_get_subject_name (cert.get());
    X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
    require (X509_set_issuer_name (cert.get(), name) == 1, "issuer");

    X509V3_CTX context;
    X509V3_set_ctx_nodb (&context);
    // Issuer and subject context are both this certificate, so the signature below makes it
    // self-signed. The IP entry in subjectAltName is what lets TLS clients match the address
    // 127.0.0.1.
    X509V3_set_ctx (&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> altName (X509V3_EXT_conf_nid (nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    require (altName != nullptr && X509_add_ext (cert.get(), altName.get(), -1) == 1, "subject alternative name");
    require (X509_sign (cert.get(), privateKey.get(), EVP_sha256()) > 0, "signature");

    writePem (certificate, [&] (BIO* out) { return PEM_write_bio_X509 (out, cert.get()); });
    writePem (key, [&] (BIO* out) { return PEM_write_bio_PrivateKey (out, privateKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

} // namespace updater_testing
