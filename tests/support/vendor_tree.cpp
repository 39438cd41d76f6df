#include "tests/support/vendor_tree.h"

#include <windows.h>

#include "package_library/foundation/uri_filename.h"

namespace test_support {

vendor_tree::vendor_tree()
{
    // The server of the test before may not have let the port go yet (it is stopped without waiting):
    // a bounded number of tries, each releasing the stand-in port it got.
    for (int attempt = 0; attempt < 40; ++attempt) {
        f_nginx = std::make_unique<nginx_http_server>(f_root.path(), kVendorPort);
        if (f_nginx->port() == kVendorPort || f_nginx->port() == 0) {
            return;
        }
        f_nginx.reset();
        Sleep(250);
    }
}

vendor_tree::~vendor_tree() = default;

bool vendor_tree::serving() const
{
    return f_nginx->port() == kVendorPort;
}

std::string vendor_tree::access_log() const
{
    return f_nginx->access_log();
}

std::string vendor_tree::sizes_log() const
{
    return f_nginx->sizes_log();
}

std::string vendor_tree::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(kVendorPort) + path;
}

std::string vendor_tree::url_with_credentials(const std::string& path) const
{
    return f_nginx->url_with_credentials(path);
}

const std::string& vendor_tree::password() const
{
    return f_nginx->password();
}

std::string vendor_tree::folder(const std::string& relative) const
{
    const std::string path = f_root.file(relative);
    zodu_filename::uri_filename(path).mkdir_p(0755);
    return path;
}

void vendor_tree::write(const std::string& relative, const std::string& bytes) const
{
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
        folder(relative.substr(0, slash));
    }
    write_file(f_root.file(relative), bytes);
}

} // namespace test_support
