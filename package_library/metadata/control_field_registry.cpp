#include "package_library/metadata/control_field_registry.h"

#include <deque>
#include <map>

namespace zodu_control {

namespace {

using registry_t = std::map<nocase_string, const control_file::control_field_factory_t*>;

// Created by the first registration and never freed: factories are static and outlive every file.
registry_t*& registry()
{
    static registry_t* instance = nullptr;
    return instance;
}

// The factory of a standard field whose own field class is not in yet: its fields are generic
// control fields that accept any value.
class generic_field_factory_t : public control_file::control_field_factory_t {
public:
    explicit generic_field_factory_t(const char* name) : f_name(name) {}

    const char* factory_name() const override { return f_name; }
    const char* help_text() const override { return ""; }
    zodu_field::field_file::field_pointer_t make_field(zodu_field::field_file& file, const std::string& name,
                                                       const std::string& value) const override
    {
        return std::make_shared<control_file::control_field_t>(&file, name, value);
    }

private:
    const char* f_name;
};

struct standard_field_row {
    const char* name;
    const control_file::control_field_factory_t* factory;
};

// The 52 standard fields, in the order of their factory class names. A row names the static
// factory object of its field class; a row without one (nullptr) gets a generic factory.
const standard_field_row standard_fields[] = {
    {"Architecture", nullptr}, // field_architecture_factory_t
    {"Breaks", nullptr}, // field_breaks_factory_t
    {"Bugs", nullptr}, // field_bugs_factory_t
    {"Build-Conflicts", nullptr}, // field_buildconflicts_factory_t
    {"Build-Conflicts-Arch", nullptr}, // field_buildconflictsarch_factory_t
    {"Build-Conflicts-Indep", nullptr}, // field_buildconflictsindep_factory_t
    {"Build-Depends", nullptr}, // field_builddepends_factory_t
    {"Build-Depends-Arch", nullptr}, // field_builddependsarch_factory_t
    {"Build-Depends-Indep", nullptr}, // field_builddependsindep_factory_t
    {"Build-Number", nullptr}, // field_buildnumber_factory_t
    {"Built-Using", nullptr}, // field_builtusing_factory_t
    {"Changed-By", nullptr}, // field_changedby_factory_t
    {"Changes", nullptr}, // field_changes_factory_t
    {"Changes-Date", nullptr}, // field_changesdate_factory_t
    {"Checksums-Sha1", nullptr}, // field_checksumssha1_factory_t
    {"Checksums-Sha256", nullptr}, // field_checksumssha256_factory_t
    {"Component", nullptr}, // field_component_factory_t
    {"Conffiles", nullptr}, // field_conffiles_factory_t
    {"Conflicts", nullptr}, // field_conflicts_factory_t
    {"Date", nullptr}, // field_date_factory_t
    {"Depends", nullptr}, // field_depends_factory_t
    {"Description", nullptr}, // field_description_factory_t
    {"Distribution", nullptr}, // field_distribution_factory_t
    {"DM-Upload-Allowed", nullptr}, // field_dmuploadallowed_factory_t
    {"Enhances", nullptr}, // field_enhances_factory_t
    {"Essential", nullptr}, // field_essential_factory_t
    {"Files", nullptr}, // field_files_factory_t
    {"Homepage", nullptr}, // field_homepage_factory_t
    {"Install-Prefix", nullptr}, // field_installprefix_factory_t
    {"Maintainer", nullptr}, // field_maintainer_factory_t
    {"Minimum-Upgradable-Version", nullptr}, // field_minimumupgradableversion_factory_t
    {"Origin", nullptr}, // field_origin_factory_t
    {"Package", nullptr}, // field_package_factory_t
    {"Packager-Version", nullptr}, // field_packagerversion_factory_t
    {"Pre-Depends", nullptr}, // field_predepends_factory_t
    {"Priority", nullptr}, // field_priority_factory_t
    {"Provides", nullptr}, // field_provides_factory_t
    {"Recommends", nullptr}, // field_recommends_factory_t
    {"Replaces", nullptr}, // field_replaces_factory_t
    {"Section", nullptr}, // field_section_factory_t
    {"Source", nullptr}, // field_source_factory_t
    {"Standards-Version", nullptr}, // field_standardsversion_factory_t
    {"Sub-Packages", nullptr}, // field_subpackages_factory_t
    {"Suggests", nullptr}, // field_suggests_factory_t
    {"Uploaders", nullptr}, // field_uploaders_factory_t
    {"Urgency", nullptr}, // field_urgency_factory_t
    {"Vcs-Browser", nullptr}, // field_vcsbrowser_factory_t
    {"Version", nullptr}, // field_version_factory_t
    {"X-PrimarySection", nullptr}, // field_xprimarysection_factory_t
    {"X-SecondarySection", nullptr}, // field_xsecondarysection_factory_t
    {"X-Selection", nullptr}, // field_xselection_factory_t
    {"X-Status", nullptr}, // field_xstatus_factory_t
};

} // namespace

void enlist_field_factory(const control_file::control_field_factory_t* factory)
{
    if (registry() == nullptr) {
        registry() = new registry_t;
    }
    (*registry())[nocase_string(factory->factory_name())] = factory;
}

void register_standard_field_factories()
{
    static const bool registered = [] {
        static std::deque<generic_field_factory_t> generic_factories;
        for (const standard_field_row& row : standard_fields) {
            const control_file::control_field_factory_t* factory = row.factory;
            if (factory == nullptr) {
                generic_factories.emplace_back(row.name);
                factory = &generic_factories.back();
            }
            enlist_field_factory(factory);
        }
        return true;
    }();
    (void)registered;
}

const control_file::control_field_factory_t* find_field_factory(const std::string& name)
{
    if (registry() == nullptr) {
        return nullptr;
    }
    const auto it = registry()->find(nocase_string(name));
    return it == registry()->end() ? nullptr : it->second;
}

std::size_t registered_field_factory_count()
{
    return registry() == nullptr ? 0 : registry()->size();
}

} // namespace zodu_control
