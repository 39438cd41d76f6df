/*
 * Each function returns a fixed text literal that stays valid for the whole run and must not be
 * freed.
 */
#include "package_library/foundation/library_identity.h"

namespace library_identity {

const char* build_architecture()
{
    return "mswindows-amd64";
}

const char* build_os()
{
    return "mswindows";
}

const char* build_processor()
{
    return "amd64";
}

const char* build_triplet()
{
    return "mswindows-k4vnd-amd64";
}

const char* library_version_string()
{
    return "0.9.4";
}

} // namespace library_identity
