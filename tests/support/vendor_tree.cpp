#include "tests/support/vendor_tree.h"

#include "package_library/foundation/uri_filename.h"

namespace test_support
{

vendor_tree::vendor_tree() : f_nginx(std::make_unique<nginx_http_server>(f_root.path(), kVendorPort)) {}

vendor_tree::~vendor_tree() = default;

bool vendor_tree::serving() const
{
    return f_nginx->port() == kVendorPort;
}

std::string vendor_tree::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(kVendorPort) + path;
}

std::string vendor_tree::folder(const std::string &relative) const
{
    const std::string path = f_root.file(relative);
    zodu_filename::uri_filename(path).mkdir_p(0755);
    return path;
}

void vendor_tree::write(const std::string &relative, const std::string &bytes) const
{
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
        folder(relative.substr(0, slash));
    }
    write_file(f_root.file(relative), bytes);
}

} // namespace test_support
