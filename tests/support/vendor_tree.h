// The maker's update server for the manager's tests: nginx on 127.0.0.1 at the port that the tests'
// string table names, serving a folder laid out as the vendor's tree.
#pragma once

#include <memory>
#include <string>

#include "tests/support/http_servers.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// The port of the addresses in tests/app/engine/manager_strings_fixture.rc.
#ifndef PARCELRY_VENDOR_PORT
#define PARCELRY_VENDOR_PORT 28613
#endif
constexpr int kVendorPort = PARCELRY_VENDOR_PORT;

class vendor_tree {
public:
    // Starts nginx over an empty folder; serving() tells whether it got the port.
    vendor_tree();
    ~vendor_tree();
    vendor_tree(const vendor_tree&) = delete;
    vendor_tree& operator=(const vendor_tree&) = delete;

    bool serving() const;
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    // "http://USER:PASSWORD@127.0.0.1:PORT" + path, for the folders below "/private/", and that password.
    std::string url_with_credentials(const std::string& path) const;
    const std::string& password() const;
    // The served folder of relative (made when missing), Windows path with '/'.
    std::string folder(const std::string& relative) const;
    // The requests served so far, one line each (nginx_http_server::access_log).
    std::string access_log() const;
    // The requests with the bytes of each reply's body (nginx_http_server::sizes_log).
    std::string sizes_log() const;
    // Writes a served file (its folders made when missing).
    void write(const std::string& relative, const std::string& bytes) const;

private:
    temp_dir f_root;
    std::unique_ptr<nginx_http_server> f_nginx;
};

} // namespace test_support
