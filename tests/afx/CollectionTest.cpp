/*
 * Tests the list, map and string array classes of afx.h: order and links after changes, removal
 * while iterating, keys with zero bytes, and errors for bad positions and indexes. Items and
 * ItemsBackwards turn a list into a vector, so that one comparison covers both order and length.
 * ThrowsInvalidArg runs a lambda and reports whether the expected exception came out.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "afx.h"

namespace {

// Exceptions are thrown as pointers, so the handler has to release the object with Delete. An
// exception of another type is not caught here and fails the calling test.
template <class F>
bool ThrowsInvalidArg(F f) {
  try {
    f();
  } catch (CInvalidArgException* e) {
    e->Delete();
    return true;
  }
  return false;
}

std::vector<int> Items(const CList<int, int>& list) {
  std::vector<int> out;
  for (POSITION pos = list.GetHeadPosition(); pos != NULL;) out.push_back(list.GetNext(pos));
  return out;
}

// Walks the backward links, which Items does not touch. A removal or insertion that mends only one
// direction shows up when both are compared.
std::vector<int> ItemsBackwards(const CList<int, int>& list) {
  std::vector<int> out;
  for (POSITION pos = list.GetTailPosition(); pos != NULL;) out.push_back(list.GetPrev(pos));
  return out;
}

TEST(CListTest, RemoveCurrentWhileIterating) {
  CList<int, int> list;
  for (int i = 0; i < 10; ++i) list.AddTail(i);
  for (POSITION pos = list.GetHeadPosition(); pos != NULL;) {
    // GetNext returns the current item and moves pos past it, so cur must be saved first. By the
    // time cur is removed, pos no longer refers to it. Of 0 to 9, only 1, 4 and 7 leave a
    // remainder of 1 and stay.
    POSITION cur = pos;
    if (list.GetNext(pos) % 3 != 1) list.RemoveAt(cur);
  }
  EXPECT_EQ(Items(list), (std::vector<int>{1, 4, 7}));
  EXPECT_EQ(ItemsBackwards(list), (std::vector<int>{7, 4, 1}));
  EXPECT_EQ(list.GetCount(), 3);
  // Removing head and tail relinks both ends.
  list.RemoveAt(list.GetHeadPosition());
  list.RemoveAt(list.GetTailPosition());
  EXPECT_EQ(Items(list), (std::vector<int>{4}));
  EXPECT_EQ(list.GetHead(), 4);
  EXPECT_EQ(list.GetTail(), 4);
  // Removing the last item must clear both end positions, not just the count.
  list.RemoveAt(list.GetHeadPosition());
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetTailPosition(), nullptr);
}

TEST(CListTest, FindInsertAndIndex) {
  CList<int, int> list;
  POSITION two = list.AddTail(2);
  list.AddHead(1);
  list.AddTail(2);
  EXPECT_EQ(list.Find(2), two);
  // The search begins after the given position, so it finds the second 2 and not the one at two
  // itself.
  POSITION second = list.Find(2, two);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, two);
  EXPECT_EQ(list.Find(2, second), nullptr);
  EXPECT_EQ(list.Find(9), nullptr);

  list.InsertBefore(two, 10);
  list.InsertAfter(two, 20);
  list.InsertBefore(NULL, 0);  // at the head
  list.InsertAfter(NULL, 99);  // at the tail
  // Positions stay valid while neighbours are inserted: second still refers to the last 2, which
  // now becomes 3.
  list.SetAt(second, 3);
  EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 10, 2, 20, 3, 99}));
  EXPECT_EQ(ItemsBackwards(list), (std::vector<int>{99, 3, 20, 2, 10, 1, 0}));
  EXPECT_EQ(list.GetAt(list.FindIndex(3)), 2);
  // Seven items have the indexes 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(list.FindIndex(7), nullptr);
  EXPECT_EQ(list.FindIndex(-1), nullptr);

  EXPECT_EQ(list.RemoveHead(), 0);
  EXPECT_EQ(list.RemoveTail(), 99);
  EXPECT_EQ(list.GetSize(), 5);
}

TEST(CListTest, EmptyListAndNullPositionThrow) {
  CList<int, int> list;
  EXPECT_TRUE(ThrowsInvalidArg([&] { list.RemoveHead(); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { list.RemoveTail(); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { list.GetHead(); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { list.RemoveAt(NULL); }));
  POSITION pos = NULL;
  EXPECT_TRUE(ThrowsInvalidArg([&] { list.GetNext(pos); }));
}

TEST(CListTest, AppendListToItself) {
  CList<int, int> list;
  list.AddTail(1);
  list.AddTail(2);
  // The source grows while it is being appended, so a walk to its current end would not finish.
  // The two items become four here, and the next call doubles them to eight.
  list.AddTail(&list);
  list.AddHead(&list);
  EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));
}

// Counts its live instances through the caller's integer, which must outlive every instance.
struct Tracked : CObject {
  explicit Tracked(int* live) : m_live(live) { ++*m_live; }
  ~Tracked() override { --*m_live; }
  int* m_live;
};

TEST(CListTest, ObListHoldsPointersItDoesNotOwn) {
  int live = 0;
  {
    CObList list;
    list.AddTail(new Tracked(&live));
    list.AddTail(new Tracked(&live));
    EXPECT_EQ(live, 2);
    while (!list.IsEmpty()) delete list.RemoveHead();
  }
  EXPECT_EQ(live, 0);
  CStringList names;
  names.AddTail("a");
  // The explicit length keeps the zero byte inside the string. Find must compare all three bytes,
  // so "b" alone does not match.
  names.AddTail(CString("b\0c", 3));
  EXPECT_EQ(names.GetTail().GetLength(), 3);
  EXPECT_NE(names.Find(CString("b\0c", 3)), nullptr);
  EXPECT_EQ(names.Find("b"), nullptr);
}

TEST(CMapTest, ReplaceRemoveAndLookup) {
  CMap<CString, LPCTSTR, int, int> map;
  map.SetAt("a", 1);
  map.SetAt("a", 2);
  map["b"] = 3;
  EXPECT_EQ(map.GetCount(), 2);
  int v = 0;
  EXPECT_TRUE(map.Lookup("a", v));
  EXPECT_EQ(v, 2);
  // The new key raises the count from 2 to 3 on the next line, although nothing was assigned.
  EXPECT_EQ(map["c"], 0);  // operator[] adds a value-initialised entry
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_TRUE(map.RemoveKey("a"));
  EXPECT_FALSE(map.RemoveKey("a"));
  v = 77;
  EXPECT_FALSE(map.Lookup("a", v));
  EXPECT_EQ(v, 77);  // untouched on a miss
  map.RemoveAll();
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_FALSE(map.RemoveKey("b"));
}

TEST(CMapTest, RemoveEachKeyWhileIterating) {
  CMap<int, int, int, int> map;
  const int n = 1000;  // enough to grow the table several times
  for (int i = 0; i < n; ++i) map[i] = i * 10;
  EXPECT_EQ(map.GetCount(), n);
  std::set<int> seen;
  POSITION pos = map.GetStartPosition();
  while (pos != NULL) {
    int key, value;
    // Moves pos on before returning the pair, so the key just returned may be removed without
    // losing the place. The set proves that each key comes up once even as the even ones
    // disappear.
    map.GetNextAssoc(pos, key, value);
    EXPECT_EQ(value, key * 10);
    EXPECT_TRUE(seen.insert(key).second) << "key visited twice: " << key;
    if (key % 2 == 0) {
      EXPECT_TRUE(map.RemoveKey(key));
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(n));
  EXPECT_EQ(map.GetCount(), n / 2);
  for (int i = 0; i < n; ++i) {
    int value;
    // Only the 500 odd keys are left, so the lookup has to succeed exactly for odd i.
    EXPECT_EQ(map.Lookup(i, value), i % 2 == 1) << i;
  }
}

TEST(CMapTest, KeysRemovedBeforeTheFirstStepAreNotVisited) {
  CMap<int, int, int, int> map;
  map[1] = 1;
  map[2] = 2;
  POSITION pos = map.GetStartPosition();
  // Either key may be first in the table. If it is 1, the start position taken above must not lead
  // to the removed entry; if it is 2, the walk must not reach 1 afterwards.
  map.RemoveKey(1);
  int key, value, visits = 0;
  while (pos != NULL) {
    map.GetNextAssoc(pos, key, value);
    EXPECT_EQ(key, 2);
    ++visits;
  }
  EXPECT_EQ(visits, 1);
}

TEST(CMapTest, InitHashTableKeepsEntries) {
  CMap<CString, const CString&, CString, const CString&> map;
  map.SetAt(CString("k\0a", 3), "x");
  map.SetAt(CString("k\0b", 3), "y");
  // Resizing a filled map has to place the existing entries again by the new table size, or the
  // lookup below would miss them.
  map.InitHashTable(101);
  EXPECT_EQ(map.GetHashTableSize(), 101u);
  CString v;
  EXPECT_TRUE(map.Lookup(CString("k\0b", 3), v));
  EXPECT_EQ(v, "y");
  EXPECT_FALSE(map.Lookup(CString("k"), v));  // keys with zeros stay distinct
}

TEST(CMapTest, PtrToPtr) {
  CMapPtrToPtr map;
  int a = 0, b = 0;
  map.SetAt(&a, &b);
  // NULL is valid both as a key and as a value, so the result of Lookup, not the pointer it
  // stores, tells whether the key exists.
  map.SetAt(NULL, &a);
  map.SetAt(&b, NULL);
  void* v = nullptr;
  EXPECT_TRUE(map.Lookup(NULL, v));
  EXPECT_EQ(v, &a);
  EXPECT_TRUE(map.Lookup(&b, v));
  EXPECT_EQ(v, nullptr);
  std::map<void*, void*> seen;
  for (POSITION pos = map.GetStartPosition(); pos != NULL;) {
    void* key;
    map.GetNextAssoc(pos, key, v);
    seen[key] = v;
    map.RemoveKey(key);
  }
  EXPECT_EQ(seen, (std::map<void*, void*>{{&a, &b}, {nullptr, &a}, {&b, nullptr}}));
  EXPECT_TRUE(map.IsEmpty());
}

TEST(CStringArrayTest, AddInsertRemoveAndBounds) {
  CStringArray arr;
  EXPECT_EQ(arr.Add("name"), 0);
  EXPECT_EQ(arr.Add(CString("value")), 1);
  EXPECT_EQ(arr.GetUpperBound(), 1);
  arr.InsertAt(4, "far");  // grows with empty strings up to the index
  EXPECT_EQ(arr.GetSize(), 5);
  EXPECT_TRUE(arr[2].IsEmpty() && arr[3].IsEmpty());
  EXPECT_EQ(arr[4], "far");
  // Puts two copies in front, taking the size from 5 to 7; the RemoveAt below takes out the same
  // two.
  arr.InsertAt(0, "x", 2);
  EXPECT_EQ(arr.GetCount(), 7);
  arr.RemoveAt(0, 2);
  EXPECT_EQ(arr.GetAt(0), "name");
  arr.ElementAt(0) += "!";
  arr.SetAt(1, "v");
  EXPECT_EQ(arr[0], "name!");
  EXPECT_EQ(arr[1], "v");

  EXPECT_TRUE(ThrowsInvalidArg([&] { arr.GetAt(5); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { arr.SetAt(-1, "x"); }));
  // Index 3 is valid, but three items from there would end at 6 in an array of 5.
  EXPECT_TRUE(ThrowsInvalidArg([&] { arr.RemoveAt(3, 3); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { arr.SetSize(-1); }));
  EXPECT_EQ(arr.GetSize(), 5);

  // Append and Copy, also of the array itself.
  EXPECT_EQ(arr.Append(arr), 5);
  EXPECT_EQ(arr.GetSize(), 10);
  EXPECT_EQ(arr[5], "name!");
  CStringArray other;
  other.Copy(arr);
  // Copying onto itself must not empty the array before reading it.
  other.Copy(other);
  EXPECT_EQ(other.GetSize(), 10);
  arr.SetSize(1);
  EXPECT_EQ(arr.GetSize(), 1);
  arr.RemoveAll();
  EXPECT_TRUE(arr.IsEmpty());
  // The copy has its own items: index 9 holds the duplicate of index 4, even after arr was
  // emptied.
  EXPECT_EQ(other[9], "far");
}

}  // namespace
