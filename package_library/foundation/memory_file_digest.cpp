// MD5 digests of all the data of a memory file.
#include "package_library/foundation/memory_file.h"

#include "package_library/foundation/md5.h"

namespace memfile {

void memory_file::md5_raw_digest(unsigned char digest[16])
{
    if (!f_created && !f_loaded) {
        throw memfile_exception_undefined("you cannot compute an md5 sum from an undefined file");
    }
    md5_context context;
    context.add(f_buffer.mapped_data(), static_cast<std::uint64_t>(f_buffer.size()));
    context.digest(digest);
}

std::string memory_file::md5_hex_digest()
{
    unsigned char digest[16];
    md5_raw_digest(digest);
    return md5_hex_text(digest);
}

} // namespace memfile
