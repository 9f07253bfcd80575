// Document data into a job's sub-file, inflated with zlib as it comes.
#include "server/ipp/ipp_document.h"

namespace dyxd::ipp {

// Passes document bytes to the job as they are, or inflates them through a 64 KiB buffer first.
// Write may be called many times, as the zlib state carries over between calls, then End checks
// that the stream was complete. The first failure sticks and makes both refuse.
Document::Document(IncomingJob &job, Compression compression)
    : job_(job), compression_(compression) {
  if (compression_ == Compression::None) return;
  // 16 + MAX_WBITS reads a gzip member (RFC 1952); IPP's "deflate" is the
  // bare stream of RFC 1951, without zlib's header (negative bits).
  const int bits = compression_ == Compression::Gzip ? 16 + MAX_WBITS : -MAX_WBITS;
  // MAX_WBITS is 15, so bits is 31 for gzip and -15 for deflate.
  if (inflateInit2(&zs_, bits) != Z_OK)
    Fail("cannot start decompression", false);
  else
    inflating_ = true;
}

Document::~Document() {
  if (inflating_) inflateEnd(&zs_);
}

bool Document::Fail(const std::string &why, bool client) {
  // Keep the first cause, so that Error and ClientFault describe the same failure.
  if (error_.empty()) {
    error_ = why;
    clientFault_ = client;
  }
  return false;
}

bool Document::Write(const char *data, size_t size) {
  if (Failed()) return false;
  if (compression_ == Compression::None) {
    return job_.Write(data, size) || Fail(job_.Error(), false);
  }
  if (!inflating_) return Fail("no decompression", false);
  char out[64 * 1024];
  zs_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
  zs_.avail_in = static_cast<uInt>(size);
  // Bytes after the end of the compressed stream are ignored, and Write still returns true.
  while (zs_.avail_in > 0 && !streamEnded_) {
    zs_.next_out = reinterpret_cast<Bytef *>(out);
    zs_.avail_out = sizeof out;
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return Fail("the compressed document is broken", true);
    const size_t produced = sizeof out - zs_.avail_out;
    if (produced > 0 && !job_.Write(out, produced)) return Fail(job_.Error(), false);
    if (rc == Z_STREAM_END) streamEnded_ = true;
    // No progress was possible, so another turn would loop forever.
    if (rc == Z_BUF_ERROR && produced == 0) break;
  }
  return true;
}

bool Document::End() {
  if (Failed()) return false;
  // Uncompressed data has no end mark to check; a compressed document of zero bytes fails here.
  if (compression_ != Compression::None && !streamEnded_)
    return Fail("the compressed document ends early", true);
  return true;
}

}  // namespace dyxd::ipp
