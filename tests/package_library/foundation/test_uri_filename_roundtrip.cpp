#include "package_library/foundation/uri_filename.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using zodu_filename::uri_filename;
using zodu_filename::zodu_filename_exception_parameter;

// Every part a parse gives, in one text, so that two names compare part by part.
std::string parts_of(const uri_filename& name)
{
    std::string text = "scheme=" + name.scheme_part() + " user=" + name.user_part() +
                       " password=" + name.password_part() + " domain=" + name.domain_part() +
                       " port=" + name.port_part() + " share=" + name.share_part() +
                       " drive=" + (name.drive_letter() ? std::string(1, name.drive_letter()) : "") +
                       " bare=" + (name.is_bare_package_name() ? "1" : "0") +
                       " absolute=" + (name.has_absolute_path() ? "1" : "0") + " path=" + name.path_part(false) +
                       " directory=" + name.directory_part(false) + " basename=" + name.basename_part() +
                       " extension=" + name.last_extension() + " anchor=" + name.anchor_part() + " segments=";
    for (std::size_t i = 0; i < name.segment_count(); ++i) {
        text += "[" + name.segment_at(i) + "]";
    }
    text += " query=";
    for (const auto& [key, value] : name.query_variables()) {
        text += "[" + key + "=" + value + "]";
    }
    return text;
}

// A composed text parses back to the same parts, and composing that name gives the same text again.
void expect_round_trip(const uri_filename& name, const std::string& input)
{
    for (const bool native : {false, true}) {
        const std::string text = name.to_text(native);
        uri_filename again;
        try {
            again = uri_filename(text);
        } catch (const zodu_filename_exception_parameter& e) {
            ADD_FAILURE() << "input " << input << " composed " << text << " is refused: " << e.what();
            continue;
        }
        EXPECT_EQ(parts_of(again), parts_of(name)) << "input " << input << " composed " << text;
        EXPECT_EQ(again.to_text(native), text) << "input " << input;
    }
}

struct round_trip_row {
    const char* text;
    const char* composed; // nullptr: refused with the message
    const char* message;
};

TEST(UriFilenameRoundTrip, ComposedNamesParseBack)
{
    const round_trip_row rows[] = {
        {"\\\\/share/x", nullptr,
         "the resulting domain is empty and that is not valid for this scheme. \"\\\\/share/x\" is not valid!"},
        {"\\\\@8080\\share\\x", nullptr,
         "the resulting domain is empty and that is not valid for this scheme. \"\\\\@8080\\share\\x\" is not valid!"},
        {"\\\\?\\UNC\\\\share\\x", nullptr,
         "the resulting domain is empty and that is not valid for this scheme. \"\\\\?\\UNC\\\\share\\x\" is not "
         "valid!"},
        {"\\\\h:1\\share\\x", nullptr, "UNC path server names cannot include a colon (:) in \"\\\\h:1\\share\\x\""},
        {"\\\\srv", nullptr, "UNC paths require at least the share name not found in \"\\\\srv\""},
        {"C:b://h/x", "C:b:/h/x", nullptr},
        {"http://h/a%2Fb", "http://h/a%2Fb", nullptr},
        {"file:///C:/x?a=1#top", "file:///C:/x?a=1#top", nullptr},
        {"http://h/x%2Etxt", "http://h/x.txt", nullptr},
        {"http://h/x#a b", "http://h/x#a b", nullptr},
        {"http://h/x?v=a b&w=%41#c%20d", "http://h/x?v=a b&w=%41#c%20d", nullptr},
        {"file://pkg", "file:///pkg", nullptr},
        {"file:///pkg%2Ddev", "file:///pkg-dev", nullptr},
        {"\\\\srv\\share\\pkg", "smb://srv/share/pkg", nullptr},
        {"\\\\srv\\share", "smb://srv/share/", nullptr},
        {"\\\\srv@ssl@8080\\share\\f", "smbs://srv:8080/share/f", nullptr},
        {"file:///C:/a%20b#x", "file:///C:/a%20b#x", nullptr},
        {"file:///C:/a%20b", "C:/a b", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        if (r.composed == nullptr) {
            try {
                uri_filename refused(r.text);
                ADD_FAILURE() << "accepted as " << refused.to_text(false);
            } catch (const zodu_filename_exception_parameter& e) {
                EXPECT_STREQ(e.what(), r.message);
            }
            continue;
        }
        const uri_filename name(r.text);
        EXPECT_EQ(name.to_text(false), r.composed);
        expect_round_trip(name, r.text);
    }

    EXPECT_EQ(uri_filename("http://h/a%2Fb").segment_count(), 1u);
    EXPECT_EQ(uri_filename("http://h/x%2Etxt").last_extension(), "txt");
    EXPECT_TRUE(uri_filename("file://pkg").is_bare_package_name());
    EXPECT_FALSE(uri_filename("smb://srv/share/pkg").is_bare_package_name());
    const uri_filename on_drive("C:b://h/x");
    EXPECT_EQ(on_drive.scheme_part(), "file");
    EXPECT_EQ(on_drive.drive_letter(), 'C');
    EXPECT_EQ(on_drive.domain_part(), "");

    // Composed names keep the parts too: "C:" with "://h" stays a path on drive C.
    const uri_filename joined = uri_filename("C:").joined_with("://h");
    EXPECT_EQ(joined.drive_letter(), 'C');
    EXPECT_EQ(joined.scheme_part(), "file");
    EXPECT_EQ(joined.path_part(false), ":/h");
    expect_round_trip(joined, "C: joined with ://h");
    const uri_filename query_child = uri_filename("file:///C:/d?a=1#top").joined_with("x y");
    EXPECT_EQ(query_child.to_text(false), "file:///C:/d/x%20y?a=1#top");
    expect_round_trip(query_child, "file:///C:/d?a=1#top joined with x y");
    const uri_filename slash_child = uri_filename("http://h/a%2Fb").joined_with("c");
    EXPECT_EQ(slash_child.to_text(false), "http://h/a%2Fb/c");
    EXPECT_EQ(uri_filename("http://h/a%2Fb").with_suffix(".deb").to_text(false), "http://h/a%2Fb.deb");
}

// A small deterministic generator (the standard engines' distributions differ between libraries).
class name_generator {
public:
    explicit name_generator(std::uint32_t seed) : f_state(seed) {}

    std::string next()
    {
        static const std::vector<std::string> starts = {
            "",
            "",
            "",
            "C:",
            "c:/",
            "C:\\",
            "/",
            "\\\\srv\\share\\",
            "\\\\srv@ssl@8080\\s\\",
            "\\\\?\\C:\\",
            "\\\\?\\UNC\\srv\\share\\",
            "http://h/",
            "http://u:p@h:8080/",
            "HTTP://h:80/",
            "smb://srv/share/",
            "nb://srv/share/",
            "file://",
            "file:///",
            "file:///C:/",
            "file://c|/",
            "ftp://h",
            "my-scheme_2://h/",
            "\\\\",
            "\\\\h:",
            "C:x://",
        };
        static const std::vector<std::string> pieces = {
            "a", "pkg", "x.txt", "b.tar.gz", "con", "tmp", "%2F",  "%2E",  "%25", "%20", "%41", "%3F", "%23", "%2",
            " ", "+",   ":",     "?",        "#",   "&",   "=",    "@",    ".",   "..",  "-",   "_",   "|",   "\\",
            "/", "//",  "~",     "\xC3\xA9", "://", "a=1", "?x=1", "#top", "%7C", "%5C", "\t",  "%0D",
        };
        std::string text = pick(starts);
        const std::uint32_t count = below(7);
        for (std::uint32_t i = 0; i < count; ++i) {
            text += pick(pieces);
        }
        return text;
    }

private:
    std::uint32_t below(std::uint32_t bound)
    {
        f_state = f_state * 1664525u + 1013904223u;
        return (f_state >> 8) % bound;
    }
    const std::string& pick(const std::vector<std::string>& list)
    {
        return list[below(static_cast<std::uint32_t>(list.size()))];
    }

    std::uint32_t f_state;
};

TEST(UriFilenameRoundTrip, GeneratedNamesParseBack)
{
    name_generator generator(20261216);
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 2500; ++i) {
        const std::string text = generator.next();
        if (!text.empty() && text[0] == '~') {
            continue; // the HOME of the machine would decide
        }
        uri_filename name;
        try {
            name = uri_filename(text);
        } catch (const zodu_filename_exception_parameter&) {
            ++refused;
            continue;
        }
        ++accepted;
        expect_round_trip(name, text);
        for (const char* child : {"c", "a b/%2F", "x?y#z"}) {
            try {
                expect_round_trip(name.joined_with(child), text + " joined with " + child);
                expect_round_trip(name.with_suffix(child), text + " with the suffix " + child);
            } catch (const zodu_filename_exception_parameter&) {
                // the child makes a name the parser refuses ("a|b" on a disk name)
            }
        }
    }
    // Both kinds must be well represented, or the generator tests nothing.
    EXPECT_GT(accepted, 1500) << refused;
    EXPECT_GT(refused, 400) << accepted;
}

} // namespace
