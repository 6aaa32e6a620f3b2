/*
 * Builds a test CA and a server certificate, both with P-256 keys, and writes the CA certificate
 * as PEM so clients can trust the server. The server certificate is signed by this object's CA, or
 * by the CA of another TTestCertificate when one is passed. Helpers here make unsigned
 * certificates and add X509v3 extensions. Check turns each failed OpenSSL step into
 * std::runtime_error. TImpl owns the OpenSSL objects and frees them.
 */
#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include "TestCertificateImpl.h"

namespace {

void Check(bool Ok, const char* What) {
    if (!Ok) throw std::runtime_error(std::string("TTestCertificate: ") + What);
}

// Issuer feeds the context used by issuer-based extensions such as the authority key identifier;
// X509_add_ext copies ext, so the local one is freed.
void AddExtension(X509* Cert, X509* Issuer, int Nid, const std::string& Value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, Issuer, Cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value.c_str());
    Check(ext != nullptr, "extension");
    X509_add_ext(Cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate of Key named CommonName, valid from an hour ago for a day,
// with a random serial number; without issuer and not yet signed.
X509* NewCertificate(EVP_PKEY* Key, const std::string& CommonName) {
    X509* cert = X509_new();
    Check(cert != nullptr, "X509_new");
    // Version value 2 means X.509 v3, which the extensions need.
    X509_set_version(cert, 2);
    BIGNUM* serial = BN_new();
    BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, Key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(CommonName.c_str()), -1, -1, 0);
    return cert;
}

// Picks the IP or DNS prefix for the subject alternative name.
bool IsIPv4(const std::string& Name) {
    in_addr a{};
    return inet_pton(AF_INET, Name.c_str(), &a) == 1;
}

}  // namespace

TTestCertificate::TTestCertificate(const std::vector<std::string>& Names, const TTestCertificate* Ca)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& t = *FImpl;
    t.CaKey = EVP_EC_gen("P-256");
    t.ServerKey = EVP_EC_gen("P-256");
    Check(t.CaKey && t.ServerKey, "key generation");

    t.CaCert = NewCertificate(t.CaKey, "Korm test CA");
    // The CA is self-issued: its issuer name is its own subject.
    X509_set_issuer_name(t.CaCert, X509_get_subject_name(t.CaCert));
    AddExtension(t.CaCert, t.CaCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(t.CaCert, t.CaCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(t.CaCert, t.CaCert, NID_subject_key_identifier, "hash");
    Check(X509_sign(t.CaCert, t.CaKey, EVP_sha256()) > 0, "signing the CA");

    // With Ca given, the server certificate is issued and signed by Ca's CA, so clients that trust
    // Ca's file accept it.
    X509* caCert = Ca ? Ca->FImpl->CaCert : t.CaCert;
    EVP_PKEY* caKey = Ca ? Ca->FImpl->CaKey : t.CaKey;
    t.ServerCert = NewCertificate(t.ServerKey, Names.empty() ? "localhost" : Names.front());
    X509_set_issuer_name(t.ServerCert, X509_get_subject_name(caCert));
    std::string alt;
    for (const std::string& name : Names) alt += std::string(alt.empty() ? "" : ",") + (IsIPv4(name) ? "IP:" : "DNS:") + name;
    AddExtension(t.ServerCert, caCert, NID_basic_constraints, "CA:FALSE");
    if (!alt.empty()) AddExtension(t.ServerCert, caCert, NID_subject_alt_name, alt);
    AddExtension(t.ServerCert, caCert, NID_ext_key_usage, "serverAuth");
    // keyid:always needs the issuer's subject key identifier, which each CA gets from its "hash"
    // extension.
    AddExtension(t.ServerCert, caCert, NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(t.ServerCert, caKey, EVP_sha256()) > 0, "signing the server certificate");

    // Shares Ca's PEM file, so a single trust file covers both servers.
    if (Ca) {
        FCaFile = Ca->FCaFile;
        return;
    }
    FCaFile = FDir.Str() + "/ca.pem";
    std::FILE* f = std::fopen(FCaFile.c_str(), "w");
    Check(f != nullptr, "writing the CA file");
    // The file is closed before the check, so it is not left open when writing fails.
    const bool written = PEM_write_X509(f, t.CaCert) == 1;
    std::fclose(f);
    Check(written, "writing the CA file");
}

TTestCertificate::~TTestCertificate() = default;
