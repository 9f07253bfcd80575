/*
 * Checks which files go when a job is removed, by laying files out in a scratch tree, calling
 * dyx::RemoveJobFiles and looking at what is left. A job's files are found in three ways: by the
 * number in their spool name, through a table of side-file patterns, and through a list of further
 * paths that is itself a side file. Each group of files has near misses beside it that must stay.
 * The removal needs a record in use and otherwise touches nothing. The last test covers the two
 * CTP calls, which are refused whatever they are given.
 */
#include "spool/job_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "spool/spool_names.h"
#include "spool_fixture.h"

namespace {

namespace fs = std::filesystem;
using spooltest::SpoolTest;

// The side files of job 42, as the other components name them.
const std::vector<std::string> kSideFiles42 = {
    "/scsi0/spool/jobconf/job42.conf",
    "/scsi0/spool/jobconf/job42.preparse.conf",
    "/scsi0/spool/jobtile/job42.tile",
    "/scsi0/spool/jobconf/job42.impinfo",
    "/scsi0/spool/jobconf/job42.ticket",
    "/scsi0/spool/jobconf/job42.sheetTag",
    "/scsi0/hybrid_dir/pageinfo_00000042",
    "/scsi0/spool/jobconf/marbeck/imageinfo_42.tmp",
    "/scsi0/spool/jobconf/job42.preflight",
    "/scsi0/spool/jobconf/job42.tabs",
    "/scsi0/spool/jobconf/job42.ps",
    "/scsi0/spool/jobconf/job42.ext_rfrns",
    "/scsi0/spool/jobconf/outlineData42.xml",
    "/scsi0/spool/jobconf/vdpimpose/pageinfo_42",
    "/scsi0/spool/jobconf/vdpimpose/pageinfo_dir_42",
    "/scsi0/spool/jobconf/vdpimpose/imposeinfo_42",
};

class SpoolRemoval : public SpoolTest {};

TEST_F(SpoolRemoval, TableHoldsTheSideFilesInOrderAndEndsInNull) {
  size_t n = 0;
  // The table has no length and ends at a null entry. The assertion stops the loop before a longer
  // table would run past the expected list.
  for (; dyx::kAuxiliaryFiles[n] != nullptr; ++n) {
    ASSERT_LT(n, kSideFiles42.size());
    char path[DYX_PATH_MAX];
    // Each entry is a format for the job number: some print 42 as it is, others as 00000042.
    std::snprintf(path, sizeof path, dyx::kAuxiliaryFiles[n], 42);
    EXPECT_EQ(path, kSideFiles42[n]) << "entry " << n;
  }
  // A table that ended early would pass the loop, so the number of entries is checked as well.
  EXPECT_EQ(n, 16u);
}

TEST_F(SpoolRemoval, EverySpoolFileOfTheJobGoesAndNoNeighboursFile) {
  PutJob(1234, DYX_STATE_QUEUED);
  const std::string g = "/scsi0/spool/lpq/00012/";
  // A spool name is four digits of job number, three of sub-file number, letters and an extension.
  // The letters and the extension may vary, so the removal cannot rely on a fixed list of names.
  const std::vector<std::string> own = {
      g + "1234000NQ.SPL", g + "1234001NQ.TMP", g + "1234002CQ.SPL", g + "1234999UQ.XYZ",
  };
  for (const auto &path : own) Touch(path, "data");
  Touch(g + "1234000ND.SPL/tiles/t0", "tile");
  Touch(g + "01234", "2 1700000000\n");
  // Near misses: the next job's files, the group's shared DUP.FIL, a name without an extension, a
  // name with one digit too many, and the job's own name in another group folder. Matching on the
  // first four digits alone would take several of them.
  const std::vector<std::string> others = {
      g + "1235000NQ.SPL", g + "01235", g + "DUP.FIL", g + "1234000NQ", g + "12340000NQ.SPL",
      "/scsi0/spool/lpq/00013/1234000NQ.SPL",
  };
  for (const auto &path : others) Touch(path, "keep");

  EXPECT_EQ(dyx::RemoveJobFiles(1234), 0);
  for (const auto &path : own) EXPECT_FALSE(Exists(path)) << path;
  EXPECT_FALSE(Exists(g + "1234000ND.SPL")) << "a sub-directory goes with its contents";
  EXPECT_FALSE(Exists(g + "01234")) << "the job history file";
  for (const auto &path : others) EXPECT_EQ(Contents(path), "keep") << path;
}

TEST_F(SpoolRemoval, SideFilesOutputAndHistoryGoWhetherFilesOrDirectories) {
  PutJob(42, DYX_STATE_WAITING);
  for (size_t i = 0; i < kSideFiles42.size(); ++i) {
    // Entries 2, 5, 8, 11 and 14 are made as folders with something in them. Entry 11 is the list
    // of references, so a list that is a folder has to go as well.
    if (i % 3 == 2) {
      Touch(kSideFiles42[i] + "/inside", "x");  // a directory with contents
    } else {
      Touch(kSideFiles42[i], "x");
    }
  }
  Touch("/scsi0/norm_runtime/output/out_00000042.pdf", "%PDF");
  // Neighbours with similar numbers stay.
  const std::vector<std::string> others = {
      "/scsi0/spool/jobconf/job420.conf",          "/scsi0/spool/jobconf/job4.conf",
      "/scsi0/hybrid_dir/pageinfo_00000043",       "/scsi0/hybrid_dir/pageinfo_42",
      "/scsi0/norm_runtime/output/out_00000420.pdf", "/scsi0/spool/jobconf/vdpimpose/pageinfo_420",
  };
  for (const auto &path : others) Touch(path, "keep");

  EXPECT_EQ(dyx::RemoveJobFiles(42), 0);
  for (const auto &path : kSideFiles42) EXPECT_FALSE(Exists(path)) << path;
  EXPECT_FALSE(Exists("/scsi0/norm_runtime/output/out_00000042.pdf"));
  for (const auto &path : others) EXPECT_EQ(Contents(path), "keep") << path;
  EXPECT_TRUE(Exists("/scsi0/spool/jobconf/vdpimpose")) << "only the job's own entries go";
}

TEST_F(SpoolRemoval, ReferencedFilesAndDirectoriesGoBeforeTheList) {
  PutJob(42, DYX_STATE_QUEUED);
  Touch("/scsi0/web/upload.pdf", "x");
  Touch("/scsi0/web/pages/p1/a", "x");
  Touch("/scsi0/web/other/b", "x");
  Touch("/scsi0/web/keep", "x");
  // Index 11 is the job's list of references. The lines end in a carriage return and a line feed,
  // except the last, which has no line end. The last path does not exist, and that must not turn
  // the result into an error.
  Touch(kSideFiles42[11],
        "/scsi0/web/upload.pdf\r\n/scsi0/web/pages/\r\n/scsi0/web/other\\\r\n/scsi0/web/none");
  EXPECT_EQ(dyx::RemoveJobFiles(42), 0);
  EXPECT_FALSE(Exists("/scsi0/web/upload.pdf"));
  EXPECT_FALSE(Exists("/scsi0/web/pages")) << "a path ending in / is a directory";
  EXPECT_FALSE(Exists("/scsi0/web/other")) << "a path ending in \\ is a directory";
  EXPECT_FALSE(Exists(kSideFiles42[11])) << "the list itself";
  EXPECT_TRUE(Exists("/scsi0/web/keep"));
}

TEST_F(SpoolRemoval, LinesThatHoldNoPathAreSkipped) {
  PutJob(42, DYX_STATE_QUEUED);
  Touch("/a", "a two-letter path and a line feed: three characters, skipped");
  Touch("/cd", "the line begins with its line end: skipped");
  Touch("/ef", "four characters with a bare line feed: removed");
  Touch("/gh", "removed");
  Touch("/ij", "the last line has no line end; three characters are skipped");
  // The line feeds split this into seven lines. A line needs at least four characters, its end
  // included: "/ef" with a line feed has four and counts, while "/a" with a line feed and the
  // final "/ij" have three and do not. The second line begins with a carriage return, which ends
  // it before its path.
  Touch(kSideFiles42[11], "/a\n\r/cd\r\n\r\n/ef\n/gh\r\n\n/ij");
  EXPECT_EQ(dyx::RemoveJobFiles(42), 0);
  EXPECT_TRUE(Exists("/a"));
  EXPECT_TRUE(Exists("/cd"));
  EXPECT_FALSE(Exists("/ef"));
  EXPECT_FALSE(Exists("/gh"));
  EXPECT_TRUE(Exists("/ij"));
  EXPECT_FALSE(Exists(kSideFiles42[11]));
}

TEST_F(SpoolRemoval, APathTooLongForALineIsNotTakenApart) {
  PutJob(42, DYX_STATE_QUEUED);
  // The first 259 characters of the line name a directory; the whole line does not.
  const std::string parent = "/scsi0/keep/" + std::string(246, 'p') + "/";
  ASSERT_EQ(parent.size(), 259u);
  Touch(parent + "precious", "x");
  const std::string rest = "victim";
  Touch("/" + rest, "x");  // what the line's second piece would name on its own
  Touch("/scsi0/web/after", "x");
  Touch(kSideFiles42[11], parent + "/" + rest + "\r\n/scsi0/web/after");
  EXPECT_EQ(dyx::RemoveJobFiles(42), 0);
  EXPECT_TRUE(Exists(parent + "precious")) << "the line's first piece is not a path";
  EXPECT_TRUE(Exists("/" + rest));
  EXPECT_FALSE(Exists("/scsi0/web/after")) << "the lines after it are still read";
}

TEST_F(SpoolRemoval, PathsAddedAsReferencesGoWithTheJob) {
  PutJob(42, DYX_STATE_QUEUED);
  // The folder for the list is made by hand, because nothing else in this test creates it before
  // the first line is added.
  MakeDir("/scsi0/spool/jobconf");
  // 257 characters, a little below the 259 at which a line is no longer taken as a path, so this
  // one must survive being written and read back.
  const std::string longest = "/scsi0/web/" + std::string(246, 'f');
  ASSERT_EQ(longest.size(), 257u);
  Touch(longest, "x");
  Touch("/scsi0/web/dir/inside", "x");
  Touch("/scsi0/web/file", "x");
  ASSERT_EQ(DYXAddReferenceLine(42, "/scsi0/web/file"), 0);
  ASSERT_EQ(DYXAddReferenceLine(42, longest.c_str()), 0);
  // The slash at the end marks a folder, which is then removed with its contents; its parent
  // stays.
  ASSERT_EQ(DYXAddReferenceLine(42, "/scsi0/web/dir/"), 0);
  EXPECT_EQ(dyx::RemoveJobFiles(42), 0);
  EXPECT_FALSE(Exists("/scsi0/web/file"));
  EXPECT_FALSE(Exists(longest));
  EXPECT_FALSE(Exists("/scsi0/web/dir"));
  EXPECT_TRUE(Exists("/scsi0/web"));
}

TEST_F(SpoolRemoval, ListThatCannotBeReadIsRemovedWithoutItsPaths) {
  PutJob(42, DYX_STATE_QUEUED);
  Touch(kSideFiles42[11] + "/x", "/scsi0/web/file");  // a directory where the list belongs
  Touch("/scsi0/web/file", "x");
  // A list that cannot be read is no failure of the removal: the result is still 0, and the thing
  // under the list's name goes like the other side files.
  EXPECT_EQ(dyx::RemoveJobFiles(42), 0);
  EXPECT_FALSE(Exists(kSideFiles42[11]));
  EXPECT_TRUE(Exists("/scsi0/web/file"));
}

TEST_F(SpoolRemoval, JobNotInUseIsJobNotFoundAndNothingGoes) {
  PutJob(1234, DYX_STATE_UNUSED);
  // A state of -1 must count as not in use, just like DYX_STATE_UNUSED.
  PutJob(1235, -1);
  const std::vector<std::string> files = {
      "/scsi0/spool/lpq/00012/1234000NQ.SPL", "/scsi0/spool/lpq/00012/01234",
      "/scsi0/spool/jobconf/job1234.conf",    "/scsi0/spool/lpq/00012/1235000NQ.SPL",
      "/scsi0/spool/jobconf/job1236.conf",    "/scsi0/spool/lpq/00000/0000000NQ.SPL",
  };
  for (const auto &path : files) Touch(path, "keep");
  // Two jobs that are not in use, one number for which this test writes no record, and one number
  // on each side of the valid range. The files stay even where they match the number.
  for (int32_t job : {1234, 1235, 1236, -1, 10000}) {
    EXPECT_EQ(dyx::RemoveJobFiles(job), DYX_E_JOB_NOT_FOUND) << job;
  }
  for (const auto &path : files) EXPECT_TRUE(Exists(path)) << path;
}

TEST_F(SpoolRemoval, PointerJobRemovesOnlyFilesUnderItsOwnNumber) {
  PutJob(57, DYX_STATE_QUEUED);
  // The last argument makes 57 the real job of job 5. Removing job 5 must not follow that link,
  // because the data under 57 belongs to another job.
  PutJob(5, DYX_STATE_QUEUED, 3, 57);
  Touch("/scsi0/spool/lpq/00000/0005000NQ.SPL", "marker");
  Touch("/scsi0/spool/lpq/00000/0057000NQ.SPL", "data");
  Touch("/scsi0/spool/jobconf/job5.conf", "x");
  Touch("/scsi0/spool/jobconf/job57.conf", "x");
  EXPECT_EQ(dyx::RemoveJobFiles(5), 0);
  EXPECT_FALSE(Exists("/scsi0/spool/lpq/00000/0005000NQ.SPL"));
  EXPECT_FALSE(Exists("/scsi0/spool/jobconf/job5.conf"));
  EXPECT_TRUE(Exists("/scsi0/spool/lpq/00000/0057000NQ.SPL"));
  EXPECT_TRUE(Exists("/scsi0/spool/jobconf/job57.conf"));
}

TEST_F(SpoolRemoval, RemovalWithoutAnyFilesSucceeds) {
  PutJob(1234, DYX_STATE_PRINTING);
  // Nothing to remove counts as done, so a removal can be repeated or come before the first file
  // is written.
  EXPECT_EQ(dyx::RemoveJobFiles(1234), 0) << "no group directory, no side files";
}

TEST_F(SpoolRemoval, DestroyingAJobRemovesItsFiles) {
  // Goes the way of a real job through the public calls: create, fetch a temporary path, fill it,
  // submit it as sub-file 0, destroy. The path calls report failure with an empty text.
  const int32_t job = DYXCreateJob(0, 3);
  ASSERT_GE(job, 0);
  char temp[DYX_PATH_MAX];
  ASSERT_STRNE(DYXGetTempPath(job, 0, temp), "");
  Touch(temp, "data");
  ASSERT_EQ(DYXSubmitSubFile(temp, job, 0), 0);
  char name[DYX_PATH_MAX];
  ASSERT_STRNE(DYXGetSubFileName(job, 0, name), "");
  // Both files must be there first, or their absence after the destruction would prove nothing.
  ASSERT_TRUE(Exists(name));
  ASSERT_TRUE(Exists(dyx::HistoryFile(job)));
  EXPECT_EQ(DYXDestroyJob(job), 0);
  EXPECT_FALSE(Exists(name));
  EXPECT_FALSE(Exists(dyx::HistoryFile(job)));
}

// ---- CTP files ------------------------------------------------------------------------

class SpoolCtp : public SpoolTest {};

// While the library runs, both calls answer with the parameter error even for plausible numbers
// such as 1 and 2. After the shut-down the same arguments give the shut-down error, so that state
// is tested before the arguments.
TEST_F(SpoolCtp, RefusedForAnyArgumentsAndShutDownAfterShutDown) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 2}, {-1, -1}, {9999, 10000},
                                               {INT32_MIN, INT32_MAX}};
  for (const auto &[first, second] : cases) {
    EXPECT_EQ(DYXRenameCTPFiles(first, second), DYX_E_PARAM) << first << ", " << second;
    EXPECT_EQ(DYXRemoveCTPFiles(first), DYX_E_PARAM) << first;
  }
  DYXShutdown();
  EXPECT_EQ(DYXRenameCTPFiles(1, 2), DYX_E_SHUT_DOWN);
  EXPECT_EQ(DYXRemoveCTPFiles(1), DYX_E_SHUT_DOWN);
}

}  // namespace
