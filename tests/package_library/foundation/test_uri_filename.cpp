/*
 * Checks how MS-Windows paths, UNC paths and URIs are split into the parts of a name, and how bad
 * texts are refused. Table rows hold a text with its expected parts or message; a loop parses each
 * text and compares. Texts with a leading tilde also depend on the home directory, which each
 * block sets before it parses. Further tests cover percent-coding, password removal, the
 * conversion states of os_filename_t and the independence of copies. Each test builds its own
 * names, so none relies on another having run first.
 */
#include "package_library/foundation/uri_filename.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "package_library/foundation/uri_filename_messages.h"
#include "tests/support/home_variable.h"

namespace {

using zodu_filename::uri_filename;
using zodu_filename::zodu_filename_exception_parameter;

// Brackets keep an empty segment visible: "a/b/" gives "[a],[b],[]", while a name with no segments
// at all gives an empty string. A plain join with commas could not tell these two apart.
std::string joined_segments(const uri_filename& name)
{
    std::string result;
    for (std::size_t i = 0; i < name.segment_count(); ++i) {
        result += (i == 0 ? "[" : ",[") + name.segment_at(i) + "]";
    }
    return result;
}

// One input with the value expected from each accessor. Rows are filled by position, so a field
// added or moved here must be added or moved in every row; several neighbours are plain strings,
// and the compiler would not notice a swap.
struct parse_row {
    const char* text;
    const char* scheme;
    // Upper case letter even when the text has a lower case one ("c:/a" gives 'C'), or 0 when the
    // name has no drive.
    char drive;
    const char* domain;
    const char* share;
    const char* port;
    const char* path;
    // The path without its last segment and the slash before it. "/x" and "pkg" both give an empty
    // directory, so only the absolute flag tells a root folder from no folder.
    const char* directory;
    const char* segments;
    const char* basename;
    // Text after the last dot, without the dot: "x.tar.gz" gives "gz". A leading dot alone starts
    // no extension, so ".profile" gives "".
    const char* extension;
    bool bare;
    // Independent of the drive: "C:dir\f" has a drive but is relative to that drive's current
    // directory, so it is false here.
    bool absolute;
};

// Every row is compared on all parts, so a change to one splitting rule also shows its effect on
// the others. A new kind of input needs just one more row.
TEST(UriFilenameParse, Table)
{
    // Backslashes are doubled for C++, so "dir//f\\\\g" is the text dir//f\\g. Both kinds of slash
    // separate segments and a run counts as one, which gives the path "dir/f/g" and three
    // segments. A slash at the end is kept and leaves an empty last segment.
    const parse_row rows[] = {
        // text, scheme, drive, domain, share, port, path, directory, segments, basename, extension, bare, absolute
        {"C:\\Program Files\\x.deb", "file", 'C', "", "", "", "/Program Files/x.deb", "/Program Files",
         "[Program Files],[x.deb]", "x.deb", "deb", false, true},
        {"c:/a", "file", 'C', "", "", "", "/a", "", "[a]", "a", "", false, true},
        {"C:dir\\f", "file", 'C', "", "", "", "dir/f", "dir", "[dir],[f]", "f", "", false, false},
        {"dir//f\\\\g", "file", 0, "", "", "", "dir/f/g", "dir/f", "[dir],[f],[g]", "g", "", false, false},
        {"a/b/", "file", 0, "", "", "", "a/b/", "a/b", "[a],[b],[]", "", "", false, false},
        {"/x", "file", 0, "", "", "", "/x", "", "[x]", "x", "", false, true},
        {"/usr/a/b", "file", 0, "", "", "", "/usr/a/b", "/usr/a", "[usr],[a],[b]", "b", "", false, true},
        {"pkg", "file", 0, "", "", "", "pkg", "", "[pkg]", "pkg", "", true, false},
        {"pkg.deb", "file", 0, "", "", "", "pkg.deb", "", "[pkg.deb]", "pkg.deb", "deb", true, false},
        {"dir/pkg", "file", 0, "", "", "", "dir/pkg", "dir", "[dir],[pkg]", "pkg", "", false, false},
        {"C:pkg", "file", 'C', "", "", "", "pkg", "", "[pkg]", "pkg", "", false, false},
        {"tmp", "file", 0, "", "", "", "tmp", "", "[tmp]", "tmp", "", false, false},
        {".profile", "file", 0, "", "", "", ".profile", "", "[.profile]", ".profile", "", false, false},
        {"x.tar.gz", "file", 0, "", "", "", "x.tar.gz", "", "[x.tar.gz]", "x.tar.gz", "gz", true, false},
        {"HTTP://h/xy", "http", 0, "h", "", "", "/xy", "", "[xy]", "xy", "", true, true},
        {"my-scheme_2://h/x", "my-scheme_2", 0, "h", "", "", "/x", "", "[x]", "x", "", false, true},
        {"a.b://h", "file", 0, "", "", "", "a.b:/h", "a.b:", "[a.b:],[h]", "h", "", false, false},
        {"\\\\srv\\share\\d\\f", "smb", 0, "srv", "share", "", "/d/f", "/d", "[d],[f]", "f", "", false, true},
        // A share root is its root folder, as smb://srv/share is.
        {"\\\\srv@ssl@8080\\share", "smbs", 0, "srv", "share", "8080", "/", "", "[]", "", "", false, true},
        {"\\\\srv@@x\\s\\f", "smb", 0, "srv", "s", "", "/f", "", "[f]", "f", "", false, true},
        {"\\\\?\\C:\\long\\name", "file", 'C', "", "", "", "/long/name", "/long", "[long],[name]", "name", "", false,
         true},
        {"\\\\?\\UNC\\srv\\sh\\a", "smb", 0, "srv", "sh", "", "/a", "", "[a]", "a", "", false, true},
        {"http://h", "http", 0, "h", "", "", "/", "", "[]", "", "", false, true},
        {"http://h:80/a.deb", "http", 0, "h", "", "", "/a.deb", "", "[a.deb]", "a.deb", "deb", true, true},
        {"http://h:8080//d//p.deb", "http", 0, "h", "", "8080", "/d/p.deb", "/d", "[d],[p.deb]", "p.deb", "deb", false,
         true},
        {"https://h:443/", "https", 0, "h", "", "", "/", "", "[]", "", "", false, true},
        {"smb://h/s/d/f", "smb", 0, "h", "s", "", "/d/f", "/d", "[d],[f]", "f", "", false, true},
        {"netbios://h/s/f", "smb", 0, "h", "s", "", "/f", "", "[f]", "f", "", false, true},
        {"nbs://h/s/f", "smbs", 0, "h", "s", "", "/f", "", "[f]", "f", "", false, true},
        {"file:///C:/Program%20Files", "file", 'C', "", "", "", "/Program Files", "", "[Program Files]",
         "Program Files", "", false, true},
        {"file://c|/x", "file", 'C', "", "", "", "/x", "", "[x]", "x", "", false, true},
        {"file://C%3A/x", "file", 'C', "", "", "", "/x", "", "[x]", "x", "", false, true},
        {"file:///etc/x", "file", 0, "", "", "", "/etc/x", "/etc", "[etc],[x]", "x", "", false, true},
        // "+" in a URI path is a plus; only %XX is decoded.
        {"http://h/pool/pkg_1.0+dfsg-1_all.deb", "http", 0, "h", "", "", "/pool/pkg_1.0+dfsg-1_all.deb", "/pool",
         "[pool],[pkg_1.0+dfsg-1_all.deb]", "pkg_1.0+dfsg-1_all.deb", "deb", false, true},
        {"http://h/a%20b/c%2Bd%zz%4", "http", 0, "h", "", "", "/a b/c+d%zz%4", "/a b", "[a b],[c+d%zz%4]", "c+d%zz%4",
         "", false, true},
        {"http://h/d/x?y#z", "http", 0, "h", "", "", "/d/x", "/d", "[d],[x]", "x", "", false, true},
        {"C:/d/x?y#z", "file", 'C', "", "", "", "/d/x?y#z", "/d", "[d],[x?y#z]", "x?y#z", "", false, true},
        // Only the text before the first "." names a device; the same paths in "http" are accepted.
        {"http://h/dir/con.txt", "http", 0, "h", "", "", "/dir/con.txt", "/dir", "[dir],[con.txt]", "con.txt", "txt",
         false, true},
        {"http://h/a|b", "http", 0, "h", "", "", "/a|b", "", "[a|b]", "a|b", "", false, true},
        {"C:/dir/console.txt", "file", 'C', "", "", "", "/dir/console.txt", "/dir", "[dir],[console.txt]",
         "console.txt", "txt", false, true},
    };
    for (const auto& r : rows) {
        // The comparisons below do not name the row, so this adds its text to any failure reported
        // in this pass of the loop.
        SCOPED_TRACE(r.text);
        // Nothing here catches an exception: a row whose text is refused ends the whole test, and
        // the rows after it are not checked.
        const uri_filename n(r.text);
        EXPECT_EQ(n.input_text(), r.text);
        EXPECT_EQ(n.scheme_part(), r.scheme);
        EXPECT_EQ(n.drive_letter(), r.drive);
        EXPECT_EQ(n.domain_part(), r.domain);
        EXPECT_EQ(n.share_part(), r.share);
        EXPECT_EQ(n.port_part(), r.port);
        // With false the drive is left out of the path, which is why the rows carry it in a field
        // of its own.
        EXPECT_EQ(n.path_part(false), r.path);
        EXPECT_EQ(n.directory_part(false), r.directory);
        EXPECT_EQ(joined_segments(n), r.segments);
        EXPECT_EQ(n.basename_part(), r.basename);
        EXPECT_EQ(n.last_extension(), r.extension);
        EXPECT_EQ(n.is_bare_package_name(), r.bare);
        EXPECT_EQ(n.has_absolute_path(), r.absolute);
    }
}

TEST(UriFilenameParse, CredentialsQueryAndAnchor)
{
    // One text with user, password, port, an empty piece between two "&", a variable without "="
    // and an empty anchor.
    const uri_filename n("http://u:p%40ss@h:81/x?b=2&&c#");
    EXPECT_EQ(n.user_part(), "u");
    // Credentials stay as written; unlike the path, they are not percent-decoded, or this would be
    // "p@ss".
    EXPECT_EQ(n.password_part(), "p%40ss");
    EXPECT_EQ(n.domain_part(), "h");
    EXPECT_EQ(n.port_part(), "81");
    EXPECT_EQ(n.anchor_part(), "");
    // The empty piece in "b=2&&c" is skipped rather than refused, and "c" without an equal sign
    // becomes a variable with an empty value.
    EXPECT_EQ(n.query_variables(), (uri_filename::query_map{{"b", "2"}, {"c", ""}}));
    // A repeated variable keeps its last value: a=1 is replaced by a=3, so two entries remain out
    // of three.
    EXPECT_EQ(uri_filename("http://h/x?b=2&a=1&a=3#top").query_variables(),
              (uri_filename::query_map{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(uri_filename("http://h/x?b=2&a=1&a=3#top").anchor_part(), "top");
    EXPECT_EQ(uri_filename("http://h/x?&&c").query_variables(), (uri_filename::query_map{{"c", ""}}));
    // The anchor starts at the first "#" and runs to the end of the text, so a "?" after it
    // belongs to the anchor and starts no query, as the next check confirms.
    EXPECT_EQ(uri_filename("http://h/x#a?b=c").anchor_part(), "a?b=c");
    EXPECT_TRUE(uri_filename("http://h/x#a?b=c").query_variables().empty());
}

// An empty text has two outcomes. Constructing from "" or null leaves a name with no scheme and no
// segments, while parse_text("") yields a real relative "file" name with one empty segment.
TEST(UriFilenameParse, EmptyNames)
{
    const uri_filename constructed("");
    const uri_filename null_text(static_cast<const char*>(nullptr));
    uri_filename parsed;
    parsed.parse_text("");
    // Pointers are listed so that the loop looks at the two objects themselves; listing them by
    // value would test copies.
    for (const uri_filename* n : {&constructed, &null_text}) {
        EXPECT_EQ(n->scheme_part(), "");
        EXPECT_EQ(n->segment_count(), 0u);
        EXPECT_FALSE(n->has_absolute_path());
        EXPECT_FALSE(n->is_direct_path());
    }
    EXPECT_EQ(parsed.input_text(), "");
    EXPECT_EQ(parsed.scheme_part(), "file");
    // One empty segment, not zero as for the constructed names above.
    EXPECT_EQ(joined_segments(parsed), "[]");
    EXPECT_FALSE(parsed.has_absolute_path());
    EXPECT_FALSE(parsed.is_bare_package_name());

    // The text fills credentials, query and anchor, so anything clear() left behind would show up
    // below. The scheme goes back to empty, not to "file".
    uri_filename cleared("http://u:p@h/x?a=1#t");
    cleared.clear();
    EXPECT_EQ(cleared.input_text(), "");
    EXPECT_EQ(cleared.scheme_part(), "");
    EXPECT_EQ(cleared.password_part(), "");
    EXPECT_TRUE(cleared.query_variables().empty());
    EXPECT_EQ(cleared.segment_count(), 0u);
}

// The scheme decides: drive paths and shares are direct, whether a share is written as UNC or as a
// URI, and "http" is not.
TEST(UriFilenameParse, DirectPaths)
{
    EXPECT_TRUE(uri_filename("C:/x").is_direct_path());
    EXPECT_TRUE(uri_filename("\\\\s\\h\\x").is_direct_path());
    EXPECT_TRUE(uri_filename("smbs://s/h/x").is_direct_path());
    EXPECT_FALSE(uri_filename("http://s/x").is_direct_path());
}

// A text that must be refused and the complete what() text expected for it.
struct message_row {
    const char* text;
    const char* message;
};

// Every parse failure, with its exact message; passwords never appear.
TEST(UriFilenameParse, Messages)
{
    const message_row rows[] = {
        {"~user/x", "tilde + username is not supported; '~/' was expected at the start of your filename."},
        {"\\\\\\a", "MS-Windows filename \"\\\\\\a\" is incorrect (put too many \\?)"},
        {"\\\\.\\pipe", "special MS-Windows filename \"\\\\.\\pipe\" is not supported"},
        {"\\\\?\\X\\y", "long MS-Windows filename \"\\\\?\\X\\y\" is not supported (path not understood)"},
        {"\\\\srv@1@2\\s", "UNC path supports at most one port in \"\\\\srv@1@2\\s\""},
        {"\\\\srv@@\\s", "UNC path supports at most one port in \"\\\\srv@@\\s\""},
        {"\\\\srv", "UNC paths require at least the share name not found in \"\\\\srv\""},
        {"\\\\srv\\\\", "UNC paths require at least the share name not found in \"\\\\srv\\\\\""},
        {"smb://u:secret@h/", "smb paths require at least the share name not found in \"smb://u@h/\""},
        {"http://u@h/x", "when specifying a username and password, both must be valid (not empty): \"http://u@h/x\""},
        {"http://u:@h/x", "when specifying a username and password, both must be valid (not empty): \"http://u@h/x\""},
        {"http://:secret@h/x",
         "when specifying a username and password, both must be valid (not empty): \"http://@h/x\""},
        {"http://h:8a/", "a port in a URI must exclusively be composed of digits. \"8a\" is not valid!"},
        {"http://u:secret@h:8a/", "a port in a URI must exclusively be composed of digits. \"8a\" is not valid!"},
        {"http://", "the resulting domain is empty and that is not valid for this scheme. \"http://\" is not valid!"},
        {"http://u:secret@/x",
         "the resulting domain is empty and that is not valid for this scheme. \"http://u@/x\" is not valid!"},
        {"http://h/x?a b=1", "a URI query string variable name cannot include a space in \"http://h/x?a b=1\""},
        {"http://u:secret@h/x?=1", "a URI query string variable name cannot be empty in \"http://u@h/x?=1\""},
        {"C:/dir/con.txt", "Win32 special file name in \"C:/dir/con.txt\" is not supported"},
        {"C:/dir/con.tar.gz", "Win32 special file name in \"C:/dir/con.tar.gz\" is not supported"},
        {"NUL.txt", "Win32 special file name in \"NUL.txt\" is not supported"},
        {"C:/aux /x", "Win32 special file name in \"C:/aux /x\" is not supported"},
        {"\\\\s\\h\\com1.log", "Win32 special file name in \"\\\\s\\h\\com1.log\" is not supported"},
        {"file:///C:/con%2Etxt", "Win32 special file name in \"file:///C:/con%2Etxt\" is not supported"},
        {"C:/a|b", "file name \"C:/a|b\" includes characters that are unsupported under MS-Windows"},
        {"C:/a/ b", "file name \"C:/a/ b\" includes characters that are unsupported under MS-Windows"},
        {"C:/a<b>/c", "file name \"C:/a<b>/c\" includes characters that are unsupported under MS-Windows"},
        {"file:///C:/a%7Cb",
         "file name \"file:///C:/a%7Cb\" includes characters that are unsupported under MS-Windows"},
        {"smb://u:secret@h/s/a%2Fb",
         "file name \"smb://u@h/s/a%2Fb\" includes characters that are unsupported under MS-Windows"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        // Starts from a valid name, so that the checks after the catch can tell whether the failed
        // parse changed it. A throwing constructor would leave no object to look at.
        uri_filename n("C:/before");
        try {
            n.parse_text(r.text);
            // Reached only when the text was accepted. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const zodu_filename_exception_parameter& e) {
            EXPECT_STREQ(e.what(), r.message);
            // All parse failures share this code; only the message tells them apart.
            EXPECT_EQ(e.code(), 1018);
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
        EXPECT_EQ(n.input_text(), "C:/before"); // a failed parse leaves the name as it was
        EXPECT_EQ(n.path_part(false), "/before");
    }
}

TEST(UriFilenameParse, TextWithoutPassword)
{
    // The password runs from the first ":" after the user up to the "@", so "u:p:q@" loses "p:q".
    // An "@" after the first slash of the path is no credential mark. "C:/a:b@c" has no scheme,
    // and "x.y" is not accepted as one because of its dot, so both come back unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"http://u:p@h/x", "http://u@h/x"},   {"http://u@h/x", "http://u@h/x"}, {"smb://u:p:q@h/s", "smb://u@h/s"},
        {"http://h/a:b@c", "http://h/a:b@c"}, {"C:/a:b@c", "C:/a:b@c"},         {"x.y://u:p@h", "x.y://u:p@h"},
    };
    for (const auto& [text, shown] : rows) {
        // Works on plain text without building a name, so a row need not be a name that parses.
        EXPECT_EQ(zodu_filename::text_without_password(text), shown) << text;
    }
    // A parsed name still holds the password in input_text(); this accessor is the one for text
    // that will be shown.
    EXPECT_EQ(uri_filename("http://u:p@h/x").input_text_without_password(), "http://u@h/x");
}

using test_support::home_variable;

// Turns the outcome into a string, so one EXPECT_EQ covers both a wrong message and a missing
// exception. Other exception types are not caught and fail the calling test.
std::string parse_error(const std::string& text)
{
    try {
        uri_filename n(text);
    } catch (const zodu_filename_exception_parameter& e) {
        return e.what();
    }
    return "no exception";
}

// Each block has its own home_variable, which is gone before the next block sets another value.
TEST(UriFilenameParse, HomeTilde)
{
    {
        const home_variable home(L"C:\\Users\\J\u00FCrgen");
        const uri_filename n("~/x.deb");
        // The stored text is the expanded one. The home part keeps its backslashes and the rest
        // its slash; only path_part() makes them uniform, as the next check shows.
        EXPECT_EQ(n.input_text(), "C:\\Users\\J\xC3\xBCrgen/x.deb");
        EXPECT_EQ(n.path_part(false), "/Users/J\xC3\xBCrgen/x.deb");
        EXPECT_EQ(uri_filename("~").input_text(), "C:\\Users\\J\xC3\xBCrgen");
        // A usable home does not help here: the tilde must stand alone or be followed by a slash.
        EXPECT_EQ(parse_error("~x"),
                  "tilde + username is not supported; '~/' was expected at the start of your filename.");
    }
    {
        // A home that begins with a tilde would need expanding itself, so it is refused instead of
        // being replaced again.
        const home_variable home(L"~/loop");
        EXPECT_EQ(parse_error("~/x"), "$HOME path cannot itself start with a tilde (~).");
    }
    {
        const home_variable home(L"relative\\dir");
        EXPECT_EQ(parse_error("~/x"), "$HOME path is not absolute; we cannot safely replace the ~ character.");
    }
    {
        // The message quotes the home without "/x": an unusable home is reported by itself, not as
        // a fault in the text that was passed.
        const home_variable home(L"C:/a|b");
        EXPECT_EQ(parse_error("~/x"), "file name \"C:/a|b\" includes characters that are unsupported under MS-Windows");
    }
    {
        // With an empty home nothing is replaced and "~" stays an ordinary segment of a relative
        // name.
        const home_variable home(L"");
        EXPECT_EQ(uri_filename("~/x").input_text(), "~/x");
        EXPECT_EQ(uri_filename("~/x").segment_at(0), "~");
    }
}

TEST(UriEncoding, EncodeAndDecode)
{
    // "/", "+" and "~" pass through, so an encoded path keeps its separators, but a backslash
    // becomes "%5C". UTF-8 is encoded byte by byte: the two bytes of one letter become "%C3%A9".
    EXPECT_EQ(zodu_filename::uri_encode("/a b/c#d?e%f+g\\h\r\n\x7F\xC3\xA9~"),
              "/a%20b/c%23d%3Fe%25f+g%5Ch%0D%0A%7F%C3%A9~");
    // Decoding never fails: a "%" without two hex digits after it stays as it is, and so does "+".
    // Lower case hex digits are accepted.
    EXPECT_EQ(zodu_filename::uri_decode("a+b%20c%2b%2B%zz%4%"), "a+b c++%zz%4%");
    const std::string every_byte = [] {
        std::string s;
        // The counter is an int because an unsigned char would wrap to 0 after 255 and never reach
        // 256. The zero byte is left out.
        for (int c = 1; c < 256; ++c) {
            s += static_cast<char>(c);
        }
        return s;
    }();
    // Holds in this order only. Decoding first and then encoding can change a text: "%zz" decodes
    // to itself and would be encoded as "%25zz".
    EXPECT_EQ(zodu_filename::uri_decode(zodu_filename::uri_encode(every_byte)), every_byte);
    const std::string encoded = zodu_filename::uri_encode(every_byte);
    EXPECT_EQ(encoded.find_first_of(" \r\n\t"), std::string::npos);
}

// The state works like two bits: 1 for a UTF-8 text, 2 for a wide text, 3 for both and 0 for
// neither. Asking for the form that is absent converts the other one and keeps the result.
TEST(OsFilename, States)
{
    zodu_filename::os_filename_t undefined;
    EXPECT_EQ(undefined.state(), 0);
    EXPECT_THROW(undefined.utf8_text(), std::logic_error);
    try {
        undefined.native_text();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "this os_filename_t object was not defined");
    }

    const zodu_filename::os_filename_t narrow(std::string("C:/J\xC3\xBCrgen"));
    EXPECT_EQ(narrow.state(), 1);
    EXPECT_EQ(narrow.native_text(), L"C:/J\u00FCrgen");
    // The object is const, yet reading the wide form moved it from 1 to 3: the converted text is
    // stored even through a const object.
    EXPECT_EQ(narrow.state(), 3);

    zodu_filename::os_filename_t wide;
    wide = std::wstring(L"\u65E5.txt");
    EXPECT_EQ(wide.state(), 2);
    // One wide character turns into three UTF-8 bytes, so the two forms differ in length.
    EXPECT_EQ(wide.utf8_text(), "\xE6\x97\xA5.txt");
    EXPECT_EQ(wide.state(), 3);
}

TEST(UriFilename, CopiesAreIndependentValues)
{
    uri_filename a("http://u:p@h:81/d/f.deb?x=1#t");
    const uri_filename b(a);
    // Parsing into the source after the copy would alter the copy too if they shared any parts; b
    // must keep its text, password and query.
    a.parse_text("C:/other");
    EXPECT_EQ(b.input_text(), "http://u:p@h:81/d/f.deb?x=1#t");
    EXPECT_EQ(b.password_part(), "p");
    EXPECT_EQ(b.query_variables().at("x"), "1");
    EXPECT_EQ(a.scheme_part(), "file");
}

} // namespace
