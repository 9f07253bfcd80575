// A document on its way into a job: the bytes of the request body after the
// attribute section, inflated when the client compressed them, written to
// the job's sub-file through the receivers' intake.
#pragma once

#include <zlib.h>

#include <memory>
#include <string>

#include "server/job_intake.h"

namespace dyxd::ipp {

enum class Compression { None, Gzip, Deflate };

class Document {
 public:
  Document(IncomingJob &job, Compression compression);
  ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  // False once the data cannot be taken (a write failed, the compressed
  // stream is broken); Error says why and the rest is not written.
  bool Write(const char *data, size_t size);
  // The document is whole: the compressed stream must have ended.
  bool End();
  bool Failed() const { return !error_.empty(); }
  const std::string &Error() const { return error_; }
  // True when the error is the client's (a broken compressed stream).
  bool ClientFault() const { return clientFault_; }

 private:
  bool Fail(const std::string &why, bool client);
  IncomingJob &job_;
  Compression compression_;
  z_stream zs_{};
  bool inflating_ = false;
  bool streamEnded_ = false;
  bool clientFault_ = false;
  std::string error_;
};

}  // namespace dyxd::ipp
