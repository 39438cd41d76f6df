// Real HTTP servers on 127.0.0.1 for the tests: the scripted server and nginx serving a folder.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

// tests/support/http_script_server.py on a free port of 127.0.0.1 (and 127.0.0.2); stopped by the destructor,
// and it stops by itself after a minute without requests.
class script_http_server {
public:
    script_http_server();
    ~script_http_server();
    script_http_server(const script_http_server&) = delete;
    script_http_server& operator=(const script_http_server&) = delete;

    // 0 when the server did not start (the test has failed then).
    int port() const { return f_port; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    // A port of 127.0.0.1 that listens with one queue slot and never accepts: from the second connection
    // on, connecting hangs.
    int stuck_port() const { return f_stuck_port; }

private:
    temp_dir f_dir;
    int f_port = 0;
    int f_stuck_port = 0;
    std::string f_pid;
};

// Debian's nginx serving the Windows folder root (plain files) on a free port of 127.0.0.1, with its
// configuration, logs and pid file in a folder of its own; stopped by the destructor (and after 10 minutes).
// Files below "/slow/" are sent at 96 KiB a second; files below "/private/" ask for basic authentication
// as user() with password(), a password made at the server's start (letters and digits).
// A failed start fails the test with nginx's own error and leaves port() 0.
class nginx_http_server {
public:
    // first_port, when not 0, is tried first; a port found taken is replaced by another free one.
    explicit nginx_http_server(const std::string& root, int first_port = 0);
    ~nginx_http_server();
    nginx_http_server(const nginx_http_server&) = delete;
    nginx_http_server& operator=(const nginx_http_server&) = delete;

    int port() const { return f_port; }
    std::string url(const std::string& path) const;
    const std::string& user() const { return f_user; }
    const std::string& password() const { return f_password; }
    // "http://USER:PASSWORD@127.0.0.1:PORT" + path.
    std::string url_with_credentials(const std::string& path) const;
    // The requests served so far, one line each: "GET /path range=bytes=N- 206" ("range=-" without one).
    std::string access_log() const;
    // The same requests with the bytes of each reply's body: "/path 200 1234".
    std::string sizes_log() const;

private:
    temp_dir f_dir;
    int f_port = 0;
    std::string f_pid;
    std::string f_user = "parcelry";
    std::string f_password;
};

// openssl s_server on a free port of 127.0.0.1 serving the files of root (a Windows path) over TLS with the
// certificate and key at certificate.pem and certificate.key (Windows path without the extension);
// stopped by the destructor (and after 10 minutes). A failed start fails the test and leaves port() 0.
class tls_http_server {
public:
    tls_http_server(const std::string& root, const std::string& certificate);
    ~tls_http_server();
    tls_http_server(const tls_http_server&) = delete;
    tls_http_server& operator=(const tls_http_server&) = delete;

    int port() const { return f_port; }
    // "https://localhost:PORT" + path: Wine matches names, not IP addresses, against a certificate.
    std::string url(const std::string& path) const;

private:
    temp_dir f_dir;
    int f_port = 0;
    std::string f_pid;
};

} // namespace test_support
