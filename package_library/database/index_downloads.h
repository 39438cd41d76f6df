// The repository indexes this process fetched over HTTP and saved: what their server said of each (its
// validators) and the copy saved, so that a later fetch asks the server conditionally and an index that
// did not change is read from that copy rather than downloaded in full again.
#pragma once

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename.h"

namespace didize {

// Reads the index at name (an "http" name; any other is read as memory_file::read_file() reads it) into
// download. When this process saved a fetch of name that is still as it was saved, the server is asked for
// the index only if it changed, and an unchanged one is read from the saved copy: the answer is then
// false; it is true for a download from the server. Used by any thread; throws what
// memory_file::read_file() throws.
bool fetch_index_download(const zodu_filename::uri_filename& name, memfile::memory_file& download);

// Records that download, which the last fetch_index_download() of name on this thread got from the server,
// is saved unchanged at saved_file, so that later fetches of name may reuse it.
void remember_saved_index(const zodu_filename::uri_filename& name, const zodu_filename::uri_filename& saved_file,
                          memfile::memory_file& download);

} // namespace didize
