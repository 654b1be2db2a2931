/*
 * Turns printf-style calls into single-line records and sends them to a file logger, a
 * standard-error logger, both or neither. storage() builds the file logger and installs it under
 * the log's mutex; Write copies the logger pointers under that mutex, then formats and writes with
 * it released. The level set by operator() waits in a thread-local variable until Write reads it.
 * A separate registry of live log objects lets VEDuzFini close every file.
 */
#include "outside/WZLog.h"

#include <spdlog/details/os.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "outside/ErrnoText.h"
#include "outside/LogDayFiles.h"

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

// Shared by all log objects on a thread and not reset by Write, so a Write without a level call
// reuses the last level.
thread_local CWZLog::Lvl t_lvl = CWZLog::LVL_INFO;

// %v receives text that already starts with the level, such as "[SVC] ", because spdlog's own
// levels cannot tell REQUEST, NOTICE and SERVICE apart.
const char kPattern[] = "%Y-%m-%d %H:%M:%S.%e [%t] %v";

#if defined(_WIN32)
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// Day files: "<base>_YYYYMMDD.log".
struct DayFileName {
  // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 31 give "_20240131.log". The form
  // must stay the one ParseLogDayFile accepts, or old files are no longer found for removal.
  static spdlog::filename_t calc_filename(const spdlog::filename_t& base, const std::tm& now) {
    char day[40];
    std::snprintf(day, sizeof(day), "_%04d%02d%02d.log", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    return base + day;
  }
};
using DayFileSink = spdlog::sinks::daily_file_sink<std::mutex, DayFileName>;

const char* LevelName(CWZLog::Lvl lvl) {
  switch (lvl) {
    case CWZLog::LVL_TRACE:
      return "TRC";
    case CWZLog::LVL_DEBUG:
      return "DBG";
    case CWZLog::LVL_INFO:
      return "INF";
    case CWZLog::LVL_ERROR:
      return "ERR";
    case CWZLog::LVL_WARN:
      return "WRN";
    case CWZLog::LVL_FATAL:
      return "FTL";
    case CWZLog::LVL_REQUEST:
      return "REQ";
    case CWZLog::LVL_NOTICE:
      return "NTC";
    case CWZLog::LVL_SERVICE:
      return "SVC";
  }
  return nullptr;
}

// Several levels collapse into info here. No line is lost by that, since both loggers accept
// everything from trace up.
spdlog::level::level_enum SpdLevel(CWZLog::Lvl lvl) {
  switch (lvl) {
    case CWZLog::LVL_TRACE:
      return spdlog::level::trace;
    case CWZLog::LVL_DEBUG:
      return spdlog::level::debug;
    case CWZLog::LVL_ERROR:
      return spdlog::level::err;
    case CWZLog::LVL_WARN:
      return spdlog::level::warn;
    case CWZLog::LVL_FATAL:
      return spdlog::level::critical;
    default:
      return spdlog::level::info;
  }
}

// One level of directory; owner-only where permissions exist.
bool MakeDir(const std::string& dir) {
#if defined(_WIN32)
  // EEXIST also comes back when a plain file has the name, hence the attribute check.
  if (_mkdir(dir.c_str()) == 0 || errno == EEXIST) {
    const DWORD attr = ::GetFileAttributesA(dir.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  return false;
#else
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  struct stat st;
  // errno is tested before stat can overwrite it. A directory that already exists keeps its
  // permissions.
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

// A line stays one line: CR and LF become \r and \n.
void AppendEscaped(std::string* pOut, const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\r')
      pOut->append("\\r");
    else if (p[i] == '\n')
      pOut->append("\\n");
    else
      pOut->push_back(p[i]);
  }
}

// A function-local static is built on first use, so a global log in another source file can
// register during start-up whatever the initialisation order.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// spdlog's text ("Failed writing to file NAME: reason") less the file's
// name, which the host knows, plus the error's name.
std::string DescribeFailure(const std::string& strWhat, int nErrno) {
  std::string strReason = strWhat;
  // The last ": " is sought because the file name may contain one too: "Failed writing to file a:
  // b.log: No space left on device" leaves "No space left on device". Text without ": " is kept
  // whole.
  const size_t nColon = strReason.rfind(": ");
  if (nColon != std::string::npos) strReason.erase(0, nColon + 2);
  if (const char* pszName = ErrnoName(nErrno)) {
    strReason += " (";
    strReason += pszName;
    strReason += ")";
  }
  return strReason;
}

std::set<CWZLog*>& Registry() {
  static std::set<CWZLog*> s;
  return s;
}

}  // namespace

// The log's locks are standard mutexes, unmarked: this layer sits beside
// support and cannot see its CMutex, and the sinks take the mutex type
// spdlog asks for.
struct CWZLog::Impl {
  mutable std::mutex mutex;  // guards the two loggers and the flags
  std::shared_ptr<spdlog::logger> file;
  std::shared_ptr<spdlog::logger> echo;
  // Two separate flags, so that storage() with bEcho false does not cancel an earlier
  // SetEcho(true), nor SetEcho(false) an echo asked for by storage().
  bool bEchoSet = false;      // SetEcho
  bool bEchoStorage = false;  // storage's bEcho
  int nKeepDays = CWZLog::kDefaultKeepDays;
  std::string strFileName;
  bool bFailed = false;  // a write failed since the last storage()
  CWZLog::FailureListener pfnListener = nullptr;
  void* pListenerUser = nullptr;

  // The loggers' error handler: spdlog's own prints to standard error.
  void OnWriteFailure(const std::string& strWhat) {
    // Read first, before locking or string work can change errno.
    const int nErrno = errno;
    CWZLog::FailureListener pfn = nullptr;
    void* pUser = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (bFailed) return;
      // Set even when there is no listener, so one installed after the first failure hears nothing
      // until storage() clears the flag.
      bFailed = true;
      pfn = pfnListener;
      pUser = pListenerUser;
    }
    // Called outside the lock scope, since a listener that calls SetEcho or GetFileName needs the
    // same mutex. The reason text lives only for the duration of the call.
    if (pfn != nullptr) pfn(pUser, DescribeFailure(strWhat, nErrno).c_str());
  }

  // The caller holds the mutex. An echo logger already in place is kept.
  void UpdateEcho() {
    const bool bWant = bEchoSet || bEchoStorage;
    if (bWant && !echo) {
      echo = std::make_shared<spdlog::logger>("echo",
                                              std::make_shared<spdlog::sinks::stderr_sink_mt>());
      echo->set_pattern(kPattern);
      echo->set_level(spdlog::level::trace);
      echo->flush_on(spdlog::level::trace);
      echo->set_error_handler([](const std::string&) {});  // a closed stream: the line is lost
    } else if (!bWant) {
      echo.reset();
    }
  }
};

CWZLog::CWZLog() : m_pImpl(new Impl) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().insert(this);
}

CWZLog::~CWZLog() {
  {
    // Unregistering comes first, so VEDuzFini cannot reach a log whose destruction has gone
    // further.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(this);
  }
  Close();
}

// A failure leaves the log with no file rather than the previous one, while bEcho still takes
// effect. Null names count as empty.
void CWZLog::storage(const char* pszDir, const char* pszName1, const char* pszName2, bool bDaily,
                     bool bEcho) {
  std::shared_ptr<spdlog::logger> file;
  std::string strFileName;
  std::string dir = pszDir != nullptr ? pszDir : "";
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == kSep)) dir.pop_back();
  if (!dir.empty() && MakeDir(dir)) {
    const std::string name = std::string(pszName2 != nullptr ? pszName2 : "") + "_" +
                             (pszName1 != nullptr ? pszName1 : "");
    const std::string base = dir + kSep + name;
    try {
      std::shared_ptr<spdlog::sinks::sink> sink;
      if (bDaily) {
        int nKeepDays = kDefaultKeepDays;
        {
          std::lock_guard<std::mutex> lock(m_pImpl->mutex);
          nKeepDays = m_pImpl->nKeepDays;
        }
        // With 14 days kept and today 31 January, the file of 17 January stays and that of 16
        // January goes. The bare name is passed, without the folder.
        RemoveOldLogDayFiles(dir, name, nKeepDays, spdlog::details::os::localtime());
        // 0, 0 is the hour and minute of the daily change: local midnight.
        auto day = std::make_shared<DayFileSink>(base, 0, 0);
        strFileName = day->filename();
        sink = day;
      } else {
        strFileName = base + ".log";
        sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(strFileName);
      }
      file = std::make_shared<spdlog::logger>("file", sink);
      file->set_pattern(kPattern);
      file->set_level(spdlog::level::trace);
      // Flushing after each line makes a full disk show up at the Write that met it, not at a
      // later one.
      file->flush_on(spdlog::level::trace);
      // A raw pointer, as Impl owns the logger that holds this handler. The log object must
      // therefore outlive any Write still running.
      Impl* pImpl = m_pImpl.get();
      file->set_error_handler(
          [pImpl](const std::string& strWhat) { pImpl->OnWriteFailure(strWhat); });
    } catch (const std::exception&) {
      file.reset();  // the file cannot be opened: lines reach no file
      strFileName.clear();
    }
  }
  std::lock_guard<std::mutex> lock(m_pImpl->mutex);
  if (m_pImpl->file) m_pImpl->file->flush();
  m_pImpl->file = file;
  m_pImpl->strFileName = strFileName;
  m_pImpl->bFailed = false;
  m_pImpl->bEchoStorage = bEcho;
  m_pImpl->UpdateEcho();
}

CWZLog& CWZLog::operator()(Lvl lvl) {
  t_lvl = lvl;
  return *this;
}

void CWZLog::Write(const char* pszFormat, ...) {
  if (pszFormat == nullptr) return;
  std::shared_ptr<spdlog::logger> file, echo;
  {
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    // The copies keep the loggers alive if Close or storage() replaces them meanwhile.
    file = m_pImpl->file;
    echo = m_pImpl->echo;
  }
  if (!file && !echo) return;

  char small[512];
  std::vector<char> big;
  const char* pText = small;
  va_list args;
  va_start(args, pszFormat);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof(small), pszFormat, args);
  va_end(args);
  // n excludes the terminating zero: 511 characters fit in small, 512 need a buffer of 513.
  if (n >= static_cast<int>(sizeof(small))) {
    big.resize(static_cast<size_t>(n) + 1);
    n = std::vsnprintf(big.data(), big.size(), pszFormat, again);
    pText = big.data();
  }
  va_end(again);
  if (n < 0) return;

  const Lvl lvl = t_lvl;
  std::string line;
  line.reserve(static_cast<size_t>(n) + 8);
  line.push_back('[');
  if (const char* pszName = LevelName(lvl)) {
    line.append(pszName);
  } else {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%X", static_cast<unsigned>(lvl));
    line.append(hex);
  }
  line.append("] ");
  AppendEscaped(&line, pText, static_cast<size_t>(n));

  const auto spdLvl = SpdLevel(lvl);
  try {
    const spdlog::string_view_t text(line.data(), line.size());  // not a format string
    if (file) file->log(spdLvl, text);
    if (echo) echo->log(spdLvl, text);
  } catch (const std::exception&) {
    // A full disk must not take the caller down; the line is lost.
  }
}

void CWZLog::SetEcho(bool bEcho) {
  std::lock_guard<std::mutex> lock(m_pImpl->mutex);
  m_pImpl->bEchoSet = bEcho;
  m_pImpl->UpdateEcho();
}

void CWZLog::SetFailureListener(FailureListener pfnListener, void* pUser) {
  std::lock_guard<std::mutex> lock(m_pImpl->mutex);
  // Both fields change under one lock, so a failure always sees a matching pair.
  m_pImpl->pfnListener = pfnListener;
  m_pImpl->pListenerUser = pUser;
}

void CWZLog::SetKeepDays(int nDays) {
  std::lock_guard<std::mutex> lock(m_pImpl->mutex);
  m_pImpl->nKeepDays = nDays;
}

void CWZLog::Close() {
  std::shared_ptr<spdlog::logger> file;
  {
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    // The swap leaves no file behind, so a second Close does nothing. Flushing waits until the
    // lock is released because a failed flush enters OnWriteFailure, which takes it.
    file.swap(m_pImpl->file);
    m_pImpl->strFileName.clear();
  }
  if (file) file->flush();
}

std::string CWZLog::GetFileName() const {
  std::lock_guard<std::mutex> lock(m_pImpl->mutex);
  return m_pImpl->strFileName;
}

void VEDuzFini() {
  // Held throughout, so no log can finish its destructor during the loop. The order is registry
  // mutex, then the log's own.
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (CWZLog* pLog : Registry()) pLog->Close();
}
