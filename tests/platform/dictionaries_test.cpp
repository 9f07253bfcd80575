// Dictionaries: boot loading, the file form and its escapes, reads sized by
// the caller, index order, unique names and bad arguments.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "dyx_test.h"
#include "platform/runtime_internal.h"

namespace fs = std::filesystem;
using dyxtest::Entries;
using dyxtest::ReadHostFile;
using dyxtest::WriteHostFile;

namespace {

// Calls the dict functions by name, with no handle passed between calls, and checks return codes,
// caller buffers and the files left on the host. What a test writes stays in the runtime, while
// Host gives the real path of a file under the root. Boot files have to be in place before a
// test's first dictionary call, because that call loads the folder once. The two helpers turn the
// size-then-copy protocol into plain strings, so tests can compare whole dictionaries; the raw
// calls are used where sizes, cuts or errors matter.
class PlatformDictionaries : public dyxtest::RootTest {
 protected:
  // Every entry of a dictionary in index order, read as a caller would.
  Entries ReadAll(const char *dict) {
    Entries out;
    // No count is asked for: the first index that gives a nonzero result ends the list. A missing
    // dictionary therefore reads as an empty list, and keys must fit in 255 characters.
    for (int32_t i = 0;; ++i) {
      char key[256];
      int32_t size = 0;
      // With no value buffer the call only reports the room needed, terminator included:
      // "/scsi0/ppd" has 10 characters and gives 11.
      if (dictReadIndexEx(dict, i, key, sizeof key, nullptr, &size) != 0) break;
      std::string value(static_cast<size_t>(size), '\0');
      EXPECT_EQ(dictReadIndexEx(dict, i, key, sizeof key, value.data(), &size), 0);
      // The terminator was copied too; left in the string, it would make the comparison with the
      // expected entries fail.
      value.resize(value.size() - 1);
      out.emplace_back(key, value);
    }
    return out;
  }
  // The marker "<absent>" keeps a missing key or dictionary apart from a key whose value is empty.
  std::string Read(const char *dict, const char *key) {
    int32_t size = 0;
    if (dictReadEx(dict, key, nullptr, &size) != 0) return "<absent>";
    std::string value(static_cast<size_t>(size), '\0');
    EXPECT_EQ(dictReadEx(dict, key, value.data(), &size), 0);
    value.resize(value.size() - 1);
    return value;
  }
};

TEST_F(PlatformDictionaries, BootLoadsEveryDictFileOfTheFolder) {
  BootDict("KW9_videoDict", {{"DEV1", "/scsi0/ppd"}, {"DEV2", "/scsi0/ppd2"}});
  // Written by hand, with lines that do not parse among good ones.
  WriteHostFile(Host("/scsi0/dev0/dicts/RAW.dict"),
                "plain\tvalue\n"
                "esc\\tkey\tline1\\nline2\\r\\\\end\n"
                "no tab on this line\n"
                "bad\tescape \\q\n"
                "\tempty key\n"
                "cut\tends in a backslash\\\n"
                "two\ttabs\tin a line\n"
                "\n"
                "crlf\tedited elsewhere\r\n"
                "empty\t\n"
                "plain\tlater value wins\n"
                "last\tno line feed");
  // Three names that must not become dictionaries: another extension, an extension with no name
  // before it, and a folder.
  WriteHostFile(Host("/scsi0/dev0/dicts/notes.txt"), "k\tv\n");
  WriteHostFile(Host("/scsi0/dev0/dicts/.dict"), "k\tv\n");
  fs::create_directories(Host("/scsi0/dev0/dicts/folder.dict"));

  // Twelve lines give five entries. Dropped are the lines with no tab, an unknown escape, an empty
  // key, a trailing backslash or a second tab, and the blank one. The repeated "plain" keeps its
  // first place and takes the last value. A raw carriage return before the line feed is cut off,
  // while the escaped one stays.
  EXPECT_EQ(ReadAll("RAW"), (Entries{{"plain", "later value wins"},
                                     {"esc\tkey", "line1\nline2\r\\end"},
                                     {"crlf", "edited elsewhere"},
                                     {"empty", ""},
                                     {"last", "no line feed"}}));
  EXPECT_EQ(ReadAll("KW9_videoDict"), (Entries{{"DEV1", "/scsi0/ppd"}, {"DEV2", "/scsi0/ppd2"}}));
  // The next test finds this dictionary empty once /scsi0 is removed, so the value comes from the
  // files below that folder.
  EXPECT_EQ(Read("KW9_SYSTEM", "DYXREC"), "/scsi0/spool/dyxrec.dat");
  EXPECT_EQ(dictExists("notes"), 0);
  EXPECT_EQ(dictExists(""), 0);
  EXPECT_EQ(dictExists("folder"), 0);

  // Only at the first use: a file that appears later is not picked up.
  BootDict("LATE", {{"k", "v"}});
  EXPECT_EQ(dictExists("LATE"), 0);
}

TEST_F(PlatformDictionaries, SystemDictionaryExistsWithoutBootFiles) {
  // Must come before the first dictionary call, or the boot files would already be loaded.
  fs::remove_all(Host("/scsi0"));
  EXPECT_EQ(dictExists("KW9_SYSTEM"), 1);
  // 0 means there but empty; a dictionary that does not exist counts as -1.
  EXPECT_EQ(dictCount("KW9_SYSTEM"), 0);
  EXPECT_EQ(dictDelete("KW9_SYSTEM"), -1);  // here for the life of the process
  EXPECT_EQ(dictExists("KW9_SYSTEM"), 1);
}

// Backslash, tab, line feed and carriage return appear in keys or values, next to bytes that are
// not valid UTF-8 and must pass unchanged. The key "mix\t" holds a backslash and the letter t, so
// unescaping it twice would wrongly make a tab. The first two entries must stay first, as the save
// test compares the start of the file with them.
const Entries kEveryEscape = {
    {"plain", "value"},
    {"back\\slash", "a\\b\\\\c\\"},
    {"tab\tkey", "\ttabbed\t"},
    {"lines", "one\ntwo\n\nthree\n"},
    {"returns", "\r\nwindows\r"},
    {"mix\\t", "\\n is not a line feed, \\\n is"},
    {"empty", ""},
    {"latin1 \xe9\xff", "sjis \x82\xa0 \x5c"},
};

TEST_F(PlatformDictionaries, SaveAndLoadKeepEveryCharacter) {
  for (const auto &[k, v] : kEveryEscape) ASSERT_EQ(dictWrite("RT", k.c_str(), v.c_str()), 0);
  ASSERT_EQ(dictSave("RT", "/scsi0/new/folder/rt.dict"), 0);  // folders made as needed

  std::string file = ReadHostFile(Host("/scsi0/new/folder/rt.dict"));
  // Each backslash is doubled: the second value holds four, so eight stand in the file.
  const std::string start = "plain\tvalue\nback\\\\slash\ta\\\\b\\\\\\\\c\\\\\n";
  EXPECT_EQ(file.substr(0, start.size()), start);
  // The loader drops a raw carriage return at a line's end, so the value "\r\nwindows\r" would
  // lose its last character if it were saved unescaped.
  EXPECT_EQ(file.find('\r'), std::string::npos);
  // Eight entries must give eight line feeds and eight tabs; one left unescaped inside a key or
  // value would raise the count.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(kEveryEscape.size()));
  EXPECT_EQ(std::count(file.begin(), file.end(), '\t'), static_cast<long>(kEveryEscape.size()));
  // The temporary file is gone.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(Host("/scsi0/new/folder")), fs::directory_iterator()),
      1);

  ASSERT_EQ(dictLoad("BACK", "/scsi0/new/folder/rt.dict"), 0);
  EXPECT_EQ(ReadAll("BACK"), kEveryEscape);
  // The same round trip without a file, which tells a fault in the escapes from one in saving or
  // loading.
  EXPECT_EQ(dyx::rt::ParseDictFile(dyx::rt::FormatDictFile(kEveryEscape)), kEveryEscape);
}

// The save that a job's commit forces later writes the same file the same way.
TEST_F(PlatformDictionaries, SaveReplacesTheWholeFile) {
  // Both functions have the same signature, so one body checks them through a pointer.
  for (auto save : {&dictSave, &dictSaveUnsynced}) {
    SCOPED_TRACE(save == &dictSave ? "forced" : "unsynced");
    // The old file has 5006 bytes and the new one 4, so any rest of the old content would show.
    WriteHostFile(Host("/d/x.dict"), std::string(5000, 'x') + "\tlong\n");
    ASSERT_EQ(dictWrite("X", "k", "v"), 0);
    ASSERT_EQ(save("X", "/d/x.dict"), 0);
    EXPECT_EQ(ReadHostFile(Host("/d/x.dict")), "k\tv\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("/d")), fs::directory_iterator()), 1);
    EXPECT_EQ(save("NOSUCH", "/d/y.dict"), -1);
    EXPECT_FALSE(fs::exists(Host("/d/y.dict")));
    // x.dict is a file, so no folder can be made in its place.
    EXPECT_EQ(save("X", "/d/x.dict/below"), -1);
    EXPECT_EQ(save("X", nullptr), -1);
    EXPECT_EQ(save(nullptr, "/d/z.dict"), -1);
  }
}

TEST_F(PlatformDictionaries, LoadReplacesTheDictionary) {
  ASSERT_EQ(dictWrite("L", "a", "1"), 0);
  ASSERT_EQ(dictWrite("L", "b", "2"), 0);
  WriteHostFile(Host("/l.dict"), "c\t3\n");
  ASSERT_EQ(dictLoad("L", "/l.dict"), 0);
  EXPECT_EQ(ReadAll("L"), (Entries{{"c", "3"}}));
  EXPECT_EQ(dictLoad("L", "/missing.dict"), -1);
  EXPECT_EQ(ReadAll("L"), (Entries{{"c", "3"}}));  // untouched by a failed load
  // A failed load must not leave an empty dictionary under the new name either.
  EXPECT_EQ(dictLoad("NEW", "/missing.dict"), -1);
  EXPECT_EQ(dictExists("NEW"), 0);
  EXPECT_EQ(dictLoad(nullptr, "/l.dict"), -1);
  EXPECT_EQ(dictLoad("L", nullptr), -1);
}

// One call of dictReadEx, whose size argument is both the room offered and the answer. Sizes count
// the terminator.
struct ReadExCase {
  const char *value;
  bool buffer;   // false: ask for the size only
  int32_t size;  // *size going in
  int32_t rc;
  int32_t sizeOut;     // *size coming out
  const char *copied;  // nullptr: buffer left untouched
};

TEST_F(PlatformDictionaries, ReadExSizesAndCuts) {
  // A value that fits leaves the size as given: 10 stays 10 for "hello". A size query or a cut
  // sets it to the 6 bytes needed. With room for 5, "hell" and a terminator are copied and -2 is
  // returned; with a size of 0 or less the buffer is not touched.
  const ReadExCase cases[] = {
      {"hello", false, 0, 0, 6, nullptr}, {"hello", false, 99, 0, 6, nullptr},
      {"hello", true, 6, 0, 6, "hello"},  {"hello", true, 10, 0, 10, "hello"},
      {"hello", true, 5, -2, 6, "hell"},  {"hello", true, 1, -2, 6, ""},
      {"hello", true, 0, -2, 6, nullptr}, {"hello", true, -3, -2, 6, nullptr},
      {"", false, 0, 0, 1, nullptr},      {"", true, 1, 0, 1, ""},
  };
  for (const ReadExCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " buffer " << c.buffer << " size " << c.size);
    ASSERT_EQ(dictWrite("R", "key", c.value), 0);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    int32_t size = c.size;
    EXPECT_EQ(dictReadEx("R", "key", c.buffer ? buf : nullptr, &size), c.rc);
    EXPECT_EQ(size, c.sizeOut);
    if (c.copied != nullptr) {
      EXPECT_STREQ(buf, c.copied);
      // The byte behind the terminator must still be the filler, even when the room offered was
      // larger than the value.
      EXPECT_EQ(buf[std::strlen(c.copied) + 1], '#');
    } else {
      EXPECT_EQ(buf[0], '#');
    }
  }
  int32_t size = 8;
  char buf[8];
  EXPECT_EQ(dictReadEx("R", "absent", buf, &size), -1);
  EXPECT_EQ(dictReadEx("ABSENT", "key", buf, &size), -1);
  EXPECT_EQ(dictReadEx("R", "key", buf, nullptr), -1);
  EXPECT_EQ(dictReadEx("R", nullptr, buf, &size), -1);
  EXPECT_EQ(dictReadEx(nullptr, "key", buf, &size), -1);
}

TEST_F(PlatformDictionaries, ReadCopiesAtMostItsFixedRoom) {
  ASSERT_EQ(dictWrite("R", "long", std::string(3000, 'v').c_str()), 0);
  std::string buf(4096, '#');
  ASSERT_EQ(dictRead("R", "long", buf.data()), 0);
  // dictRead takes no size, so the caller's buffer must hold DICT_READ_MAX bytes. A longer value
  // is cut, yet the result is 0, where dictReadEx would give -2.
  EXPECT_EQ(std::strlen(buf.c_str()), static_cast<size_t>(DICT_READ_MAX - 1));
  EXPECT_EQ(buf[DICT_READ_MAX], '#');
  ASSERT_EQ(dictWrite("R", "short", "abc"), 0);
  ASSERT_EQ(dictRead("R", "short", buf.data()), 0);
  EXPECT_STREQ(buf.c_str(), "abc");
  buf.assign(16, '#');
  EXPECT_EQ(dictRead("R", "absent", buf.data()), -1);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(dictRead("R", "short", nullptr), -1);
}

TEST_F(PlatformDictionaries, IndexOrderIsTheOrderOfFirstWriting) {
  ASSERT_EQ(dictWrite("O", "c", "1"), 0);
  ASSERT_EQ(dictWriteEx("O", "a", "2"), 0);
  ASSERT_EQ(dictWriteInt("O", "b", -123), 0);
  ASSERT_EQ(dictWrite("O", "a", "changed"), 0);  // keeps its place
  EXPECT_EQ(ReadAll("O"), (Entries{{"c", "1"}, {"a", "changed"}, {"b", "-123"}}));
  EXPECT_EQ(dictCount("O"), 3);
  // Deleting closes the gap: c, a, b becomes a, b, and the key written again goes behind them.
  ASSERT_EQ(dictDeleteKey("O", "c"), 0);
  EXPECT_EQ(dictDeleteKey("O", "c"), -1);
  ASSERT_EQ(dictWrite("O", "c", "again"), 0);  // back at the end
  EXPECT_EQ(ReadAll("O"), (Entries{{"a", "changed"}, {"b", "-123"}, {"c", "again"}}));
  EXPECT_EQ(Read("O", "b"), "-123");
  EXPECT_EQ(dictCount("NOSUCH"), -1);

  char key[8];
  int32_t size = 0;
  // With three entries the valid indexes are 0 to 2.
  EXPECT_EQ(dictReadIndexEx("O", 3, key, sizeof key, nullptr, &size), -1);
  EXPECT_EQ(dictReadIndexEx("O", -1, key, sizeof key, nullptr, &size), -1);
  EXPECT_EQ(dictReadIndexEx("NOSUCH", 0, key, sizeof key, nullptr, &size), -1);
  EXPECT_EQ(dictReadIndexEx("O", 0, key, sizeof key, nullptr, nullptr), -1);
  EXPECT_EQ(dictReadIndexEx("O", 0, nullptr, 0, nullptr, &size), 0);  // the value's room only
  // Index 0 is now "a", whose value "changed" needs 7 characters and a terminator.
  EXPECT_EQ(size, 8);
}

TEST_F(PlatformDictionaries, ReadIndexExReportsACutKey) {
  ASSERT_EQ(dictWrite("K", "a-rather-long-key", "v"), 0);
  char key[8];
  char value[8];
  int32_t size = sizeof value;
  // Seven characters of the key and a terminator fill the 8 bytes. The value is still copied
  // whole, so -2 here does not mean that the value was cut.
  EXPECT_EQ(dictReadIndexEx("K", 0, key, sizeof key, value, &size), -2);
  EXPECT_STREQ(key, "a-rathe");
  EXPECT_STREQ(value, "v");
}

TEST_F(PlatformDictionaries, ReadIntWantsADecimalNumber) {
  struct Case {
    const char *text;
    int32_t rc, value;
  } const cases[] = {
      {"42", 0, 42},    {" -7 ", 0, -7}, {"10", 0, 10},
      {"12abc", -1, 0}, {"", -1, 0},     {"99999999999", -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(dictWrite("N", "n", c.text), 0);
    for (auto read : {&dictReadInt, &dictReadLong}) {
      // No case yields 555, so finding it again proves that a refused text leaves the caller's
      // variable alone.
      int32_t value = 555;
      EXPECT_EQ(read("N", "n", &value), c.rc);
      EXPECT_EQ(value, c.rc == 0 ? c.value : 555);
    }
  }
  int32_t value = 0;
  EXPECT_EQ(dictReadInt("N", "absent", &value), -1);
  EXPECT_EQ(dictReadLong("NOSUCH", "n", &value), -1);
  EXPECT_EQ(dictReadInt("N", "n", nullptr), -1);
}

TEST_F(PlatformDictionaries, CreateUniqueGivesNamesNotInUse) {
  // These take two names of the form that dictCreateUnique hands out; it has to step over them and
  // leave their content as it is.
  ASSERT_EQ(dictWrite("dyxtmp0", "mine", "keep"), 0);
  ASSERT_EQ(dictWrite("dyxtmp1", "mine", "keep"), 0);
  char first[32], second[32];
  ASSERT_EQ(dictCreateUnique(first), 0);
  ASSERT_EQ(dictCreateUnique(second), 0);
  EXPECT_STRNE(first, second);
  for (const char *name : {first, second}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::string(name).rfind("dyxtmp", 0), 0u);
    EXPECT_STRNE(name, "dyxtmp0");
    EXPECT_STRNE(name, "dyxtmp1");
    // The name comes back as an existing, empty dictionary, which is why a second call cannot
    // return it again. The caller deletes it when done.
    EXPECT_EQ(dictExists(name), 1);
    EXPECT_EQ(dictCount(name), 0);
  }
  EXPECT_EQ(Read("dyxtmp0", "mine"), "keep");
  EXPECT_EQ(dictCreateUnique(nullptr), -1);
  EXPECT_EQ(dictDelete(first), 0);
  EXPECT_EQ(dictExists(first), 0);
  EXPECT_EQ(dictDelete(first), -1);
}

TEST_F(PlatformDictionaries, BadArgumentsGiveErrors) {
  char buf[DICT_READ_MAX];
  int32_t size = sizeof buf, value = 0;
  EXPECT_EQ(dictWrite(nullptr, "k", "v"), -1);
  EXPECT_EQ(dictWrite("", "k", "v"), -1);
  EXPECT_EQ(dictWrite("D", nullptr, "v"), -1);
  EXPECT_EQ(dictWrite("D", "", "v"), -1);
  EXPECT_EQ(dictWrite("D", "k", nullptr), -1);
  EXPECT_EQ(dictWriteInt(nullptr, "k", 1), -1);
  EXPECT_EQ(dictExists("D"), 0);  // nothing was created on the way
  EXPECT_EQ(dictRead(nullptr, "k", buf), -1);
  // The system dictionary exists, so only the null key can be the reason for the error.
  EXPECT_EQ(dictRead("KW9_SYSTEM", nullptr, buf), -1);
  EXPECT_EQ(dictReadEx(nullptr, "k", buf, &size), -1);
  EXPECT_EQ(dictReadInt(nullptr, "k", &value), -1);
  EXPECT_EQ(dictReadIndexEx(nullptr, 0, buf, sizeof buf, buf, &size), -1);
  EXPECT_EQ(dictDelete(nullptr), -1);
  EXPECT_EQ(dictDelete("NOSUCH"), -1);
  EXPECT_EQ(dictDeleteKey(nullptr, "k"), -1);
  EXPECT_EQ(dictDeleteKey("KW9_SYSTEM", nullptr), -1);
  EXPECT_EQ(dictDeleteKey("NOSUCH", "k"), -1);
  EXPECT_EQ(dictCount(nullptr), -1);
  EXPECT_EQ(dictExists(nullptr), 0);
}

TEST_F(PlatformDictionaries, TasksWriteOneDictionaryTogether) {
  constexpr int kTasks = 4, kKeys = 300;
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t)
    tasks.emplace_back([t] {
      for (int i = 0; i < kKeys; ++i) {
        // Keys start with the task's number, so 4 tasks with 300 keys each make 1200 different
        // keys. A write lost between tasks would lower the count below.
        std::string key = std::to_string(t) + ":" + std::to_string(i);
        dictWrite("SHARED", key.c_str(), key.c_str());
        int32_t size = 0;
        // The size query makes reads run alongside the other tasks' writes.
        dictReadEx("SHARED", key.c_str(), nullptr, &size);
      }
    });
  for (auto &t : tasks) t.join();
  EXPECT_EQ(dictCount("SHARED"), kTasks * kKeys);
  EXPECT_EQ(Read("SHARED", "3:299"), "3:299");
}

}  // namespace
