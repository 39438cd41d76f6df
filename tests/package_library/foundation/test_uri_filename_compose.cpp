/*
 * Checks how a name is turned back into text and how new names are derived from it by joining,
 * adding a suffix or removing a common prefix. It also covers pattern matching and the drive table
 * read from ZODU_SUBST, which replaces a drive when the full text or path is asked for. Most tests
 * loop over rows of input and expected output. That table is shared by a whole process and keeps
 * its first successful fill, so the tests that depend on the variable run their bodies in child
 * processes.
 */
#include "package_library/foundation/uri_filename.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/foundation/drive_substitution.h"
#include "tests/support/child_process.h"

namespace {

using zodu_filename::uri_filename;

using test_support::in_child_test;

// Shows where segments begin and end, which the path alone does not: a slash held inside a segment
// would look like a separator there.
std::string segments_of(const uri_filename& name)
{
    std::string result;
    for (std::size_t i = 0; i < name.segment_count(); ++i) {
        result += (i == 0 ? "[" : ",[") + name.segment_at(i) + "]";
    }
    return result;
}

// The expected results of to_text(false) and to_text(true) for one input.
struct text_row {
    const char* text;
    const char* composed;
    // Differs from composed only for "file" names, where slashes become backslashes; share names
    // keep their URI form in both.
    const char* native;
};

TEST(UriFilenameCompose, ToText)
{
    // Composing normalizes instead of repeating the input: UNC turns into "smb" or "smbs", the
    // usual port is dropped, and a "file" URI becomes a plain path. Query variables come out
    // ordered by name and always with "=", so "?y&x=1" becomes "?x=1&y=".
    const text_row rows[] = {
        {"C:\\Program Files\\x.deb", "C:/Program Files/x.deb", "C:\\Program Files\\x.deb"},
        {"F:dir\\x", "F:dir/x", "F:dir\\x"},
        {"dir//f", "dir/f", "dir\\f"},
        {"\\\\srv\\share\\d\\f", "smb://srv/share/d/f", "smb://srv/share/d/f"},
        {"\\\\srv@ssl@8080\\share\\f", "smbs://srv:8080/share/f", "smbs://srv:8080/share/f"},
        {"http://h:8080/a%20b?y&x=1#t", "http://h:8080/a%20b?x=1&y=#t", "http://h:8080/a%20b?x=1&y=#t"},
        {"HTTP://u:p@h:80/x", "http://u:p@h/x", "http://u:p@h/x"},
        {"file:///C:/Program%20Files", "C:/Program Files", "C:\\Program Files"},
        {"http://h/pkg_1.0+dfsg-1_all.deb", "http://h/pkg_1.0+dfsg-1_all.deb", "http://h/pkg_1.0+dfsg-1_all.deb"},
        {"http://h/50%25/%C3%A9", "http://h/50%25/%C3%A9", "http://h/50%25/%C3%A9"},
        {"http://h/x?v=a b#c\rd", "http://h/x?v=a b#c\rd", "http://h/x?v=a b#c\rd"},
        {"http://h", "http://h/", "http://h/"},
        {"", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const uri_filename n(r.text);
        EXPECT_EQ(n.to_text(false), r.composed);
        EXPECT_EQ(n.to_text(true), r.native);
    }
    const uri_filename n("C:\\Program Files\\x.deb");
    // With true the drive is put in front of the path; the plain form starts at the slash.
    EXPECT_EQ(n.path_part(true), "C:/Program Files/x.deb");
    EXPECT_EQ(n.path_part(false), "/Program Files/x.deb");
    EXPECT_EQ(n.directory_part(true), "C:/Program Files");
    // No slash is put between drive and path, since "F:/dir/x" would be a different, absolute
    // name.
    EXPECT_EQ(uri_filename("F:dir\\x").path_part(true), "F:dir/x");
}

// A URI name composed and parsed again is the same name, and its path never holds CR, LF or blanks.
TEST(UriFilenameCompose, UriRoundTrips)
{
    // Every optional part is filled, so a part lost while joining or composing shows up below.
    const uri_filename base("http://u:p@h:8080/pool/main?arch=amd64#frag");
    // Children are plain text, not URI text. "50%" and "50%25" must stay different names, so the
    // percent sign itself is encoded and they become "50%25" and "50%2525". In the same way
    // "x?y#z" must not start a query or an anchor.
    for (const char* child : {"a b", "50%", "50%25", "x?y#z", "pkg_1.0+dfsg-1_all.deb", "line\r\nHost: evil",
                              "\xC3\xA9t\xC3\xA9", "back\\slash", "t\tab", "%2F"}) {
        SCOPED_TRACE(child);
        const uri_filename joined = base.joined_with(child);
        const std::string text = joined.to_text(false);
        // The query and anchor of base hold no blanks or line breaks, so one found here must come
        // from the path.
        EXPECT_EQ(text.find_first_of(" \r\n\t"), std::string::npos) << text;
        const uri_filename again(text);
        EXPECT_EQ(again.path_part(false), joined.path_part(false));
        EXPECT_EQ(segments_of(again), segments_of(joined));
        // Composing a second time must give the same text; a percent sign encoded twice would make
        // it grow with each round.
        EXPECT_EQ(again.to_text(false), text);
        EXPECT_EQ(again.query_variables(), base.query_variables());
        EXPECT_EQ(again.anchor_part(), "frag");
        EXPECT_EQ(again.password_part(), "p");
    }
    // The child goes at the end of the path, before the query, and not at the end of the text.
    EXPECT_EQ(base.joined_with("a b").to_text(false), "http://u:p@h:8080/pool/main/a%20b?arch=amd64#frag");
    EXPECT_EQ(base.joined_with("a b").basename_part(), "a b");
}

// A base, a child and the expected result, both as composed text and as decoded path.
struct join_row {
    const char* base;
    const char* child;
    const char* text;
    const char* path;
};

TEST(UriFilenameCompose, JoinedWith)
{
    // Exactly one slash joins the two, whether the base ends in one, the child starts with one, or
    // both. A base that is only a drive or "." gets none: "C:" with "f" gives "C:f", because a
    // slash would turn a relative name into an absolute one.
    const join_row rows[] = {
        {"C:/dir/", "/f", "C:/dir/f", "/dir/f"},
        {"C:/dir", "a/b//c.deb", "C:/dir/a/b/c.deb", "/dir/a/b/c.deb"},
        {".", "f", "f", "f"},
        {"C:", "f", "C:f", "f"},
        {"C:.", "/f", "C:f", "f"},
        {"\\\\srv\\share", "f", "smb://srv/share/f", "/f"},
        {"smb://srv/share", "d/f", "smb://srv/share/d/f", "/d/f"},
        {"/", "f", "/f", "/f"},
        {"rel", "x", "rel/x", "rel/x"},
        {"http://h/d", "a b", "http://h/d/a%20b", "/d/a b"},
        {"http://h", "x", "http://h/x", "/x"},
        {"\\\\srv\\share\\d", "f", "smb://srv/share/d/f", "/d/f"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.base) + " + " + r.child);
        const uri_filename joined = uri_filename(r.base).joined_with(r.child);
        EXPECT_EQ(joined.to_text(false), r.text);
        EXPECT_EQ(joined.path_part(false), r.path);
    }
    // The share must survive the join and not be taken for the first segment of the path, nor "d"
    // for the share.
    EXPECT_EQ(uri_filename("\\\\srv\\share\\d").joined_with("f").share_part(), "share");
    EXPECT_EQ(uri_filename("\\\\srv\\share").joined_with("f").domain_part(), "srv");
    const uri_filename base("C:/dir");
    // The joined name goes through the same checks as a parsed one, so a bad child is refused
    // although the base is valid.
    EXPECT_THROW(base.joined_with("a|b"), zodu_filename::zodu_filename_exception_parameter);
    EXPECT_THROW(base.joined_with("con.tar.gz"), zodu_filename::zodu_filename_exception_parameter);
    // Joining returns a new name; the base is untouched, even after the two failures above.
    EXPECT_EQ(base.to_text(false), "C:/dir");
}

TEST(UriFilenameCompose, WithSuffix)
{
    const uri_filename n("C:/db/pkg/control");
    // The suffix extends the last segment and adds no slash or dot of its own.
    EXPECT_EQ(n.with_suffix(".zodu-new").to_text(false), "C:/db/pkg/control.zodu-new");
    // A number is appended as decimal digits.
    EXPECT_EQ(n.with_suffix(42u).to_text(false), "C:/db/pkg/control42");
    // A trailing slash leaves an empty last segment, so the suffix alone becomes the file name.
    EXPECT_EQ(uri_filename("C:/db/").with_suffix("x").to_text(false), "C:/db/x");
    EXPECT_EQ(uri_filename("http://h/a").with_suffix(" b").to_text(false), "http://h/a%20b");
    // The suffix is plain text: "?" stays in the path and does not start a query.
    EXPECT_EQ(uri_filename("http://h/a").with_suffix("?q").path_part(false), "/a?q");
    EXPECT_THROW(n.with_suffix("|x"), zodu_filename::zodu_filename_exception_parameter);
    EXPECT_EQ(n.to_text(false), "C:/db/pkg/control");
}

TEST(UriFilenameCompose, NameWithoutExtension)
{
    // The last extension goes first. When it was a compression such as "gz", "bz2" or "xz", the
    // one before it goes too unless the flag is set: "ab.c.xz" gives "ab" or "ab.c". "zst" does
    // not count as one, so "ab.tar.zst" keeps ".tar". "x.gz" and "a.b", with a single character
    // before the dot, stay whole, yet ".tar.gz" loses both and ends up empty.
    const std::tuple<const char*, const char*, const char*> rows[] = {
        // name, without extension, with the last-only flag
        {"p_1.0_amd64.deb", "p_1.0_amd64", "p_1.0_amd64"},
        {"x.tar.gz", "x", "x.tar"},
        {"x.y.tar.gz", "x.y", "x.y.tar"},
        {"x.tar.bz2", "x", "x.tar"},
        {"ab.lzma", "ab", "ab"},
        {"ab.c.xz", "ab", "ab.c"},
        {"ab.tar.zst", "ab.tar", "ab.tar"},
        {"x.gz", "x.gz", "x.gz"},
        {"a.b", "a.b", "a.b"},
        {".profile", ".profile", ".profile"},
        {".tar.gz", "", ".tar"},
        {"plain", "plain", "plain"},
    };
    for (const auto& [name, stem, last_only] : rows) {
        // The name is placed in a folder so that only the last segment is looked at. std::string
        // is needed because two character pointers cannot be added.
        const uri_filename n(std::string("C:/d/") + name);
        EXPECT_EQ(n.name_without_extension(false), stem) << name;
        EXPECT_EQ(n.name_without_extension(true), last_only) << name;
    }
}

TEST(UriFilenameCompose, WithoutCommonPrefix)
{
    // Names on another drive, host or share have nothing in common and come back unchanged.
    // Otherwise the shared leading segments go and a "file" name without drive or host is left:
    // "C:/a/b/c" against "C:/a/x" shares "a" and gives "b/c". When only the root is shared the
    // slash stays, and when the other name covers all of it the result is an empty name without a
    // scheme.
    const std::tuple<const char*, const char*, const char*, const char*> rows[] = {
        // name, other, text of the result, scheme of the result
        {"C:/a/b/c", "C:/a/x", "b/c", "file"},
        {"C:/a/b", "D:/a", "C:/a/b", "file"},
        {"C:/a", "C:/a/b", "", ""},
        {"C:/a/b/", "C:/a", "b/", "file"},
        {"C:/a", "C:/b", "/a", "file"},
        {"http://h/r/pool/x.deb", "http://h/r/dists", "pool/x.deb", "file"},
        {"http://h/r/x", "http://g/r", "http://h/r/x", "http"},
        {"\\\\s\\share\\a\\b", "\\\\s\\share\\a", "b", "file"},
        {"\\\\s\\one\\a\\b", "\\\\s\\two\\a", "smb://s/one/a/b", "smb"},
    };
    for (const auto& [name, other, text, scheme] : rows) {
        SCOPED_TRACE(std::string(name) + " against " + other);
        const uri_filename relative = uri_filename(name).without_common_prefix(uri_filename(other));
        EXPECT_EQ(relative.to_text(false), text);
        EXPECT_EQ(relative.scheme_part(), scheme);
        // rfind with position 0 can match only at the start, so this asks whether the expected
        // text begins with "C:". A drive is thus expected only where the name came back unchanged.
        EXPECT_EQ(relative.drive_letter(), std::string(text).rfind("C:", 0) == 0 ? 'C' : 0);
    }
}

TEST(UriFilenameCompose, Patterns)
{
    // The pattern must cover the whole path, without regard to case, and its backslashes count as
    // slashes. "*" and "?" also match a slash, so "a*c.deb" accepts "a/b/c.deb". The long row of
    // "a" guards the running time: a matcher that tries every split between the stars would need a
    // huge number of steps before it fails.
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"/Dir/File.TXT", "*/file.txt", true},
        {"/Dir/File.TXT", "/dir/file.t?t", true},
        {"/Dir/File.TXT", "\\dir\\*", true},
        {"/Dir/File.TXT", "*.txt", true},
        {"/Dir/File.TXT", "/dir", false},
        {"/Dir/File.TXT", "/dir/*.deb", false},
        {"/Dir/File.TXT", "/d?r?file.txt", true},
        {"/Dir/File.TXT", "**/**file**", true},
        {"cx", "[!ab]x", true},
        {"ax", "[!ab]x", false},
        {"bx", "[^ab]x", false},
        {"b", "[a-c]", true},
        {"d", "[a-c]", false},
        {"-", "[a-]", false},
        {"a", "[a-]", true},
        {"q", "[x", false},
        {"x", "[x", true},
        {"", "[a]", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false},
        {"a/b/c.deb", "a*c.deb", true},
        {"abc", "a*b*c*d", false},
    };
    for (const auto& [path, pattern, expected] : rows) {
        EXPECT_EQ(uri_filename(path).matches_pattern(pattern), expected) << path << " ~ " << pattern;
    }
    // The drive is not part of the text that is matched, so a pattern that names it finds nothing
    // while "/x" fits.
    EXPECT_FALSE(uri_filename("C:/x").matches_pattern("c:*"));
    EXPECT_TRUE(uri_filename("C:/x").matches_pattern("/x"));
}

struct subst_row {
    const char* value;
    const char* error; // empty when the value parses
};

TEST(DriveSubstitution, Parse)
{
    zodu_filename::drive_subst_table table;
    // Entries are separated by ":" and the empty ones are skipped. Within an entry "|" divides the
    // substitute path from the current directory. Runs of slashes of either kind become one, so
    // the two leading backslashes of the share end up as a single slash.
    zodu_filename::parse_drive_substitutions("f=\\\\srv\\share|dir::g=//x//y/|/a\\\\b:H=|\\:i=/|:", table);
    ASSERT_EQ(table.size(), 4u);
    // A substitute path gets a leading slash and no trailing one, while a current directory gets
    // both. The pieces can then be put together without checking for doubled slashes.
    EXPECT_EQ(table['F'].substitute_path, "/srv/share");
    EXPECT_EQ(table['F'].current_directory, "/dir/");
    EXPECT_EQ(table['G'].substitute_path, "/x/y");
    EXPECT_EQ(table['G'].current_directory, "/a/b/");
    // Empty pieces stand for the root, the one substitute path that ends in a slash.
    EXPECT_EQ(table['H'].substitute_path, "/");
    EXPECT_EQ(table['H'].current_directory, "/");
    EXPECT_EQ(table['I'].substitute_path, "/");
    EXPECT_EQ(table['I'].current_directory, "/");

    // An empty value and a repeated drive are both accepted; the other rows are each refused with
    // a message of their own.
    const subst_row rows[] = {
        {"", ""},
        {"f=a:f=b", ""},
        {"1=x", "a drive letter in your ZODU_SUBST is not valid (it must be a letter between A and Z)"},
        {"f:x", "drive letters in your ZODU_SUBST must be followed by an equal sign"},
        {"f", "drive letters in your ZODU_SUBST must be followed by an equal sign"},
        {"f=a*b", "ZODU_SUBST substitute path includes an invalid character (* ? \" < >)"},
        {"f=a\"b", "ZODU_SUBST substitute path includes an invalid character (* ? \" < >)"},
        {"f=a|b?", "ZODU_SUBST current directory path includes an invalid character (* ? \" < >)"},
        {"f=a|b|c", "invalid pipe (|) character in your ZODU_SUBST; do you have a missing colon (:)?"},
    };
    for (const auto& r : rows) {
        zodu_filename::drive_subst_table t;
        try {
            zodu_filename::parse_drive_substitutions(r.value, t);
            // Reached when the value parsed, so the row must expect no error; otherwise the
            // failure prints the message that did not come. An exception for a row without an
            // error fails in the catch instead.
            EXPECT_STREQ("", r.error) << r.value;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.error) << r.value;
        }
    }
    zodu_filename::drive_subst_table kept;
    // Entries are stored as they are read, so F and G are already in the table when "1" is refused
    // and are not taken out again.
    EXPECT_THROW(zodu_filename::parse_drive_substitutions("f=a:g=b:1=c", kept), std::runtime_error);
    EXPECT_EQ(kept.size(), 2u);
    // A table may be filled again: a later entry for a drive replaces the earlier one, both within
    // a value and across calls.
    zodu_filename::parse_drive_substitutions("f=a:f=b", kept);
    EXPECT_EQ(kept['F'].substitute_path, "/b");
}

// The table is filled once per process, so each environment runs in a child process of its own.
TEST(DriveSubstitution, ShareWithCurrentDirectory)
{
    // The parent only starts the child and returns; the body below runs in the child. The name
    // passed must match this test's suite and name, so renaming the test means changing the string
    // too.
    if (!in_child_test()) {
        test_support::expect_child_passes("DriveSubstitution.ShareWithCurrentDirectory",
                                          {{"ZODU_SUBST", "f=\\\\srv\\J\xC3\xBCrgen|dir"}});
        return;
    }
    // An absolute path follows the substitute directly; the current directory "dir" has no part in
    // it.
    EXPECT_EQ(uri_filename("F:/x").to_text(false), "/srv/J\xC3\xBCrgen/x");
    // Without a slash after the drive the path is relative, so "dir" goes between the substitute
    // and "x".
    EXPECT_EQ(uri_filename("f:x").to_text(false), "/srv/J\xC3\xBCrgen/dir/x");
    EXPECT_EQ(uri_filename("F:x").to_text(true), "\\srv\\J\xC3\xBCrgen\\dir\\x");
    EXPECT_EQ(uri_filename("F:/x").path_part(true), "/srv/J\xC3\xBCrgen/x");
    EXPECT_EQ(uri_filename("F:/d/x").directory_part(true), "/srv/J\xC3\xBCrgen/d");
    EXPECT_EQ(uri_filename("F:d/x").directory_part(true), "/srv/J\xC3\xBCrgen/dir/d");
    // A drive without an entry keeps its letter.
    EXPECT_EQ(uri_filename("G:/x").to_text(false), "G:/x");
    EXPECT_EQ(uri_filename("F:/d").joined_with("x").to_text(false), "/srv/J\xC3\xBCrgen/d/x");
    EXPECT_EQ(zodu_filename::get_drive_subst('F').current_directory, "/dir/");
    // A drive of 0 marks "no entry"; asking for an unknown drive is not an error.
    EXPECT_EQ(zodu_filename::get_drive_subst('G').drive, 0);
}

// A failed fill is tried again on the next use (here after the variable was corrected), keeping the
// entries stored before the fault; once filled, later changes are not seen.
TEST(DriveSubstitution, RetriedAfterFailure)
{
    if (!in_child_test()) {
        test_support::expect_child_passes("DriveSubstitution.RetriedAfterFailure", {{"ZODU_SUBST", "h=/keep:1=x"}});
        return;
    }
    // Made outside the try block: parsing does not read the table, so the bad variable does no
    // harm yet.
    const uri_filename name("G:/x");
    // The second attempt must fail in the same way, which shows that a failed fill is not taken
    // for a finished one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            name.to_text(false);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         "a drive letter in your ZODU_SUBST is not valid (it must be a letter between A and Z)");
        }
    }
    // path_part(false) gives no drive and so works while the table still cannot be filled.
    EXPECT_EQ(uri_filename("C:/nodrive").path_part(false), "/nodrive");
    _wputenv_s(L"ZODU_SUBST", L"g=/sub");
    EXPECT_EQ(name.to_text(false), "/sub/x");
    // The new value has no entry for H; "/keep" was stored by the failed fills before "1=x" was
    // reached.
    EXPECT_EQ(uri_filename("H:/y").to_text(false), "/keep/y");
    // Changed after the table was filled, so G must still lead to "/sub".
    _wputenv_s(L"ZODU_SUBST", L"g=/other");
    EXPECT_EQ(name.to_text(false), "/sub/x");
}

// Many threads asking at once all see the one table filled from the environment.
TEST(DriveSubstitution, FilledOnceAcrossThreads)
{
    if (!in_child_test()) {
        test_support::expect_child_passes("DriveSubstitution.FilledOnceAcrossThreads", {{"ZODU_SUBST", "k=/kk:m=/mm"}});
        return;
    }
    // Given its full size before any thread starts, so each thread writes to its own element and
    // the vector never moves under them.
    std::vector<std::string> texts(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Nothing in the
        // child has used the table before, so the first fill happens among these threads. "M:y" is
        // relative, but M has no current directory, so the root is used and the result is "/mm/y".
        threads.emplace_back([&texts, i] { texts[i] = uri_filename(i % 2 ? "K:/x" : "M:y").to_text(false); });
    }
    for (auto& t : threads) {
        // All threads must be joined before the texts are read; that also makes their writes
        // visible here.
        t.join();
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], i % 2 ? "/kk/x" : "/mm/y") << i;
    }
}

} // namespace
