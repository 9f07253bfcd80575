// File handles: open modes, positions, the buffer between the caller and the
// descriptor, lines, and handles that are not (or no longer) open.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dyx_test.h"

namespace fs = std::filesystem;
using dyxtest::ReadHostFile;
using dyxtest::WriteHostFile;

namespace {

// Compares what a file handle reports with the bytes on the host, which Put and Get reach without
// any handle. A handle buffers written bytes and bytes read ahead, so the two views can differ
// until a flush, a move, a read after a write, or close; some tests check that gap and others that
// no data is lost across it. Handles are plain numbers: a failed open gives 0, and a closed number
// must not reach a file opened later.
class PlatformFiles : public dyxtest::RootTest {
 protected:
  void Put(const char *path, const std::string &bytes) const { WriteHostFile(Host(path), bytes); }
  std::string Get(const char *path) const { return ReadHostFile(Host(path)); }
  // Reads from the current position, so callers seek to 0 first. The small chunk makes many reads
  // out of one buffer. An error ends the loop just as the end of the file does and shows only as
  // missing text; a chunk must not exceed the local 16384 bytes.
  std::string ReadAll(S_FileHandle f, int32_t chunk = 7) {
    std::string out;
    char buf[16384];
    for (;;) {
      int32_t n = S_FileRead(f, buf, chunk);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

// One open mode and its effect on a file that exists and on one that does not.
struct ModeCase {
  int32_t mode;
  bool opensMissing;       // a missing file is created
  int32_t readResult;      // reading 8 bytes right after opening "hello"
  const char *afterWrite;  // "hello" opened, "XY" written, closed; nullptr: write refused
};

TEST_F(PlatformFiles, OpenModesOnExistingAndMissingFiles) {
  // The two creating modes empty the file: a read finds 0 bytes and "XY" is all that remains. The
  // two S_FILE_OPEN modes keep it and write from the start, so "hello" becomes "XYllo". Reading
  // through a handle that only writes gives -1.
  const ModeCase cases[] = {
      {S_FILE_READ, false, 5, nullptr},     {S_FILE_CREATE, true, -1, "XY"},
      {S_FILE_OPEN_WRITE, false, -1, "XYllo"},
      {S_FILE_CREATE_RW, true, 0, "XY"},    {S_FILE_OPEN_RW, false, 5, "XYllo"},
      {S_FILE_APPEND, true, -1, "helloXY"},
  };
  for (const ModeCase &c : cases) {
    SCOPED_TRACE(c.mode);
    Put("/f", "hello");
    S_FileHandle f = S_FileOpen("/f", c.mode);
    ASSERT_GT(f, 0);
    char buf[8];
    EXPECT_EQ(S_FileRead(f, buf, 8), c.readResult);
    ASSERT_EQ(S_FileClose(f), 0);

    // Opening alone may already have emptied the file, so the write check needs fresh content.
    Put("/f", "hello");
    f = S_FileOpen("/f", c.mode);
    ASSERT_GT(f, 0);
    EXPECT_EQ(S_FileWrite(f, "XY", 2), c.afterWrite ? 2 : -1);
    ASSERT_EQ(S_FileClose(f), 0);
    EXPECT_EQ(Get("/f"), c.afterWrite ? c.afterWrite : "hello");

    // A creating mode in an earlier round leaves this file behind; without the removal the next
    // mode would find it.
    fs::remove(Host("/missing"));
    f = S_FileOpen("/missing", c.mode);
    EXPECT_EQ(f != 0, c.opensMissing);
    // A refused open must not leave an empty file either.
    EXPECT_EQ(fs::exists(Host("/missing")), c.opensMissing);
    if (f != 0) {
      EXPECT_EQ(S_FileClose(f), 0);
    }
  }
}

TEST_F(PlatformFiles, RefusesUnknownModesAndWhatIsNotAPlainFile) {
  Put("/f", "hello");
  // 0 and 7 lie just outside the modes 1 to 6 that the second loop uses.
  for (int32_t mode : {0, 7, -1, 100}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(S_FileOpen("/f", mode), 0);
    EXPECT_EQ(S_FileOpen("/new", mode), 0);
  }
  // The mode has to be refused before the file is touched: nothing was emptied and nothing was
  // created.
  EXPECT_EQ(Get("/f"), "hello");
  EXPECT_FALSE(fs::exists(Host("/new")));

  fs::create_directories(Host("/dir"));
  // A plain open of a FIFO waits until another process opens the other end, and here none does.
  ASSERT_EQ(mkfifo(Host("/fifo").c_str(), 0600), 0);
  for (int32_t mode : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(S_FileOpen("/dir", mode), 0);
    EXPECT_EQ(S_FileOpen("/fifo", mode), 0);  // and it did not hang
    EXPECT_EQ(S_FileOpen("", mode), 0);
    EXPECT_EQ(S_FileOpen(nullptr, mode), 0);
    EXPECT_EQ(S_FileOpen("/no/such/dir/f", mode), 0);
  }
}

TEST_F(PlatformFiles, AppendingAlwaysWritesAtTheEnd) {
  Put("/log", "one\n");
  S_FileHandle a = S_FileOpen("/log", S_FILE_APPEND);
  S_FileHandle b = S_FileOpen("/log", S_FILE_APPEND);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // An append handle starts at the end of the file, behind the 4 bytes of "one\n".
  EXPECT_EQ(S_FileTell(a), 4);
  ASSERT_EQ(S_FileWrite(a, "two\n", 4), 4);
  // Each handle has its own buffer. Without the flushes the lines would reach the file in the
  // order of closing, not of writing.
  ASSERT_EQ(S_FileFlush(a), 0);
  ASSERT_EQ(S_FileWrite(b, "three\n", 6), 6);
  ASSERT_EQ(S_FileFlush(b), 0);
  // The seek to 0 has no effect on where "four" lands, and neither does the line that the other
  // handle added meanwhile: the end is taken when the bytes are written.
  ASSERT_EQ(S_FileSeek(a, 0, 0), 0);
  ASSERT_EQ(S_FileWrite(a, "four\n", 5), 5);
  ASSERT_EQ(S_FileClose(a), 0);
  ASSERT_EQ(S_FileClose(b), 0);
  EXPECT_EQ(Get("/log"), "one\ntwo\nthree\nfour\n");
}

struct SeekCase {
  // Origin 0 counts from the start, 1 from the current position and 2 from the end.
  int32_t offset, origin;
  int32_t rc;
  int32_t tell;  // position afterwards (unchanged on failure)
  int32_t next;  // the byte read next, -1 for none
};

TEST_F(PlatformFiles, SeekOrigins) {
  Put("/f", "0123456789");
  // Each case starts at position 4 of 10 bytes. Offset 3 from there gives 7, and -1 from the end
  // gives 9. Offset -11 from the end would be -1, so it fails and the position stays 4. Going past
  // the end, to 20, is allowed; only the read then finds nothing.
  const SeekCase cases[] = {
      {2, 0, 0, 2, '2'},   {3, 1, 0, 7, '7'},    {-4, 1, 0, 0, '0'}, {-1, 2, 0, 9, '9'},
      {0, 2, 0, 10, -1},   {20, 0, 0, 20, -1},   {0, 1, 0, 4, '4'},  {-1, 0, -1, 4, '4'},
      {-5, 1, -1, 4, '4'}, {-11, 2, -1, 4, '4'}, {0, 3, -1, 4, '4'}, {0, -1, -1, 4, '4'},
  };
  S_FileHandle f = S_FileOpen("/f", S_FILE_READ);
  ASSERT_GT(f, 0);
  for (const SeekCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
    ASSERT_EQ(S_FileSeek(f, 4, 0), 0);
    EXPECT_EQ(S_FileSeek(f, c.offset, c.origin), c.rc);
    EXPECT_EQ(S_FileTell(f), c.tell);
    char byte = 0;
    int32_t n = S_FileRead(f, &byte, 1);
    if (c.next < 0) {
      EXPECT_EQ(n, 0);
      // The end is reported because the read before it came up short, not because of the seek.
      EXPECT_EQ(S_FileEof(f), 1);
    } else {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(byte, c.next);
    }
  }
  EXPECT_EQ(S_FileClose(f), 0);
}

TEST_F(PlatformFiles, ReadsAndWritesInterleave) {
  // Written bytes are seen by a read after seeking back.
  S_FileHandle f = S_FileOpen("/f", S_FILE_CREATE_RW);
  ASSERT_GT(f, 0);
  ASSERT_EQ(S_FileWrite(f, "abcdef", 6), 6);
  ASSERT_EQ(S_FileSeek(f, 2, 0), 0);
  char buf[16] = {};
  ASSERT_EQ(S_FileRead(f, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  // A write after a read lands where the read stopped.
  ASSERT_EQ(S_FileWrite(f, "XY", 2), 2);
  // The read went from 2 to 5 and the write from 5 to 7, so "XY" replaces the f and adds one byte.
  EXPECT_EQ(S_FileTell(f), 7);
  ASSERT_EQ(S_FileSeek(f, 0, 0), 0);
  EXPECT_EQ(ReadAll(f), "abcdeXY");
  ASSERT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(Get("/f"), "abcdeXY");

  // A write over bytes already read ahead replaces them for the next read.
  Put("/g", "0123456789");
  f = S_FileOpen("/g", S_FILE_OPEN_RW);
  ASSERT_GT(f, 0);
  ASSERT_EQ(S_FileRead(f, buf, 2), 2);
  // The first read may have taken the whole short file into the buffer, so the write at 5 must
  // also correct or drop those bytes.
  ASSERT_EQ(S_FileSeek(f, 5, 0), 0);
  ASSERT_EQ(S_FileWrite(f, "Z", 1), 1);
  ASSERT_EQ(S_FileSeek(f, 0, 0), 0);
  EXPECT_EQ(ReadAll(f, 3), "01234Z6789");
  // A read straight after a write (no seek) goes on behind the written bytes.
  ASSERT_EQ(S_FileSeek(f, 1, 0), 0);
  ASSERT_EQ(S_FileWrite(f, "ab", 2), 2);
  ASSERT_EQ(S_FileRead(f, buf, 2), 2);
  // The write covered positions 1 and 2, so the read has to start at 3.
  EXPECT_EQ(std::string(buf, 2), "34");
  ASSERT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(Get("/g"), "0ab34Z6789");
}

// Fixed-size records rewritten and read back at computed offsets, crossing
// the buffer's edges in every way, as the record store uses its file.
TEST_F(PlatformFiles, RecordsAtComputedOffsets) {
  constexpr int32_t kRecord = 1848, kCount = 12;
  // The index stands in the first four bytes and a letter for it in the last, so a record that is
  // shifted or put together from two others does not compare equal. The fill tells the first
  // writing from the second.
  auto record = [](int32_t i, char fill) {
    std::string r(kRecord, fill);
    std::memcpy(r.data(), &i, sizeof i);
    r[kRecord - 1] = static_cast<char>('A' + i);
    return r;
  };
  S_FileHandle f = S_FileOpen("/rec", S_FILE_CREATE_RW);
  ASSERT_GT(f, 0);
  for (int32_t i = 0; i < kCount; ++i)
    ASSERT_EQ(S_FileWrite(f, record(i, 'a').data(), kRecord), kRecord);
  // The order mixes jumps both ways with the run 3, 4, 5, 6, so that some seeks stay at the
  // current position and others leave it.
  for (int32_t i : {7, 0, 11, 3, 4, 5, 6, 2, 1}) {
    SCOPED_TRACE(i);
    std::string got(kRecord, '\0');
    ASSERT_EQ(S_FileSeek(f, i * kRecord, 0), 0);
    ASSERT_EQ(S_FileRead(f, got.data(), kRecord), kRecord);
    EXPECT_EQ(got, record(i, 'a'));
  }
  for (int32_t i : {3, 9, 4}) {
    ASSERT_EQ(S_FileSeek(f, i * kRecord, 0), 0);
    ASSERT_EQ(S_FileWrite(f, record(i, 'b').data(), kRecord), kRecord);
  }
  // Sequential reads after seeks to the next record.
  for (int32_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    std::string got(kRecord, '\0');
    ASSERT_EQ(S_FileSeek(f, i * kRecord, 0), 0);
    ASSERT_EQ(S_FileRead(f, got.data(), kRecord), kRecord);
    // The neighbours of the rewritten records must still hold the first fill.
    EXPECT_EQ(got, record(i, i == 3 || i == 9 || i == 4 ? 'b' : 'a'));
  }
  int32_t size = 0;
  ASSERT_EQ(S_FileSize(f, &size), 0);
  // 12 records of 1848 bytes are 22176; rewriting in place must not make the file grow.
  EXPECT_EQ(size, kRecord * kCount);
  ASSERT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(fs::file_size(Host("/rec")), static_cast<uintmax_t>(kRecord * kCount));
}

TEST_F(PlatformFiles, LargeTransfersBypassTheBufferIntact) {
  std::string big(20000, '\0');
  // The term i / 256 raises each block of 256 bytes by one. Without it the pattern would repeat
  // every 256 bytes, and a block copied from the wrong place could go unnoticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 256);
  S_FileHandle f = S_FileOpen("/big", S_FILE_CREATE_RW);
  ASSERT_GT(f, 0);
  ASSERT_EQ(S_FileWrite(f, "head", 4), 4);  // buffered, then a large write behind it
  // The 4 buffered bytes must reach the file before the large write does, or "head" would land
  // behind it or over it.
  ASSERT_EQ(S_FileWrite(f, big.data(), static_cast<int32_t>(big.size())), 20000);
  ASSERT_EQ(S_FileWrite(f, "tail", 4), 4);
  ASSERT_EQ(S_FileSeek(f, 0, 0), 0);
  std::string got(20008, '\0');
  ASSERT_EQ(S_FileRead(f, got.data(), 10), 10);
  ASSERT_EQ(S_FileRead(f, got.data() + 10, 9000), 9000);      // part from the buffer, part direct
  // 20008 bytes less the 9010 already read leave 10998, although 20000 were asked for.
  ASSERT_EQ(S_FileRead(f, got.data() + 9010, 20000), 10998);  // short at the end
  EXPECT_EQ(S_FileEof(f), 1);
  EXPECT_EQ(got, "head" + big + "tail");
  ASSERT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(Get("/big"), "head" + big + "tail");
}

// What the buffer promises: bytes read ahead are served from memory (a
// change behind the handle's back is not seen until the position leaves
// them), and written bytes reach the file at a flush, a seek, a read or close.
TEST_F(PlatformFiles, ReadsInsideTheBufferDoNotGoBackToTheFile) {
  Put("/f", std::string(100, 'a'));
  S_FileHandle f = S_FileOpen("/f", S_FILE_READ);
  ASSERT_GT(f, 0);
  char buf[10];
  // Reading a single byte fills the buffer with more of the file, which the checks below depend
  // on.
  ASSERT_EQ(S_FileRead(f, buf, 1), 1);
  {
    // Opening for both reading and writing overwrites in place; output alone would empty the file
    // first. The stream closes at the end of the block, so the new bytes are in the file before
    // the handle reads again.
    std::fstream out(Host("/f"), std::ios::in | std::ios::out | std::ios::binary);
    out << std::string(100, 'b');
  }
  ASSERT_EQ(S_FileSeek(f, 50, 0), 0);
  ASSERT_EQ(S_FileRead(f, buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), std::string(10, 'a'));
  // The position goes from 60 back to 40, still among the bytes read ahead.
  ASSERT_EQ(S_FileSeek(f, -20, 1), 0);
  ASSERT_EQ(S_FileRead(f, buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), std::string(10, 'a'));
  ASSERT_EQ(S_FileClose(f), 0);
}

TEST_F(PlatformFiles, WritesReachTheFileAtFlushSeekReadAndClose) {
  S_FileHandle f = S_FileOpen("/f", S_FILE_CREATE_RW);
  ASSERT_GT(f, 0);
  ASSERT_EQ(S_FileWrite(f, "abc", 3), 3);
  // Opening created the file, but the three bytes are still in the handle's buffer.
  EXPECT_EQ(Get("/f"), "");
  int32_t size = 0;
  ASSERT_EQ(S_FileSize(f, &size), 0);
  EXPECT_EQ(size, 3);  // the size counts what is still buffered
  ASSERT_EQ(S_FileFlush(f), 0);
  EXPECT_EQ(Get("/f"), "abc");

  ASSERT_EQ(S_FileWrite(f, "def", 3), 3);
  ASSERT_EQ(S_FileSeek(f, 0, 1), 0);  // staying put keeps the bytes buffered
  EXPECT_EQ(Get("/f"), "abc");
  ASSERT_EQ(S_FileSeek(f, 0, 2), 0);  // the end includes them
  // 3 bytes in the file and 3 buffered put the end at 6.
  EXPECT_EQ(S_FileTell(f), 6);
  ASSERT_EQ(S_FileSeek(f, 1, 0), 0);
  EXPECT_EQ(Get("/f"), "abcdef");

  // B replaces the byte at 1, so the read that follows must deliver the one at 2 and write B out
  // first.
  ASSERT_EQ(S_FileWrite(f, "B", 1), 1);
  char c;
  ASSERT_EQ(S_FileRead(f, &c, 1), 1);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(Get("/f"), "aBcdef");

  ASSERT_EQ(S_FileSeek(f, 0, 2), 0);
  ASSERT_EQ(S_FileWrite(f, "g", 1), 1);
  // Whoever uses the descriptor directly bypasses the buffer, so a sync through it would otherwise
  // miss the last byte.
  int32_t fd = S_FileNo(f);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Get("/f"), "aBcdefg");  // handing out the descriptor flushes
  EXPECT_EQ(S_FdFlush(fd), 0);

  // The handle goes on working after its descriptor was handed out.
  ASSERT_EQ(S_FileWrite(f, "h", 1), 1);
  ASSERT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(Get("/f"), "aBcdefgh");
  EXPECT_EQ(S_FdFlush(-1), -1);
}

TEST_F(PlatformFiles, EndOfFileIsSeenOnceAReadHitsIt) {
  Put("/f", "abcd");
  S_FileHandle f = S_FileOpen("/f", S_FILE_READ);
  ASSERT_GT(f, 0);
  char buf[8];
  EXPECT_EQ(S_FileEof(f), 0);
  ASSERT_EQ(S_FileRead(f, buf, 4), 4);
  EXPECT_EQ(S_FileEof(f), 0);  // all asked for was there
  EXPECT_EQ(S_FileRead(f, buf, 4), 0);
  EXPECT_EQ(S_FileEof(f), 1);
  // Seeking clears the end mark, even though nothing has been read yet.
  ASSERT_EQ(S_FileSeek(f, 2, 0), 0);
  EXPECT_EQ(S_FileEof(f), 0);
  // 8 bytes asked for and 2 delivered: a short read is enough to set the mark.
  EXPECT_EQ(S_FileRead(f, buf, 8), 2);
  EXPECT_EQ(S_FileEof(f), 1);
  ASSERT_EQ(S_FileClose(f), 0);
}

TEST_F(PlatformFiles, GetsCutsLines) {
  struct GetsCase {
    const char *content;
    int32_t size;
    std::vector<std::string> lines;
  };
  // The size includes the terminator, so 8 gives at most 7 characters: "first line\n" comes as
  // "first l" and "ine\n". "exactly7\n" has 9 characters and needs 10 to come whole; with 9 its
  // line feed follows as a line of its own. Line feeds and carriage returns are kept, so an empty
  // line still differs from the end.
  const GetsCase cases[] = {
      {"first line\nsecond\n\nlast without lf",
       8,
       {"first l", "ine\n", "second\n", "\n", "last wi", "thout l", "f"}},
      {"a\r\nb\n", 80, {"a\r\n", "b\n"}},
      {"exactly7\n", 10, {"exactly7\n"}},
      {"exactly7\n", 9, {"exactly7", "\n"}},
      {"exactly7\n", 8, {"exactly", "7\n"}},
      {"", 10, {}},
      {"x", 2, {"x"}},
  };
  for (const GetsCase &c : cases) {
    SCOPED_TRACE(c.content);
    Put("/f", c.content);
    S_FileHandle f = S_FileOpen("/f", S_FILE_READ);
    ASSERT_GT(f, 0);
    std::vector<std::string> got;
    char buf[128];
    while (char *line = S_FileGets(f, buf, c.size)) {
      ASSERT_EQ(line, buf);
      got.emplace_back(line);
      // Stops the test if the call should never return null.
      ASSERT_LT(got.size(), 100u);
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(S_FileEof(f), 1);
    ASSERT_EQ(S_FileClose(f), 0);
  }
}

TEST_F(PlatformFiles, GetsSeesBufferedWritesAndKeepsThePositionForReads) {
  S_FileHandle f = S_FileOpen("/f", S_FILE_CREATE_RW);
  ASSERT_GT(f, 0);
  ASSERT_EQ(S_FileWrite(f, "one\ntwo\n", 8), 8);
  ASSERT_EQ(S_FileSeek(f, 0, 0), 0);
  char buf[32];
  ASSERT_NE(S_FileGets(f, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "one\n");
  // Only the 4 bytes of the line count as read, whatever the buffer took in, so the next read
  // starts at "two".
  EXPECT_EQ(S_FileTell(f), 4);
  ASSERT_EQ(S_FileRead(f, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "two");
  // A size of 0 has no room even for the terminator.
  EXPECT_EQ(S_FileGets(f, buf, 0), nullptr);
  EXPECT_EQ(S_FileGets(f, nullptr, 10), nullptr);
  ASSERT_EQ(S_FileClose(f), 0);

  f = S_FileOpen("/f", S_FILE_CREATE);
  ASSERT_GT(f, 0);
  EXPECT_EQ(S_FileGets(f, buf, sizeof buf), nullptr);  // not open for reading
  ASSERT_EQ(S_FileClose(f), 0);
}

TEST_F(PlatformFiles, HandlesThatAreNotOpenFailCleanly) {
  Put("/f", "abc");
  // The number is kept after closing. If the next open gave it out again, a stale handle would
  // work on someone else's file.
  S_FileHandle closed = S_FileOpen("/f", S_FILE_OPEN_RW);
  ASSERT_GT(closed, 0);
  ASSERT_EQ(S_FileClose(closed), 0);
  S_FileHandle other = S_FileOpen("/f", S_FILE_OPEN_RW);
  ASSERT_GT(other, 0);
  EXPECT_NE(other, closed);  // a closed handle does not come back soon

  // The value of a failed open, a negative number, a closed handle, one that was not given out
  // here, and the smallest integer.
  for (S_FileHandle h : {0, -1, closed, 987654, INT32_MIN}) {
    SCOPED_TRACE(h);
    char buf[8];
    int32_t size = 0;
    EXPECT_EQ(S_FileRead(h, buf, 1), -1);
    EXPECT_EQ(S_FileWrite(h, "x", 1), -1);
    EXPECT_EQ(S_FileGets(h, buf, sizeof buf), nullptr);
    EXPECT_EQ(S_FileSeek(h, 0, 0), -1);
    EXPECT_EQ(S_FileTell(h), -1);
    EXPECT_EQ(S_FileSize(h, &size), -1);
    // The one call here that answers 0 and not an error, so a bad handle cannot be told from a
    // file with more to read.
    EXPECT_EQ(S_FileEof(h), 0);
    EXPECT_EQ(S_FileFlush(h), -1);
    EXPECT_EQ(S_FileNo(h), -1);
    EXPECT_EQ(S_FileClose(h), -1);
  }
  // Bad arguments on an open handle.
  EXPECT_EQ(S_FileRead(other, nullptr, 1), -1);
  // With nothing to copy, a null buffer is accepted.
  EXPECT_EQ(S_FileRead(other, nullptr, 0), 0);
  char buf[4];
  EXPECT_EQ(S_FileRead(other, buf, -1), -1);
  EXPECT_EQ(S_FileWrite(other, nullptr, 1), -1);
  EXPECT_EQ(S_FileWrite(other, "x", -1), -1);
  EXPECT_EQ(S_FileSize(other, nullptr), -1);
  EXPECT_EQ(S_FileClose(other), 0);
  // Checked after the close, which would have written out any byte that a refused write had left
  // in the buffer.
  EXPECT_EQ(Get("/f"), "abc");
}

// One handle shared by several tasks: each write lands whole.
TEST_F(PlatformFiles, TasksSharingAHandleDoNotTearEachOthersWrites) {
  constexpr int kTasks = 4, kWrites = 500, kLength = 32;
  S_FileHandle f = S_FileOpen("/shared", S_FILE_CREATE_RW);
  ASSERT_GT(f, 0);
  std::vector<std::thread> tasks;
  // Failures are counted because an ASSERT inside a task would leave only that task's function.
  std::atomic<int> failures{0};
  for (int t = 0; t < kTasks; ++t) {
    // The task's number is copied, as the loop changes it while tasks run. The rest is shared by
    // reference and stays alive until the join.
    tasks.emplace_back([&, t] {
      std::string line(kLength - 1, static_cast<char>('a' + t));
      line += '\n';
      for (int i = 0; i < kWrites; ++i)
        if (S_FileWrite(f, line.data(), kLength) != kLength) ++failures;
    });
  }
  for (auto &t : tasks) t.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(S_FileClose(f), 0);
  std::string all = Get("/shared");
  // 4 tasks with 500 writes of 32 bytes make 64000; a lost write would leave the file shorter.
  ASSERT_EQ(all.size(), static_cast<size_t>(kTasks * kWrites * kLength));
  int counts[kTasks] = {};
  // The first letter of each 32 bytes names the writer, and the other 30 must match it, with a
  // line feed last. The order of the tasks is left open.
  for (size_t at = 0; at < all.size(); at += kLength) {
    char who = all[at];
    ASSERT_GE(who, 'a');
    // Both bounds end the test before a foreign byte could index outside the counts.
    ASSERT_LT(who, 'a' + kTasks);
    EXPECT_EQ(all.substr(at, kLength), std::string(kLength - 1, who) + "\n") << at;
    ++counts[who - 'a'];
  }
  for (int t = 0; t < kTasks; ++t) EXPECT_EQ(counts[t], kWrites);
}

}  // namespace

// A sync of the spool's filesystem: for a folder in the root only.
TEST_F(PlatformFiles, FileSystemSyncTakesAFolderOfTheRootOnly) {
  ASSERT_EQ(S_DirectoryCreate("/scsi0/spool/lpq"), 0);
  const S_FileHandle f = S_FileOpen("/scsi0/spool/lpq/data", S_FILE_CREATE);
  ASSERT_NE(f, 0);
  ASSERT_EQ(S_FileWrite(f, "print data", 10), 10);
  // The sync takes a path and knows nothing of this handle, so the data has to leave the buffer
  // first.
  ASSERT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(S_FileSystemSync("/scsi0/spool/lpq"), 0);
  EXPECT_EQ(S_FileSystemSync("/scsi0/spool/lpq/data"), -1);      // a file, no folder
  EXPECT_EQ(S_FileSystemSync("/scsi0/spool/missing"), -1);
  EXPECT_EQ(S_FileSystemSync("/scsi0/../../.."), -1);            // above the root
  EXPECT_EQ(S_FileSystemSync(nullptr), -1);
  // Folders of one root share a filesystem: one sync covers both.
  EXPECT_EQ(S_SameFileSystem("/scsi0/spool", "/scsi0/spool/lpq"), 1);
  // The result has three values: 1 for the same filesystem, and -1 when either path is missing,
  // null or not a folder, so it must not be used as a plain truth value.
  EXPECT_EQ(S_SameFileSystem("/scsi0/spool", "/scsi0/spool/missing"), -1);
  EXPECT_EQ(S_SameFileSystem("/scsi0/spool/lpq/data", "/scsi0/spool"), -1);
  EXPECT_EQ(S_SameFileSystem(nullptr, "/scsi0/spool"), -1);
}
