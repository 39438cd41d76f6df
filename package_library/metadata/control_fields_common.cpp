// The field classes whose checks are the shared kinds: dependency lists, file lists, dates, URIs,
// Debian versions and the sub-package refusal.
#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/name_rules.h"
#include "package_library/metadata/control_fields.h"
#include "package_library/metadata/control_fields_frame.h"

namespace zodu_control {

using namespace field_checks;

// Defines check_value() for the class that the header declared with the same stem. The variable
// argument list lets one body hold several statements, as Bugs does, and the macro adds the last
// semicolon, so the uses below end without one.
#define ZODU_CHECK_AS(stem, ...)                                                                                       \
    void field_##stem##_t::check_value()                                                                               \
    {                                                                                                                  \
        __VA_ARGS__;                                                                                                   \
    }

// The dependency classes share one check but stay separate types, because the factory hands
// typeid(Field) to remade_field() when it asks for a dropped field to make again.
ZODU_CHECK_AS(breaks, check_dependency_list(*this))
ZODU_CHECK_AS(buildconflicts, check_dependency_list(*this))
ZODU_CHECK_AS(buildconflictsarch, check_dependency_list(*this))
ZODU_CHECK_AS(buildconflictsindep, check_dependency_list(*this))
ZODU_CHECK_AS(builddepends, check_dependency_list(*this))
ZODU_CHECK_AS(builddependsarch, check_dependency_list(*this))
ZODU_CHECK_AS(builddependsindep, check_dependency_list(*this))
ZODU_CHECK_AS(builtusing, check_dependency_list(*this))
ZODU_CHECK_AS(conflicts, check_dependency_list(*this))
ZODU_CHECK_AS(depends, check_dependency_list(*this))
ZODU_CHECK_AS(enhances, check_dependency_list(*this))
ZODU_CHECK_AS(predepends, check_dependency_list(*this))
ZODU_CHECK_AS(recommends, check_dependency_list(*this))
ZODU_CHECK_AS(replaces, check_dependency_list(*this))
ZODU_CHECK_AS(suggests, check_dependency_list(*this))

ZODU_CHECK_AS(checksumssha1, check_file_list(*this))
ZODU_CHECK_AS(checksumssha256, check_file_list(*this))
ZODU_CHECK_AS(conffiles, check_file_list(*this))
ZODU_CHECK_AS(files, check_file_list(*this))

ZODU_CHECK_AS(changesdate, check_date(*this))
ZODU_CHECK_AS(date, check_date(*this))

ZODU_CHECK_AS(bugs, check_no_sub_package(*this); check_uri(*this))
ZODU_CHECK_AS(homepage, check_uri(*this))
ZODU_CHECK_AS(vcsbrowser, check_uri(*this))

ZODU_CHECK_AS(packagerversion, check_debian_version(*this))

ZODU_CHECK_AS(maintainer, check_no_sub_package(*this))
ZODU_CHECK_AS(origin, check_no_sub_package(*this))
ZODU_CHECK_AS(xprimarysection, check_no_sub_package(*this))
ZODU_CHECK_AS(xsecondarysection, check_no_sub_package(*this))

#undef ZODU_CHECK_AS

field_version_t::field_version_t(zodu_field::field_file* owner, const std::string& name, const std::string& value)
    : control_field_base_t(owner, name, zodu_util::semicolons_to_colons(value))
{
}

// Tells the factory whether a dropped field may take this value without the constructor. For
// "1;2.0" it answers false, so a new field is built and stores "1:2.0"; the value "1:2.0" needs no
// change and may go into the old object.
bool field_version_t::remakes(const std::string& value)
{
    return !byte_search::holds_byte(value, ';');
}

// Converts here too, because a later assignment does not pass through the constructor. The
// qualified call reaches the base version; an unqualified one would call this method again.
void field_version_t::assign_value(const std::string& value)
{
    control_field_base_t::assign_value(zodu_util::semicolons_to_colons(value));
}

void field_version_t::check_value()
{
    // Both checks run on the same field, the sub-package refusal first; a problem it logs does not
    // keep the version check from running.
    check_no_sub_package(*this);
    check_debian_version(*this);
}

field_minimumupgradableversion_t::field_minimumupgradableversion_t(zodu_field::field_file* owner,
                                                                   const std::string& name, const std::string& value)
    : control_field_base_t(owner, name, zodu_util::semicolons_to_colons(value))
{
}

// Must refuse the values that semicolons_to_colons() would change, since remade() is empty for
// this class and converts nothing afterwards.
bool field_minimumupgradableversion_t::remakes(const std::string& value)
{
    return !byte_search::holds_byte(value, ';');
}

// Keeps the stored form the same whether a value comes by construction or by assignment.
void field_minimumupgradableversion_t::assign_value(const std::string& value)
{
    control_field_base_t::assign_value(zodu_util::semicolons_to_colons(value));
}

void field_minimumupgradableversion_t::check_value()
{
    check_no_sub_package(*this);
    check_debian_version(*this);
}

} // namespace zodu_control
