// The static factories of the standard fields and their help texts.
#include "package_library/metadata/control_fields.h"

namespace zodu_control {

// The text is a string literal, so it lives for the whole run and the caller frees nothing.
// Adjacent pieces are joined with nothing between them, so a piece that stops in mid-sentence
// needs its trailing space.
const char* field_architecture_factory_t::help_text() const
{
    return "The Architecture field names the one architecture that this package was built for, written as "
           "os-vendor-processor or one of its shorter forms, such as mswindows-amd64, or all for a package "
           "that works on every architecture.";
}

// Defines the object that the header declares extern, which gives this const external linkage. Its
// static storage meets the demand of enlist_field_factory(), which keeps a factory it does not
// own, and make_field() comes from standard_field_factory_t.
const field_architecture_factory_t field_architecture_factory;

// What the listed packages mean is told by this text alone: check_value() makes the same
// check_dependency_list() call for Breaks as for Depends or Conflicts.
const char* field_breaks_factory_t::help_text() const
{
    return "The Breaks field lists the packages, with optional version relations, that this package breaks: "
           "they are deconfigured or must be upgraded when this package is installed.";
}

const field_breaks_factory_t field_breaks_factory;

// The address must be http or https because check_uri() examines the value. The refusal of a
// sub-package name, which runs before it, is not told to the user here.
const char* field_bugs_factory_t::help_text() const
{
    return "The Bugs field is the http or https address of the system where bugs of this package are "
           "reported.";
}

const field_bugs_factory_t field_bugs_factory;

// This text and the two after it differ in the part of the build they cover. Their classes make
// the same check, so the difference lies in the field name and the wording.
const char* field_buildconflicts_factory_t::help_text() const
{
    return "The Build-Conflicts field lists the packages that must not be installed while this package is "
           "being built.";
}

const field_buildconflicts_factory_t field_buildconflicts_factory;

const char* field_buildconflictsarch_factory_t::help_text() const
{
    return "The Build-Conflicts-Arch field lists the packages that must not be installed while the "
           "architecture dependent parts of this package are being built.";
}

const field_buildconflictsarch_factory_t field_buildconflictsarch_factory;

const char* field_buildconflictsindep_factory_t::help_text() const
{
    return "The Build-Conflicts-Indep field lists the packages that must not be installed while the "
           "architecture independent parts of this package are being built.";
}

const field_buildconflictsindep_factory_t field_buildconflictsindep_factory;

// The -Arch and -Indep variants below are fields of their own, each with its own factory and text,
// so a change of wording here does not reach them.
const char* field_builddepends_factory_t::help_text() const
{
    return "The Build-Depends field lists the packages, with optional version relations and architectures, "
           "that must be installed to build this package.";
}

const field_builddepends_factory_t field_builddepends_factory;

const char* field_builddependsarch_factory_t::help_text() const
{
    return "The Build-Depends-Arch field lists the packages that must be installed to build the architecture "
           "dependent parts of this package.";
}

const field_builddependsarch_factory_t field_builddependsarch_factory;

const char* field_builddependsindep_factory_t::help_text() const
{
    return "The Build-Depends-Indep field lists the packages that must be installed to build the "
           "architecture independent parts of this package.";
}

const field_builddependsindep_factory_t field_builddependsindep_factory;

// The digits named here mirror the check: "12" is accepted, while "1.2", "+12" and "1 2" each hold
// a character that is refused.
const char* field_buildnumber_factory_t::help_text() const
{
    return "The Build-Number field is one positive decimal number that counts the builds of this package; "
           "only the digits 0 to 9 are accepted.";
}

const field_buildnumber_factory_t field_buildnumber_factory;

// The exact versions are a convention told to the user; check_value() makes the same call as for
// the other dependency fields and passes no extra demand for them.
const char* field_builtusing_factory_t::help_text() const
{
    return "The Built-Using field lists the source packages, with their exact versions, whose files were "
           "included in this package when it was built.";
}

const field_builtusing_factory_t field_builtusing_factory;

// The text says "usually" because the class has no check_value() of its own and accepts any value,
// with or without an address.
const char* field_changedby_factory_t::help_text() const
{
    return "The Changed-By field names the person who prepared the changes of this version of the package, "
           "usually as a name followed by an email address between angle brackets.";
}

const field_changedby_factory_t field_changedby_factory;

// One entry per continuation line is advice as well, since this class also accepts any value.
const char* field_changes_factory_t::help_text() const
{
    return "The Changes field holds the description of the changes made in this version of the package, one "
           "entry per continuation line.";
}

const field_changes_factory_t field_changes_factory;

// Changes-Date and Date both go through check_date(), so their texts show the same example; a
// change of the accepted form concerns both.
const char* field_changesdate_factory_t::help_text() const
{
    return "The Changes-Date field is the date of the changes made in this version of the package, in the "
           "RFC 2822 form such as Mon, 01 Jan 2024 10:00:00 +0000.";
}

const field_changesdate_factory_t field_changesdate_factory;

// The layout is spelled out because a malformed list throws instead of being logged.
// Checksums-Sha256, Files and Conffiles go through the same check_file_list().
const char* field_checksumssha1_factory_t::help_text() const
{
    return "The Checksums-Sha1 field lists files, one per continuation line, each with its SHA-1 checksum, "
           "its size in bytes and its name.";
}

const field_checksumssha1_factory_t field_checksumssha1_factory;

const char* field_checksumssha256_factory_t::help_text() const
{
    return "The Checksums-Sha256 field lists files, one per continuation line, each with its SHA-256 "
           "checksum, its size in bytes and its name.";
}

const field_checksumssha256_factory_t field_checksumssha256_factory;

// The example main/admin has two segments, the fewest accepted; "main" alone would be refused.
const char* field_component_factory_t::help_text() const
{
    return "The Component field is the path of the package in the repository, such as main/admin: a relative "
           "path of at least two segments, the area and the section, without spaces or control characters.";
}

const field_component_factory_t field_component_factory;

// The columns described here differ from those of Files: the name comes before the checksum and no
// size is mentioned. The check is nevertheless called in the same way for both.
const char* field_conffiles_factory_t::help_text() const
{
    return "The Conffiles field lists the configuration files of this package, one per continuation line, "
           "each with its name and its MD5 checksum. These files are not overwritten blindly when the "
           "package is upgraded.";
}

const field_conffiles_factory_t field_conffiles_factory;

const char* field_conflicts_factory_t::help_text() const
{
    return "The Conflicts field lists the packages, with optional version relations, that cannot be "
           "installed at the same time as this package.";
}

const field_conflicts_factory_t field_conflicts_factory;

const char* field_date_factory_t::help_text() const
{
    return "The Date field is the date when this package or file was created, in the RFC 2822 form such as "
           "Mon, 01 Jan 2024 10:00:00 +0000.";
}

const field_date_factory_t field_date_factory;

const char* field_depends_factory_t::help_text() const
{
    return "The Depends field lists the packages, with optional version relations and alternatives, that "
           "must be installed and configured before this package can be configured.";
}

const field_depends_factory_t field_depends_factory;

// The tab rule is the one that check_value() enforces; the split into a summary and a longer
// description is guidance for the writer.
const char* field_description_factory_t::help_text() const
{
    return "The Description field is a one line summary of the package followed by a longer description on "
           "continuation lines. Tab characters are not accepted in it.";
}

const field_description_factory_t field_description_factory;

// The words are checked as file names, so a malformed one throws the file-name exception where
// most other fields would log an error.
const char* field_distribution_factory_t::help_text() const
{
    return "The Distribution field names the distributions, separated by spaces, that this package is meant "
           "for, such as stable or unstable. If not defined, the default distribution is used.";
}

const field_distribution_factory_t field_distribution_factory;

// Since "yes" is the one value accepted, "no" is refused, and a package that does not want this
// leaves the field out.
const char* field_dmuploadallowed_factory_t::help_text() const
{
    return "The DM-Upload-Allowed field can only be set to yes. It means that Debian maintainers are allowed "
           "to upload this package.";
}

const field_dmuploadallowed_factory_t field_dmuploadallowed_factory;

const char* field_enhances_factory_t::help_text() const
{
    return "The Enhances field lists the packages that this package makes more useful; it is the reverse of "
           "the Suggests field.";
}

const field_enhances_factory_t field_enhances_factory;

// The default of No is not supplied by the factory: make_field() stores the value it is given, so
// a file without the field simply has no such object.
const char* field_essential_factory_t::help_text() const
{
    return "The Essential field can be set to Yes or No. If No, the default, the package can be installed "
           "and removed as is. If Yes, then the package is considered essential for your operating system "
           "target and it cannot be removed as easily.";
}

const field_essential_factory_t field_essential_factory;

const char* field_files_factory_t::help_text() const
{
    return "The Files field lists files, one per continuation line, each with its MD5 checksum, its size in "
           "bytes and its name.";
}

const field_files_factory_t field_files_factory;

// Shares check_uri() with Bugs and Vcs-Browser but, unlike Bugs, does not refuse a sub-package
// name.
const char* field_homepage_factory_t::help_text() const
{
    return "The Homepage field is the http or https address of the web site of the project behind this "
           "package.";
}

const field_homepage_factory_t field_homepage_factory;

// The demand for a valid file name is enforced by an exception, not by a logged error.
const char* field_installprefix_factory_t::help_text() const
{
    return "The Install-Prefix field is the folder under which the files of this package are installed; it "
           "must be a valid file name.";
}

const field_installprefix_factory_t field_installprefix_factory;

// The name and address form is advice, as the check only refuses a sub-package name. That the
// field is mandatory cannot be found by check_value() either, since it runs on a field that
// exists.
const char* field_maintainer_factory_t::help_text() const
{
    return "The Maintainer field names the person or team responsible for this package, usually as a name "
           "followed by an email address between angle brackets. It is mandatory.";
}

const field_maintainer_factory_t field_maintainer_factory;

// A semicolon is taken for a colon here as in Version, though this text does not say so: "1;2.0"
// is stored as "1:2.0".
const char* field_minimumupgradableversion_factory_t::help_text() const
{
    return "The Minimum-Upgradable-Version field is the smallest Debian version of this package that can be "
           "upgraded to this version; older versions must be removed first.";
}

// The class has no remade_in_place_t, so make_field() asks remakes() instead; a value with a
// semicolon leads to a newly built field.
const field_minimumupgradableversion_factory_t field_minimumupgradableversion_factory;

// No form is prescribed because the check only refuses a sub-package name.
const char* field_origin_factory_t::help_text() const
{
    return "The Origin field names the organization or project that this package comes from.";
}

const field_origin_factory_t field_origin_factory;

const char* field_package_factory_t::help_text() const
{
    return "The Package field is the name of this package. It is mandatory. This field is also used for "
           "source packages because the field named Source is misused in many cases. To avoid confusion, we "
           "make use of Package everywhere instead.";
}

// When make_field() reuses a dropped field it calls remade() afterwards, because the constructor,
// which gives the file its package name, did not run. Without that call the file would not learn
// the name from the reused field.
const field_package_factory_t field_package_factory;

// Semicolons are not mentioned because this class does not convert them: one reaches
// check_debian_version() as it was written, unlike in Version.
const char* field_packagerversion_factory_t::help_text() const
{
    return "The Packager-Version field is the Debian version of the packager that created this package.";
}

const field_packagerversion_factory_t field_packagerversion_factory;

const char* field_predepends_factory_t::help_text() const
{
    return "The Pre-Depends field lists the packages that must be fully installed and configured before this "
           "package is even unpacked.";
}

const field_predepends_factory_t field_predepends_factory;

// The five names are written out here and not read from the Priority table that the check uses, so
// a change of the table must be carried over by hand. The check ignores case, so "Optional" passes
// too.
const char* field_priority_factory_t::help_text() const
{
    return "The Priority field tells how important this package is. Its value is one of required, important, "
           "standard, optional or extra.";
}

const field_priority_factory_t field_priority_factory;

// The names are checked as package names and not as a dependency list, which is why the class
// derives from the plain field base and the text offers no version relations.
const char* field_provides_factory_t::help_text() const
{
    return "The Provides field lists the names of the virtual packages that this package provides, separated "
           "by commas.";
}

const field_provides_factory_t field_provides_factory;

const char* field_recommends_factory_t::help_text() const
{
    return "The Recommends field lists the packages that are installed with this package in all but unusual "
           "installations.";
}

const field_recommends_factory_t field_recommends_factory;

const char* field_replaces_factory_t::help_text() const
{
    return "The Replaces field lists the packages whose files this package is allowed to overwrite, or that "
           "this package replaces completely.";
}

const field_replaces_factory_t field_replaces_factory;

// The sections named are examples, not the whole Section table. "admin" shows the short form and
// "non-free/video" the form with an area.
const char* field_section_factory_t::help_text() const
{
    return "The Section field is the category of this package, such as admin, devel or libs, optionally "
           "preceded by an area and a slash, such as non-free/video. The section must be one of the known "
           "Debian sections.";
}

const field_section_factory_t field_section_factory;

// Acceptance depends on the state of the file and not on the value, so the same Source line can
// pass in one file and be refused in another.
const char* field_source_factory_t::help_text() const
{
    return "The Source field is accepted in existing binary packages but forbidden otherwise. Some people "
           "use this field improperly hence our idea of not using it at all. In most cases it can be "
           "replaced by the Package field or by the Origin field.";
}

const field_source_factory_t field_source_factory;

// The example 3.9.4 has three numbers and starts with 3, so it passes; "3.9" has too few numbers
// and "1.9.4" starts below 2.
const char* field_standardsversion_factory_t::help_text() const
{
    return "The Standards-Version field is the version of the packaging standards that this package complies "
           "with, three or four numbers separated by periods such as 3.9.4, with a major version of at least "
           "2.";
}

const field_standardsversion_factory_t field_standardsversion_factory;

// By these rules "tools, docs*" passes, "tools, tools" repeats a name, and "tools*, docs*" has one
// asterisk too many.
const char* field_subpackages_factory_t::help_text() const
{
    return "The Sub-Packages field lists the names of the sub-packages built from this package, separated by "
           "commas. Each name is a valid package name used only once, and at most one of the names may "
           "end with an asterisk.";
}

const field_subpackages_factory_t field_subpackages_factory;

const char* field_suggests_factory_t::help_text() const
{
    return "The Suggests field lists the packages that may be useful together with this package.";
}

const field_suggests_factory_t field_suggests_factory;

// The commas are a convention for readers of the field; the class accepts any value and examines
// no list.
const char* field_uploaders_factory_t::help_text() const
{
    return "The Uploaders field lists the people, besides the maintainer, who are allowed to upload this "
           "package, separated by commas.";
}

const field_uploaders_factory_t field_uploaders_factory;

// The check looks at the first word, so "high fixes a crash" passes by "high". The five words
// repeat the Urgency table and must be kept in step with it.
const char* field_urgency_factory_t::help_text() const
{
    return "The Urgency field tells how important it is to upgrade to this version. Its value starts with "
           "one of low, medium, high, emergency or critical, optionally followed by a comment.";
}

const field_urgency_factory_t field_urgency_factory;

// The scheme rule comes from the same check_uri() call as for Homepage, so a change there affects
// both texts.
const char* field_vcsbrowser_factory_t::help_text() const
{
    return "The Vcs-Browser field is the http or https address of a web interface to the version control "
           "repository of this package.";
}

const field_vcsbrowser_factory_t field_vcsbrowser_factory;

// As an example of the semicolon rule, "1;2.0-3" is stored as "1:2.0-3": epoch 1, upstream version
// 2.0 and revision 3.
const char* field_version_factory_t::help_text() const
{
    return "The Version field is the Debian version of this package, as [epoch:]upstream[-revision]. It is "
           "mandatory. A semicolon may be used in place of the colon after the epoch.";
}

// Reuse of a dropped Version field depends on the value: "1:2.0" may be put into the old object,
// while "1;2.0" goes through the constructor to be converted.
const field_version_factory_t field_version_factory;

// The section named here is not looked up in the Section table; the check only refuses a
// sub-package name, and X-SecondarySection is treated alike.
const char* field_xprimarysection_factory_t::help_text() const
{
    return "The X-PrimarySection defines the primary section under which this package is listed by the "
           "package manager.";
}

const field_xprimarysection_factory_t field_xprimarysection_factory;

const char* field_xsecondarysection_factory_t::help_text() const
{
    return "The X-SecondarySection defines the secondary section under which this package is listed by the "
           "package manager, within its primary section.";
}

const field_xsecondarysection_factory_t field_xsecondarysection_factory;

// The listed words are not enforced: the class accepts any value, so code that reads the field
// must be ready for a word outside this list.
const char* field_xselection_factory_t::help_text() const
{
    return "The X-Selection field records how a package was selected: auto when it was installed as a "
           "dependency, normal or manual when it was requested, hold when it must not be upgraded, and "
           "reject when it must not be installed.";
}

const field_xselection_factory_t field_xselection_factory;

// This class accepts any value too, so a wrong status written by hand is not caught by
// check_value().
const char* field_xstatus_factory_t::help_text() const
{
    return "The X-Status field represents the current status of a package in a target environment. This "
           "field is dynamically managed by the packager when you install or remove a package from a target "
           "system.";
}

// A further standard field needs its class and factory declared in the header, a help text and an
// object here, and a place in register_standard_field_factories(); until it is registered,
// find_field_factory() does not return it.
const field_xstatus_factory_t field_xstatus_factory;

} // namespace zodu_control
