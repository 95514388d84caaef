/*
 * Builds EC P-256 certificates with OpenSSL for the network tests: a self-signed CA, and server
 * certificates signed by that CA. Each certificate is built as an OpenSSL key and X509 held in
 * unique_ptrs with free functors. It is written to PEM in memory and read back as a
 * QSslCertificate and QSslKey; to sign a server certificate, the CA is converted back from Qt PEM
 * into OpenSSL objects. Any OpenSSL step that fails throws std::runtime_error through Check.
 * Serial numbers come from one counter shared by both makers.
 */
#include "TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

struct TKeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TCertFree
{
    void operator()(X509* c) const { X509_free(c); }
};
struct TBioFree
{
    void operator()(BIO* b) const { BIO_free(b); }
};
using TKeyPtr = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCertPtr = std::unique_ptr<X509, TCertFree>;
using TBioPtr = std::unique_ptr<BIO, TBioFree>;

// Turns a failed OpenSSL call into a std::runtime_error named after that call.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

TKeyPtr NewKey()
{
    TKeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EVP_EC_gen");
    return key;
}

// The context names the issuer, so that "hash" and "keyid:always" can derive key identifiers. A
// self-signed certificate passes itself as both the issuer and the subject.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Sets only the version, serial, validity, public key and subject CN. The issuer and the signature
// are left to the caller.
TCertPtr NewCert(EVP_PKEY* key, const QString& commonName, long serial, int notBeforeDays, int notAfterDays)
{
    TCertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // Version value 2 stands for an X.509 v3 certificate, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity is given in days relative to now, and a negative value lies in the past. The cast
    // to long comes before multiplying by 86400 seconds, so large day counts do not overflow int.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(notBeforeDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(notAfterDays) * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    return cert;
}

QByteArray CertPem(X509* cert)
{
    TBioPtr bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    // data points into the BIO's own buffer, so it is copied into the QByteArray before the BIO is
    // freed on return.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(n));
}

QByteArray KeyPem(EVP_PKEY* key)
{
    TBioPtr bio(BIO_new(BIO_s_mem()));
    // The private key is written without a cipher or password, so Qt can read it back without one.
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(n));
}

TTestIdentity ToIdentity(X509* cert, EVP_PKEY* key)
{
    TTestIdentity id;
    id.Certificate = QSslCertificate(CertPem(cert), QSsl::Pem);
    id.Key = QSslKey(KeyPem(key), QSsl::Ec, QSsl::Pem);
    Check(!id.Certificate.isNull() && !id.Key.isNull(), "Qt could not read the test certificate");
    return id;
}

// ReadCert and ReadKey do the reverse trip, from Qt PEM to OpenSSL objects.
TCertPtr ReadCert(const QSslCertificate& certificate)
{
    const QByteArray pem = certificate.toPem();
    TBioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    TCertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Check(cert != nullptr, "PEM_read_bio_X509");
    return cert;
}

TKeyPtr ReadKey(const QSslKey& key)
{
    const QByteArray pem = key.toPem();
    TBioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    TKeyPtr k(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    Check(k != nullptr, "PEM_read_bio_PrivateKey");
    return k;
}

// Pre-incremented before each use, so the first certificate gets serial 1001.
long gSerial = 1000;

} // namespace

TTestIdentity MakeTestCA(const QString& commonName)
{
    TKeyPtr key = NewKey();
    // Valid from one day ago, which makes it usable at once, for 3650 days. The issuer equals the
    // subject, and the certificate is signed with its own key.
    TCertPtr cert = NewCert(key.get(), commonName, ++gSerial, -1, 3650);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");
    return ToIdentity(cert.get(), key.get());
}

TTestIdentity MakeTestServerCertificate(
    const TTestIdentity& ca, const QStringList& altNames, int notBeforeDays, int notAfterDays)
{
    TCertPtr caCert = ReadCert(ca.Certificate);
    TKeyPtr caKey = ReadKey(ca.Key);
    TKeyPtr key = NewKey();
    TCertPtr cert = NewCert(
        key.get(), altNames.value(0).section(QLatin1Char(':'), 1), ++gSerial, notBeforeDays, notAfterDays);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    AddExtension(
        cert.get(), caCert.get(), NID_subject_alt_name, altNames.join(QLatin1Char(',')).toUtf8().constData());
    // Signed with the CA's key, while the identity returned holds the new server key.
    Check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "X509_sign");
    return ToIdentity(cert.get(), key.get());
}
