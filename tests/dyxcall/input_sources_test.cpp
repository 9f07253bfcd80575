// The built-in readers over a file: lines with their line ends, long lines,
// the refill rule, the tail positioner and the block reader.
#include <gtest/gtest.h>

#include "dyxcall/src/preparse.h"
#include "preparse_fixture.h"

namespace dyxtest {
namespace {

// Runs the line reader, the tail positioner and the block reader over files written below the test
// root. Open writes and opens the bytes and gives source_ an empty buffer with its counters at
// zero. Next and the tail positioner then work on that one source_, so the order of calls decides
// what each of them sees. A line's result is its full length; 0 or -1 tells that the data has
// ended.
class LineSourceTest : public RootTest {
 protected:
  void Open(const std::string &bytes) {
    WriteHostFile(Host("/scsi0/spool/lines.txt"), bytes);
    file_ = S_FileOpen("/scsi0/spool/lines.txt", S_FILE_READ);
    // A failed assertion leaves only Open, not the test that called it, and source_ then keeps
    // what it held before.
    ASSERT_NE(file_, 0);
    source_ = dyx::LineSource{file_, buffer_.data(), dyx::kLineSourceCapacity, 0, 0, 0};
  }
  void TearDown() override {
    if (file_ != 0) S_FileClose(file_);
    RootTest::TearDown();
  }
  int32_t Next(std::string *stored = nullptr, int32_t capacity = 1024) {
    std::string line(static_cast<size_t>(capacity), '\0');
    const int32_t n = dyx::ReadSourceLine(&source_, line.data(), capacity, 1);
    // n can be larger than capacity, as for a line of 3001 bytes with room for 1024, so the copy
    // is cut to the stored bytes; 0 and -1 give an empty string.
    if (stored != nullptr) *stored = line.substr(0, n > 0 ? std::min(n, capacity) : 0);
    return n;
  }

  S_FileHandle file_ = 0;
  std::vector<char> buffer_ = std::vector<char>(dyx::kLineSourceCapacity);
  dyx::LineSource source_{};
};

TEST_F(LineSourceTest, EmptyLinesBelongToTheLineBeforeThem) {
  Open("A\r\n\r\nB");
  std::string line;
  EXPECT_EQ(Next(&line), 5);
  EXPECT_EQ(line, "A\r\n\r\n");
  EXPECT_EQ(Next(&line), 1);
  EXPECT_EQ(line, "B");
  EXPECT_EQ(Next(), -1);
}

TEST_F(LineSourceTest, EmptyFileGivesZeroThenMinusOne) {
  Open("");
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(Next(), -1);
}

TEST_F(LineSourceTest, LongLineIsReturnedWholeAndStoredCut) {
  Open(std::string(3000, 'x') + "\nnext\n");
  std::string line;
  EXPECT_EQ(Next(&line), 3001);
  EXPECT_EQ(line, std::string(1024, 'x'));
  EXPECT_EQ(Next(&line), 5);
  EXPECT_EQ(line, "next\n");
}

TEST_F(LineSourceTest, LineWithoutLineEndAtTheBufferEndComesInTwoPieces) {
  Open(std::string(20000, 'x'));
  EXPECT_EQ(Next(), 16384) << "the whole buffer";
  EXPECT_EQ(Next(), 3616) << "the rest, after a refill";
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(Next(), -1);
}

TEST_F(LineSourceTest, RefillKeepsTheUnreadBytesOfALine) {
  // 154 lines of 100 bytes leave 984 unread bytes: the refill moves them to
  // the front, so the line that straddles the first 16384 bytes comes whole.
  std::string data;
  for (int i = 0; i < 200; ++i) data += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  Open(data);
  std::string line;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(Next(&line), 100) << "line " << i;
    ASSERT_EQ(line, std::string(99, static_cast<char>('a' + i % 26)) + "\n") << "line " << i;
  }
  EXPECT_EQ(Next(), -1) << "the end was met by a refill before the last lines";
}

TEST_F(LineSourceTest, TailPositionerStartsTheLast8192Bytes) {
  std::string data(20000, 'z');
  for (size_t i = 0; i < data.size(); i += 100) data[i] = '\n';
  // 20000 - 8192 = 11808. The line end before it is at 11800, so the tail starts in the middle of
  // a line.
  data[11808] = 'T';  // the first byte of the tail
  Open(data);
  // Fills the buffer from the start of the file. The positioner has to drop those bytes, or the
  // next line would begin with 'z'.
  Next();
  EXPECT_EQ(dyx::PositionSourceTail(&source_), 0);
  std::string line;
  Next(&line);
  EXPECT_EQ(line[0], 'T');

  Open("short file of a few bytes\n");
  EXPECT_EQ(dyx::PositionSourceTail(&source_), 0);
  EXPECT_EQ(Next(), 0) << "a file shorter than 8192 bytes: the end of data";
}

TEST_F(LineSourceTest, TailPositionerWithoutAFileGivesMiscErr) {
  source_ = dyx::LineSource{0, buffer_.data(), dyx::kLineSourceCapacity, 0, 0, 0};
  EXPECT_EQ(dyx::PositionSourceTail(&source_), DYX_E_MISC);
}

TEST_F(LineSourceTest, ReadErrorEndsTheDataInsteadOfCountingMinusOne) {
  // A handle that is no open file: every read fails.
  source_ = dyx::LineSource{9999, buffer_.data(), dyx::kLineSourceCapacity, 0, 0, 0};
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(Next(), -1);
  // If the failed read's -1 had been added to the count, fill would be negative here.
  EXPECT_EQ(source_.fill, 0);
}

TEST_F(LineSourceTest, BlockReaderReadsRawBytesOfTheHandle) {
  Open("@PJL SET COPIES=2\r\n@PJL ENTER LANGUAGE=PCL\r\n");
  char block[16];
  // The pointer argument carries the handle's value itself, not the address of file_.
  const int32_t n = dyx::ReadFileBlock(reinterpret_cast<void *>(static_cast<intptr_t>(file_)),
                                       block, sizeof block, 0);
  ASSERT_EQ(n, 16);
  EXPECT_EQ(std::string(block, 16), "@PJL SET COPIES=");
}

}  // namespace
}  // namespace dyxtest
