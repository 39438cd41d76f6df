// The downloader's replies: the header read in pieces, and the body (whole, ranged or chunked) written to
// the local file.
#include "app/engine/package_downloader.h"

#include <cstring>

#include "app/core/analytics_log.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/core/vk_file.h"
#include "app/engine/http_chunk_decoder.h"

// Takes an HTTP reply off a link and turns its body into bytes of the package's local file.
// ReadHTTPReply must run first: it collects the header in mBuffer, then moves body bytes that came
// along to the buffer's front and reports their count. ReadHTTPReplyData takes those as its first
// piece, picks appending or rewriting from the status and the range, then loops through decoding,
// checking, writing and receiving. Both share mBuffer, so nothing else may use it between the two
// calls. A positive result of the first is the HTTP status, 0 a failure, and a negative one a stop
// code with its sign turned.
int VxTolvaDownloader::ReadHTTPReply(Link &link, std::string &header, std::size_t &bodyBytes)
{
    std::size_t have = 0;
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        // Tested before the receive, so the room asked for below is at least 4097 bytes and cannot
        // wrap. mBuffer has to hold kHttpMessage_MaxHeader + 4096 bytes.
        if (have >= kHttpMessage_MaxHeader) {
            LogMessage("VxTolvaDownloader::ReadHTTPReply: the reply header is longer than %u bytes\n",
                       static_cast<unsigned>(kHttpMessage_MaxHeader));
            return 0;
        }
        std::size_t got = 0;
        const int wait = ReceiveSome(link, mBuffer + have, kHttpMessage_MaxHeader + 4096 - have, got);
        if (wait != 0) {
            return wait == kVxTolvaDownload_Broken ? 0 : -wait;
        }
        if (got == 0) {
            LogMessage(have < 4 ? "VxTolvaDownloader::ReadHTTPReply: there's not much data here, can't read header\n"
                                : "VxTolvaDownloader::ReadHTTPReply: ran out of data reading the header\n");
            return 0;
        }
        // Only the new bytes and the three before them can complete the blank line.
        const std::size_t from = have > 3 ? have - 3 : 0;
        have += got;
        const std::size_t found = FindHttpHeaderEnd(mBuffer + from, have - from);
        if (found != std::string::npos) {
            // The hit counts from the search start, not from the buffer's. With 100 bytes held and
            // 50 new ones the search starts at 97, so a hit at 10 gives an end of 107, which
            // serves as header length and as the body's first byte.
            end = from + found;
        }
    }
    // The last receive may run up to 4096 bytes past the limit, so a header can be completed
    // beyond it and still get out of the loop.
    if (end > kHttpMessage_MaxHeader) {
        LogMessage("VxTolvaDownloader::ReadHTTPReply: the reply header is longer than %u bytes\n",
                   static_cast<unsigned>(kHttpMessage_MaxHeader));
        return 0;
    }
    header.assign(mBuffer, end);
    bodyBytes = have - end;
    // The header is copied out first because this move overwrites it. The two areas may overlap:
    // with 1500 bytes read and a header of 400, 1100 bytes move down by 400.
    memmove(mBuffer, mBuffer + end, bodyBytes);
    if (!mQuiet) {
        // The record escapes the header's bytes itself (line ends, quotes, bytes that are not UTF-8).
        LogAnalyticsEvent("Analytics.Application.DownloadHeaders", "\"Package\":\"%s\", \"Headers\":\"%s\"",
                          PackageName(), header.c_str());
    }
    const int status = ParseHttpStatus(header);
    if (status == 0) {
        LogMessage("VxTolvaDownloader::ReadHTTPReply: failed to read result code\n");
    }
    return status;
}

// Opens the file for writing and writes nothing, which leaves it empty. As a resume goes by the
// file's size, the next attempt then starts from the beginning.
bool VxTolvaDownloader::TruncateLocalFile()
{
    VkFile file(mCurrent->localPath, kVkFile_Write);
    return file.Open(nullptr) == 0;
}

// Undoes what a bad reply wrote: a rewritten file is deleted, an appended one is cut back to the
// part that was there before. The caller closes its own VkFile first, since the share mode of 0
// below makes the open fail while another handle exists.
void VxTolvaDownloader::DiscardAttempt(bool append)
{
    if (!append) {
        vkDeleteFile(mCurrent->localPath);
        return;
    }
    VkWideText path(mCurrent->localPath);
    const HANDLE file = path.get() != nullptr ? CreateFileW(path.get(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                            FILE_ATTRIBUTE_NORMAL, nullptr)
                                              : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    LARGE_INTEGER offset;
    offset.QuadPart = mResumeOffset;
    // SetEndOfFile cuts at the file pointer, so it must not run unless the seek worked; at
    // position 0 it would empty the file. With an offset of 1000 and 300 bytes appended, the size
    // goes from 1300 back to 1000.
    if (SetFilePointerEx(file, offset, nullptr, FILE_BEGIN)) {
        SetEndOfFile(file);
    }
    CloseHandle(file);
}

// Expects the first bodyBytes of the body at the front of mBuffer and mResumeOffset equal to the
// size of the local file. Returns Done for a complete file, Broken when another attempt may help,
// and otherwise the stop, file or status code that ended the work.
int VxTolvaDownloader::ReadHTTPReplyData(Link &link, int status, const std::string &header, std::size_t bodyBytes)
{
    const HttpBodyCoding coding = ParseHttpTransferCoding(header);
    // A chunked body's length is that of its chunks; a Content-Length beside it does not count.
    const std::int64_t length = coding == HttpBodyCoding::Chunked ? -1 : ParseHttpContentLength(header);
    // A length of -2 is refused, while -1 just means that no length is known. A chunked reply has
    // -1 here whatever its header says, so it is not refused over its Content-Length.
    if (length == -2 || coding == HttpBodyCoding::Unsupported) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, unsupported reply body\n", static_cast<void *>(this),
                   PackageName());
        mCurrent->httpStatus = status;
        return kVxTolvaDownload_UnhandledStatus;
    }
    bool append = false;
    std::int64_t rangeTotal = -1;
    // The body's bytes as the header announces them (the range's, else the Content-Length), -1 when only
    // the end of the body tells.
    std::int64_t announced = length;
    if (status == 206) {
        std::int64_t start = -1;
        std::int64_t end = -1;
        // Appending is right only for a range that was asked for and starts exactly at the file's
        // end. With 1000 bytes on disk, a range from 900 would repeat 100 bytes and one from 1100
        // would leave a gap.
        if (mResumeOffset == 0 || !ParseHttpContentRange(header, start, end, rangeTotal) || start != mResumeOffset) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, the range does not continue the file of %lld "
                       "bytes - starting over\n",
                       static_cast<void *>(this), PackageName(), static_cast<long long>(mResumeOffset));
            return TruncateLocalFile() ? kVxTolvaDownload_Broken : kVxTolvaDownload_FileError;
        }
        // Both ends of a range are inclusive: 1000 to 1499 is 500 bytes.
        announced = end - start + 1;
        // Nothing has been written yet, so the part on disk stays good for the next attempt.
        if (length >= 0 && length != announced) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, a Content-Length of %lld for a range of %lld "
                       "bytes - will retry\n",
                       static_cast<void *>(this), PackageName(), static_cast<long long>(length),
                       static_cast<long long>(announced));
            return kVxTolvaDownload_Broken;
        }
        append = true;
    } else {
        // A whole file (also the answer to a range request) replaces what is there.
        mResumeOffset = 0;
    }
    // From here on mResumeOffset is the number of bytes the file keeps, 0 when it is rewritten, so
    // mResumeOffset + received is the position in the file in both cases.
    VkFile file(mCurrent->localPath, append ? kVkFile_Append : kVkFile_Write);
    if (file.Open(nullptr) != 0) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: cannot create file to %s to: %s\n",
                   static_cast<void *>(this), append ? "append" : "write", mCurrent->localPath);
        return kVxTolvaDownload_FileError;
    }
    HttpChunkDecoder decoder;
    HttpChunkDecoder *chunks = coding == HttpBodyCoding::Chunked ? &decoder : nullptr;
    // The byte total shown is the whole file's: after a range reply, the part already here counts too.
    const std::int64_t total =
        append ? (rangeTotal >= 0 ? rangeTotal : mResumeOffset + announced) : (length >= 0 ? length : -1);
    // A range of 1000 to 1499 out of 5000 gives 5000; with the full size unknown it gives 1000 +
    // 500 = 1500. It is -1 when a whole file comes without a length.
    mCurrent->replyLength = total;
    std::int64_t received = 0;
    // The loop handles a piece before it receives one, so that body bytes read along with the
    // header are not lost. This first piece may be empty.
    std::size_t piece = bodyBytes;
    mLastProgress = 0;
    for (;;) {
        if (chunks != nullptr && piece > 0) {
            // Decoding is done in place: the result is the count of body bytes now at the front of
            // mBuffer. It can be 0 for a piece of pure framing, which is why the end of the
            // connection is judged right after a receive and not here.
            piece = chunks->Decode(mBuffer, piece);
            if (chunks->Malformed()) {
                // What came before may be as wrong as the framing: the file is left as it was before.
                LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, malformed chunked body\n",
                           static_cast<void *>(this), PackageName());
                file.Close();
                DiscardAttempt(append);
                mCurrent->httpStatus = status;
                return kVxTolvaDownload_UnhandledStatus;
            }
        }
        // Checked before the write. With 1000 bytes announced and 900 received, a piece of 150 is
        // refused whole, and the 900 already written are discarded too.
        if (announced >= 0 && static_cast<std::int64_t>(piece) > announced - received) {
            // What the header did not announce makes the reply a broken one, never a longer file.
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, the body runs past the %lld bytes announced - "
                       "will retry\n",
                       static_cast<void *>(this), PackageName(), static_cast<long long>(announced));
            file.Close();
            DiscardAttempt(append);
            return kVxTolvaDownload_Broken;
        }
        if (piece > 0) {
            if (file.Write(mBuffer, piece) != piece) {
                LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, error writing to disk file (was "
                           "kVxTolvaError_HTTPContentError -37) will retry: %s\n",
                           static_cast<void *>(this), PackageName(), mCurrent->localPath);
                return kVxTolvaDownload_Broken;
            }
            received += static_cast<std::int64_t>(piece);
            PostProgress(mResumeOffset + received, total, false);
        }
        // Reached by a chunked range reply, as other chunked replies announce nothing. The bytes
        // written are kept for the next attempt to continue from.
        if (chunks != nullptr && chunks->Done() && announced >= 0 && received < announced) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, the chunks end before the %lld bytes announced. "
                       "Will retry: %d\n",
                       static_cast<void *>(this), PackageName(), static_cast<long long>(announced), mRetries);
            return kVxTolvaDownload_Broken;
        }
        // Leaves before another receive, which could wait on a connection the server keeps open. A
        // Content-Length of 0 ends here on the first pass.
        if ((announced >= 0 && received >= announced) || (chunks != nullptr && chunks->Done())) {
            break;
        }
        // The file holds only whole pieces here: a paused file resumes from its size.
        const int stop = StopRequested();
        if (stop != 0) {
            PostProgress(mResumeOffset + received, total, true);
            return stop;
        }
        // The buffer is filled from its front again, which is fine because the previous piece is
        // already on disk.
        const int wait = ReceiveSome(link, mBuffer, kVxTolvaDownloader_BufferSize, piece);
        if (wait == kVxTolvaDownload_Broken) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, error while reading HTTP file (was "
                       "kVxTolvaError_HTTPContentError -37) will retry\n",
                       static_cast<void *>(this), PackageName());
        }
        // Stop codes go back with their sign unchanged, unlike in ReadHTTPReply, since no HTTP
        // status shares this return value.
        if (wait != 0) {
            return wait;
        }
        // A closed connection is a proper end only when neither a length nor chunks mark one. A
        // chunked body without its last chunk falls through to the next check and counts as cut
        // short.
        if (piece == 0 && announced < 0 && chunks == nullptr) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, closing file with unknown length\n",
                       static_cast<void *>(this), PackageName());
            break;
        }
        if (piece == 0) {
            LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, server closed the connection before delivering "
                       "all bytes. Will retry: %d\n",
                       static_cast<void *>(this), PackageName(), mRetries);
            return kVxTolvaDownload_Broken;
        }
    }
    PostProgress(mResumeOffset + received, total, true);
    // The reply was complete but the file is not. With 1000 bytes kept and a range of 1000 to 1499
    // out of 5000, 1500 is less than 5000, so Broken brings on an attempt from 1500.
    if (append && rangeTotal >= 0 && mResumeOffset + received < rangeTotal) {
        // A range that ends before the file does: the next attempt asks for the rest.
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: %s, the range ends at %lld of %lld bytes. Will retry: "
                   "%d\n",
                   static_cast<void *>(this), PackageName(), static_cast<long long>(mResumeOffset + received),
                   static_cast<long long>(rangeTotal), mRetries);
        return kVxTolvaDownload_Broken;
    }
    if (!mQuiet) {
        LogMessage("VxTolvaDownloader::ReadHTTPReplyData[%p]: finished: %s, bytesDown: %lld, contentLength: %lld, "
                   "partial: %lld...\n",
                   static_cast<void *>(this), mCurrent->localPath, static_cast<long long>(received),
                   static_cast<long long>(length), static_cast<long long>(mResumeOffset));
    }
    return kVxTolvaDownload_Done;
}
