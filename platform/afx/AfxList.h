// CList: a doubly linked list whose POSITIONs are its nodes.
//
// A POSITION stays valid until its own element is removed, so the current
// element may be removed while iterating, as long as GetNext/GetPrev has
// already moved the position on:
//
//   for (POSITION pos = list.GetHeadPosition(); pos != NULL;) {
//     POSITION cur = pos;
//     if (list.GetNext(pos) == x) list.RemoveAt(cur);
//   }
//
// Head and tail operations on an empty list and null positions throw
// CInvalidArgException.
#ifndef ZAZ_AFX_AFXLIST_H_
#define ZAZ_AFX_AFXLIST_H_

#include "AfxException.h"
#include "AfxObject.h"
#include "AfxString.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
 public:
  explicit CList(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
  ~CList() override { RemoveAll(); }

  INT_PTR GetCount() const { return m_nCount; }
  INT_PTR GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  TYPE& GetHead() { return NonEmpty(m_pHead)->data; }
  const TYPE& GetHead() const { return NonEmpty(m_pHead)->data; }
  TYPE& GetTail() { return NonEmpty(m_pTail)->data; }
  const TYPE& GetTail() const { return NonEmpty(m_pTail)->data; }

  TYPE RemoveHead() {
    Node* node = NonEmpty(m_pHead);
    TYPE value(node->data);
    FreeNode(node);
    return value;
  }
  TYPE RemoveTail() {
    Node* node = NonEmpty(m_pTail);
    TYPE value(node->data);
    FreeNode(node);
    return value;
  }

  POSITION AddHead(ARG_TYPE newElement) { return Link(new Node(newElement), nullptr, m_pHead); }
  POSITION AddTail(ARG_TYPE newElement) { return Link(new Node(newElement), m_pTail, nullptr); }
  void AddHead(const CList* pNewList) {
    if (pNewList == nullptr) AfxThrowInvalidArgException();
    CList copy;
    copy.AddTail(pNewList);
    for (Node* node = copy.m_pTail; node != nullptr; node = node->prev) AddHead(node->data);
  }
  void AddTail(const CList* pNewList) {
    if (pNewList == nullptr) AfxThrowInvalidArgException();
    INT_PTR n = pNewList->m_nCount;  // stays right when pNewList is this list
    Node* node = pNewList->m_pHead;
    for (INT_PTR i = 0; i < n; ++i, node = node->next) AddTail(node->data);
  }

  void RemoveAll() {
    Node* node = m_pHead;
    while (node != nullptr) {
      Node* next = node->next;
      delete node;
      node = next;
    }
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
  }

  POSITION GetHeadPosition() const { return ToPos(m_pHead); }
  POSITION GetTailPosition() const { return ToPos(m_pTail); }

  // Return the element at rPosition and move rPosition to its neighbour
  // (NULL past the end).
  TYPE& GetNext(POSITION& rPosition) {
    Node* node = FromPos(rPosition);
    rPosition = ToPos(node->next);
    return node->data;
  }
  const TYPE& GetNext(POSITION& rPosition) const {
    Node* node = FromPos(rPosition);
    rPosition = ToPos(node->next);
    return node->data;
  }
  TYPE& GetPrev(POSITION& rPosition) {
    Node* node = FromPos(rPosition);
    rPosition = ToPos(node->prev);
    return node->data;
  }
  const TYPE& GetPrev(POSITION& rPosition) const {
    Node* node = FromPos(rPosition);
    rPosition = ToPos(node->prev);
    return node->data;
  }

  TYPE& GetAt(POSITION position) { return FromPos(position)->data; }
  const TYPE& GetAt(POSITION position) const { return FromPos(position)->data; }
  void SetAt(POSITION pos, ARG_TYPE newElement) { FromPos(pos)->data = newElement; }
  void RemoveAt(POSITION position) { FreeNode(FromPos(position)); }

  // A null position inserts at the head (InsertBefore) or tail (InsertAfter).
  POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
    if (position == nullptr) return AddHead(newElement);
    Node* at = FromPos(position);
    return Link(new Node(newElement), at->prev, at);
  }
  POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
    if (position == nullptr) return AddTail(newElement);
    Node* at = FromPos(position);
    return Link(new Node(newElement), at, at->next);
  }

  // The first element equal to searchValue after startAfter (from the head
  // when it is NULL), or NULL.
  POSITION Find(ARG_TYPE searchValue, POSITION startAfter = NULL) const {
    Node* node = startAfter == nullptr ? m_pHead : FromPos(startAfter)->next;
    for (; node != nullptr; node = node->next) {
      if (node->data == searchValue) return ToPos(node);
    }
    return nullptr;
  }
  // The position of the nIndex-th element, or NULL when out of range.
  POSITION FindIndex(INT_PTR nIndex) const {
    if (nIndex < 0 || nIndex >= m_nCount) return nullptr;
    Node* node = m_pHead;
    while (nIndex-- > 0) node = node->next;
    return ToPos(node);
  }

 private:
  struct Node {
    explicit Node(ARG_TYPE value) : data(value) {}
    Node* prev = nullptr;
    Node* next = nullptr;
    TYPE data;
  };

  static POSITION ToPos(Node* node) { return reinterpret_cast<POSITION>(node); }
  static Node* FromPos(POSITION pos) {
    if (pos == nullptr || pos == BEFORE_START_POSITION) AfxThrowInvalidArgException();
    return reinterpret_cast<Node*>(pos);
  }
  static Node* NonEmpty(Node* node) {
    if (node == nullptr) AfxThrowInvalidArgException();
    return node;
  }

  POSITION Link(Node* node, Node* prev, Node* next) {
    node->prev = prev;
    node->next = next;
    (prev != nullptr ? prev->next : m_pHead) = node;
    (next != nullptr ? next->prev : m_pTail) = node;
    ++m_nCount;
    return ToPos(node);
  }
  void FreeNode(Node* node) {
    (node->prev != nullptr ? node->prev->next : m_pHead) = node->next;
    (node->next != nullptr ? node->next->prev : m_pTail) = node->prev;
    --m_nCount;
    delete node;
  }

  Node* m_pHead = nullptr;
  Node* m_pTail = nullptr;
  INT_PTR m_nCount = 0;
};

class CObList : public CList<CObject*, CObject*> {
 public:
  explicit CObList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

class CPtrList : public CList<void*, void*> {
 public:
  explicit CPtrList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

class CStringList : public CList<CString, const CString&> {
 public:
  explicit CStringList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

#endif  // ZAZ_AFX_AFXLIST_H_
