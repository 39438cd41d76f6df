#include "tests/support/tls_certificates.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

// RSA keys: the chain checks of Windows and Wine take them everywhere.
const char* const key_options = "-newkey rsa:2048 -nodes";

} // namespace

test_ca::test_ca(const std::string& dir, const std::string& name) : f_dir(dir), f_name(name)
{
    const std::string base = "'" + linux_path(dir) + "/" + name;
    const auto r = run_host_shell(std::string("openssl req -x509 ") + key_options + " -keyout " + base + ".key' -out " +
                                  base + ".pem' -days 2 -subj '/CN=Parcelry test CA " + name + "'" +
                                  " -addext basicConstraints=critical,CA:TRUE" +
                                  " -addext keyUsage=critical,keyCertSign,cRLSign 2>&1" + " && openssl x509 -in " +
                                  base + ".pem' -outform DER -out " + base + ".der'");
    f_ok = r.exit_code == 0;
    EXPECT_TRUE(f_ok) << r.output;
}

std::string test_ca::issue(const std::string& server_name, const std::string& file) const
{
    const std::string ca = "'" + linux_path(f_dir) + "/" + f_name;
    const std::string out = "'" + linux_path(f_dir) + "/" + file;
    const auto r = run_host_shell("printf 'subjectAltName=DNS:" + server_name +
                                  "\\nextendedKeyUsage=serverAuth\\nbasicConstraints=CA:FALSE\\n' >" + out +
                                  ".ext' && openssl req " + key_options + " -keyout " + out + ".key' -out " + out +
                                  ".csr' -subj '/CN=" + server_name + "' 2>&1 && openssl x509 -req -in " + out +
                                  ".csr' -CA " + ca + ".pem' -CAkey " + ca + ".key' -CAcreateserial -days 2 -extfile " +
                                  out + ".ext' -out " + out + ".pem' 2>&1");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.exit_code == 0 ? f_dir + "/" + file : std::string();
}

namespace {

const wchar_t* const root_key = L"Software\\Microsoft\\SystemCertificates\\ROOT";

// The registry key of certificate in the ROOT store: Certificates\ and its SHA-1 thumbprint in upper case.
std::wstring certificate_key(PCCERT_CONTEXT certificate)
{
    BYTE hash[20];
    DWORD size = sizeof(hash);
    if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
        return L"";
    }
    std::wstring key = std::wstring(root_key) + L"\\Certificates\\";
    static const wchar_t hex[] = L"0123456789ABCDEF";
    for (DWORD i = 0; i < size; ++i) {
        key += hex[hash[i] >> 4];
        key += hex[hash[i] & 15];
    }
    return key;
}

} // namespace

trusted_root::trusted_root(const std::string& der_path)
{
    const std::string der = read_file(der_path);
    // The registry store itself: Wine answers a system-store open of ROOT with a copy in memory, so an entry
    // added there would never reach the chain engine.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, root_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        ADD_FAILURE() << "the ROOT store's key cannot be opened";
        return;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key);
    RegCloseKey(key);
    if (store == nullptr) {
        ADD_FAILURE() << "the ROOT store cannot be opened: " << GetLastError();
        return;
    }
    PCCERT_CONTEXT added = nullptr;
    const BOOL ok =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!ok) {
        ADD_FAILURE() << "the test CA cannot be added to ROOT: " << error;
        return;
    }
    f_key = certificate_key(added);
    CertFreeCertificateContext(added);
    EXPECT_FALSE(f_key.empty());
}

trusted_root::~trusted_root()
{
    if (f_key.empty()) {
        return;
    }
    // Wine's registry store does not delete through a context of a closed store: the entry's key goes.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, f_key.c_str()), ERROR_SUCCESS) << "the test CA stays in ROOT";
}

} // namespace test_support
