// The 52 standard control fields: their field classes, which check values, and their factories.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "package_library/metadata/control_file.h"

namespace zodu_control {

// Field classes. Each is named after its field (field_<name in lower case without dashes>_t); the
// constructor takes the file, the name as written and the raw value. check_value() examines the
// expanded value and logs its problems as "control" errors of the field's file and line; the few
// failures that throw are named at their class.

// Declares a field class whose check_value() is its own. Its construction is its base's, so that a
// dropped field of the class (not of a class derived from it) can be made again in place.
#define ZODU_CHECKED_FIELD(stem, base)                                                                                 \
    class field_##stem##_t : public base {                                                                             \
    public:                                                                                                            \
        using base::base;                                                                                              \
        using remade_in_place_t = field_##stem##_t;                                                                    \
        void check_value() override;                                                                                   \
    }

// Declares a field class that accepts any value.
#define ZODU_FREE_FIELD(stem)                                                                                          \
    class field_##stem##_t : public control_file::control_field_t {                                                    \
    public:                                                                                                            \
        using control_field_t::control_field_t;                                                                        \
        using remade_in_place_t = field_##stem##_t;                                                                    \
    }

using control_field_base_t = control_file::control_field_t;
using dependency_field_base_t = control_file::dependency_field_t;

// Dependency lists: an invalid list is logged with the parser's text; other parser failures pass.
ZODU_CHECKED_FIELD(breaks, dependency_field_base_t);
ZODU_CHECKED_FIELD(buildconflicts, dependency_field_base_t);
ZODU_CHECKED_FIELD(buildconflictsarch, dependency_field_base_t);
ZODU_CHECKED_FIELD(buildconflictsindep, dependency_field_base_t);
ZODU_CHECKED_FIELD(builddepends, dependency_field_base_t);
ZODU_CHECKED_FIELD(builddependsarch, dependency_field_base_t);
ZODU_CHECKED_FIELD(builddependsindep, dependency_field_base_t);
ZODU_CHECKED_FIELD(builtusing, dependency_field_base_t);
ZODU_CHECKED_FIELD(conflicts, dependency_field_base_t);
ZODU_CHECKED_FIELD(depends, dependency_field_base_t);
ZODU_CHECKED_FIELD(enhances, dependency_field_base_t);
ZODU_CHECKED_FIELD(predepends, dependency_field_base_t);
ZODU_CHECKED_FIELD(recommends, dependency_field_base_t);
ZODU_CHECKED_FIELD(replaces, dependency_field_base_t);
ZODU_CHECKED_FIELD(suggests, dependency_field_base_t);

// File lists: a malformed list throws zodu_control_exception_invalid (1013).
ZODU_CHECKED_FIELD(checksumssha1, control_field_base_t);
ZODU_CHECKED_FIELD(checksumssha256, control_field_base_t);
ZODU_CHECKED_FIELD(conffiles, control_field_base_t);
ZODU_CHECKED_FIELD(files, control_field_base_t);

// RFC 2822 dates.
ZODU_CHECKED_FIELD(changesdate, control_field_base_t);
ZODU_CHECKED_FIELD(date, control_field_base_t);

// http and https URIs (Bugs also refuses a sub-package name).
ZODU_CHECKED_FIELD(bugs, control_field_base_t);
ZODU_CHECKED_FIELD(homepage, control_field_base_t);
ZODU_CHECKED_FIELD(vcsbrowser, control_field_base_t);

// Debian versions, kept as written.
ZODU_CHECKED_FIELD(packagerversion, control_field_base_t);

// Fields that only refuse a sub-package name.
ZODU_CHECKED_FIELD(maintainer, control_field_base_t);
ZODU_CHECKED_FIELD(origin, control_field_base_t);
ZODU_CHECKED_FIELD(xprimarysection, control_field_base_t);
ZODU_CHECKED_FIELD(xsecondarysection, control_field_base_t);

// One architecture, unless the file's state skips the check; an invalid one throws
// zodu_architecture::zodu_architecture_exception_invalid (1011).
ZODU_CHECKED_FIELD(architecture, control_field_base_t);
// Decimal digits only.
ZODU_CHECKED_FIELD(buildnumber, control_field_base_t);
// A relative path of two segments or more, one line of visible ASCII; a malformed name throws the
// file-name exception.
ZODU_CHECKED_FIELD(component, control_field_base_t);
// No tabs.
ZODU_CHECKED_FIELD(description, control_field_base_t);
// Words that read as file names (a malformed one throws the file-name exception).
ZODU_CHECKED_FIELD(distribution, control_field_base_t);
// "yes".
ZODU_CHECKED_FIELD(dmuploadallowed, control_field_base_t);
// "yes" or "no".
ZODU_CHECKED_FIELD(essential, control_field_base_t);
// A file name (a malformed one throws the file-name exception).
ZODU_CHECKED_FIELD(installprefix, control_field_base_t);
// A value of the Priority table, ignoring case.
ZODU_CHECKED_FIELD(priority, control_field_base_t);
// Package names.
ZODU_CHECKED_FIELD(provides, control_field_base_t);
// Area/section or section of the Section table.
ZODU_CHECKED_FIELD(section, control_field_base_t);
// Refused when the file's state refuses Source fields.
ZODU_CHECKED_FIELD(source, control_field_base_t);
// Three or four numbers, the first at least 2.
ZODU_CHECKED_FIELD(standardsversion, control_field_base_t);
// Distinct sub-package names, one of them may end with "*".
ZODU_CHECKED_FIELD(subpackages, control_field_base_t);
// A first word of the Urgency table.
ZODU_CHECKED_FIELD(urgency, control_field_base_t);

// Any value.
ZODU_FREE_FIELD(changedby);
ZODU_FREE_FIELD(changes);
ZODU_FREE_FIELD(uploaders);
ZODU_FREE_FIELD(xselection);
ZODU_FREE_FIELD(xstatus);

#undef ZODU_CHECKED_FIELD
#undef ZODU_FREE_FIELD

// The package name. The constructor throws zodu_control_exception_invalid (1013) for a value with "$"
// and otherwise makes the value the file's package name; check_value() throws the same kind for an
// invalid package name, else sets the file's package name again.
// The classes below construct a field of their own: a dropped one is made again in place only for
// a value that remakes() accepts (the constructor would store it as it is and refuse none of it),
// and remade() then does what the constructor does besides.
class field_package_t : public control_field_base_t {
public:
    field_package_t(zodu_field::field_file* owner, const std::string& name, const std::string& value);
    static bool remakes(const std::string& value);
    void remade();
    void check_value() override;
};

// A Debian version; every ";" of a value (given or assigned) is stored as ":".
class field_version_t : public control_field_base_t {
public:
    field_version_t(zodu_field::field_file* owner, const std::string& name, const std::string& value);
    static bool remakes(const std::string& value);
    void remade() {}
    void assign_value(const std::string& value) override;
    void check_value() override;
};

// As Version.
class field_minimumupgradableversion_t : public control_field_base_t {
public:
    field_minimumupgradableversion_t(zodu_field::field_file* owner, const std::string& name, const std::string& value);
    static bool remakes(const std::string& value);
    void remade() {}
    void assign_value(const std::string& value) override;
    void check_value() override;
};

// Factories. Each makes the fields of its class; canonical_name, the field's canonical name, is
// the library's constant for naming that field and equals factory_name().
template <typename Field> class standard_field_factory_t : public control_file::control_field_factory_t {
public:
    // A field of the file's last paragraph is made again when the class allows it.
    zodu_field::field_file::field_pointer_t make_field(zodu_field::field_file& file, const std::string& name,
                                                       const std::string& value) const override
    {
        if constexpr (requires { typename Field::remade_in_place_t; }) {
            if constexpr (std::is_same_v<typename Field::remade_in_place_t, Field>) {
                if (auto field = file.remade_field(typeid(Field), name, value)) {
                    return field;
                }
            }
        } else if constexpr (requires { Field::remakes(value); }) {
            if (Field::remakes(value)) {
                if (auto field = file.remade_field(typeid(Field), name, value)) {
                    static_cast<Field&>(*field).remade();
                    return field;
                }
            }
        }
        return zodu_field::field_file::make_field_object<Field>(&file, name, value);
    }
};

#define ZODU_FIELD_FACTORY(stem, canonical)                                                                            \
    class field_##stem##_factory_t : public standard_field_factory_t<field_##stem##_t> {                               \
    public:                                                                                                            \
        static constexpr const char* canonical_name = canonical;                                                       \
        const char* factory_name() const override { return canonical_name; }                                           \
        const char* help_text() const override;                                                                        \
    };                                                                                                                 \
    extern const field_##stem##_factory_t field_##stem##_factory

ZODU_FIELD_FACTORY(architecture, "Architecture");
ZODU_FIELD_FACTORY(breaks, "Breaks");
ZODU_FIELD_FACTORY(bugs, "Bugs");
ZODU_FIELD_FACTORY(buildconflicts, "Build-Conflicts");
ZODU_FIELD_FACTORY(buildconflictsarch, "Build-Conflicts-Arch");
ZODU_FIELD_FACTORY(buildconflictsindep, "Build-Conflicts-Indep");
ZODU_FIELD_FACTORY(builddepends, "Build-Depends");
ZODU_FIELD_FACTORY(builddependsarch, "Build-Depends-Arch");
ZODU_FIELD_FACTORY(builddependsindep, "Build-Depends-Indep");
ZODU_FIELD_FACTORY(buildnumber, "Build-Number");
ZODU_FIELD_FACTORY(builtusing, "Built-Using");
ZODU_FIELD_FACTORY(changedby, "Changed-By");
ZODU_FIELD_FACTORY(changes, "Changes");
ZODU_FIELD_FACTORY(changesdate, "Changes-Date");
ZODU_FIELD_FACTORY(checksumssha1, "Checksums-Sha1");
ZODU_FIELD_FACTORY(checksumssha256, "Checksums-Sha256");
ZODU_FIELD_FACTORY(component, "Component");
ZODU_FIELD_FACTORY(conffiles, "Conffiles");
ZODU_FIELD_FACTORY(conflicts, "Conflicts");
ZODU_FIELD_FACTORY(date, "Date");
ZODU_FIELD_FACTORY(depends, "Depends");
ZODU_FIELD_FACTORY(description, "Description");
ZODU_FIELD_FACTORY(distribution, "Distribution");
ZODU_FIELD_FACTORY(dmuploadallowed, "DM-Upload-Allowed");
ZODU_FIELD_FACTORY(enhances, "Enhances");
ZODU_FIELD_FACTORY(essential, "Essential");
ZODU_FIELD_FACTORY(files, "Files");
ZODU_FIELD_FACTORY(homepage, "Homepage");
ZODU_FIELD_FACTORY(installprefix, "Install-Prefix");
ZODU_FIELD_FACTORY(maintainer, "Maintainer");
ZODU_FIELD_FACTORY(minimumupgradableversion, "Minimum-Upgradable-Version");
ZODU_FIELD_FACTORY(origin, "Origin");
ZODU_FIELD_FACTORY(package, "Package");
ZODU_FIELD_FACTORY(packagerversion, "Packager-Version");
ZODU_FIELD_FACTORY(predepends, "Pre-Depends");
ZODU_FIELD_FACTORY(priority, "Priority");
ZODU_FIELD_FACTORY(provides, "Provides");
ZODU_FIELD_FACTORY(recommends, "Recommends");
ZODU_FIELD_FACTORY(replaces, "Replaces");
ZODU_FIELD_FACTORY(section, "Section");
ZODU_FIELD_FACTORY(source, "Source");
ZODU_FIELD_FACTORY(standardsversion, "Standards-Version");
ZODU_FIELD_FACTORY(subpackages, "Sub-Packages");
ZODU_FIELD_FACTORY(suggests, "Suggests");
ZODU_FIELD_FACTORY(uploaders, "Uploaders");
ZODU_FIELD_FACTORY(urgency, "Urgency");
ZODU_FIELD_FACTORY(vcsbrowser, "Vcs-Browser");
ZODU_FIELD_FACTORY(version, "Version");
ZODU_FIELD_FACTORY(xprimarysection, "X-PrimarySection");
ZODU_FIELD_FACTORY(xsecondarysection, "X-SecondarySection");
ZODU_FIELD_FACTORY(xselection, "X-Selection");
ZODU_FIELD_FACTORY(xstatus, "X-Status");

#undef ZODU_FIELD_FACTORY

} // namespace zodu_control
