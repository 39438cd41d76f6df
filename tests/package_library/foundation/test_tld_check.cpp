#include "package_library/foundation/tld_check.h"
#include "package_library/foundation/tld_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace tld_check;

// Index of the row for a dotted name such as "co.uk", or -1.
int find_row(const std::string& name)
{
    std::vector<std::string> labels;
    std::size_t start = 0;
    for (std::size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1) {
        labels.push_back(name.substr(start, dot - start));
    }
    labels.push_back(name.substr(start));
    int row =
        domain_table_search(domain_table_top_first, domain_table_top_end, labels.back().data(), labels.back().size());
    for (auto it = labels.rbegin() + 1; row >= 0 && it != labels.rend(); ++it) {
        const domain_row& parent = domain_table[row];
        if (parent.first_child == domain_no_index) {
            return -1;
        }
        row = domain_table_search(parent.first_child, parent.end_of_children, it->data(), it->size());
    }
    return row;
}

const domain_row& row_of(const std::string& name)
{
    const int row = find_row(name);
    EXPECT_GE(row, 0) << name;
    return domain_table[row < 0 ? 0 : row];
}

bool label_well_formed(const char* label)
{
    if (std::strcmp(label, "*") == 0) {
        return true;
    }
    if (*label == '\0') {
        return false;
    }
    for (const char* p = label; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '%') {
            for (int k = 1; k <= 2; ++k) {
                if (!((p[k] >= '0' && p[k] <= '9') || (p[k] >= 'a' && p[k] <= 'f'))) {
                    return false;
                }
            }
            p += 2;
        } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

TEST(DomainTable, LayoutInvariants)
{
    const int size = domain_table_size;
    ASSERT_EQ(domain_table_top_end, size);
    ASSERT_LT(domain_table_top_first, domain_table_top_end);
    std::vector<int> parent_of(size, -1);
    int deepest = 0;
    for (int i = 0; i < size; ++i) {
        const domain_row& row = domain_table[i];
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + " " + row.label);
        EXPECT_TRUE(label_well_formed(row.label));
        EXPECT_LE(row.category, 7);
        EXPECT_EQ(row.description != nullptr, row.category == 6);
        EXPECT_EQ(row.level == 1, i >= domain_table_top_first);
        if (i > 0) {
            EXPECT_GE(domain_table[i - 1].level, row.level);
        }
        deepest = std::max(deepest, static_cast<int>(row.level));
        EXPECT_EQ(row.first_child == domain_no_index, row.end_of_children == domain_no_index);
        if (row.status == domain_status_path_only) {
            EXPECT_NE(row.first_child, domain_no_index);
        }
        if (row.first_child == domain_no_index) {
            continue;
        }
        ASSERT_LT(row.first_child, row.end_of_children);
        ASSERT_LE(row.end_of_children, i);
        for (int c = row.first_child; c < row.end_of_children; ++c) {
            EXPECT_EQ(parent_of[c], -1);
            parent_of[c] = i;
            EXPECT_EQ(domain_table[c].level, row.level + 1);
            if (c > row.first_child) {
                EXPECT_LT(std::strcmp(domain_table[c - 1].label, domain_table[c].label), 0);
            }
        }
    }
    for (int i = domain_table_top_first + 1; i < size; ++i) {
        EXPECT_LT(std::strcmp(domain_table[i - 1].label, domain_table[i].label), 0);
    }
    for (int i = 0; i < size; ++i) {
        const domain_row& row = domain_table[i];
        EXPECT_EQ(parent_of[i] == -1, row.level == 1) << i;
        if (row.status == domain_status_exception) {
            EXPECT_EQ(row.exception_target, parent_of[i]) << row.label;
            EXPECT_EQ(row.first_child, domain_no_index) << row.label;
        } else {
            EXPECT_EQ(row.exception_target, domain_no_index) << row.label;
        }
    }
    EXPECT_GE(domain_table_kept_dots, deepest);
    EXPECT_GE(domain_table_kept_dots, 4);
}

TEST(DomainTable, TellingRows)
{
    const domain_row& com = row_of("com");
    EXPECT_EQ(com.level, 1);
    EXPECT_EQ(com.category, 0);
    EXPECT_EQ(com.status, 0);
    EXPECT_EQ(com.description, nullptr);
    EXPECT_EQ(row_of("blogspot.com").category, 7);
    EXPECT_EQ(row_of("blogspot.co.uk").category, 7);
    EXPECT_EQ(row_of("amazonaws.com").status, domain_status_path_only);

    const domain_row& uk = row_of("uk");
    EXPECT_EQ(uk.category, 6);
    EXPECT_STREQ(uk.description, "United Kingdom");
    EXPECT_EQ(row_of("co.uk").status, 0);
    EXPECT_STREQ(row_of("co.uk").description, "United Kingdom");
    EXPECT_EQ(row_of("sch.uk").status, domain_status_path_only);
    EXPECT_EQ(row_of("*.sch.uk").status, 0);

    EXPECT_STREQ(row_of("ar").description, "Argentina");
    EXPECT_EQ(row_of("com.ar").category, 6);

    const domain_row& www_ck = row_of("www.ck");
    EXPECT_EQ(www_ck.status, domain_status_exception);
    EXPECT_EQ(www_ck.exception_target, find_row("ck"));
    EXPECT_EQ(row_of("city.kobe.jp").exception_target, find_row("kobe.jp"));

    const domain_row& arpa = row_of("arpa");
    EXPECT_EQ(arpa.category, 5);
    EXPECT_EQ(arpa.status, 5);
    std::vector<std::string> arpa_children;
    for (int c = arpa.first_child; c < arpa.end_of_children; ++c) {
        arpa_children.push_back(domain_table[c].label);
        EXPECT_EQ(domain_table[c].status, 5);
    }
    EXPECT_EQ(arpa_children, (std::vector<std::string>{"e164", "in-addr", "ip6", "iris", "uri", "urn"}));

    const domain_row& bg_cyrillic = row_of("%d0%b1%d0%b3");
    EXPECT_EQ(bg_cyrillic.category, 6);
    EXPECT_STREQ(bg_cyrillic.description, "Bulgaria");
    EXPECT_EQ(domain_table[domain_table_top_first].label[0], '%');
    EXPECT_STREQ(row_of("eu").description, "European Union");
    EXPECT_EQ(row_of("name").category, 1);
    EXPECT_EQ(row_of("museum").category, 2);
}

TEST(DomainTable, SearchBounds)
{
    const int com = find_row("com");
    EXPECT_EQ(domain_table_search(com, com + 1, "com", 3), com);
    EXPECT_EQ(domain_table_search(com, com, "com", 3), -1);
    EXPECT_EQ(domain_table_search(domain_table_top_first, domain_table_top_end, "comx", 3), com);
    EXPECT_EQ(domain_table_search(domain_table_top_first, domain_table_top_end, "c", 1), -1);
    EXPECT_EQ(domain_table_search(domain_table_top_first, domain_table_top_end, "coma", 4), -1);
}

struct lookup_row {
    const char* host;
    int result;
    int category;
    int status;
    const char* country;
    int offset;
};

TEST(DomainSuffixLookup, Table)
{
    const lookup_row rows[] = {
        {"example.com", 0, 0, 0, nullptr, 7},
        {"a.b.c.d.e.f.example.com", 0, 0, 0, nullptr, 19},
        {"example.co.uk", 0, 6, 0, "United Kingdom", 7},
        {"example.uk", 0, 6, 0, "United Kingdom", 7},
        {"co.uk", 0, 6, 0, "United Kingdom", 2},
        {"x.blogspot.com", 0, 7, 0, nullptr, 1},
        {"x.y.amazonaws.com", 0, 0, 0, nullptr, 13},
        {"amazonaws.com", 0, 0, 0, nullptr, 9},
        {"a.b.compute.amazonaws.com.cn", 0, 7, 0, nullptr, 1},
        {"x.compute.amazonaws.com.cn", 0, 7, 0, nullptr, 1},
        {"host.y.sch.uk", 0, 6, 0, "United Kingdom", 4},
        {"y.sch.uk", 0, 6, 0, "United Kingdom", 1},
        {"www.ck", 0, 6, 0, "Cook Islands", 3},
        {"a.www.ck", 0, 6, 0, "Cook Islands", 5},
        {"a.b.ck", 0, 6, 0, "Cook Islands", 1},
        {"foo.city.kawasaki.jp", 0, 6, 0, "Japan", 8},
        {"foo.bar.kawasaki.jp", 0, 6, 0, "Japan", 3},
        // "ex" only leads to "*.ex.futurecms.at"; on its own it is covered by "*.futurecms.at".
        {"ex.futurecms.at", 0, 7, 0, nullptr, 2},
        {"a.b.ex.futurecms.at", 0, 7, 0, nullptr, 1},
        {"svc.firenet.ch", 0, 7, 0, nullptr, 3},
        {"example.com.ar", 0, 6, 0, "Argentina", 7},
        {"1.in-addr.arpa", 1, 5, 5, nullptr, 1},
        {"example.\xd0\xb1\xd0\xb3", 0, 6, 0, "Bulgaria", 7},
        {"example.%d0%b1%d0%b3", 0, 6, 0, "Bulgaria", 7},
        {"example.xn--90ae", 5, 8, 6, nullptr, -1},
        {"example.nosuchtld", 5, 8, 6, nullptr, -1},
        {"EXAMPLE.COM", 5, 8, 6, nullptr, -1},
        {"example.com.", 5, 8, 6, nullptr, -1},
        {"localhost", 3, 8, 6, nullptr, -1},
        {"a..com", 4, 8, 6, nullptr, -1},
        {"", 2, 8, 6, nullptr, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.host);
        domain_info info;
        info.offset = 1234;
        EXPECT_EQ(domain_suffix_lookup(r.host, info), r.result);
        EXPECT_EQ(info.category, r.category);
        EXPECT_EQ(info.status, r.status);
        if (r.country == nullptr) {
            EXPECT_EQ(info.country, nullptr);
        } else {
            EXPECT_STREQ(info.country, r.country);
        }
        EXPECT_EQ(info.offset, r.offset);
        if (r.offset >= 0) {
            EXPECT_EQ(info.suffix, r.host + r.offset);
            EXPECT_EQ(*info.suffix, '.');
        } else {
            EXPECT_EQ(info.suffix, nullptr);
        }
    }
    domain_info info;
    EXPECT_EQ(domain_suffix_lookup(nullptr, info), 2);
}

struct uri_row {
    const char* uri;
    const char* schemes;
    int flags;
    int result;
    const char* suffix; // the text from the suffix dot to the end, or null
};

TEST(UriCheck, Table)
{
    const char* web = "http,https,ftp,sftp";
    const std::string long_host = std::string(251, 'a') + ".com";
    const std::string too_long_host = std::string(252, 'a') + ".com";
    const std::string long_uri = "http://" + long_host + "/";
    const std::string too_long_uri = "http://" + too_long_host + "/";
    const uri_row rows[] = {
        {"http://www.example.com/", web, 0, 0, ".com/"},
        {"https://www.example.co.uk:8443/a/b?x=1&y=2#top", web, 0, 0, ".co.uk:8443/a/b?x=1&y=2#top"},
        {"HTTP://example.com", "http", 0, 0, ".com"},
        {"http://example.com", ",,HTTP,,", 0, 0, ".com"},
        {"smb://server.example.com/share", web, 0, 4, nullptr},
        {"smb://server.example.com/share", "*", 0, 0, ".com/share"},
        {"http://example.com", "", 0, 4, nullptr},
        {"http://example.com", nullptr, 0, 4, nullptr},
        {"example.com", "*", 0, 4, nullptr},
        {"://example.com", "*", 0, 4, nullptr},
        {"ht-tp://example.com", "*", 0, 4, nullptr},
        {"my_scheme2://example.com", "*", 0, 0, ".com"},
        {"http:/example.com", web, 0, 4, nullptr},
        {"http:example.com", web, 0, 4, nullptr},
        {"http://u@example.com/", web, 0, 0, ".com/"},
        {"http://user:pw@example.com/", web, 0, 0, ".com/"},
        {"http://user:@example.com/", web, 0, 4, nullptr},
        {"http://:pw@example.com/", web, 0, 4, nullptr},
        {"http://@example.com/", web, 0, 4, nullptr},
        {"http://a@b@example.com/", web, 0, 4, nullptr},
        {"http://example.com:80/", web, 0, 0, ".com:80/"},
        {"http://example.com:/", web, 0, 4, nullptr},
        {"http://example.com:8o/", web, 0, 4, nullptr},
        {"http://example.com:http/", web, 0, 4, nullptr},
        {"http://exa%20mple.com/", web, 0, 4, nullptr},
        {"http://exa mple.com/", web, 0, 4, nullptr},
        {"http://exa+mple.com/", web, 0, 4, nullptr},
        {"http://exa\x01mple.com/", web, 0, 4, nullptr},
        {"http://exa%1fmple.com/", web, 0, 4, nullptr},
        {"http://exa%zzmple.com/", web, 0, 4, nullptr},
        {"http://example.co%6d/", web, 0, 0, ".co%6d/"},
        {"http://%65xample.com/", web, 0, 0, ".com/"},
        {"http://example%2ecom/", web, 0, 0, "%2ecom/"},
        {"http://example.%d0%b1%d0%b3/", web, 0, 0, ".%d0%b1%d0%b3/"},
        {"http://example.%D0%B1%D0%B3/", web, 0, 0, ".%D0%B1%D0%B3/"},
        {"http://example.%d0%b1%d0%b3/", web, 1, 4, nullptr},
        {"http://example.\xd0\xb1\xd0\xb3/", web, 0, 0, ".\xd0\xb1\xd0\xb3/"},
        {"http://example.\xd0\xb1\xd0\xb3/", web, 1, 4, nullptr},
        {"http://example.com/a%20b", web, 0, 0, ".com/a%20b"},
        {"http://example.com/a%20b", web, 2, 4, nullptr},
        {"http://example.com/a b", web, 0, 0, ".com/a b"},
        {"http://example.com/a b", web, 2, 4, nullptr},
        {"http://example.com/a+b", web, 2, 4, nullptr},
        {"http://example.com/?q=a+b", web, 2, 4, nullptr},
        {"http://example.com/caf\xc3\xa9", web, 0, 0, ".com/caf\xc3\xa9"},
        {"http://example.com/caf\xc3\xa9", web, 1, 4, nullptr},
        {"http://example.com/caf%c3%a9", web, 1, 4, nullptr},
        {"http://example.com/caf%7e", web, 1, 0, ".com/caf%7e"},
        {"http://example.com/a\tb", web, 0, 4, nullptr},
        {"http://example.com/a%0a", web, 0, 4, nullptr},
        {"http://example.com/a%2", web, 0, 4, nullptr},
        {"http://example.com/a&b", web, 0, 4, nullptr},
        {"http://example.com/?=1", web, 0, 4, nullptr},
        {"http://example.com/?a=1&=2", web, 0, 4, nullptr},
        {"http://example.com/?a=1&&b==2", web, 0, 0, ".com/?a=1&&b==2"},
        {"http://example.com/#x&=y", web, 0, 0, ".com/#x&=y"},
        {
            "http://example.com/?a#&=",
            web,
            0,
            0,
            ".com/?a#&=",
        },
        {"http:///path", web, 0, 4, nullptr},
        {"http://user@/path", web, 0, 4, nullptr},
        {"http://:80/", web, 0, 4, nullptr},
        {long_uri.c_str(), web, 0, 0, ".com/"},
        {too_long_uri.c_str(), web, 0, 4, nullptr},
        {"http://localhost:8080/", web, 0, 3, nullptr},
        {"http://example.nosuchtld/", web, 0, 5, nullptr},
        {"http://a..com/", web, 0, 4, nullptr},
        {"http://1.in-addr.arpa/", web, 0, 1, ".in-addr.arpa/"},
        {"", web, 0, 2, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.uri);
        domain_info info;
        EXPECT_EQ(uri_check(r.uri, info, r.schemes, r.flags), r.result);
        if (r.suffix == nullptr) {
            EXPECT_EQ(info.suffix, nullptr);
            EXPECT_EQ(info.offset, -1);
            if (r.result >= 2) {
                EXPECT_EQ(info.category, 8);
                EXPECT_EQ(info.status, 6);
            }
        } else {
            ASSERT_NE(info.suffix, nullptr);
            EXPECT_STREQ(info.suffix, r.suffix);
            EXPECT_EQ(info.offset, info.suffix - r.uri);
        }
    }
    domain_info info;
    EXPECT_EQ(uri_check(nullptr, info, web, 0), 2);
}

TEST(UriCheck, ReportsTheHostsRow)
{
    domain_info info;
    ASSERT_EQ(uri_check("https://user:secret@shop.example.co.uk/", info, "https", 0), 0);
    EXPECT_EQ(info.category, 6);
    EXPECT_EQ(info.status, 0);
    EXPECT_STREQ(info.country, "United Kingdom");
}

} // namespace
