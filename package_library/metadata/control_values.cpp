/*
 * Holds three tables of accepted names, looks text up in them, and turns X-Selection text into a
 * code. Both lookups pass their own comparison to one shared walk, which takes the rows in order
 * and stops at the null row, so a table without that last row would be read past its end. A match
 * is returned as a pointer into the table passed in, not as a copy. The selection mapping uses no
 * table and compares the text directly.
 */
#include "package_library/metadata/control_values.h"

#include "package_library/foundation/libutf8.h"

namespace zodu_control {

const value_table_row priority_table[] = {
    {"required"}, {"important"}, {"standard"}, {"optional"}, {"extra"}, {nullptr},
};

const value_table_row urgency_table[] = {
    {"low"}, {"medium"}, {"high"}, {"emergency"}, {"critical"}, {nullptr},
};

const value_table_row section_table[] = {
    {"admin"},
    {"base"},
    {"cli-mono"},
    {"comm"},
    {"contrib"},
    {"database"},
    {"debian-installer"},
    {"devel"},
    {"debug"},
    {"doc"},
    {"editors"},
    {"education"},
    {"electronics"},
    {"embedded"},
    {"fonts"},
    {"games"},
    {"gnome"},
    {"graphics"},
    {"gnu-r"},
    {"gnustep"},
    {"hamradio"},
    {"haskell"},
    {"httpd"},
    {"interpreters"},
    {"introspection"},
    {"java"},
    {"kde"},
    {"kernel"},
    {"libs"},
    {"libdevel"},
    {"lisp"},
    {"localization"},
    {"mail"},
    {"math"},
    {"metapackages"},
    {"misc"},
    {"net"},
    {"news"},
    {"non-free"},
    {"ocaml"},
    {"oldlibs"},
    {"otherosfs"},
    {"perl"},
    {"php"},
    {"python"},
    {"ruby"},
    {"science"},
    {"shells"},
    {"sound"},
    {"tex"},
    {"text"},
    {"utils"},
    {"vcs"},
    {"video"},
    {"web"},
    {"x11"},
    {"xfce"},
    {"zope"},
    {nullptr},
};

namespace {

// Walks the rows and each row's comma-separated names; the first row with a name that equal() accepts.
template <typename Equal> const value_table_row* find_value(const value_table_row* table, Equal equal)
{
    for (const value_table_row* row = table; row->names != nullptr; ++row) {
        const char* name = row->names;
        // For a row "ab,c" the first pass offers "ab" (length 2), then name moves 3 bytes on to
        // "c", which ends at the null byte. A space next to a comma would count as part of the
        // name.
        for (;;) {
            std::size_t length = 0;
            while (name[length] != '\0' && name[length] != ',') {
                ++length;
            }
            if (equal(std::string_view(name, length))) {
                return row;
            }
            if (name[length] == '\0') {
                break;
            }
            name += length + 1;
        }
    }
    return nullptr;
}

} // namespace

const value_table_row* find_value_exact(const value_table_row* table, std::string_view text)
{
    // Most rows differ from the text in their first byte.
    return find_value(table, [text](std::string_view name) {
        // The empty test must stay before text[0], which may not be read on an empty view. The
        // full comparison runs last, for names that already agree in length and first byte.
        return name.size() == text.size() && (text.empty() || name[0] == text[0]) && name == text;
    });
}

const value_table_row* find_value_nocase(const value_table_row* table, std::string_view text)
{
    return find_value(table, [text](std::string_view name) { return libutf8::utf8_compare_nocase(text, name) == 0; });
}

selection_kind selection_from_text(const std::string& text)
{
    const nocase_string value(text);
    if (value == "normal" || value == "manual") {
        return selection_normal;
    }
    if (value == "hold") {
        return selection_hold;
    }
    if (value == "auto") {
        return selection_auto;
    }
    if (value == "reject") {
        return selection_reject;
    }
    return selection_unknown;
}

} // namespace zodu_control
