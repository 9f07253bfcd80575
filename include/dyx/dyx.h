/*
 * The print-job queue manager: the exports that the server's components call.
 *
 * Every result is a signed 32-bit integer: 0 or a positive value (a job
 * number, a count, a field value) for success, a negative code (DYX_E_*) for
 * failure; -16 once the library has been shut down. C99-clean.
 */
#ifndef DYX_DYX_H
#define DYX_DYX_H

#include <stdint.h>

#include "dyx/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the job record: 1848 bytes, the same image in memory, cache and file -- */

#define DYX_MAX_JOBS 10000
#define DYX_NUM_QUEUES 8
#define DYX_JOB_RECORD_SIZE 1848

typedef struct DYXJobRecord {
  int32_t LocalJobNumber;          /*    0 */
  char UserDescriptor[32];         /*    4 */
  char JobDescriptor[132];         /*   36 */
  char secureName[132];            /*  168 */
  char Cust1[128];                 /*  300 */
  char Cust2[128];                 /*  428 */
  char JobTicket[128];             /*  556 */
  char LPDMachineName[32];         /*  684 */
  char LPDSrcMachine[32];          /*  716 */
  char JobError[256];              /*  748 */
  char outputDevName[80];          /* 1004 */
  int32_t QueueNumber;             /* 1084 */
  int32_t SourceID;                /* 1088 */
  int32_t FileCount;               /* 1092 */
  int32_t JobSize;                 /* 1096 */
  int32_t JobArrivedTime;          /* 1100 */
  int32_t JobState;                /* 1104 */
  int32_t JobResultState;          /* 1108 */
  int32_t OldJobState;             /* 1112 */
  uint32_t JobAttribute;           /* 1116 */
  int32_t JobScript;               /* 1120 */
  int32_t NextJob;                 /* 1124 */
  int32_t PreviousJob;             /* 1128 */
  int32_t ResourceList[16];        /* 1132 */
  int32_t ZelkoConfig;             /* 1196 */
  int32_t RealJobNumber;           /* 1200 */
  int32_t NumJobPointers;          /* 1204 */
  int32_t outputMode;              /* 1208 */
  int32_t destination;             /* 1212 */
  int32_t jobPrintTime;            /* 1216 */
  int32_t cronId;                  /* 1220 */
  int32_t PageDescriptionLanguage; /* 1224 */
  int32_t fileLanguage;            /* 1228 */
  char archivePath[128];           /* 1232 */
  char korvoPlusMaster[65];        /* 1360 */
  char pad1425[3];                 /* 1425 */
  int32_t korvoMasterNumber;       /* 1428 */
  int32_t numPages;                /* 1432 */
  char persPassword[32];           /* 1436 */
  char deptPassword[32];           /* 1468 */
  int32_t impositionRes;           /* 1500 */
  int32_t impositionPartnerNum;    /* 1504 */
  int32_t OriginalJobNumber;       /* 1508 */
  uint32_t ZelkoJobTicket[2];      /* 1512 */
  char Cust5[32];                  /* 1520 */
  char Cust6[16];                  /* 1552 */
  int64_t JobSize64;               /* 1568 */
  char AuthorizedUser[129];        /* 1576 */
  char SubmittedBy[129];           /* 1705 */
  char pad1834[2];                 /* 1834 */
  int32_t NumRecords;              /* 1836 */
  int32_t RecordPageCountMin;      /* 1840 */
  int32_t RecordPageCountMax;      /* 1844 */
} DYXJobRecord;

/* Job states */
enum {
  DYX_STATE_UNUSED = 0,
  DYX_STATE_INCOMING = 1,
  DYX_STATE_QUEUED = 2,
  DYX_STATE_RIPPING = 3,
  DYX_STATE_WAITING = 4,
  DYX_STATE_PRINTING = 5,
  DYX_STATE_RIP_PRINT = 6,
  DYX_STATE_SPOOL_RIP = 7,
  DYX_STATE_SPOOL_RIP_PRINT = 8,
  DYX_STATE_PREPROC = 9,
  DYX_STATE_LIMBO = 10,
  DYX_STATE_SPOOLING = 11,
  DYX_STATE_RELINKING = 12
};

/* JobAttribute bits that the library interprets */
#define DYX_ATTR_RIPPED 0x00000008u
#define DYX_ATTR_PRINT_TIME_SET 0x00000200u
#define DYX_ATTR_DESTROY_WHEN_UNREFERENCED 0x00001000u

/* Result codes */
enum {
  DYX_E_NONE = 0,
  DYX_E_PARAM = -1,
  DYX_E_JOB_NOT_FOUND = -2,
  DYX_E_NO_DATABASE = -3,
  DYX_E_DIR = -4,
  DYX_E_MISC = -5,
  DYX_E_NOT_SUPPORTED = -6,
  DYX_E_NO_MEM = -7,
  DYX_E_BAD_UAM = -8,
  DYX_E_USER_NOT_AUTH = -9,
  DYX_E_ACCESS_DENIED = -10,
  DYX_E_OBJECT_NOT_FOUND = -11,
  DYX_E_BAD_QUEUE = -12,
  DYX_E_NO_JOB_NUMS = -13,
  DYX_E_QUEUE_ATTR = -14,
  DYX_E_FIELD_NOT_DEFINED = -15,
  DYX_E_SHUT_DOWN = -16
};

/* ---- frame and start-up ------------------------------------------------------ */

DYX_EXPORT int32_t DYXInitialize(void);
DYX_EXPORT void DYXShutdown(void);
DYX_EXPORT int32_t DYXIsLibrary(void);
DYX_EXPORT int32_t DYXGetPContext(void);
DYX_EXPORT int32_t DYXSetPContext(void *context);
DYX_EXPORT int32_t DYXGetTarnix_IPAddress(void);
DYX_EXPORT int32_t DYXSetTarnix_IPAddress(int32_t address);

/* Name and message of a result code (a positive code is taken as its
 * negative): "Unregistered" / NULL for a code the library does not know. */
DYX_EXPORT const char *DYXGetErrorName(int32_t code);
DYX_EXPORT const char *DYXGetErrorMessage(int32_t code);

/* ---- job record ---------------------------------------------------------------- */

/* Job type of a record: 1 for NULL, else 3 fax, 4 mail, 5 print and fax,
 * 6 form, 2 print (every other outputMode). */
DYX_EXPORT int32_t DYXGetJobTypeFromJobRecord(const DYXJobRecord *record);

/* ---- record store ---------------------------------------------------------------- */

/* 0; -1 job outside 0..9999 or no buffer; -2 no record; -3 no record file. */
DYX_EXPORT int32_t DYXReadJobRecord(int32_t job, DYXJobRecord *buffer);
/* 0; -1; -3. Stamps the job number into buffer->LocalJobNumber. */
DYX_EXPORT int32_t DYXWriteJobRecord(int32_t job, DYXJobRecord *buffer);
/* Writes back the changed records, flushes and closes the record file. */
DYX_EXPORT void Local_DYXCloseRecFile(void);
/* Makes every record change made so far durable, as the flush task's next
 * period would, and returns once it is on the disk: one journal batch and one
 * sync for all of them (the record file itself when the journal cannot be
 * written). For a host that must not acknowledge work before a crash or a
 * power cut would keep it. 0; -3 when the changes could not be forced to the
 * disk (the record file cannot be opened or written). */
DYX_EXPORT int32_t DYXCommitRecords(void);


/* ---- queue table ----------------------------------------------------------------- */

/* Queue types */
enum {
  DYX_QTYPE_OFF = -1,
  DYX_QTYPE_NORMAL = 0,
  DYX_QTYPE_HOLD = 1,
  DYX_QTYPE_ERROR = 2,
  DYX_QTYPE_DIRECT = 3,
  DYX_QTYPE_PRINTED = 4,
  DYX_QTYPE_INVISIBLE = 5,
  DYX_QTYPE_RIPPED = 6,
  DYX_QTYPE_ARCHIVE = 7,
  DYX_QTYPE_KORVO = 8
};

/* The number of the last queue whose configuration completed (0 if none). */
DYX_EXPORT int32_t DYXNumQueues(void);
DYX_EXPORT int32_t DYXIsValidQueue(int32_t queue);  /* 1 or 0 */
DYX_EXPORT int32_t DYXOkayToPrint(int32_t queue);   /* 1 for a valid normal queue */
DYX_EXPORT int32_t DYXGetQueueType(int32_t queue);  /* -1 when not configured */
/* Copy the queue's AppleTalk / LPD name (at most 32 bytes) into buffer; buffer, or NULL. */
DYX_EXPORT char *DYXGetATALKQueueName(int32_t queue, char *buffer);
DYX_EXPORT char *DYXGetLPDQueueName(int32_t queue, char *buffer);
DYX_EXPORT int32_t DYXGetTimeStamp(int32_t queue);  /* time of the last change, -1 */

/* ---- queue lists ----------------------------------------------------------------- */

DYX_EXPORT int32_t DYXGetHead(int32_t queue);         /* head job, -1 when empty */
DYX_EXPORT int32_t DYXGetNextJob(int32_t job);        /* NextJob, -1 */
/* Places the job behind the first `position` jobs of the queue (0 = head, 9999 = end). */
DYX_EXPORT int32_t DYXInsertJob(int32_t job, int32_t queue, int32_t position);
DYX_EXPORT int32_t DYXAppendJob(int32_t job, int32_t queue, int32_t ignored);
/* Takes a Queued job out of its list: it becomes Ripping (Waiting when ripped). */
DYX_EXPORT int32_t DYXRemoveJob(int32_t job);
/* -1 for the head, 0 for the job behind it, ...; -1 when not Queued. */
DYX_EXPORT int32_t DYXGetJobPosInQueue(int32_t job);

/* ---- job life cycle -------------------------------------------------------------- */

/* A new Incoming job: its number (0..9998), -13 when none is free. */
DYX_EXPORT int32_t DYXCreateJob(int32_t queue, int32_t source);
DYX_EXPORT int32_t DYXDestroyJob(int32_t job);

/* ---- spool names ----------------------------------------------------------------- */

/* Spool name extension codes and kind letters */
#define DYX_EXT_ANY (-1)   /* ".*" */
#define DYX_EXT_ANY3 (-2)  /* ".???" */
#define DYX_EXT_SPL (-3)   /* ".SPL": final data */
#define DYX_EXT_TMP (-4)   /* ".TMP": data still being written */
#define DYX_KIND_SUBFILE 'Q'
#define DYX_KIND_SUBDIR 'D'
/* The longest path the spool names produce is 36 characters; 260 is always enough. */
#define DYX_PATH_MAX 260

DYX_EXPORT char *Local_DYXConstructFileName(char *out, int32_t queueNumber, int32_t jobNumber,
                                            int32_t subFileIndex, int32_t sourceLetter,
                                            int32_t kindLetter, int32_t extensionCode);
/* `name` points at the separator before a spool name. */
DYX_EXPORT void Local_DYXDeconstructFileName(const char *name, int32_t *queueNumber,
                                             int32_t *jobNumber, int32_t *subFileIndex,
                                             int32_t *sourceLetter, int32_t *kindLetter,
                                             int32_t *extensionCode);
DYX_EXPORT const char *DYXGetQueueDir(void);
DYX_EXPORT const char *Local_DYXGetQueueDir(void);
/* Each fills a caller's buffer of DYX_PATH_MAX bytes: the path, or the empty
 * string when there is none; NULL for a NULL buffer or after shut-down. */
DYX_EXPORT char *DYXGetSubFileName(int32_t job, int32_t subFileIndex, char *buffer);
DYX_EXPORT char *DYXGetTempPath(int32_t job, int32_t subFileIndex, char *buffer);
DYX_EXPORT char *DYXGetSubDirName(int32_t job, int32_t subFileIndex, char *buffer);
/* A runtime file handle on the sub-file (opened read-write, created if missing), or 0. */
DYX_EXPORT S_FileHandle DYXOpenSubFile(int32_t job, int32_t subFileIndex);

/* ---- sub-file submission --------------------------------------------------------- */

DYX_EXPORT int32_t DYXSubmitSubFile(const char *path, int32_t job, int32_t subFileIndex);
DYX_EXPORT int32_t DYXSubmitSubDir(const char *path, int32_t job, int32_t subFileIndex,
                                   int64_t size);
DYX_EXPORT int32_t DYXAddReferenceLine(int32_t job, const char *path);

/* ---- job file removal ------------------------------------------------------------ */

DYX_EXPORT int32_t DYXRenameCTPFiles(int32_t first, int32_t second); /* -1 */
DYX_EXPORT int32_t DYXRemoveCTPFiles(int32_t first);                 /* -1 */

/* ---- job duplication -------------------------------------------------------------
 * A new job in `queueNumber` made from `sourceJob`: behind the first
 * `position` jobs of the queue (0: at its tail). *newJob is -1 first, then
 * the new job's number (the creation's code when no job could be created).
 * A failure once the new job exists takes it away again with what was made
 * for it (*newJob is -1 again) and leaves the source as it was.
 * 0; -1 position outside 0..9999 or after shut-down; -12 queue not valid;
 * -2 source not in use; -4 a file could not be made or copied; a record
 * store code. */

/* A pointer job: it prints from the real job's files, and the real job
 * counts it among its users (NumJobPointers) until it is destroyed. Its own
 * sub-file 0 says where it came from. */
DYX_EXPORT int32_t DYXDupInsertJob(int32_t sourceJob, int32_t queueNumber, int32_t position,
                                   int32_t *newJob);
/* With `file0` (and `file1`, when given) an independent job whose sub-files
 * 0 (and 1) are copies of those files; with no file0 (NULL or "") a pointer
 * job as above. */
DYX_EXPORT int32_t DYXDupInsertJobWithFile(int32_t sourceJob, int32_t queueNumber,
                                           int32_t position, int32_t *newJob, const char *file0,
                                           const char *file1);

/* ---- sub-file handles ------------------------------------------------------------
 * A handle on a job's sub-file keeps its place while the job moves between
 * queues: a move closes it (saving its position) and reopens it afterwards,
 * and its I/O waits meanwhile. A handle whose job is destroyed stays closed.
 * I/O on a handle that is closed, already closed by its holder, or NULL
 * fails: -1 (Gets: NULL; Flush does nothing). A second close does nothing. */

typedef struct DYXFileHandle DYXFileHandle;

/* Sets up the handle table; the handle list's semaphore id. Called by the
 * library's start-up. */
DYX_EXPORT int32_t Local_DYXSubFileInitalize(void);
/* A handle on sub-file `subFileIndex` (0..999) of the job, opened with the
 * S_FileOpen mode, or NULL. A pointer job's handle is on its real job's file
 * and follows the changes of that job. */
DYX_EXPORT DYXFileHandle *DYXSubFileOpen(int32_t job, int32_t subFileIndex, int32_t mode);
/* A handle on any file. A path that is exactly a job's sub-file name as
 * DYXGetSubFileName gives it now ("/scsi0/spool/lpq/00012/1234003NQ.SPL" or
 * ".TMP") gets a sub-file handle of that job; any other path a plain handle,
 * which no change of a job touches. NULL when the file does not open. */
DYX_EXPORT DYXFileHandle *DYXNamedFileOpen(const char *path, int32_t mode);
DYX_EXPORT int32_t DYXSubFileRead(DYXFileHandle *handle, void *buffer, int32_t count);
DYX_EXPORT int32_t DYXSubFileWrite(DYXFileHandle *handle, const void *buffer, int32_t count);
DYX_EXPORT char *DYXSubFileGets(DYXFileHandle *handle, char *buffer, int32_t size);
DYX_EXPORT int32_t DYXSubFileSize(DYXFileHandle *handle);  /* bytes, or -1 */
DYX_EXPORT int32_t DYXSubFileSeek(DYXFileHandle *handle, int32_t offset, int32_t origin);
DYX_EXPORT void DYXSubFileFlush(DYXFileHandle *handle);
DYX_EXPORT void DYXSubFileClose(DYXFileHandle *handle);

/* Park and restore the open sub-file handles of a job around a change of it;
 * called by the task that holds the library lock, in pairs. */
DYX_EXPORT void Local_DYXLockJobForMove(int32_t job);
DYX_EXPORT void Local_DYXUnlockJobForMove(int32_t job);

/* ---- field accessors -------------------------------------------------------------
 * Getters of integer fields return the field (a negative read error looks like
 * a negative value); text getters fill a caller's buffer of the field's size
 * and return 0 or a code; setters return 0 or a code. */

DYX_EXPORT int32_t DYXGetJobAttribute(int32_t job);
DYX_EXPORT int32_t DYXSetJobAttribute(int32_t job, uint32_t bits);
DYX_EXPORT int32_t DYXJobAttributeSetMask(int32_t job, uint32_t mask);
DYX_EXPORT int32_t DYXJobAttributeResetMask(int32_t job, uint32_t mask);
DYX_EXPORT int32_t DYXGetJobScript(int32_t job);
DYX_EXPORT int32_t DYXSetJobScript(int32_t job, int32_t script);
DYX_EXPORT int32_t DYXGetNumRecords(int32_t job);
DYX_EXPORT int32_t DYXSetNumRecords(int32_t job, int32_t count);
DYX_EXPORT int32_t DYXGetRecordPageCountMin(int32_t job);
DYX_EXPORT int32_t DYXSetRecordPageCountMin(int32_t job, int32_t count);
DYX_EXPORT int32_t DYXGetRecordPageCountMax(int32_t job);
DYX_EXPORT int32_t DYXSetRecordPageCountMax(int32_t job, int32_t count);
DYX_EXPORT int32_t DYXGetOverrideFlag(int32_t job);
DYX_EXPORT int32_t DYXSetOverrideFlag(int32_t job, int32_t flag);
DYX_EXPORT int32_t DYXGetNumSubFiles(int32_t job);
DYX_EXPORT int32_t DYXSetResultState(int32_t job, int32_t state);
DYX_EXPORT int32_t DYXGetModeField(int32_t job, int32_t *mode);
DYX_EXPORT int32_t DYXSetModeField(int32_t job, int32_t mode);
DYX_EXPORT int32_t DYXGetNumPages(int32_t job, int32_t *pages);
DYX_EXPORT int32_t DYXSetNumPages(int32_t job, int32_t pages);
DYX_EXPORT int32_t DYXGetKorvoMaster(int32_t job, int32_t *master);
DYX_EXPORT int32_t DYXSetKorvoMaster(int32_t job, int32_t master);
DYX_EXPORT int32_t DYXGetOriginalJobNumber(int32_t job, int32_t *original);
DYX_EXPORT int32_t DYXSetJobTicket(int32_t job, uint32_t first, uint32_t second);
DYX_EXPORT int32_t DYXGetJobDest(int32_t job, int32_t subFile, int32_t *destination);
DYX_EXPORT int32_t DYXSetJobDest(int32_t job, int32_t subFile, int32_t destination);
DYX_EXPORT int32_t DYXSetJobPDL(int32_t job, int32_t subFile, int32_t language);
DYX_EXPORT int32_t DYXGetSubFileLanguage(int32_t job, int32_t subFile, int32_t *language);
DYX_EXPORT int32_t DYXSetSubFileLanguage(int32_t job, int32_t subFile, int32_t language);
DYX_EXPORT int32_t DYXGetJobSize(int32_t job);
DYX_EXPORT int32_t DYXSetJobSize(int32_t job, int32_t size);
DYX_EXPORT int64_t DYXGetJobSize64(int32_t job);
DYX_EXPORT int32_t DYXSetJobSize64(int32_t job, uint32_t low, uint32_t high);
DYX_EXPORT int32_t DYXGetUserDescriptor(int32_t job, char *buffer);   /* 32 bytes */
DYX_EXPORT int32_t DYXSetUserDescriptor(int32_t job, const char *text);
DYX_EXPORT int32_t DYXGetAuthorizedUser(int32_t job, char *buffer);   /* 129 bytes */
DYX_EXPORT int32_t DYXSetAuthorizedUser(int32_t job, const char *text);
DYX_EXPORT int32_t DYXGetSubmittedBy(int32_t job, char *buffer);      /* 129 bytes */
DYX_EXPORT int32_t DYXSetSubmittedBy(int32_t job, const char *text);
DYX_EXPORT int32_t DYXGetJobDescriptor(int32_t job, char *buffer);    /* 132 bytes */
DYX_EXPORT int32_t DYXSetJobDescriptor(int32_t job, const char *text);
/* selector 1 Cust1, 2 Cust2, 3 JobTicket, 4 LPDMachineName, 5 Cust5, 6 Cust6 */
DYX_EXPORT int32_t DYXSetCust(int32_t job, int32_t selector, const char *text);
DYX_EXPORT int32_t DYXGetJobError(int32_t job, char *buffer);         /* 256 bytes */
DYX_EXPORT int32_t DYXSetJobError(int32_t job, const char *text);
DYX_EXPORT int32_t DYXGetOutputDevice(int32_t job, char *buffer);     /* 80 bytes */
DYX_EXPORT int32_t DYXSetOutputDevice(int32_t job, const char *name);
DYX_EXPORT int32_t DYXGetDeptPassword(int32_t job, char *buffer);     /* 32 bytes */
DYX_EXPORT int32_t DYXSetDeptPassword(int32_t job, const char *text);
DYX_EXPORT int32_t DYXGetArchivePath(int32_t job, char *buffer);      /* 128 bytes */
DYX_EXPORT int32_t DYXSetArchivePath(int32_t job, const char *path);
DYX_EXPORT int32_t DYXGetKorvoPlusMaster(int32_t job, char *buffer);  /* 65 bytes */
DYX_EXPORT int32_t DYXSetKorvoPlusMaster(int32_t job, const char *name);
DYX_EXPORT int32_t DYXGetResourceList(int32_t job, int32_t *list);    /* 16 entries */
DYX_EXPORT int32_t DYXSetResourceList(int32_t job, const int32_t *list);
/* 0 when the text is the job's personal password; -9 when not; -11 when it has none. */
DYX_EXPORT int32_t DYXVerifyPassword(int32_t job, const char *text);

/* ---- queue-wide operations ----------------------------------------------------------- */

/* Called with the walker's own copy of a record, the caller's argument and the
 * 1-based number of the job in the walk; a non-zero return ends the walk. */
typedef int32_t (*DYXJobCallback)(DYXJobRecord *record, int32_t argument, int32_t count);

DYX_EXPORT int32_t DYXForAllJobs(DYXJobCallback callback, int32_t argument);
DYX_EXPORT int32_t DYXForJobsInQueue(int32_t queue, int32_t state, DYXJobCallback callback,
                                     int32_t argument);
DYX_EXPORT void DYXDeleteJobsInQueue(int32_t queue);
DYX_EXPORT int32_t DYXWipeQueue(int32_t queue);
DYX_EXPORT int32_t DYXQClearAllJobs(void);
DYX_EXPORT int32_t DYXQClearAllJobsFromQNumAndDevName(int32_t queue, const char *deviceName);
DYX_EXPORT int32_t DYXQClearAllJobsFromQType(int32_t type, const char *deviceName);
DYX_EXPORT int32_t DYXGetQueueNumFromType(int32_t type);
DYX_EXPORT int32_t DYXGetJobInfoWithQueueType(int32_t type, int32_t *head, int32_t *tail,
                                              int32_t *count);

/* ---- XML form of a record ---------------------------------------------------------- */

/* "STDOUT" prints a plain form for people; any other path gets the form that
 * imports back byte for byte. */
DYX_EXPORT int32_t DYXRecordToFile(const char *path, const DYXJobRecord *record);
DYX_EXPORT int32_t DYXRecordFromFile(const char *path, DYXJobRecord *record);

/* ---- job monitor task ----------------------------------------------------------- */

/* The monitor's task body, started by the server's task launcher:
 * S_TaskLaunch("dyxtask", S_resMain_dyxtask). Runs without end. */
DYX_EXPORT int32_t S_resMain_dyxtask(void);

/* Monitor message protocol */
#define DYX_MSG_UPDATE 1024
#define DYX_MSG_QUERY 1025
#define DYX_MSG_BUFFER 1864
#define DYX_TRACKING_RECORD 164
#define DYX_NOTE_MONITOR 67003

/* ---- status queries ---------------------------------------------------------------- */

/* Job numbers 0..9999 are spooled jobs; 10000 + a tracking key names a job of
 * the print pipeline without a spooled record. */
DYX_EXPORT int32_t DYXGetSNMPJobRecord(int32_t job, DYXJobRecord *record);
DYX_EXPORT int32_t DYXGetSNMPJobPosInQueue(int32_t job);
DYX_EXPORT int32_t DYXGetSNMPJobRecordInternalJobNum(int32_t key, int32_t job,
                                                     DYXJobRecord *record);
DYX_EXPORT int32_t DYXGetProcessingJobInfo(int32_t stage, int32_t index, int32_t *job);
DYX_EXPORT int32_t DYXGetNextValidJobId(int32_t job, int32_t *next);

/* ---- print-time scheduling --------------------------------------------------------- */

DYX_EXPORT int32_t DYXSetJobPrintTime(int32_t job, int32_t time);
DYX_EXPORT int32_t DYXGetJobPrintTime(int32_t job);
DYX_EXPORT int32_t DYXActivateJobCron(int32_t job, int32_t time);
DYX_EXPORT int32_t DYXGetJobCronId(int32_t job, int32_t *cronId);

/* ---- PDL header pre-parser ---------------------------------------------------- */

/* Header items that the scanners report to a header item handler. */
enum {
  DYX_ITEM_USER = 0,            /* document owner */
  DYX_ITEM_TITLE = 1,           /* document title */
  DYX_ITEM_CUSTOM1 = 2,
  DYX_ITEM_CUSTOM2 = 3,
  DYX_ITEM_CUSTOM3 = 4,
  DYX_ITEM_OUTPUT_MODE = 5,     /* "1" fax, "2" mailbox, "4" form, "5" secured, "6" proof */
  DYX_ITEM_PAGE_COUNT = 6,      /* decimal text */
  DYX_ITEM_PRINT_TIME = 7,      /* the time itself in place of the text pointer */
  DYX_ITEM_PERS_PASSWORD = 8,
  DYX_ITEM_DEPT_PASSWORD = 9,
  DYX_ITEM_JOB_ACCOUNTING = 10, /* "1" */
  DYX_ITEM_CLIENT_COMPUTER = 11,
  DYX_ITEM_CLIENT_PORT = 12,
  DYX_ITEM_MULTI_PAGE = 13,
  DYX_ITEM_RESOLUTION = 14,
  DYX_ITEM_AUTH_TAG = 15,
  DYX_ITEM_BILLING_STR_CODE = 16,
  DYX_ITEM_BILLING_ID1 = 17,
  DYX_ITEM_BILLING_STR1 = 18,
  DYX_ITEM_BILLING_ID2 = 19,
  DYX_ITEM_BILLING_STR2 = 20,
  DYX_ITEM_BILLING_ID3 = 21,
  DYX_ITEM_BILLING_STR3 = 22,
  DYX_ITEM_CLIENT_JOB_ID = 23,
  DYX_ITEM_SUBMITTER = 24       /* the raw owner text */
};
/* The value of item 7 is a signed 32-bit time carried in the pointer itself. */
#define DYX_ITEM_TIME_VALUE(value) ((int32_t)(intptr_t)(value))

/* Receives each header item; value is valid during the call only. */
typedef int32_t (*DYXHeaderHandler)(void *context, int32_t item, const char *value);
/* Stores at most capacity bytes and returns a count (it may exceed capacity
 * for a line); 0 or less ends the scan. mode 1: one line; mode 0: raw bytes. */
typedef int32_t (*DYXReadFunction)(void *source, char *buffer, int32_t capacity, int32_t mode);
/* Positions the source at the last part of the data. */
typedef int32_t (*DYXTailFunction)(void *source);

/* Languages: 1 or 2 PJL; 3 PDF (file parse only); anything else PostScript. */
#define DYX_PDL_PJL 1
#define DYX_PDL_PDF 3
#define DYX_PDL_POSTSCRIPT 0

/* Scans data that the caller supplies through read (and tail, which may be
 * NULL). PostScript: 0, or -11 when the first read fails; PJL: 0. -1 for a
 * NULL handler or read function. */
DYX_EXPORT int32_t DYXParsePDLStream(void *context, DYXHeaderHandler handler,
                                     DYXReadFunction read, DYXTailFunction tail, void *source,
                                     int32_t language);
/* Pre-parses an open file (positioned anywhere; it stays open) into job's
 * fields and its pre-parse dictionary "/scsi0/spool/jobconf/job%d.preparse.conf".
 * The scanner's result (PostScript -11 for an unreadable file), -1 for a job
 * outside 0..9999 or a handle that is no open file (PDF: also a file it
 * cannot read), -7 when memory is short. */
DYX_EXPORT int32_t DYXParsePDLFile(S_FileHandle file, int32_t job, int32_t language);

/* Sets one key of the job's configuration in the job-management service.
 * slot: the caller's job-id slot, 0 at the start of its run, released with
 * S_Free at the end when filled. 0 set, -1 not. */
DYX_EXPORT int32_t dyxlibparse_set_jobconf(int32_t job, const char *key, const char *value,
                                           void **slot);

/* ---- PPD features, paper sizes, PDF and VDP page facts ---------------------- */

/* Reads the PPD feature comments ("%%BeginFeature:", "%%BeginNonPPDFeature:")
 * of the job's PostScript data (from its start, whatever the file's position)
 * into the job's pre-parse file and configuration ("job%d.conf", and the
 * job-management service), with their keyword actions on the job; sends the
 * job event of kind 4. Always 0. */
DYX_EXPORT int32_t DYXParseBeginFeature(S_FileHandle file, int32_t job);
/* The name of the printer's first paper ("*PaperDimension" of the default
 * device's PPD) whose sides lie within tolerance points of the page's, in
 * either orientation; valid for the life of the process. NULL when none
 * matches or there is no PPD to read. */
DYX_EXPORT const char *DYXMatchPageSizeToName(double width, double height, double tolerance);
/* Paper size and page count of a PDF into the job's pre-parse file (which it
 * replaces, from the server's defaults) and its page number; queue is passed
 * to the job event. -1 when the file cannot be opened, else 0 (also for a
 * file that has no readable pages: then nothing is written). */
DYX_EXPORT int32_t DYXParsePDFPrintOptions(const char *path, int32_t job, int32_t queue);
/* Page size and page and record counts of a VDP job from the estimate
 * library; second and third are passed to it. -11 without a summary, else 0. */
DYX_EXPORT int32_t DYXParseVDPPageInfo(int32_t job, int32_t second, int32_t third);

#ifdef __cplusplus
}
#endif

#endif /* DYX_DYX_H */
