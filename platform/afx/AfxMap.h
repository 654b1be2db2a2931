// CMap: a chained hash map whose POSITIONs are its associations.
//
// Iterate with GetStartPosition and GetNextAssoc; GetNextAssoc takes the
// next association before it returns the current one, so the key just
// returned may be removed while iterating. Adding keys while iterating may
// rehash, after which the walk may skip or repeat keys.
//
// Keys hash with HashKey (strings by content, whether CString or LPCTSTR)
// and compare with ==.
#ifndef ZAZ_AFX_AFXMAP_H_
#define ZAZ_AFX_AFXMAP_H_

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "AfxException.h"
#include "AfxObject.h"
#include "AfxString.h"

// Hash of a run of bytes (FNV-1a).
inline UINT AFXAPI ZazAfxHashBytes(const char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 16777619u;
  }
  return h;
}

template <class ARG_KEY>
inline UINT AFXAPI HashKey(ARG_KEY key) {
  using K = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
  if constexpr (std::is_same_v<K, const char*> || std::is_same_v<K, char*>) {
    return key == nullptr ? 0 : ZazAfxHashBytes(key, std::char_traits<char>::length(key));
  } else if constexpr (std::is_same_v<K, CString>) {
    return ZazAfxHashBytes(key.GetString(), static_cast<size_t>(key.GetLength()));
  } else if constexpr (std::is_pointer_v<K> || std::is_integral_v<K> || std::is_enum_v<K>) {
    uint64_t v;
    if constexpr (std::is_pointer_v<K>) {
      v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    } else {
      v = static_cast<uint64_t>(key);
    }
    // Spread aligned pointers and small integers over every bucket.
    v *= 0x9E3779B97F4A7C15ull;
    return static_cast<UINT>(v >> 32);
  } else {
    return static_cast<UINT>(std::hash<K>{}(key));
  }
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 public:
  explicit CMap(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
  ~CMap() override { RemoveAll(); }

  INT_PTR GetCount() const { return m_nCount; }
  INT_PTR GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
    Assoc* assoc = Find(key, HashKey<ARG_KEY>(key));
    if (assoc == nullptr) return FALSE;
    rValue = assoc->value;
    return TRUE;
  }
  void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
  // The value of key, added value-initialised when missing.
  VALUE& operator[](ARG_KEY key) {
    UINT hash = HashKey<ARG_KEY>(key);
    Assoc* assoc = Find(key, hash);
    if (assoc != nullptr) return assoc->value;
    if (m_buckets.empty()) {
      Rehash(kDefaultHashSize);
    } else if (static_cast<size_t>(m_nCount) >= 2 * m_buckets.size()) {
      Rehash(2 * m_buckets.size() + 1);
    }
    assoc = new Assoc(key, hash);
    Assoc*& head = m_buckets[hash % m_buckets.size()];
    assoc->next = head;
    head = assoc;
    ++m_nCount;
    return assoc->value;
  }
  // Returns FALSE when key was not there.
  BOOL RemoveKey(ARG_KEY key) {
    if (m_buckets.empty()) return FALSE;
    UINT hash = HashKey<ARG_KEY>(key);
    for (Assoc** link = &m_buckets[hash % m_buckets.size()]; *link != nullptr;
         link = &(*link)->next) {
      if ((*link)->hash == hash && (*link)->key == key) {
        Assoc* found = *link;
        *link = found->next;
        delete found;
        --m_nCount;
        return TRUE;
      }
    }
    return FALSE;
  }
  void RemoveAll() {
    for (Assoc*& head : m_buckets) {
      while (head != nullptr) {
        Assoc* next = head->next;
        delete head;
        head = next;
      }
    }
    m_nCount = 0;
  }

  // NULL for an empty map, else BEFORE_START_POSITION.
  POSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : BEFORE_START_POSITION; }
  // Copies out the association at rNextPosition and moves it on (NULL after
  // the last one).
  void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
    Assoc* assoc;
    if (rNextPosition == BEFORE_START_POSITION) {
      assoc = FirstFrom(0);
    } else {
      assoc = reinterpret_cast<Assoc*>(rNextPosition);
    }
    if (assoc == nullptr) AfxThrowInvalidArgException();
    Assoc* next =
        assoc->next != nullptr ? assoc->next : FirstFrom(assoc->hash % m_buckets.size() + 1);
    rNextPosition = reinterpret_cast<POSITION>(next);
    rKey = assoc->key;
    rValue = assoc->value;
  }

  // Sets the number of buckets (rehashing what the map holds).
  void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE) {
    (void)bAllocNow;
    Rehash(hashSize == 0 ? kDefaultHashSize : hashSize);
  }
  UINT GetHashTableSize() const { return static_cast<UINT>(m_buckets.size()); }

 private:
  static constexpr size_t kDefaultHashSize = 17;

  struct Assoc {
    Assoc(ARG_KEY k, UINT h) : hash(h), key(k), value() {}
    Assoc* next = nullptr;
    UINT hash;
    KEY key;
    VALUE value;
  };

  Assoc* Find(ARG_KEY key, UINT hash) const {
    if (m_buckets.empty()) return nullptr;
    for (Assoc* assoc = m_buckets[hash % m_buckets.size()]; assoc != nullptr; assoc = assoc->next) {
      if (assoc->hash == hash && assoc->key == key) return assoc;
    }
    return nullptr;
  }
  Assoc* FirstFrom(size_t bucket) const {
    for (; bucket < m_buckets.size(); ++bucket) {
      if (m_buckets[bucket] != nullptr) return m_buckets[bucket];
    }
    return nullptr;
  }
  void Rehash(size_t nBuckets) {
    std::vector<Assoc*> buckets(nBuckets, nullptr);
    for (Assoc* head : m_buckets) {
      while (head != nullptr) {
        Assoc* next = head->next;
        Assoc*& slot = buckets[head->hash % nBuckets];
        head->next = slot;
        slot = head;
        head = next;
      }
    }
    m_buckets.swap(buckets);
  }

  std::vector<Assoc*> m_buckets;
  INT_PTR m_nCount = 0;
};

class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
 public:
  explicit CMapPtrToPtr(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};

class CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*> {
 public:
  explicit CMapStringToPtr(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};

class CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR> {
 public:
  explicit CMapStringToString(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};

#endif  // ZAZ_AFX_AFXMAP_H_
