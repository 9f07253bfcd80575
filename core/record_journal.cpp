#include "core/record_journal.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>

#include "platform/runtime_internal.h"

namespace dyx {
namespace {

constexpr uint32_t kMagic = 0x4A525944;  // "DYRJ"
// Version 1: the entries as they are. Version 2: the entries compressed
// (LZ4 block), after a word of their compressed length. A batch is written
// compressed when that makes it shorter: the sync of a journal batch costs
// more the more pages it covers, and records are mostly zero bytes.
constexpr uint8_t kPlain = 1;
constexpr uint8_t kPacked = 2;
// Set on a batch committed again because writing it in place failed.
constexpr uint8_t kFileBehind = 1;

struct Header {
  uint32_t magic;
  uint8_t version;
  uint8_t flags;
  uint16_t count;
  uint64_t salt;
  uint64_t sequence;
  unsigned char boot[16];  // the boot of the machine that wrote the batch
  uint64_t checksum;
};
static_assert(sizeof(Header) == 48);

constexpr size_t kEntrySize = 8 + kRecordSize;
constexpr int64_t kFirstSize = 256 << 10;
static_assert(kEntrySize % 8 == 0);

size_t BatchSize(int count) {
  return sizeof(Header) + static_cast<size_t>(count) * kEntrySize;
}

// A compressed batch: the header, the compressed length and four zero bytes,
// the compressed entries, zeros up to a multiple of 8.
constexpr size_t kPackedLead = sizeof(Header) + 8;
size_t PackedSize(size_t compressed) {
  return kPackedLead + (compressed + 7) / 8 * 8;
}
const int kPackRoom = LZ4_compressBound(static_cast<int>(RecordJournal::kMaxBatch * kEntrySize));

// One lane's step over an 8-byte word.
inline uint64_t Mix(uint64_t lane, const unsigned char *at) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  lane = (lane ^ word) * kMul;
  return lane ^ (lane >> 29);
}

// A 64-bit checksum of the batch (its checksum field zero), seeded with the
// generation's salt: four lanes of multiply and shift over 8-byte words, so
// that a torn write, a batch of another generation and stray bytes all fail
// it. Not a defence against someone who can write the journal: they can
// write the record file too. The lanes are four plain variables: kept in an
// array, the compiler turns them into vector multiplies, which cost three
// times as much as the scalar ones here.
uint64_t Checksum(const unsigned char *bytes, size_t length, uint64_t salt) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t a = salt ^ length, b = salt * kMul + 1, c = ~salt, d = salt + 0x632BE59BD9B4E019ull;
  size_t at = 0;
  for (; at + 32 <= length; at += 32) {
    a = Mix(a, bytes + at);
    b = Mix(b, bytes + at + 8);
    c = Mix(c, bytes + at + 16);
    d = Mix(d, bytes + at + 24);
  }
  // Up to three words are left, one for each of the first lanes.
  if (at + 8 <= length) a = Mix(a, bytes + at), at += 8;
  if (at + 8 <= length) b = Mix(b, bytes + at), at += 8;
  if (at + 8 <= length) c = Mix(c, bytes + at);
  uint64_t h = length;
  for (const uint64_t l : {a, b, c, d}) {
    h = (h ^ l) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

}  // namespace

bool RecordJournal::Open(const std::string &recordPath) {
  Close();
  const std::string path = PathFor(recordPath);
  S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_OPEN_RW);
  if (f != 0) rt::KeepPrivate(f);  // it holds records as the record file does
  if (f == 0) f = S_FileOpen(path.c_str(), S_FILE_CREATE_RW);
  if (f == 0) return false;
  int32_t size = 0;
  if (S_FileSize(f, &size) != 0) {
    S_FileClose(f);
    return false;
  }
  file_ = f;
  fileSize_ = size;
  boot_ = rt::BootId();
  batch_.assign(BatchSize(kMaxBatch), 0);
  packed_.assign(PackedSize(static_cast<size_t>(kPackRoom)), 0);
  StartGeneration();
  return true;
}

void RecordJournal::Close() {
  if (file_ != 0) S_FileClose(file_);
  file_ = 0;
}

void RecordJournal::StartGeneration() {
  salt_ = rt::RandomWord();
  sequence_ = 0;
  end_ = 0;
}

bool RecordJournal::Commit(const Entry *entries, int count, bool fileBehind) {
  if (file_ == 0 || count < 1 || count > kMaxBatch) return false;
  const size_t plainSize = BatchSize(count);
  unsigned char *at = batch_.data() + sizeof(Header);
  for (int i = 0; i < count; ++i, at += kEntrySize) {
    const int32_t job = entries[i].job;
    std::memcpy(at, &job, sizeof job);
    std::memset(at + 4, 0, 4);
    std::memcpy(at + 8, entries[i].record, kRecordSize);
  }
  const int entryBytes = static_cast<int>(plainSize - sizeof(Header));
  const int compressed = LZ4_compress_default(
      reinterpret_cast<const char *>(batch_.data() + sizeof(Header)),
      reinterpret_cast<char *>(packed_.data() + kPackedLead), entryBytes, kPackRoom);
  const bool pack = compressed > 0 && PackedSize(static_cast<size_t>(compressed)) < plainSize;
  unsigned char *bytes = pack ? packed_.data() : batch_.data();
  const size_t size = pack ? PackedSize(static_cast<size_t>(compressed)) : plainSize;
  if (pack) {
    const uint32_t length = static_cast<uint32_t>(compressed);
    std::memcpy(bytes + sizeof(Header), &length, sizeof length);
    std::memset(bytes + sizeof(Header) + 4, 0, 4);
    std::memset(bytes + kPackedLead + compressed, 0, size - kPackedLead - compressed);
  }
  Header h{kMagic,
           pack ? kPacked : kPlain,
           fileBehind ? kFileBehind : uint8_t{0},
           static_cast<uint16_t>(count),
           salt_,
           sequence_,
           {},
           0};
  std::memcpy(h.boot, boot_.bytes, sizeof h.boot);
  std::memcpy(bytes, &h, sizeof h);
  h.checksum = Checksum(bytes, size, salt_);
  std::memcpy(bytes, &h, sizeof h);
  const int64_t end = end_ + static_cast<int64_t>(size);
  const bool grow = end > fileSize_;
  // A journal that grows needs its new size on the disk too (a sync of the
  // file's metadata as well): it grows with zeros, to twice its size at a
  // time, so that nearly every batch overwrites blocks that are there and
  // needs its data alone on the disk. Never beyond what a generation can
  // hold: zeros past it would be written and forced to the disk for nothing.
  int64_t grown = fileSize_;
  while (grown < end) grown = std::max(kFirstSize, 2 * grown);
  grown = std::max(end, std::min<int64_t>(grown, kLimit + BatchSize(kMaxBatch)));
  if (grow) {
    static const unsigned char zeros[64 * 1024] = {};
    std::vector<rt::WritePiece> pieces;
    for (int64_t at = end; at < grown; at += static_cast<int64_t>(sizeof zeros))
      pieces.push_back({zeros, static_cast<size_t>(std::min<int64_t>(sizeof zeros, grown - at))});
    if (!pieces.empty() &&
        !rt::FileWriteAt(file_, end, pieces.data(), static_cast<int>(pieces.size())))
      return false;
  }
  const rt::WritePiece piece{bytes, size};
  if (!rt::FileWriteAt(file_, end_, &piece, 1)) return false;
  if (!(grow ? rt::FileSync(file_) : rt::FileSyncData(file_))) return false;
  fileSize_ = grown;
  end_ = end;
  ++sequence_;
  ++committed_;
  return true;
}

bool RecordJournal::Void() {
  if (file_ == 0) return false;
  const Header none{};
  const rt::WritePiece piece{&none, sizeof none};
  const bool done = rt::FileWriteAt(file_, 0, &piece, 1) && rt::FileSyncData(file_);
  StartGeneration();
  return done;
}

int32_t RecordJournal::Read(const std::string &recordPath,
                            const std::function<void(int32_t, const JobRecord &)> &apply) {
  const std::string path = PathFor(recordPath);
  const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_READ);
  if (f == 0) return 0;
  std::vector<unsigned char> batch(BatchSize(kMaxBatch));
  std::vector<unsigned char> packed(PackedSize(static_cast<size_t>(kPackRoom)));
  // The batch at `at` when it is the generation's next (the first one, or
  // one of the first one's salt with the next sequence number) and whole;
  // its entries (uncompressed) in `batch` after the header, and the bytes it
  // takes in the journal in `size`.
  auto next = [&](int64_t at, int32_t index, const Header *first, Header &h, size_t &size) {
    if (rt::FileReadAt(f, at, &h, sizeof h) != static_cast<int32_t>(sizeof h)) return false;
    if (h.magic != kMagic || (h.version != kPlain && h.version != kPacked) || h.count < 1 ||
        h.count > kMaxBatch || h.sequence != static_cast<uint64_t>(index) ||
        (first != nullptr && h.salt != first->salt))
      return false;
    const size_t plainSize = BatchSize(h.count);
    uint32_t compressed = 0;
    if (h.version == kPacked) {
      if (rt::FileReadAt(f, at + static_cast<int64_t>(sizeof h), &compressed, sizeof compressed) !=
              static_cast<int32_t>(sizeof compressed) ||
          compressed < 1 || compressed > static_cast<uint32_t>(kPackRoom))
        return false;
      size = PackedSize(compressed);
    } else {
      size = plainSize;
    }
    unsigned char *bytes = h.version == kPacked ? packed.data() : batch.data();
    if (rt::FileReadAt(f, at, bytes, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
      return false;
    std::memset(bytes + offsetof(Header, checksum), 0, sizeof h.checksum);
    if (Checksum(bytes, size, h.salt) != h.checksum) return false;
    if (h.version == kPacked) {
      const int entryBytes = static_cast<int>(plainSize - sizeof h);
      if (LZ4_decompress_safe(reinterpret_cast<const char *>(packed.data() + kPackedLead),
                              reinterpret_cast<char *>(batch.data() + sizeof h),
                              static_cast<int>(compressed), entryBytes) != entryBytes)
        return false;
    }
    for (int i = 0; i < h.count; ++i) {
      int32_t job;
      std::memcpy(&job, batch.data() + sizeof h + i * kEntrySize, sizeof job);
      if (!ValidJobNumber(job)) return false;
    }
    return true;
  };
  // The generation's batches first; then their records, in order.
  Header first{}, h{};
  int32_t batches = 0;
  bool fileBehind = false;
  size_t size = 0;
  for (int64_t at = 0; next(at, batches, batches > 0 ? &first : nullptr, h, size); ++batches) {
    if (batches == 0) first = h;
    fileBehind = fileBehind || (h.flags & kFileBehind) != 0;
    at += static_cast<int64_t>(size);
  }
  // Written in this boot of the machine, the journal holds nothing that the
  // record file lacks: a stop of the process is not a power cut, and what
  // was written in place is still there. The last flush may be there only
  // in part, but it had not returned; the file is left as the stop left it
  // (applying the earlier batches would take back what that flush had
  // written). Unless a flush could not be written in place.
  const rt::BootIdentity boot = rt::BootId();
  const bool sameBoot = batches > 0 && boot.known && std::memcmp(first.boot, boot.bytes, 16) == 0;
  const int32_t applied = sameBoot && !fileBehind ? 0 : batches;
  JobRecord record;
  int64_t at = 0;
  for (int32_t b = 0; b < applied && next(at, b, b > 0 ? &first : nullptr, h, size); ++b) {
    for (int i = 0; i < h.count; ++i) {
      const unsigned char *entry = batch.data() + sizeof h + i * kEntrySize;
      int32_t job;
      std::memcpy(&job, entry, sizeof job);
      std::memcpy(&record, entry + 8, kRecordSize);
      apply(job, record);
    }
    at += static_cast<int64_t>(size);
  }
  S_FileClose(f);
  return batches;
}

bool RecordJournal::Void(const std::string &recordPath) {
  const std::string path = PathFor(recordPath);
  if (S_FileExists(path.c_str()) != 0) return true;
  RecordJournal journal;
  const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_OPEN_RW);
  if (f == 0) return false;
  journal.file_ = f;
  return journal.Void();
}

}  // namespace dyx
