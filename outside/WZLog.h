// CWZLog: the module's log, on spdlog.
//
//   g_Log(CWZLog::LVL_SERVICE).Write("ZAZadIve Init ");
//
// A line is the level call followed by a printf-style Write on the object it
// returns. The level is kept per thread, so two threads never mix levels.
// Each line carries the local time to the millisecond, the thread id, the
// level and the text:
//
//   2024-01-31 23:59:59.123 [4242] [SVC] ZAZadIve Init
//
// A carriage return or line feed inside the text is written as \r or \n, so
// that a line stays one line. Every level is recorded. Safe from any thread.
//
// storage(dir, name1, name2, bDaily, bEcho) creates dir (one level; owner-only
// on Linux) and directs the lines to a file in it:
//   bDaily: "<name2>_<name1>_YYYYMMDD.log", a new file each day;
//   else    "<name2>_<name1>.log".
// Lines are appended to an existing file. With bDaily, storage() also
// removes that log's day files dated more than the days to keep (14 unless
// SetKeepDays said otherwise; 0 keeps every file) before today; other files
// in dir stay. bEcho mirrors every line to
// standard error as well (as does SetEcho(true)). Before storage(), and
// when the directory or the file cannot be made, lines reach no file.
//
// A log whose file cannot be written (a full disk, a lost folder) never
// writes to the process's own streams: the first failure after storage()
// goes, as a short reason, to the failure listener, and the lines are lost.
//
// VEDuzFini() flushes and closes the file of every log object; a later
// storage() opens one again.
#ifndef ZAZ_OUTSIDE_WZLOG_H_
#define ZAZ_OUTSIDE_WZLOG_H_

#include <cstdio>
#include <memory>
#include <string>

#if defined(__MINGW32__)
#define ZAZ_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#elif defined(__GNUC__)
#define ZAZ_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZAZ_PRINTF_FORMAT(fmt, args)
#endif

class CWZLog {
 public:
  enum Lvl : int {  // any value may be passed; unknown ones print in hex
    LVL_TRACE = 0x1,
    LVL_DEBUG = 0x2,
    LVL_INFO = 0x4,
    LVL_ERROR = 0x8,  // failures
    LVL_WARN = 0x10,
    LVL_FATAL = 0x20,
    LVL_REQUEST = 0x40,  // each request and each status report
    LVL_NOTICE = 0x80,
    LVL_SERVICE = 0x100,  // service start and stop
  };

  CWZLog();
  ~CWZLog();

  CWZLog(const CWZLog&) = delete;
  CWZLog& operator=(const CWZLog&) = delete;

  void storage(const char* pszDir, const char* pszName1, const char* pszName2, bool bDaily,
               bool bEcho);
  // Sets the level of this thread's next Write (LVL_INFO until set).
  CWZLog& operator()(Lvl lvl);
  void Write(const char* pszFormat, ...) ZAZ_PRINTF_FORMAT(2, 3);

  void SetEcho(bool bEcho);
  // Called on the writing thread, with no lock of the log held, for the
  // first failed write after each storage(): the reason, e.g. "No space left
  // on device (ENOSPC)". Null: none.
  using FailureListener = void (*)(void* pUser, const char* pszReason);
  void SetFailureListener(FailureListener pfnListener, void* pUser);
  // How many days before today a day file is kept, for the next storage().
  void SetKeepDays(int nDays);
  static const int kDefaultKeepDays = 14;
  // Flushes and closes the file; lines reach no file until the next storage().
  void Close();
  // The file the lines go to now; empty when none.
  std::string GetFileName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// Flushes and closes the files of every log object.
void VEDuzFini();

// The module's one log object.
extern CWZLog g_Log;

#endif  // ZAZ_OUTSIDE_WZLOG_H_
