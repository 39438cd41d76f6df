#include "tests/support/http_servers.h"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/child_process.h"

namespace test_support {

namespace {

// Waits (bounded) for the file that a server writes once it listens: the port, the process id and, for the
// scripted server, the port of its listener that never accepts.
bool wait_for_port_file(const std::string& path, int& port, std::string& pid, int* stuck_port = nullptr)
{
    const std::wstring wide = libutf8::utf8_to_wide(path);
    for (int waited = 0; waited < 20000; waited += 20) {
        if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::istringstream lines(read_file(path));
            lines >> port >> pid;
            if (stuck_port != nullptr) {
                lines >> *stuck_port;
            }
            return port > 0;
        }
        Sleep(20);
    }
    return false;
}

std::string source_dir()
{
    const char* dir = std::getenv("PARCELRY_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

std::string read_file_if_any(const std::string& path)
{
    return file_exists(path) ? read_file(path) : std::string();
}

void stop(const std::string& pid)
{
    if (!pid.empty()) {
        run_host_shell("kill " + pid + " 2>/dev/null; true");
    }
}

} // namespace

script_http_server::script_http_server()
{
    const std::string port_file = f_dir.file("port");
    const std::string script = source_dir() + "/tests/support/http_script_server.py";
    const auto r =
        run_host_shell("/usr/bin/python3 '" + script + "' --port-file '" + linux_path(port_file) +
                       "' --idle 60 --lifetime 600 </dev/null >'" + linux_path(f_dir.file("log")) + "' 2>&1 &");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    if (!wait_for_port_file(port_file, f_port, f_pid, &f_stuck_port)) {
        ADD_FAILURE() << "the scripted HTTP server did not start: " << read_file(f_dir.file("log"));
    }
}

script_http_server::~script_http_server()
{
    stop(f_pid);
}

std::string script_http_server::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(f_port) + path;
}

nginx_http_server::nginx_http_server(const std::string& root, int first_port)
{
    std::random_device random;
    const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    f_password = "pw";
    for (int i = 0; i < 16; ++i) {
        f_password += digits[random() % 36];
    }
    write_file(f_dir.file("htpasswd"), f_user + ":{PLAIN}" + f_password + "\n");
    // A port found free can be taken before nginx binds it: nginx then fails with "Address already in
    // use", and another port is tried. nginx writes its pid file only once it listens.
    const std::string dir = linux_path(f_dir.path());
    const std::string script =
        "d='" + dir + "'; mkdir -p \"$d/tmp\" || exit 1; port=" + std::to_string(first_port) +
        "\n"
        "for attempt in 1 2 3 4 5 6 7 8; do\n"
        "  [ \"$port\" -gt 0 ] || port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); "
        "s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])')\n"
        "  cat >\"$d/nginx.conf\" <<EOF\n"
        "daemon off; master_process off; worker_processes 1;\n"
        "pid $d/nginx.pid; error_log $d/error.log;\n"
        "events { worker_connections 64; }\n"
        "http { log_format requests '\\$request_method \\$uri range=\\$http_range \\$status';\n"
        "  log_format sizes '\\$uri \\$status \\$body_bytes_sent'; access_log $d/sizes.log sizes;\n"
        "  access_log $d/access.log requests; client_body_temp_path $d/tmp; proxy_temp_path $d/tmp; fastcgi_temp_path "
        "$d/tmp;\n"
        "  uwsgi_temp_path $d/tmp; scgi_temp_path $d/tmp; default_type application/octet-stream;\n"
        "  server { listen 127.0.0.1:$port; root '" +
        linux_path(root) +
        "'; location /slow/ { limit_rate 96k; }\n"
        "    location /private/ { auth_basic private; auth_basic_user_file $d/htpasswd; } } }\n"
        "EOF\n"
        "  rm -f \"$d/nginx.pid\" \"$d/error.log\"\n"
        "  timeout 600 /usr/sbin/nginx -p \"$d\" -e \"$d/error.log\" -c \"$d/nginx.conf\" </dev/null >\"$d/out.log\" "
        "2>&1 &\n"
        "  runner=$!\n"
        "  for i in $(seq 1 1000); do [ -s \"$d/nginx.pid\" ] || ! kill -0 $runner 2>/dev/null && break; sleep 0.02; "
        "done\n"
        "  if [ -s \"$d/nginx.pid\" ]; then\n"
        "    echo \"$port $(cat \"$d/nginx.pid\")\" >\"$d/port.tmp\"; mv \"$d/port.tmp\" \"$d/port\"; exit 0\n"
        "  fi\n"
        "  kill $runner 2>/dev/null\n"
        "  grep -q 'Address already in use' \"$d/out.log\" \"$d/error.log\" 2>/dev/null || exit 1\n"
        "  port=0\n"
        "done\n"
        "exit 1\n";
    const auto r = run_host_shell(script);
    if (r.exit_code != 0 || !wait_for_port_file(f_dir.file("port"), f_port, f_pid)) {
        f_port = 0;
        ADD_FAILURE() << "nginx did not start: " << r.output << read_file_if_any(f_dir.file("out.log"))
                      << read_file_if_any(f_dir.file("error.log"));
    }
}

nginx_http_server::~nginx_http_server()
{
    stop(f_pid);
}

std::string nginx_http_server::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(f_port) + path;
}

std::string nginx_http_server::url_with_credentials(const std::string& path) const
{
    return "http://" + f_user + ":" + f_password + "@127.0.0.1:" + std::to_string(f_port) + path;
}

std::string nginx_http_server::access_log() const
{
    return read_file_if_any(f_dir.file("access.log"));
}

std::string nginx_http_server::sizes_log() const
{
    return read_file_if_any(f_dir.file("sizes.log"));
}

tls_http_server::tls_http_server(const std::string& root, const std::string& certificate)
{
    // s_server answers each "GET /name" with the file root/name (HTTP/1.0, no length, closed at the end).
    const std::string dir = linux_path(f_dir.path());
    const std::string cert = linux_path(certificate);
    const std::string script =
        "d='" + dir + "'; cd '" + linux_path(root) +
        "' || exit 1\n"
        "for attempt in 1 2 3 4 5 6 7 8; do\n"
        "  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); "
        "s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])')\n"
        "  timeout 600 openssl s_server -quiet -WWW -accept 127.0.0.1:$port -cert '" +
        cert + ".pem' -key '" + cert +
        ".key' </dev/null >\"$d/out.log\" 2>&1 &\n"
        "  runner=$!\n"
        "  for i in $(seq 1 500); do\n"
        "    kill -0 $runner 2>/dev/null || break\n"
        "    if /usr/bin/python3 -c \"import socket; socket.create_connection(('127.0.0.1', $port), 1).close()\" "
        "2>/dev/null; then\n"
        "      echo \"$port $runner\" >\"$d/port.tmp\"; mv \"$d/port.tmp\" \"$d/port\"; exit 0\n"
        "    fi\n"
        "    sleep 0.02\n"
        "  done\n"
        "  kill $runner 2>/dev/null\n"
        "done\n"
        "exit 1\n";
    const auto r = run_host_shell(script);
    if (r.exit_code != 0 || !wait_for_port_file(f_dir.file("port"), f_port, f_pid)) {
        f_port = 0;
        ADD_FAILURE() << "openssl s_server did not start: " << r.output << read_file_if_any(f_dir.file("out.log"));
    }
}

tls_http_server::~tls_http_server()
{
    stop(f_pid);
}

std::string tls_http_server::url(const std::string& path) const
{
    return "https://localhost:" + std::to_string(f_port) + path;
}

} // namespace test_support
