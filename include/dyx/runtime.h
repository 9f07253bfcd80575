/*
 * The controller runtime as the queue manager sees it, on a Linux host.
 *
 * Every file access of the library goes through these calls. Controller
 * paths ("/scsi0/spool/lpq/...") are mapped lexically under the host
 * directory named by DYX_ROOT (read at the runtime's first use, default "/");
 * a path that would climb above that root behaves as if it did not exist.
 *
 * Conventions: int32_t results; 0 is success unless a call says otherwise.
 * C99-clean; usable from C and C++.
 */
#ifndef DYX_RUNTIME_H
#define DYX_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define DYX_EXPORT __attribute__((visibility("default")))
#else
#define DYX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- tasks and locks ------------------------------------------------------ */

#define S_WAIT_FOREVER (-1)

DYX_EXPORT int32_t vor_TaskingInit(void);
/* A mutual-exclusion semaphore that its holder may take again; 0 means none. */
DYX_EXPORT int32_t vor_SemMCreate(void);
/* Takes the semaphore; timeout in ticks, S_WAIT_FOREVER to wait as long as
 * needed. 0 taken, -1 timed out or no such semaphore. */
DYX_EXPORT int32_t vor_SemTake(int32_t sem, int32_t timeoutTicks);
/* 0 given; -1 when the caller does not hold it. */
DYX_EXPORT int32_t vor_SemGive(int32_t sem);
/* Starts entry(arg) on a thread of its own; the task id (> 0), or 0. */
DYX_EXPORT int32_t vor_TaskSpawn(const char *name, int32_t priority, int32_t options,
                                 int32_t stackSize, void (*entry)(void *), void *arg);
/* Sleeps for the given number of ticks (one tick is 10 ms unless a test
 * shortened it with S_SetTickMicros). */
DYX_EXPORT void S_TaskDelay(int32_t ticks);

/* Named semaphores. kind 2: counting, created empty; `initial` is its
 * starting count. kind 3: mutual exclusion that its holder may take again;
 * `initial` 1 creates it taken by the caller. kind 0: the existing semaphore
 * of that name, whatever its kind, or -1 when there is none.
 * Each get adds a user and each destroy drops one; the semaphore ends with
 * its last user. Result: a handle > 0, or -1. */
DYX_EXPORT int32_t S_KvSemGet(const char *name, int32_t kind, int32_t initial);
DYX_EXPORT int32_t S_KvSemTake(int32_t sem, int32_t timeoutTicks); /* 0, or -1 */
DYX_EXPORT int32_t S_KvSemGive(int32_t sem);                       /* 0, or -1 */
DYX_EXPORT int32_t S_KvSemDestroy(int32_t sem);                    /* 0, or -1 */

/* ---- files ------------------------------------------------------------------ */

typedef int32_t S_FileHandle; /* a runtime file handle (S_FileOpen ...); 0 means none */

/* Modes: 1 read an existing file; 2 create (truncate) for writing; 3 open an
 * existing file for writing, without truncating it; 4 create (truncate) for
 * reading and writing; 5 open an existing file for reading and writing; 6
 * append, creating the file if needed. */
#define S_FILE_READ 1
#define S_FILE_CREATE 2
#define S_FILE_OPEN_WRITE 3
#define S_FILE_CREATE_RW 4
#define S_FILE_OPEN_RW 5
#define S_FILE_APPEND 6

DYX_EXPORT S_FileHandle S_FileOpen(const char *path, int32_t mode);
DYX_EXPORT int32_t S_FileClose(S_FileHandle file);
/* Bytes read (0 at the end of the file), or -1. */
DYX_EXPORT int32_t S_FileRead(S_FileHandle file, void *buffer, int32_t count);
/* Bytes written, or -1. */
DYX_EXPORT int32_t S_FileWrite(S_FileHandle file, const void *buffer, int32_t count);
/* Reads one line (with its LF) of at most size-1 bytes and terminates it;
 * the buffer, or NULL at the end of the file or on error. */
DYX_EXPORT char *S_FileGets(S_FileHandle file, char *buffer, int32_t size);
/* origin 0 start, 1 current, 2 end. 0, or -1. */
DYX_EXPORT int32_t S_FileSeek(S_FileHandle file, int32_t offset, int32_t origin);
DYX_EXPORT int32_t S_FileTell(S_FileHandle file); /* position, or -1 */
/* Size of the open file in bytes (clamped to 2147483647). 0, or -1. */
DYX_EXPORT int32_t S_FileSize(S_FileHandle file, int32_t *size);
/* 1 when a read has reached the end of the file, else 0. */
DYX_EXPORT int32_t S_FileEof(S_FileHandle file);
/* Hands the buffered bytes to the operating system. 0, or -1. */
DYX_EXPORT int32_t S_FileFlush(S_FileHandle file);
/* The descriptor behind the handle, for S_FdFlush; -1 when none. */
DYX_EXPORT int32_t S_FileNo(S_FileHandle file);
/* Forces what the descriptor wrote to the disk. 0, or -1. */
DYX_EXPORT int32_t S_FdFlush(int32_t fd);

/* ---- paths ------------------------------------------------------------------ */

DYX_EXPORT int32_t S_FileExists(const char *path);   /* 0 exists, -1 not */
DYX_EXPORT int32_t S_FileIdentify(const char *path); /* 1 plain file, 2 directory, 3 other, 0 missing */
DYX_EXPORT int32_t S_FileDelete(const char *path);   /* a plain file; 0, or -1 */
DYX_EXPORT int32_t S_FileRename(const char *newPath, const char *oldPath); /* destination first */
DYX_EXPORT int32_t S_FileCopy(const char *destination, const char *source);
/* Both create every missing directory on the way; 0 when the directory exists afterwards. */
DYX_EXPORT int32_t S_DirectoryCreate(const char *path);
DYX_EXPORT int32_t S_DirectoryCreateEx(const char *path);
DYX_EXPORT int32_t S_DirectoryCopyRecurse(const char *destination, const char *source);
DYX_EXPORT int32_t S_DirectoryKillRecurse(const char *path);
/* Forces everything written on the filesystem that holds the directory
 * `path` to the disk (the data of every file, every name made, renamed or
 * removed), and returns once it is there: one call for the files of many jobs,
 * where a sync of each would cost a forced write each. 0, or -1 when `path`
 * is no directory or the filesystem reports a failed write. */
DYX_EXPORT int32_t S_FileSystemSync(const char *path);
/* 1 when the directories `a` and `b` lie on one filesystem (one
 * S_FileSystemSync covers both), 0 when not, -1 when either cannot be had. */
DYX_EXPORT int32_t S_SameFileSystem(const char *a, const char *b);
/* Size of a plain file, clamped to 2147483647; -1 when it cannot be had. */
DYX_EXPORT int32_t S_GetFileSize(const char *path);
DYX_EXPORT int32_t S_GetFileSize64(const char *path, int64_t *size); /* 0, or -1 */
/* Free space of the spool disk in kilobytes (saturating). */
DYX_EXPORT uint32_t S_GetKvarnDiskSpace(void);

/* Calls callback(path, ctx) once for each entry of one directory whose name
 * matches the last component of `pattern` ("?" one character, "*" any run,
 * so ".*" is a dot and any extension). `flags`: 1 plain files, 2
 * directories, 3 both. The walk stops when a callback returns non-zero.
 * Result: the number of matches handed over, or -1 when the directory cannot
 * be read. */
typedef int32_t (*S_FileForAllCallback)(const char *path, void *ctx);
DYX_EXPORT int32_t FileForAllEx(const char *pattern, int32_t flags,
                                S_FileForAllCallback callback, void *ctx);

/* ---- memory and text -------------------------------------------------------- */

DYX_EXPORT void *S_Malloc(size_t size); /* NULL when exhausted */
DYX_EXPORT void *S_Calloc(size_t count, size_t size);
DYX_EXPORT void S_Free(void *p);
DYX_EXPORT char *S_Strdup(const char *text);
/* Copies at most size-1 bytes and terminates (when size > 0); the length of src. */
DYX_EXPORT size_t S_Strlcpy(char *dst, const char *src, size_t size);
/* As S_Strlcpy, without splitting a Shift-JIS double-byte character. */
DYX_EXPORT size_t S_StrncpyK(char *dst, const char *src, size_t size);
DYX_EXPORT char *S_Strtok_r(char *text, const char *separators, char **save);
/* First occurrence of `needle` in the first `length` bytes of `buffer`, or NULL. */
DYX_EXPORT char *S_memstr(const char *buffer, int32_t length, const char *needle);
/* 0 when the whole text (after leading blanks) is a decimal number, stored in *number. */
DYX_EXPORT int32_t S_StringToInt(const char *text, int32_t *number);
/* The leading decimal number of the text (0 when none), saturating. */
DYX_EXPORT int32_t S_StringToLong(const char *text);
/* Folds UTF-8 sequences of Latin-1 characters to single bytes, in place. */
DYX_EXPORT void S_ConvertTo8BitInPlace(char *text);

/* ---- dictionaries ----------------------------------------------------------- */

/* Named key/text stores. At the first use the runtime loads every file
 * "*.dict" of "/scsi0/dev0/dicts/" as the dictionary named by its base name;
 * "KW9_SYSTEM" always exists. File form: key TAB value LF per entry, in index
 * order, with \\ \t \n \r escapes. */
DYX_EXPORT int32_t dictLoad(const char *dict, const char *path);   /* replaces; 0, or -1 */
DYX_EXPORT int32_t dictSave(const char *dict, const char *path);   /* via a temporary file */
/* dictSave without forcing the new file to the disk before its rename: for
 * a job's own files, which the commit of the job (one S_FileSystemSync for
 * many jobs) forces there before anyone is told of the job. */
DYX_EXPORT int32_t dictSaveUnsynced(const char *dict, const char *path);
DYX_EXPORT int32_t dictDelete(const char *dict);                   /* 0, or -1 */
/* Creates an empty dictionary under a new name, written into name (>= 32 bytes). */
DYX_EXPORT int32_t dictCreateUnique(char *name);
DYX_EXPORT int32_t dictExists(const char *dict); /* 1 when it exists */
/* 0 found. Copies at most DICT_READ_MAX-1 bytes and terminates: a caller with
 * a smaller buffer, or a longer value, uses dictReadEx. */
#define DICT_READ_MAX 1024
DYX_EXPORT int32_t dictRead(const char *dict, const char *key, char *value);
/* With value NULL: *size := the length of the value + 1, 0. With a buffer of
 * *size bytes: copies the value and terminates it; 0 when it fitted, -2 when
 * it was cut (*size := the room needed). -1 when the key is absent. */
DYX_EXPORT int32_t dictReadEx(const char *dict, const char *key, char *value, int32_t *size);
/* 0 when the key is present and holds a decimal number. */
DYX_EXPORT int32_t dictReadInt(const char *dict, const char *key, int32_t *value);
DYX_EXPORT int32_t dictReadLong(const char *dict, const char *key, int32_t *value);
/* Entry `index` in index order: key into key[keySize], value as dictReadEx. -1 past the end. */
/* A key cut to fit key[keySize] also gives -2 (key NULL: the value only). */
DYX_EXPORT int32_t dictReadIndexEx(const char *dict, int32_t index, char *key, int32_t keySize,
                                   char *value, int32_t *size);
DYX_EXPORT int32_t dictCount(const char *dict); /* entries, or -1 when no such dictionary */
/* Both create the dictionary if needed; a new key goes to the end of the index order. */
DYX_EXPORT int32_t dictWrite(const char *dict, const char *key, const char *value);
DYX_EXPORT int32_t dictWriteEx(const char *dict, const char *key, const char *value);
DYX_EXPORT int32_t dictWriteInt(const char *dict, const char *key, int32_t value);
DYX_EXPORT int32_t dictDeleteKey(const char *dict, const char *key); /* 0, or -1 */

/* ---- lists ------------------------------------------------------------------ */

/* A node begins with two link words; the caller embeds it first in its record. */
typedef struct LST_NODE {
  struct LST_NODE *next;
  struct LST_NODE *previous;
} LST_NODE;
typedef struct LST_LIST {
  LST_NODE node; /* node.next: first, node.previous: last */
  int32_t count;
} LST_LIST;
DYX_EXPORT void lstInit(LST_LIST *list);
DYX_EXPORT void lstAdd(LST_LIST *list, LST_NODE *node); /* at the end */
DYX_EXPORT void lstDelete(LST_LIST *list, LST_NODE *node);
DYX_EXPORT LST_NODE *lstFirst(LST_LIST *list);
DYX_EXPORT LST_NODE *lstNext(LST_NODE *node);
DYX_EXPORT int32_t lstCount(LST_LIST *list);

/* ---- time ------------------------------------------------------------------- */

/* Seconds of the host clock plus the offset of S_SetClockOffset; also stored
 * through `t` when it is not NULL. */
DYX_EXPORT int32_t S_Time(int32_t *t);
/* Calendar parts of a time value, in local time. */
DYX_EXPORT int32_t S_TimeYear(int32_t t);
DYX_EXPORT int32_t S_TimeMonth(int32_t t); /* 1..12 */
DYX_EXPORT int32_t S_TimeDay(int32_t t);   /* 1..31 */
DYX_EXPORT int32_t S_TimeHour(int32_t t);
DYX_EXPORT int32_t S_TimeMinute(int32_t t);
DYX_EXPORT int32_t S_TimeSecond(int32_t t);

/* ---- events and name lookup ------------------------------------------------- */

DYX_EXPORT void eventNotify(int32_t eventClass, int32_t id, int32_t action, int32_t value);
DYX_EXPORT void SendNoteMgrEvt(int32_t event, int32_t a, int32_t b, int32_t c, const void *data,
                               int32_t length, int32_t f, int32_t g);
/* The function registered under `name`, else the dynamic linker's; NULL when none. */
DYX_EXPORT void *S_GetProcAddress(int32_t module, const char *name);

/* ---- document structuring comments ----------------------------------------- */

/* DSCCheckJob classes (bits 8 to 15 of *jobClass; the low byte is 0):
 * 0x000 not PostScript, 0x100 a conforming document ("%!PS-Adobe-"), 0x200 a
 * resource other than a font ("%!PS-Adobe-n.n Resource-..."), 0x300 a font
 * resource ("Resource-Font"), 0x400 encapsulated PostScript ("EPSF-"), 0x500 a
 * query ("Query"), 0x600 an exit-server job ("ExitServer"), 0x700 PostScript
 * without a conforming header ("%!" alone or followed by anything else),
 * 0x800 a Type 1 font ("%!FontType1"), 0x900 an Adobe font ("%!PS-AdobeFont-"). */
#define DSC_CLASS_NONE 0x000
#define DSC_CLASS_DOCUMENT 0x100
#define DSC_CLASS_RESOURCE 0x200
#define DSC_CLASS_FONT_RESOURCE 0x300
#define DSC_CLASS_EPSF 0x400
#define DSC_CLASS_QUERY 0x500
#define DSC_CLASS_EXIT_SERVER 0x600
#define DSC_CLASS_PLAIN 0x700
#define DSC_CLASS_TYPE1_FONT 0x800
#define DSC_CLASS_ADOBE_FONT 0x900
/* Classifies the first line of a job: the class goes to *jobClass. 0, or -1
 * for a null argument or a negative length. */
DYX_EXPORT int32_t DSCCheckJob(const char *line, int32_t length, int32_t *jobClass);

/* The splitter's storage: a zero-filled state is a fresh one. Keyword and
 * value texts returned by the calls below live in it until the next split. */
#define DSC_LINE_MAX 1024
typedef struct DSCSplitState {
  char keyword[DSC_LINE_MAX + 1];
  char value[DSC_LINE_MAX + 1];
  char lastKeyword[DSC_LINE_MAX + 1];
  int32_t hasValue;
  int32_t hasLastKeyword;
} DSCSplitState;

/* DSCBufSplit flags; DSC_SPLIT_ALL (15) is what the pre-parser asks for. */
#define DSC_SPLIT_LINE_END 1   /* CR and LF bytes end the line: they are no part of the value */
#define DSC_SPLIT_LEAD 2       /* blanks (space, tab) in front of the value are skipped */
#define DSC_SPLIT_TRAIL 4      /* blanks at the end of the value are removed */
#define DSC_SPLIT_REMEMBER 8   /* the keyword is kept for the "%%+" lines that follow */
#define DSC_SPLIT_ALL 15

/* Splits one line (only its first DSC_LINE_MAX bytes are looked at; a NUL
 * byte ends it) into DSC keyword and value. A DSC comment is a line that
 * begins with "%%". Its keyword is "%%" followed by the bytes up to the first
 * blank, CR, LF or colon, the colon included when it is there ("%%Title:",
 * "%%EndComments", "%%[Page:", "%%"); "%%+" (a continuation line) is always a
 * keyword of its own. The value is the rest of the line: after a keyword that
 * ends in a colon there is always a value, possibly empty; after any other
 * keyword the value is what follows the blanks behind it, and there is none
 * when nothing (or only blanks) follows. Returns the keyword, or NULL for a
 * line that is not a DSC comment (which also forgets the remembered keyword). */
DYX_EXPORT char *DSCBufSplit(DSCSplitState *state, const char *line, int32_t length, int32_t flags);
/* The keyword of the last DSC comment before the current run of "%%+" lines, or NULL. */
DYX_EXPORT char *DSCGetLastKey(DSCSplitState *state);
/* The value of the line just split, or NULL when it has none. */
DYX_EXPORT char *DSCGetTextLine(DSCSplitState *state);

/* ---- logging ------------------------------------------------------------------ */

/* Sets where the next vor_Log line comes from (source file, line, module) and
 * its level; non-zero when lines of that level are written. */
DYX_EXPORT int32_t LogSetFields(const char *file, int32_t line, const char *module, int32_t level);
/* Appends one line (printf format) to the runtime's log "/scsi0/tmp/dyx.log",
 * after the fields of the calling task's last LogSetFields. */
DYX_EXPORT void vor_Log(const char *format, ...);

/* ---- messages and catch frames ---------------------------------------------- */

/* Every thread that touches the runtime is a task with a message queue. */
DYX_EXPORT int32_t S_TaskSelf(void); /* the calling thread's task id */
/* Starts a task of that name running main() on a thread of its own, as the
 * server's task launcher does; the task id > 0, or 0. The runtime remembers
 * the names of running tasks. */
DYX_EXPORT int32_t S_TaskLaunch(const char *name, int32_t (*main)(void));
/* Queues a copy of the message for the task. 0, or -1 (no such task, bad
 * arguments). */
DYX_EXPORT int32_t S_SendMessage(int32_t task, const void *data, int32_t length, int32_t type,
                                 int32_t code);
/* Waits for the next message of the calling task. Copies at most `capacity`
 * bytes of its data into the buffer and writes nothing past the message's own
 * length; sender, type and code are stored where given. 0, or non-zero when
 * the receive failed. A cancellation of the task (S_TaskCancel) is raised
 * here as runtime exception 1 when the thread has a catch frame. */
DYX_EXPORT int32_t S_ReceiveMessage(int32_t *sender, int32_t *type, int32_t *code, void *buffer,
                                    int32_t capacity);
/* Drops every message waiting for the calling task. */
DYX_EXPORT void S_FlushMessages(void);
/* Acknowledges a cancellation of the calling task. */
DYX_EXPORT void S_NotifyCancel(void);

/* Catch frames: a frame installed with mode 1 catches the runtime exceptions
 * raised on its thread until it is reinstated away with mode -1. Library code
 * maps them onto a C++ exception that never leaves the task; SI_Throw on a
 * thread without a frame records the code and returns. */
typedef struct SI_CatchFrame {
  struct SI_CatchFrame *previous;
  int32_t code;
} SI_CatchFrame;
/* mode 1: install `frame`, returning the frame in force before; mode -1:
 * reinstate `frame` (the one an install returned), returning the current. */
DYX_EXPORT SI_CatchFrame *SI_SetCatchBuf(SI_CatchFrame *frame, int32_t mode);
DYX_EXPORT void SI_Throw(int32_t code);
DYX_EXPORT int32_t SI_GetExceptionCode(void); /* the code of the last exception caught */
DYX_EXPORT void SI_EndCatch(void);

/* Stage lists of the print pipeline, served from the job monitor's query
 * replies: kind 0 the ripping slot (1 pair), 1 the waiting list (32), 2 the
 * printing table (16), 3 the selected key (1), 4 the first job set (8). The
 * pairs (key, job) go into `pairs`, room for 64. 0, or -1 when no monitor
 * answers within about a second. */
DYX_EXPORT int32_t getJobIsInformation(int32_t kind, int32_t *pairs);
/* The monitor's 164-byte tracking record of a key. 0 found, 1 not found, -1
 * when no monitor answers. */
DYX_EXPORT int32_t getNonSpoolJobIsInfo(int32_t key, void *record);

/* ---- stand-ins for other libraries of the server ------------------------------ */

/* Scheduler: one-shot alerts by identifier. The alert function runs on the
 * scheduler's own thread with a pointer to the scheduler's copy of the data.
 * An alert description belongs to the scheduler once activated. */
typedef struct CronAlert CronAlert;
typedef void (*CronAlertFunction)(void *data);
DYX_EXPORT CronAlert *cronAllocAlertStruct(void); /* NULL when exhausted */
DYX_EXPORT int32_t cronSetAlertTimeOnce(CronAlert *alert, int32_t time); /* S_Time seconds */
DYX_EXPORT int32_t cronSetAlertFunction(CronAlert *alert, CronAlertFunction function,
                                        const void *data, int32_t size); /* size <= 64 */
DYX_EXPORT int32_t cronActivate(CronAlert *alert, int32_t *id);     /* 0, id > 0 */
DYX_EXPORT int32_t cronCancelAlert(int32_t id);                     /* 0, -1 unknown */

/* Configuration manager: the answer for feature n, from "KW9_SYSTEM" key
 * "FEATURE<n>" (a decimal number); 0 when absent. */
DYX_EXPORT int32_t cfgQueryFeature(int32_t feature);

/* Job-configuration mapping: started once; maps one dictionary into another
 * (the stand-in copies every entry). */
DYX_EXPORT int32_t tqz_init(void);
DYX_EXPORT int32_t tqz_map_jobconf_dict(const char *source, const char *destination);

/* ---- integration hooks (fixed; outside programs and tests rely on them) ----- */

DYX_EXPORT int32_t S_RegisterProc(const char *name, void *function); /* 0 ok */
typedef void (*S_EventListener)(void *ctx, int32_t eventClass, int32_t id, int32_t action,
                                int32_t value);
typedef void (*S_NoteListener)(void *ctx, int32_t event, int32_t a, int32_t b, int32_t c,
                               const void *data, int32_t length, int32_t f, int32_t g);
DYX_EXPORT int32_t S_AddEventListener(S_EventListener listener, void *ctx); /* 0 ok */
DYX_EXPORT int32_t S_AddNoteListener(S_NoteListener listener, void *ctx);   /* 0 ok */
DYX_EXPORT void S_SetClockOffset(int32_t seconds); /* S_Time(0) = host time + offset */
DYX_EXPORT void S_SetTickMicros(int32_t micros);   /* length of one tick, default 10000 */
/* Cancels a task: its next (or current) S_ReceiveMessage raises runtime
 * exception 1 until the task acknowledges with S_NotifyCancel. 0, or -1. */
DYX_EXPORT int32_t S_TaskCancel(int32_t task);
/* Makes the task's next S_ReceiveMessage fail once (for tests). 0, or -1. */
DYX_EXPORT int32_t S_FailNextReceive(int32_t task);

/* A spool root has one owner process at a time: the library's start-up takes
 * the root's lock before it reads the record file and fails (-10) when another
 * process holds it. This sets how long the start-up waits for the lock
 * instead: `seconds` 0 (the default) fails at once. When the start-up has to
 * wait, `waiting` (if not NULL) is called once, on the starting thread, with
 * the owning process's id (0 when it cannot be read); it must not call into
 * the library. Call it before DYXInitialize. 0, or -1 for negative seconds. */
typedef void (*S_RootWaitListener)(void *ctx, int32_t ownerPid);
DYX_EXPORT int32_t S_SetRootLockWait(int32_t seconds, S_RootWaitListener waiting, void *ctx);

#ifdef __cplusplus
}
#endif

#endif /* DYX_RUNTIME_H */
