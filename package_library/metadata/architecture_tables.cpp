/*
 * Holds the fixed name tables for architectures as compile-time arrays and lends them out as
 * read-only spans, so callers copy nothing and the views stay valid for the whole run.
 */
#include "package_library/metadata/architecture_tables.h"

#include <array>

namespace zodu_architecture {

namespace {

// The size is spelled out: raise it with each new row, since a size too large leaves rows of null
// pointers at the end. Two abbreviations may share a meaning, as "sunos" and "solaris" do.
constexpr std::array<abbreviation_row, 17> k_abbreviations = {{
    {"all", "all", ""},
    {"any", "any", "any"},
    {"i386", "linux", "i386"},
    {"amd64", "linux", "amd64"},
    {"win32", "mswindows", "i386"},
    {"win64", "mswindows", "amd64"},
    {"darwin", "darwin", "i386"},
    {"darwin64", "darwin", "amd64"},
    {"darwinppc", "darwin", "powerpc"},
    {"sunos", "solaris", "i386"},
    {"solaris", "solaris", "i386"},
    {"sunos64", "solaris", "amd64"},
    {"solaris64", "solaris", "amd64"},
    {"sparc", "solaris", "sparc"},
    {"sparc64", "solaris", "sparc64"},
    {"freebsd", "freebsd", "i386"},
    {"freebsd64", "freebsd", "amd64"},
}};

constexpr std::array<const char*, 13> k_os_names = {
    "any",     "linux",     "kfreebsd", "knetbsd", "kopensolaris", "hurd",    "darwin",
    "freebsd", "mswindows", "netbsd",   "openbsd", "solaris",      "uclinux",
};

// Order matters where patterns overlap: "armeb" fits both "arm*b" and "arm*", so its row must
// precede "arm", as must "arm64". Code 0x140 reads as 0x100 (little-endian) plus 0x40, 64 bits.
constexpr std::array<processor_row, 24> k_processors = {{
    {"any", "", 0x0},          {"alpha", "alpha*", 0x140},
    {"amd64", "", 0x140},      {"arm64", "aarch64", 0x140},
    {"armeb", "arm*b", 0x220}, {"arm", "arm*", 0x120},
    {"avr32", "", 0x220},      {"i386", "i[4-6]86|pentium", 0x120},
    {"ia64", "", 0x140},       {"hppa", "hppa*", 0x220},
    {"m32r", "", 0x220},       {"m68k", "", 0x220},
    {"mips", "mipseb", 0x220}, {"mipsel", "", 0x120},
    {"powerpc", "ppc", 0x220}, {"ppc64", "", 0x240},
    {"s390", "", 0x220},       {"s390x", "", 0x240},
    {"sh3", "", 0x120},        {"sh3eb", "", 0x220},
    {"sh4", "", 0x120},        {"sh4eb", "", 0x220},
    {"sparc", "", 0x220},      {"sparc64", "", 0x240},
}};

} // namespace

std::span<const abbreviation_row> abbreviation_table()
{
    return k_abbreviations;
}

std::span<const char* const> os_table()
{
    return k_os_names;
}

std::span<const processor_row> processor_table()
{
    return k_processors;
}

const std::string& unknown_vendor()
{
    // Built on the first call, so it is ready even for another file's static initializers.
    static const std::string vendor("unknown");
    return vendor;
}

} // namespace zodu_architecture
