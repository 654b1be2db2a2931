// The channel from the workers to the host, driven on one thread by a list
// of operations: records posted, read by message or on the host's own with
// the right or a wrong size, messages pumped, the host's queue filled. A
// model of the channel says what each read must give: every record the
// channel took comes out once, in the order it went in, unless a read of
// the wrong size took it out first; a record that did not fit is answered
// by one status 500 for its task. A wrong-size read never puts the channel
// out of step: the next right-size read gets the next record.
//
// Input: operations, each an opcode byte and its argument bytes (see Run).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "svc/UINotifier.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr UINT kHostMessage = WM_USER + 1;
// Room for a few large texts only, so that records get dropped; past the
// first size so that the ring grows.
constexpr UINT kMaxCapacity = CUINotifier::kInitialCapacity * 2 + 4096;
constexpr UINT kMaxOutstanding = 8;
constexpr int kResultSize = 24;
constexpr int kStatusSize = 20;

HWND FuzzWindow() {
  static const HWND hWnd = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZazFuzzNotifyWindow";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "ZazFuzzNotifyWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  }();
  return hWnd;
}

struct Record {
  long nTaskId;
  int nType;
  int a;  // part number or code
  int b;  // part count
  int bComplete;
  std::string text;

  int HeaderSize() const {
    return nType == DORevEdo::CMD_NOTIFY_RESULT ? kResultSize : kStatusSize;
  }
  UINT Length() const { return static_cast<UINT>(HeaderSize() + text.size()); }
};

class Driver {
 public:
  // One channel for the process: making its ring costs more than a run.
  // Every run leaves it empty.
  explicit Driver(CUINotifier& channel) : m_channel(channel) {
    Check(m_channel.Init(FuzzWindow()) != 0);
    Check(m_channel.GetPendingSize() == 0);
  }

  void Run(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
      switch (next() % 7) {
        case 0: {
          const long nTaskId = next() % 8 + 1;
          const int nSeqNo = next();
          const int nTotalNo = next();
          const int bComplete = next() & 1;
          Post(Record{nTaskId, DORevEdo::CMD_NOTIFY_RESULT, nSeqNo, nTotalNo, bComplete, {}});
          break;
        }
        case 1: {
          const long nTaskId = next() % 8 + 1;
          const int nCode = next() * 3;
          const uint8_t len = next();
          const char fill = static_cast<char>(next() | 1);  // no zero: CString ends there
          // Short texts, or some long enough to fill the ring.
          const size_t nText = (len & 0x80) != 0 ? static_cast<size_t>(len & 0x7F) * 16384 : len;
          Post(Record{nTaskId, DORevEdo::CMD_NOTIFY_STATUS, nCode, static_cast<int>(nText), 0,
                      std::string(nText, fill)});
          break;
        }
        case 2:
          m_bInStep = false;  // a read without a message shifts the messages
          Read(m_model.empty() ? kResultSize : m_model.front().HeaderSize());
          break;
        case 3:
          m_bInStep = false;
          Read(WrongSize(next()));
          break;
        case 4:
          Pump(next());
          break;
        case 5:
          // Costly (ten thousand messages): only with its key byte, once.
          if (next() == 'F' && m_nFills++ == 0) FillHostQueue();
          break;
        default:
          m_channel.PostWaiting();
          break;
      }
      Check(m_channel.GetPendingSize() == m_nBytes);
    }
    Finish();
  }

 private:
  int WrongSize(uint8_t pick) const {
    const int sizes[] = {0, -1, 7, 19, 21, 23, 25, 1 << 30};
    if (pick % 9 == 8) {
      // The other record kind's size.
      return !m_model.empty() && m_model.front().HeaderSize() == kResultSize ? kStatusSize
                                                                             : kResultSize;
    }
    return sizes[pick % 9];
  }

  bool Fits(UINT nLength) const {
    // One byte of the ring always stays free.
    return uint64_t{m_nBytes} + nLength + 1 <= kMaxCapacity;
  }

  void Post(const Record& rec) {
    BOOL bTaken;
    if (rec.nType == DORevEdo::CMD_NOTIFY_RESULT) {
      bTaken = m_channel.PostResult(rec.nTaskId, rec.a, rec.b, rec.bComplete);
    } else {
      bTaken = m_channel.PostStatus(rec.nTaskId, rec.a, CString(rec.text.c_str()));
      if (rec.text.size() > kMaxCapacity) {
        Check(!bTaken);  // refused outright, not counted as lost
        return;
      }
    }
    if (m_lost.count(rec.nTaskId) != 0) {
      Check(!bTaken);  // nothing more until its status 500 is in
      return;
    }
    if (Fits(rec.Length())) {
      Check(bTaken != 0);
      Push(rec);
    } else {
      Check(!bTaken);
      m_lost[rec.nTaskId] = true;
    }
  }

  void Push(const Record& rec) {
    m_model.push_back(rec);
    m_nBytes += rec.Length();
  }

  // One GetNotify of nSize; the record handed out, if any, is checked
  // against the model. The type of the message it answers, or -1.
  void Read(int nSize, int nMessageType = -1) {
    unsigned char* pRaw = reinterpret_cast<unsigned char*>(1);  // must be overwritten
    CString strText = "unchanged";
    m_channel.GetNotify(nSize, &pRaw, strText);
    std::unique_ptr<unsigned char[]> pRecord(pRaw);
    if (m_model.empty()) {
      Check(pRecord == nullptr);
      return;
    }
    const Record want = m_model.front();
    m_model.pop_front();
    m_nBytes -= want.Length();
    if (nSize != want.HeaderSize()) {
      Check(pRecord == nullptr);
    } else {
      Check(pRecord != nullptr);
      DORevEdo::NotifyRecord got;
      std::memcpy(&got, pRecord.get(), sizeof got);
      Check(got.nTaskId == want.nTaskId && got.nType == want.nType &&
            got.nRecSize == want.HeaderSize() && got.nSeqNo == want.a);
      if (want.nType == DORevEdo::CMD_NOTIFY_RESULT) {
        Check(got.nTotalNo == want.b && got.bComplete == want.bComplete);
        Check(strText == "unchanged");
      } else {
        Check(got.nTextLen == static_cast<int>(want.text.size()) && got.bComplete == 0);
        Check(static_cast<size_t>(strText.GetLength()) == want.text.size() &&
              std::memcmp(strText.GetString(), want.text.data(), want.text.size()) == 0);
      }
      if (m_bInStep && nMessageType >= 0) Check(got.nType == nMessageType);
    }
    // The room a read makes goes to the status 500 of tasks that lost
    // records, in task order, as far as they fit.
    for (auto it = m_lost.begin(); it != m_lost.end();) {
      const Record notice{it->first, DORevEdo::CMD_NOTIFY_STATUS,
                          500,       static_cast<int>(std::strlen(CUINotifier::kLostText)),
                          0,         CUINotifier::kLostText};
      if (!Fits(notice.Length())) break;
      Push(notice);
      it = m_lost.erase(it);
    }
  }

  // The host's window procedure for up to n messages (0: all of them).
  void Pump(size_t n) {
    MSG msg;
    for (size_t k = 0; (n == 0 || k < n) && PeekMessageA(&msg, FuzzWindow(), 0, 0, PM_REMOVE);
         ++k) {
      if (msg.message != WM_CMDSVC_NOTIFY) continue;
      Read(static_cast<int>(msg.lParam), static_cast<int>(msg.wParam));
    }
  }

  // The host's own messages, until its queue refuses more.
  void FillHostQueue() {
    for (int i = 0; i < 20000; ++i) {
      if (!PostMessageA(FuzzWindow(), kHostMessage, 0, 0)) return;
    }
  }

  // Everything the channel took comes out, by message and then on request.
  void Finish() {
    Pump(0);
    m_channel.PostWaiting();
    Pump(0);
    while (!m_model.empty()) Read(m_model.front().HeaderSize());
    Check(m_lost.empty());
    Check(m_channel.GetPendingSize() == 0);
    // Messages left for records read on request find nothing.
    MSG msg;
    while (PeekMessageA(&msg, FuzzWindow(), 0, 0, PM_REMOVE)) {
      if (msg.message == WM_CMDSVC_NOTIFY) Read(static_cast<int>(msg.lParam));
    }
  }

  CUINotifier& m_channel;
  std::deque<Record> m_model;
  std::map<long, bool> m_lost;
  UINT m_nBytes = 0;
  bool m_bInStep = true;
  int m_nFills = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CUINotifier* channel = new CUINotifier(kMaxCapacity, kMaxOutstanding);
  Driver driver(*channel);
  driver.Run(data, size);
  return 0;
}
