// CArray: a growable array, and the named arrays built on it.
//
// An index outside the array throws CInvalidArgException (SetAtGrow and
// InsertAt grow the array instead). Block and growth sizes are accepted and
// left to the storage.
#ifndef ZAZ_AFX_AFXARRAY_H_
#define ZAZ_AFX_AFXARRAY_H_

#include <vector>

#include "AfxException.h"
#include "AfxObject.h"
#include "AfxString.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  BOOL IsEmpty() const { return m_items.empty(); }

  // New elements are value-initialised.
  void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1) {
    (void)nGrowBy;
    if (nNewSize < 0) AfxThrowInvalidArgException();
    m_items.resize(static_cast<size_t>(nNewSize));
  }
  void FreeExtra() { m_items.shrink_to_fit(); }
  void RemoveAll() { m_items.clear(); }

  const TYPE& GetAt(INT_PTR nIndex) const { return m_items[Check(nIndex)]; }
  TYPE& GetAt(INT_PTR nIndex) { return m_items[Check(nIndex)]; }
  void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_items[Check(nIndex)] = newElement; }
  TYPE& ElementAt(INT_PTR nIndex) { return m_items[Check(nIndex)]; }
  const TYPE& ElementAt(INT_PTR nIndex) const { return m_items[Check(nIndex)]; }
  const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE& operator[](INT_PTR nIndex) { return GetAt(nIndex); }
  const TYPE* GetData() const { return m_items.empty() ? nullptr : m_items.data(); }
  TYPE* GetData() { return m_items.empty() ? nullptr : m_items.data(); }

  void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement) {
    if (nIndex < 0) AfxThrowInvalidArgException();
    if (nIndex >= GetSize()) SetSize(nIndex + 1);
    m_items[static_cast<size_t>(nIndex)] = newElement;
  }
  // Returns the index of the new element.
  INT_PTR Add(ARG_TYPE newElement) {
    m_items.push_back(newElement);
    return GetSize() - 1;
  }
  // Returns the index of the first appended element.
  INT_PTR Append(const CArray& src) {
    INT_PTR nOldSize = GetSize();
    if (&src == this) {
      std::vector<TYPE> copy(m_items);
      m_items.insert(m_items.end(), copy.begin(), copy.end());
    } else {
      m_items.insert(m_items.end(), src.m_items.begin(), src.m_items.end());
    }
    return nOldSize;
  }
  void Copy(const CArray& src) {
    if (&src != this) m_items = src.m_items;
  }

  // An index past the end grows the array up to it first.
  void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount < 0) AfxThrowInvalidArgException();
    if (nIndex > GetSize()) SetSize(nIndex);
    TYPE value(newElement);  // newElement may refer into the array
    m_items.insert(m_items.begin() + nIndex, static_cast<size_t>(nCount), value);
  }
  void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray) {
    if (pNewArray == nullptr || nStartIndex < 0) AfxThrowInvalidArgException();
    if (nStartIndex > GetSize()) SetSize(nStartIndex);
    std::vector<TYPE> copy(pNewArray->m_items);
    m_items.insert(m_items.begin() + nStartIndex, copy.begin(), copy.end());
  }
  // Throws when [nIndex, nIndex + nCount) is not inside the array.
  void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount < 0 || nIndex > GetSize() || nCount > GetSize() - nIndex) {
      AfxThrowInvalidArgException();
    }
    m_items.erase(m_items.begin() + nIndex, m_items.begin() + nIndex + nCount);
  }

 private:
  size_t Check(INT_PTR nIndex) const {
    if (nIndex < 0 || nIndex >= GetSize()) AfxThrowInvalidArgException();
    return static_cast<size_t>(nIndex);
  }

  std::vector<TYPE> m_items;
};

class CStringArray : public CArray<CString, const CString&> {
 public:
  CStringArray() = default;
};

class CPtrArray : public CArray<void*, void*> {
 public:
  CPtrArray() = default;
};

class CByteArray : public CArray<BYTE, BYTE> {
 public:
  CByteArray() = default;
};

class CDWordArray : public CArray<DWORD, DWORD> {
 public:
  CDWordArray() = default;
};

#endif  // ZAZ_AFX_AFXARRAY_H_
