// Exception base of the package library and the one table of its exception kinds with their codes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Base of every exception kind of the package library; carries the kind's fixed code.
class zodu_exception : public std::runtime_error {
public:
    zodu_exception(const std::string& what, std::int32_t code) : std::runtime_error(what), f_code(code) {}
    zodu_exception(const char* what, std::int32_t code) : std::runtime_error(what), f_code(code) {}

    // The code of the thrown kind.
    std::int32_t code() const noexcept { return f_code; }

private:
    std::int32_t f_code;
};

// A module's family base: caught to handle every kind of that module; never thrown alone.
#define ZODU_EXCEPTION_FAMILY(family)                                                                                  \
    class family : public zodu_exception {                                                                             \
    protected:                                                                                                         \
        family(const std::string& what, std::int32_t code) : zodu_exception(what, code) {}                             \
    }

// A thrown kind: built from its message, it sets its fixed code.
#define ZODU_EXCEPTION_KIND(kind, family, kind_code)                                                                   \
    class kind : public family {                                                                                       \
    public:                                                                                                            \
        static constexpr std::int32_t kCode = kind_code;                                                               \
        explicit kind(const std::string& what) : family(what, kind_code) {}                                            \
        explicit kind(const char* what) : family(std::string(what), kind_code) {}                                      \
    }

namespace memfile {
ZODU_EXCEPTION_FAMILY(memfile_exception);
ZODU_EXCEPTION_KIND(memfile_exception_parameter, memfile_exception, 1000);
ZODU_EXCEPTION_KIND(memfile_exception_compatibility, memfile_exception, 1000);
ZODU_EXCEPTION_KIND(memfile_exception_invalid, memfile_exception, 1000);
ZODU_EXCEPTION_KIND(memfile_exception_canceled, memfile_exception, 1001);
ZODU_EXCEPTION_KIND(memfile_exception_undefined, memfile_exception, 1002);
ZODU_EXCEPTION_KIND(memfile_exception_io, memfile_exception, 1003);
} // namespace memfile

namespace didize {
ZODU_EXCEPTION_FAMILY(didize_exception);
// Also built from a text and a code, where a code of 0 stands for the kind's own 1004.
class didize_exception_invalid : public didize_exception {
public:
    static constexpr std::int32_t kCode = 1004;
    explicit didize_exception_invalid(const std::string& what) : didize_exception(what, kCode) {}
    explicit didize_exception_invalid(const char* what) : didize_exception(std::string(what), kCode) {}
    didize_exception_invalid(const std::string& what, std::int32_t code)
        : didize_exception(what, code == 0 ? kCode : code)
    {
    }
};
ZODU_EXCEPTION_KIND(didize_exception_compatibility, didize_exception, 1004);
ZODU_EXCEPTION_KIND(didize_exception_parameter, didize_exception, 1004);
ZODU_EXCEPTION_KIND(didize_exception_stop, didize_exception, 1006);
ZODU_EXCEPTION_KIND(didize_exception_undefined, didize_exception, 1007);
ZODU_EXCEPTION_KIND(didize_exception_io, didize_exception, 1008);
ZODU_EXCEPTION_KIND(didize_exception_locked, didize_exception, 1009);
} // namespace didize

namespace zodu_architecture {
ZODU_EXCEPTION_FAMILY(zodu_architecture_exception);
ZODU_EXCEPTION_KIND(zodu_architecture_exception_invalid, zodu_architecture_exception, 1011);
} // namespace zodu_architecture

namespace zodu_control {
ZODU_EXCEPTION_FAMILY(zodu_control_exception);
ZODU_EXCEPTION_KIND(zodu_control_exception_invalid, zodu_control_exception, 1013);
} // namespace zodu_control

namespace zodu_dependencies {
ZODU_EXCEPTION_FAMILY(zodu_dependencies_exception);
ZODU_EXCEPTION_KIND(zodu_dependencies_exception_invalid, zodu_dependencies_exception, 1014);
} // namespace zodu_dependencies

namespace zodu_field {
ZODU_EXCEPTION_FAMILY(zodu_field_exception);
ZODU_EXCEPTION_KIND(zodu_field_exception_invalid, zodu_field_exception, 1015);
ZODU_EXCEPTION_KIND(zodu_field_exception_undefined, zodu_field_exception, 1016);
ZODU_EXCEPTION_KIND(zodu_field_exception_cyclic, zodu_field_exception, 1017);
} // namespace zodu_field

namespace zodu_filename {
ZODU_EXCEPTION_FAMILY(zodu_filename_exception);
ZODU_EXCEPTION_KIND(zodu_filename_exception_parameter, zodu_filename_exception, 1018);
ZODU_EXCEPTION_KIND(zodu_filename_exception_compatibility, zodu_filename_exception, 1018);
ZODU_EXCEPTION_KIND(zodu_filename_exception_io, zodu_filename_exception, 1019);
} // namespace zodu_filename

namespace zodu_output {
ZODU_EXCEPTION_FAMILY(zodu_output_exception);
ZODU_EXCEPTION_KIND(zodu_output_exception_format, zodu_output_exception, 1020);
ZODU_EXCEPTION_KIND(zodu_output_exception_parameter, zodu_output_exception, 1020);
} // namespace zodu_output

namespace zodu_util {
ZODU_EXCEPTION_FAMILY(zodu_util_exception);
ZODU_EXCEPTION_KIND(zodu_util_exception_invalid, zodu_util_exception, 1021);
} // namespace zodu_util

namespace libutf8 {
ZODU_EXCEPTION_FAMILY(libutf8_exception);
ZODU_EXCEPTION_KIND(libutf8_exception_decoding, libutf8_exception, 0);
} // namespace libutf8

#undef ZODU_EXCEPTION_FAMILY
#undef ZODU_EXCEPTION_KIND
