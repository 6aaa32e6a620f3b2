// The OpenSSL objects of a TTestCertificate, for the peer's TLS server.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "FakeHttpPeer.h"

struct TTestCertificate::TImpl {
    EVP_PKEY* CaKey = nullptr;
    X509* CaCert = nullptr;
    EVP_PKEY* ServerKey = nullptr;
    X509* ServerCert = nullptr;
    ~TImpl() {
        X509_free(ServerCert);
        EVP_PKEY_free(ServerKey);
        X509_free(CaCert);
        EVP_PKEY_free(CaKey);
    }
};
