// A package list in the shapes Debian writes, read stanza by stanza as the list readers do: every
// message (level, module, action, package, text) and every stored field (name, line, file, value)
// is pinned, so that the reader and the field checks can be made faster without changing a result.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "package_library/foundation/memory_file.h"
#include "package_library/metadata/control_file.h"
#include "tests/support/capture_output.h"
#include "tests/support/temp_dir.h"

using zodu_control::binary_control_file;
using zodu_control::control_file;

namespace {

// Stanzas of the kinds a real list holds, and the faults the reader and the checks report.
const char* const package_list = R"(Package: cargo
Version: 0.66.0+ds1-1
Installed-Size: 12241
Maintainer: Rust Maintainers <pkg-rust-maintainers@alioth-lists.debian.net>
Architecture: amd64
Depends: libc6 (>= 2.34), libgcc-s1 (>= 4.2), zlib1g (>= 1:1.1.4), rustc (>= 1.24), binutils, gcc | clang | c-compiler
Suggests: cargo-doc, python3
Description: Rust package manager
Multi-Arch: allowed
Homepage: https://crates.io/
Description-md5: f894562a11fc2421647ac771e1f6c13a
Section: rust
Priority: optional
Filename: pool/main/c/cargo/cargo_0.66.0+ds1-1_amd64.deb
Size: 3419492
MD5sum: 4c9c0443a535500816f86ecf3b3371ef
SHA256: 2b12583c9ed71fae0707f7e568afbc232bace5a9e25e94b3800480aa7d295c39

Package: node-acorn
Source: acorn
Version: 8.8.1+ds+~cs25.17.7-2
Maintainer: Debian Javascript Maintainers <pkg-javascript-devel@lists.alioth.debian.org>
Architecture: all
Replaces: node-acorn-jsx (<< 5.0.0~), node-debbundle-acorn (<< 8.5.0+ds+~cs24.17.6~)
Provides: node-acorn-bigint (= 1.0.0), node-acorn-walk (= 8.2.0), node-acorn-loose
Depends: node-xtend, nodejs:any | nodejs (<< 12.22.5~dfsg-4~)
Breaks: node-babel (<< 7), webpack (<< 4.28.3~)
Description: ECMAScript parser for Node.js
Homepage: https://github.com/ternjs/acorn/
Tag: implemented-in::ecmascript, role::shared-lib
Section: javascript
Priority: optional

Package: g++
Version: 4:12.2.0-3
Maintainer: Debian GCC Maintainers <debian-gcc@lists.debian.org>
Architecture: amd64
Provides: c++-compiler, g++-x86-64-linux-gnu (= 4:12.2.0-3)
Depends: cpp (= 4:12.2.0-3), gcc-12 (>= 12.2.0-1~), g++-12 (>= 12.2.0-1~)
Suggests: g++-multilib
Description: GNU C++ compiler
Section: devel
Priority: optional
Homepage: ftp://gcc.gnu.org/

Package: libreoffice-help-en-gb
Version: 4:7.4.7-1+deb12u9
Maintainer: Debian LibreOffice Maintainers <debian-openoffice@lists.debian.org>
Architecture: all
Essential: Yes
Pre-Depends: dpkg (>= 1.15.6~), libc6 (< 2.36)
Enhances: libreoffice-writer [!i386 !armel], firefox-esr [amd64]
Recommends: libreoffice-l10n-en-gb | libreoffice-l10n-en-za, fonts-liberation2 [any !amd64]
Conflicts: libreoffice-help-en (!= 1.0)
Built-Using: gcc-12 (= 12.2.0-14), rustc (= 1.63.0+dfsg1-2)
Description: office productivity suite -- English_british help
 LibreOffice is a full-featured office productivity suite that provides
 a near drop-in replacement for Microsoft(R) Office.
 .
 This package contains the help for LibreOffice in	British English.
Tag: culture::british, made-of::html, role::documentation,
 use::viewing
Section: doc
Priority: Important
Standards-Version: 1.0.0
Homepage: http://http://www.libreoffice.org

Package: missing-maintainer
Version: 1.0-1
Architecture: amd64
Description: a stanza without its Maintainer field
Priority: extra
Section: non-free/video
Date: Mon, 01 Jan 2024 10:00:00 +0000 with a comment
Changes-Date: 2024-01-01
Essential: no

Package: checked-values
Version: 2.0
Maintainer: Someone <someone@example.com>
Architecture: mswindows-amd64
Description: every field class with a check of its own
Bugs: debbugs://bugs.debian.org
Vcs-Browser: https://salsa.debian.org/debian/checked-values
Build-Depends: debhelper-compat (= 13), libfoo-dev [linux-any], pkg-config (> 0.29)
Build-Depends-Indep: python3-sphinx <!nodoc>
Build-Conflicts: libbar-dev (<< 2.0) | libbaz-dev
Component: main/admin
Distribution: stable unstable
Install-Prefix: usr/local
Build-Number: 12a
DM-Upload-Allowed: no
Urgency: medium; closes bugs
Sub-Packages: runtime, doc*, dev*, runtime, Bad_Name
Minimum-Upgradable-Version: 1;2.0
Packager-Version: 1.0..0
X-PrimarySection: Tools
X-Selection: hold
X-Status: installed
Changed-By: Someone <someone@example.com>
Origin: Debian
Standards-Version: 4.6.2
Files:
 0123456789abcdef0123456789abcdef 1234 checked-values_2.0.dsc
 fedcba9876543210fedcba9876543210 56789 checked-values_2.0.tar.xz
Checksums-Sha256:
 not-a-checksum-line

 an indented first line
Package: continuation-first

v=a
   b
 c
w=1
v=again
Package: variables

Package: crlf-lines
Version: 1.0
Maintainer: Someone <someone@example.com>
Architecture: all
Description: written on Windows
 with continuation lines
Section: utils

Package: mixed-case
version: 1.0
MAINTAINER: Someone <someone@example.com>
architecture: all
description: names in other cases
X-Custom-Field: kept as a generic field
Zz-Last: z
aa-First: a
Priority: OPTIONAL
Section: libdevel
Essential:    yes   

Package: non-ascii
Version: 2.1-3
Maintainer: Jörg Frings-Fürst <debian@jff.email>
Architecture: all
Description: costs $5 and ${nothing}
Section: misc

Package: bad-architecture
Version: 1.0
Maintainer: Someone <someone@example.com>
Architecture: amd64 i386
Description: two architectures in a binary stanza
Conffiles:
 /etc/bad-architecture.conf 0123456789abcdef0123456789abcdef
Depends/doc: bad-architecture-doc
Section: Libs

Package: reader-faults
Version: 1.0
# a comment line inside the paragraph
Maintainer: Someone <someone@example.com>
Description: a value
  # a comment ends the value above
 an indented line after the comment
no separator on this line
: a line that starts with a colon
Name : a blank before the colon
9Lives: x
.hidden: x
Na*me: x
Naïve: x
/doc: x
Depends/: x
Depends/Not_A_Package: x
package: reader-faults-again
Long-Value: first
 .x refused period line
 kept line

Package: dollar-${name}
Version: 1.0
Architecture: all
)";

// The value with line ends and tabs made visible.
std::string shown(const std::string& value)
{
    // A field has to stay on one line of the transcript, so the characters that would break or
    // blur that line are spelled out as a backslash and a letter. An empty value gives an empty
    // string.
    std::string text;
    // Works byte by byte, which leaves UTF-8 text alone: both bytes of an ö in a Maintainer value
    // reach the last branch and are copied in order.
    for (const char c : value) {
        // Continuation lines are joined to their field with a line end, so a Tag written on two
        // lines appears as "role::documentation,\nuse::viewing" on one.
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            // Shows a carriage return that the reader left in a value. The Description of the CRLF
            // stanza is expected as "written on Windows\nwith continuation lines", without \r, so
            // a line end leaking into a value would fail the test here.
            text += "\\r";
        } else if (c == '\t') {
            // A tab in a Description is reported but stays in the value: the fourth stanza must
            // show "LibreOffice in\tBritish English", where a bare tab would look like a blank.
            text += "\\t";
        } else {
            text += c;
        }
    }
    return text;
}

// One line per message and per stored field of each stanza read; the input file's name shows as <file>.
std::string transcript_of(const std::string& text)
{
    // The list goes through a real file instead of being filled into memory, so that messages and
    // fields carry a file name that can be checked. Declared first, the folder is destroyed last,
    // after the objects that work with the file in it.
    test_support::temp_dir folder;
    test_support::write_file(folder.file("Packages"), text);
    memfile::memory_file input;
    input.read_file(zodu_filename::uri_filename(folder.file("Packages")));
    // This string is searched for in the message texts and compared with each field's filename(),
    // so it must be spelled just as the path given to uri_filename; otherwise the path of this run
    // would end up in the transcript.
    const std::string name = folder.file("Packages");
    // Takes the line by value and edits that copy. Capturing name by reference works because the
    // lambda does not leave this function.
    const auto without_name = [&name](std::string line) {
        for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at)) {
            line.replace(at, name.size(), "<file>");
        }
        return line;
    };
    // The time of a message differs from run to run, so it is kept out of the transcript and its
    // form is checked instead: year, month and day with slashes, one blank, then hours, minutes
    // and seconds with colons. Built once here, because constructing a regex for each message
    // would repeat costly work.
    const std::regex time_form("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");

    test_support::capture_output out;
    // Assigned once but checked for the messages of all the reads, so the name has to survive the
    // clear() at the top of each round.
    out.assign_program_name("Tolva");
    // The plain state decides part of the expected text: Source is accepted in a binary stanza
    // (read 2) and the architecture is checked ("amd64 i386" in read 12). A build state would
    // refuse the first and a contents state would skip the second.
    binary_control_file file(std::make_shared<control_file::control_file_state_t>());
    file.set_input_file(&input);
    std::string transcript;
    // Two reads more than the list has stanzas show what reading at the end gives.
    for (int stanza = 1; stanza <= 17; ++stanza) {
        // One object reads all the stanzas, so the fields of the last one must go first; otherwise
        // they would stand beside the new ones in fields().
        file.clear_fields();
        // Limits messages() and the delivered count below to a single read.
        out.clear();
        std::string result;
        // Some values are refused with an exception instead of a message: a Package field holding
        // ${name} ends read 14 this way. Catching it inside the loop turns it into a transcript
        // line and lets the following reads show where the file goes on.
        try {
            result = file.read() ? "true" : "false";
        } catch (const std::exception& e) {
            result = std::string("threw ") + e.what();
        }
        // The two counts differ: the file counts the messages of module field, the output counts
        // all of them. Read 6 delivers nine, one of them from field-verify, which gives 1 and 9
        // and a false result; read 2 delivers four from module control, which gives 0 and 4 and
        // true. package_name() keeps the last name accepted, so reads 7 and 8 still show
        // checked-values.
        transcript += "read " + std::to_string(stanza) + ": " + result + ", package " + file.package_name() + ", " +
                      std::to_string(file.error_count()) + " errors counted, " + std::to_string(out.error_count()) +
                      " delivered\n";
        for (const auto& m : out.messages()) {
            EXPECT_TRUE(std::regex_match(m.get_time(), time_form)) << m.get_time();
            EXPECT_EQ(m.get_program_name(), "Tolva");
            // The package in brackets is the one recorded in the message, not asked of the file
            // afterwards. The action separates two sources within module field: "field" marks an
            // error of the reader in a line, "field-verify" an error in a value, such as the
            // package name g++ in read 3.
            transcript += "  " + zodu_output::level_to_string(m.get_level()) + " " +
                          zodu_output::module_to_string(m.get_module()) + " " + m.get_action() + " [" +
                          m.get_package_name() + "] " + without_name(m.get_text()) + "\n";
        }
        for (const auto& [key, field] : file.fields()) {
            // The name as written and the file name are added where they differ from the key and
            // the list's path, so a mismatch shows as extra text; no field in the expected
            // transcript has either. raw_value() leaves ${nothing} unexpanded, but it is not
            // always the text as written: the blanks around the "yes" of Essential are gone, and
            // the version "1;2.0" is stored as "1:2.0".
            transcript += "  " + key + (key == field->name() ? "" : " as " + field->name()) + " @" +
                          std::to_string(field->line_number()) +
                          (field->filename() == name ? "" : " in \"" + field->filename() + "\"") + " = " +
                          shown(field->raw_value()) + "\n";
        }
    }
    return transcript;
}

std::string with_crlf_stanza(std::string text)
{
    // Has to be kept in step with the stanza's Package line in package_list. If it is not found,
    // begin is npos, both searches below give npos as well, the loop does not start, and the text
    // comes back with plain line ends.
    const std::size_t begin = text.find("Package: crlf-lines");
    // Finds the first of two line feeds, the one that ends the stanza's last line. The loop stops
    // short of it, so "Section: utils" and the blank line after it keep a plain line feed, and the
    // stanza is read with both kinds of line end.
    std::size_t end = text.find("\n\n", begin);
    // Going on from at + 2 skips the pair just made. The Package line has 19 characters, so its
    // line feed is at begin + 19; after the insertion the carriage return is there, the line feed
    // is at begin + 20, and the search starts at begin + 21, the V of Version. From at + 1 the
    // same line feed would be found again without end.
    for (std::size_t at = text.find('\n', begin); at < end; at = text.find('\n', at + 2)) {
        text.insert(at, "\r");
        // The insertion moved the rest of the text by one, the end of the stanza included. Without
        // this step the bound would be five characters short when the sixth line end is reached,
        // and a short last line could make the loop stop too early.
        ++end;
    }
    return text;
}

const char* const expected_transcript = R"transcript(read 1: true, package cargo, 0 errors counted, 1 delivered
  error control control [cargo] control:<file>:12: invalid Section name "rust", it is not recognized as a Debian section
  Architecture @5 = amd64
  Depends @6 = libc6 (>= 2.34), libgcc-s1 (>= 4.2), zlib1g (>= 1:1.1.4), rustc (>= 1.24), binutils, gcc | clang | c-compiler
  Description @8 = Rust package manager
  Description-md5 @11 = f894562a11fc2421647ac771e1f6c13a
  Filename @14 = pool/main/c/cargo/cargo_0.66.0+ds1-1_amd64.deb
  Homepage @10 = https://crates.io/
  Installed-Size @3 = 12241
  Maintainer @4 = Rust Maintainers <pkg-rust-maintainers@alioth-lists.debian.net>
  MD5sum @16 = 4c9c0443a535500816f86ecf3b3371ef
  Multi-Arch @9 = allowed
  Package @1 = cargo
  Priority @13 = optional
  Section @12 = rust
  SHA256 @17 = 2b12583c9ed71fae0707f7e568afbc232bace5a9e25e94b3800480aa7d295c39
  Size @15 = 3419492
  Suggests @7 = cargo-doc, python3
  Version @2 = 0.66.0+ds1-1
read 2: true, package node-acorn, 0 errors counted, 4 delivered
  error control control [node-acorn] control:<file>:26: invalid dependencies in "node-xtend, nodejs:any | nodejs (<< 12.22.5~dfsg-4~)" -- a dependency package name is not valid
  error control control [node-acorn] control:<file>:25: "node-acorn-bigint (= 1.0.0)" is an invalid package name in Provides field, only letters (a-z), digits (0-9), dashes (-), pluses (+), and periods (.) are accepted
  error control control [node-acorn] control:<file>:25: "node-acorn-walk (= 8.2.0)" is an invalid package name in Provides field, only letters (a-z), digits (0-9), dashes (-), pluses (+), and periods (.) are accepted
  error control control [node-acorn] control:<file>:31: invalid Section name "javascript", it is not recognized as a Debian section
  Architecture @23 = all
  Breaks @27 = node-babel (<< 7), webpack (<< 4.28.3~)
  Depends @26 = node-xtend, nodejs:any | nodejs (<< 12.22.5~dfsg-4~)
  Description @28 = ECMAScript parser for Node.js
  Homepage @29 = https://github.com/ternjs/acorn/
  Maintainer @22 = Debian Javascript Maintainers <pkg-javascript-devel@lists.alioth.debian.org>
  Package @19 = node-acorn
  Priority @32 = optional
  Provides @25 = node-acorn-bigint (= 1.0.0), node-acorn-walk (= 8.2.0), node-acorn-loose
  Replaces @24 = node-acorn-jsx (<< 5.0.0~), node-debbundle-acorn (<< 8.5.0+ds+~cs24.17.6~)
  Section @31 = javascript
  Source @20 = acorn
  Tag @30 = implemented-in::ecmascript, role::shared-lib
  Version @21 = 8.8.1+ds+~cs25.17.7-2
read 3: false, package g++, 1 errors counted, 3 delivered
  error control control [g++] control:<file>:44: invalid value for URI field Homepage "ftp://gcc.gnu.org/" (expected http[s]://domain.tld/path...)
  error field field-verify [g++] "invalid name "g++" for the Package field"
  error control control [g++] control:<file>:38: "g++-x86-64-linux-gnu (= 4:12.2.0-3)" is an invalid package name in Provides field, only letters (a-z), digits (0-9), dashes (-), pluses (+), and periods (.) are accepted
  Architecture @37 = amd64
  Depends @39 = cpp (= 4:12.2.0-3), gcc-12 (>= 12.2.0-1~), g++-12 (>= 12.2.0-1~)
  Description @41 = GNU C++ compiler
  Homepage @44 = ftp://gcc.gnu.org/
  Maintainer @36 = Debian GCC Maintainers <debian-gcc@lists.debian.org>
  Package @34 = g++
  Priority @43 = optional
  Provides @38 = c++-compiler, g++-x86-64-linux-gnu (= 4:12.2.0-3)
  Section @42 = devel
  Suggests @40 = g++-multilib
  Version @35 = 4:12.2.0-3
read 4: false, package libreoffice-help-en-gb, 1 errors counted, 7 delivered
  error control control [libreoffice-help-en-gb] control:<file>:54: invalid dependencies in "libreoffice-help-en (!= 1.0)" -- 'not equal' (!= or <>) as a dependency relationship operator is not acceptable
  error control control [libreoffice-help-en-gb] control:<file>:60: the Description field does not support \t and \v characters
  error field field-verify [libreoffice-help-en-gb] ""armel" is an invalid architecture."
  error control control [libreoffice-help-en-gb] control:<file>:66: invalid value for URI field Homepage "http://http://www.libreoffice.org" (expected http[s]://domain.tld/path...)
  error control control [libreoffice-help-en-gb] control:<file>:51: invalid dependencies in "dpkg (>= 1.15.6~), libc6 (< 2.36)" -- invalid dependency relationship operator ('<' by itself is not accepted by zodu, use '<=' instead)
  error control control [libreoffice-help-en-gb] control:<file>:53: invalid dependencies in "libreoffice-l10n-en-gb | libreoffice-l10n-en-za, fonts-liberation2 [any !amd64]" -- when specifying architectures using the not (!) operator, either all or none of the entries use the not operator, a mix is not acceptable.
  error control control [libreoffice-help-en-gb] control:<file>:65: "1.0.0" is invalid, the Standards-Version field expects a major version of at least 2
  Architecture @49 = all
  Built-Using @55 = gcc-12 (= 12.2.0-14), rustc (= 1.63.0+dfsg1-2)
  Conflicts @54 = libreoffice-help-en (!= 1.0)
  Description @60 = office productivity suite -- English_british help\nLibreOffice is a full-featured office productivity suite that provides\na near drop-in replacement for Microsoft(R) Office.\n\nThis package contains the help for LibreOffice in\tBritish English.
  Enhances @52 = libreoffice-writer [!i386 !armel], firefox-esr [amd64]
  Essential @50 = Yes
  Homepage @66 = http://http://www.libreoffice.org
  Maintainer @48 = Debian LibreOffice Maintainers <debian-openoffice@lists.debian.org>
  Package @46 = libreoffice-help-en-gb
  Pre-Depends @51 = dpkg (>= 1.15.6~), libc6 (< 2.36)
  Priority @64 = Important
  Recommends @53 = libreoffice-l10n-en-gb | libreoffice-l10n-en-za, fonts-liberation2 [any !amd64]
  Section @63 = doc
  Standards-Version @65 = 1.0.0
  Tag @62 = culture::british, made-of::html, role::documentation,\nuse::viewing
  Version @47 = 4:7.4.7-1+deb12u9
read 5: true, package missing-maintainer, 0 errors counted, 2 delivered
  error control control [missing-maintainer] control:<file>:75: date "2024-01-01" in field Changes-Date is invalid
  error control control [missing-maintainer] control:<file>:-: one or more of the 5 required fields are missing (Package, Version, Architecture, Maintainer, Description)
  Architecture @70 = amd64
  Changes-Date @75 = 2024-01-01
  Date @74 = Mon, 01 Jan 2024 10:00:00 +0000 with a comment
  Description @71 = a stanza without its Maintainer field
  Essential @76 = no
  Package @68 = missing-maintainer
  Priority @72 = extra
  Section @73 = non-free/video
  Version @69 = 1.0-1
read 6: false, package checked-values, 1 errors counted, 9 delivered
  error control control [checked-values] control:<file>:83: invalid value for URI field Bugs "debbugs://bugs.debian.org" (expected http[s]://domain.tld/path...)
  error control control [checked-values] control:<file>:85: invalid dependencies in "debhelper-compat (= 13), libfoo-dev [linux-any], pkg-config (> 0.29)" -- invalid dependency relationship operator ('>' by itself is not accepted by zodu, use '>=' instead)
  error control control [checked-values] control:<file>:86: invalid dependencies in "python3-sphinx <!nodoc>" -- invalid dependency list, comma (,) or end of list expected
  error control control [checked-values] control:<file>:91: "12a" is not a valid Build-Number, only one positive decimal number is valid in this field
  error field field-verify [checked-values] "invalid entry for a sources / md5sum formatted list of files, we expect exactly three words"
  error control control [checked-values] control:<file>:92: invalid value for a the DM-Upload-Allowed field (expected yes)
  error control control [checked-values] control:<file>:94: "dev*" is the second name ending with an asterisk, there can be at most one such name in a Sub-Packages field
  error control control [checked-values] control:<file>:94: "runtime" is defined twice in Sub-Packages field
  error control control [checked-values] control:<file>:94: "Bad_Name" is an invalid sub-package name in Sub-Packages field, only letters (a-z), digits (0-9), dashes (-), pluses (+), and periods (.) are accepted in the name, and one asterisk at the end of one of the names
  Architecture @81 = mswindows-amd64
  Bugs @83 = debbugs://bugs.debian.org
  Build-Conflicts @87 = libbar-dev (<< 2.0) | libbaz-dev
  Build-Depends @85 = debhelper-compat (= 13), libfoo-dev [linux-any], pkg-config (> 0.29)
  Build-Depends-Indep @86 = python3-sphinx <!nodoc>
  Build-Number @91 = 12a
  Changed-By @100 = Someone <someone@example.com>
  Checksums-Sha256 @107 = \nnot-a-checksum-line
  Component @88 = main/admin
  Description @82 = every field class with a check of its own
  Distribution @89 = stable unstable
  DM-Upload-Allowed @92 = no
  Files @105 = \n0123456789abcdef0123456789abcdef 1234 checked-values_2.0.dsc\nfedcba9876543210fedcba9876543210 56789 checked-values_2.0.tar.xz
  Install-Prefix @90 = usr/local
  Maintainer @80 = Someone <someone@example.com>
  Minimum-Upgradable-Version @95 = 1:2.0
  Origin @101 = Debian
  Package @78 = checked-values
  Packager-Version @96 = 1.0..0
  Standards-Version @102 = 4.6.2
  Sub-Packages @94 = runtime, doc*, dev*, runtime, Bad_Name
  Urgency @93 = medium; closes bugs
  Vcs-Browser @84 = https://salsa.debian.org/debian/checked-values
  Version @79 = 2.0
  X-PrimarySection @97 = Tools
  X-Selection @98 = hold
  X-Status @99 = installed
read 7: false, package checked-values, 1 errors counted, 2 delivered
  error field field [checked-values] field:<file>:109: you cannot continue a long field before defining an actual field
  error control control [checked-values] control:<file>:-: one or more of the 5 required fields are missing (Package, Version, Architecture, Maintainer, Description)
read 8: false, package checked-values, 1 errors counted, 2 delivered
  error field field [checked-values] field:<file>:116: a variable cannot be defined more than once; "v" found twice
  error control control [checked-values] control:<file>:-: one or more of the 5 required fields are missing (Package, Version, Architecture, Maintainer, Description)
read 9: true, package crlf-lines, 0 errors counted, 0 delivered
  Architecture @122 = all
  Description @124 = written on Windows\nwith continuation lines
  Maintainer @121 = Someone <someone@example.com>
  Package @119 = crlf-lines
  Section @125 = utils
  Version @120 = 1.0
read 10: true, package mixed-case, 0 errors counted, 0 delivered
  aa-First @134 = a
  architecture @130 = all
  description @131 = names in other cases
  Essential @137 = yes
  MAINTAINER @129 = Someone <someone@example.com>
  Package @127 = mixed-case
  Priority @135 = OPTIONAL
  Section @136 = libdevel
  version @128 = 1.0
  X-Custom-Field @132 = kept as a generic field
  Zz-Last @133 = z
read 11: true, package non-ascii, 0 errors counted, 0 delivered
  Architecture @142 = all
  Description @143 = costs $5 and ${nothing}
  Maintainer @141 = Jörg Frings-Fürst <debian@jff.email>
  Package @139 = non-ascii
  Section @144 = misc
  Version @140 = 2.1-3
read 12: false, package bad-architecture, 1 errors counted, 3 delivered
  error field field-verify [bad-architecture] ""amd64 i386" is an invalid architecture."
  error control control [bad-architecture] control:<file>:154: invalid Section name "Libs", it is not recognized as a Debian section
  error control control [bad-architecture] control:<file>:-: a binary control file cannot include fields named for a sub-package
  Architecture @149 = amd64 i386
  Conffiles @152 = \n/etc/bad-architecture.conf 0123456789abcdef0123456789abcdef
  Depends/doc @153 = bad-architecture-doc
  Description @150 = two architectures in a binary stanza
  Maintainer @148 = Someone <someone@example.com>
  Package @146 = bad-architecture
  Section @154 = Libs
  Version @147 = 1.0
read 13: false, package reader-faults, 12 errors counted, 14 delivered
  error field field [reader-faults] field:<file>:162: you cannot continue a long field before defining an actual field
  error field field [reader-faults] field:<file>:163: this line has no field or variable (: and = missing)
  error field field [reader-faults] field:<file>:164: a line cannot start with : or =
  error field field [reader-faults] field:<file>:165: a field or variable name must immediately be followed by ':' or '='
  error field field [reader-faults] field:<file>:166: a field name cannot start with a digit (0-9), "9Lives" is not valid
  error field field [reader-faults] field:<file>:167: a field name cannot start with period (.), plus (+), or dash (-), ".hidden" is not valid
  error field field [reader-faults] field:<file>:168: a field name only supports these characters: [-+._/0-9A-Za-z], "Na*me" is not valid
  error field field [reader-faults] field:<file>:169: a field name only supports these characters: [-+._/0-9A-Za-z], "Naïve" is not valid
  error field field [reader-faults] field:<file>:170: a field name (/doc) cannot be empty even if a Sub-Package name is specified.
  error field field [reader-faults] field:<file>:171: a field Sub-Package name (Depends/) cannot be empty
  error field field [reader-faults] field:<file>:172: field Sub-Package name "Not_A_Package" is not a valid package name
  error field field [reader-faults] field:<file>:175: a continuation field cannot start with a period unless the whole field is just a period
  error control control [reader-faults] control:<file>:-: a binary control file cannot include fields named for a sub-package
  error control control [reader-faults] control:<file>:-: one or more of the 5 required fields are missing (Package, Version, Architecture, Maintainer, Description)
  Description @161 = a value
  Maintainer @159 = Someone <someone@example.com>
  Package @156 = reader-faults
  Version @158 = 1.0
read 14: threw the Package field cannot include a variable reference or an expression (dollar-${name}), package reader-faults, 0 errors counted, 0 delivered
read 15: true, package reader-faults, 0 errors counted, 2 delivered
  error control control [reader-faults] control:<file>:-: a binary control file cannot include fields named for a sub-package
  error control control [reader-faults] control:<file>:-: one or more of the 5 required fields are missing (Package, Version, Architecture, Maintainer, Description)
  Architecture @180 = all
  Version @179 = 1.0
read 16: true, package reader-faults, 0 errors counted, 2 delivered
  error control control [reader-faults] control:<file>:-: a binary control file cannot include fields named for a sub-package
  error control control [reader-faults] control:<file>:-: one or more of the 5 required fields are missing (Package, Version, Architecture, Maintainer, Description)
read 17: true, package reader-faults, 0 errors counted, 2 delivered
  error control control [reader-faults] control:<file>:-: a binary control file cannot include fields named for a sub-package
  error control control [reader-faults] control:<file>:-: one or more of the 5 required fields are missing (Package, Version, Architecture, Maintainer, Description)
)transcript";

// The reads are compared as one text because they depend on each other: the position in the list
// and the last package name pass from one to the next. A stanza tested alone would give other line
// numbers, and reads 7 and 8 would not show the name left by read 6.
TEST(ControlListTranscript, MessagesAndFieldsOfEveryStanza)
{
    // The carriage returns go in before transcript_of() writes the list to disk, since the reader
    // works from that file. The left side is a std::string, so the comparison is by content and
    // not by address. A deliberate change to a check or its wording has to be made in the expected
    // text too, along with the counts in the "read" lines.
    EXPECT_EQ(transcript_of(with_crlf_stanza(package_list)), expected_transcript);
}

} // namespace
