// Thin stand-ins for POSIX-style calls on MS-Windows: file identity, formatting, file access lists.
#pragma once

#include <windows.h>

#include <cstddef>
#include <ctime>
#include <string>

namespace zodu_compatibility {

// Closes a handle unless it is null or INVALID_HANDLE_VALUE.
void close_handle_if_valid(HANDLE h) noexcept;

// How a handle type is closed and what its invalid value is.
struct standard_handle_trait {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { close_handle_if_valid(h); }
};

// Owns one handle and closes it when it goes.
template <class Handle, class Trait> class raii_handle {
public:
    raii_handle() noexcept = default;
    explicit raii_handle(Handle h) noexcept : f_handle(h) {}
    virtual ~raii_handle() { reset(); }
    raii_handle(raii_handle&& other) noexcept : f_handle(other.release()) {}
    raii_handle& operator=(raii_handle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    raii_handle(const raii_handle&) = delete;
    raii_handle& operator=(const raii_handle&) = delete;

    Handle get() const noexcept { return f_handle; }
    bool is_valid() const noexcept { return f_handle != Trait::invalid() && f_handle != Handle(); }
    // Closes the held handle and takes h.
    void reset(Handle h = Trait::invalid()) noexcept
    {
        if (f_handle != Trait::invalid()) {
            Trait::close(f_handle);
        }
        f_handle = h;
    }
    // Gives up ownership without closing.
    Handle release() noexcept
    {
        Handle h = f_handle;
        f_handle = Trait::invalid();
        return h;
    }

private:
    Handle f_handle = Trait::invalid();
};

// The holder of a Win32 handle closed with CloseHandle.
using raii_handle_t = raii_handle<HANDLE, standard_handle_trait>;

// True when both UTF-8 names open (files only) and share volume serial and file index.
bool is_same_disk_file(const std::string& name, const std::string& other_name);

// The current process identifier.
unsigned long compat_getpid();

// vsnprintf; the result is returned unchanged and the buffer is not terminated on truncation.
int compat_snprintf(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));

// strftime over UTF-8: characters written, or 0 (and an empty buffer) when the text did not fit;
// the UTF-8 text is cut at size - 1 bytes, never inside a character.
std::size_t compat_strftime(char* buffer, std::size_t size, const char* format, const std::tm* time);

// Case-insensitive comparison of at most count characters.
int compat_strncasecmp(const char* text, const char* other, std::size_t count);

// Soft links are refused: always throws std::runtime_error("symlink is not yet implemented").
[[noreturn]] int compat_symlink(const char* target, const char* link_name);

// Gives the path the access list "Users read and execute, Administrators and LocalSystem full
// control", protected from inheritance; known folders are left alone. 1 on success, 0 on failure.
int set_standard_file_access(const std::wstring& path);

// True when the shell knows the path as one of its known folders; a thread without COM has it
// initialised for the question.
bool is_known_folder(const std::wstring& path);

// Security attributes that give a file created with them the standard access list above, protected
// from inheritance; null when the list cannot be made. Made once per process; never to be changed.
SECURITY_ATTRIBUTES* standard_file_security();

} // namespace zodu_compatibility
