// Intrusive lists with the node first in the caller's record.
#include <vector>

#include "dyx_test.h"

namespace {

// The lists link nodes, not records. With node at offset 0, a node pointer can be cast back to the
// Record around it.
struct Record {
  LST_NODE node;  // first, as the lists require
  int value;
};

// Collects the values from first to last, so one comparison checks both membership and order.
std::vector<int> Values(LST_LIST *list) {
  std::vector<int> out;
  for (LST_NODE *n = lstFirst(list); n != nullptr; n = lstNext(n))
    out.push_back(reinterpret_cast<Record *>(n)->value);
  return out;
}

TEST(PlatformLists, AddWalkAndDelete) {
  LST_LIST list;
  lstInit(&list);
  EXPECT_EQ(lstFirst(&list), nullptr);
  EXPECT_EQ(lstCount(&list), 0);
  Record r[5];
  for (int i = 0; i < 5; ++i) {
    r[i].value = i;
    lstAdd(&list, &r[i].node);
  }
  EXPECT_EQ(Values(&list), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(lstCount(&list), 5);
  // The list's own node points back to the last record, which is where backward walks start.
  EXPECT_EQ(list.node.previous, &r[4].node);

  // The steps run on one list, so left is what remains after all removals so far.
  struct Step {
    int remove;
    std::vector<int> left;
  } const steps[] = {
      {2, {0, 1, 3, 4}},  // middle
      {0, {1, 3, 4}},     // first
      {4, {1, 3}},        // last
      {2, {1, 3}},        // already gone: nothing happens
      {3, {1}},          {1, {}},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.remove);
    lstDelete(&list, &r[s.remove].node);
    EXPECT_EQ(Values(&list), s.left);
    EXPECT_EQ(lstCount(&list), static_cast<int32_t>(s.left.size()));
    // Walking backwards gives the same nodes.
    std::vector<int> back;
    // Inserting at the front turns the backward walk into forward order for the comparison.
    for (LST_NODE *n = list.node.previous; n != nullptr; n = n->previous)
      back.insert(back.begin(), reinterpret_cast<Record *>(n)->value);
    EXPECT_EQ(back, s.left);
  }
  lstAdd(&list, &r[3].node);  // a deleted node can be added again
  EXPECT_EQ(Values(&list), (std::vector<int>{3}));
}

TEST(PlatformLists, NodesOfAnotherListAndNullsAreLeftAlone) {
  LST_LIST a, b;
  lstInit(&a);
  lstInit(&b);
  Record x{{nullptr, nullptr}, 1}, y{{nullptr, nullptr}, 2};
  lstAdd(&a, &x.node);
  lstAdd(&b, &y.node);
  // y is linked in b, so deleting it through a must change neither chain, nor a's count.
  lstDelete(&a, &y.node);
  EXPECT_EQ(Values(&a), (std::vector<int>{1}));
  EXPECT_EQ(Values(&b), (std::vector<int>{2}));
  EXPECT_EQ(lstCount(&a), 1);

  lstInit(nullptr);
  // x stays in a throughout, so these calls must not unlink it.
  lstAdd(nullptr, &x.node);
  lstAdd(&a, nullptr);
  lstDelete(nullptr, &x.node);
  lstDelete(&a, nullptr);
  EXPECT_EQ(lstFirst(nullptr), nullptr);
  EXPECT_EQ(lstNext(nullptr), nullptr);
  EXPECT_EQ(lstCount(nullptr), 0);
  EXPECT_EQ(Values(&a), (std::vector<int>{1}));
}

}  // namespace
