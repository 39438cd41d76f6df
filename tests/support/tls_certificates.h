// Certificates made at test time with openssl on the Linux side: a test CA and the server certificates it
// signs, and the CA's entry in the Wine prefix's ROOT store of HKLM for the life of an object.
#pragma once

#include <string>

namespace test_support {

// A CA named name made in folder dir (a Windows path): name.pem, name.key and name.der there.
// A failed openssl run fails the test and leaves ok() false.
class test_ca {
public:
    test_ca(const std::string& dir, const std::string& name);

    bool ok() const { return f_ok; }
    // The CA certificate in DER (Windows path).
    std::string der_path() const { return f_dir + "/" + f_name + ".der"; }
    // Issues a server certificate for the DNS name server_name into dir/file.pem and dir/file.key (Windows
    // paths without the extension); empty after a failure (the test has failed then).
    std::string issue(const std::string& server_name, const std::string& file) const;

private:
    std::string f_dir;
    std::string f_name;
    bool f_ok = false;
};

// The certificate in the DER file der_path added to HKLM's ROOT store; removed again by the destructor.
// The tests that use it take the CTest RESOURCE_LOCK hklm_root_certificates.
class trusted_root {
public:
    explicit trusted_root(const std::string& der_path);
    ~trusted_root();
    trusted_root(const trusted_root&) = delete;
    trusted_root& operator=(const trusted_root&) = delete;

    bool ok() const { return !f_key.empty(); }

private:
    std::wstring f_key; // the entry's key under HKLM
};

} // namespace test_support
