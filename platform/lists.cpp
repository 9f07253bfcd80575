// Intrusive doubly linked lists: the node is the first member of the
// caller's record, the list keeps its first and last node and a count.
#include "platform/runtime_internal.h"

extern "C" void lstInit(LST_LIST *list) {
  if (list == nullptr) return;
  list->node.next = nullptr;
  list->node.previous = nullptr;
  list->count = 0;
}

extern "C" void lstAdd(LST_LIST *list, LST_NODE *node) {
  if (list == nullptr || node == nullptr) return;
  node->next = nullptr;
  node->previous = list->node.previous;
  if (list->node.previous != nullptr)
    list->node.previous->next = node;
  else
    list->node.next = node;
  list->node.previous = node;
  ++list->count;
}

extern "C" void lstDelete(LST_LIST *list, LST_NODE *node) {
  if (list == nullptr || node == nullptr || list->count <= 0) return;
  // A node whose links do not lead back to it (one deleted already, or the
  // end of another list) is left alone; proving membership would cost a walk.
  if (node->previous == nullptr ? list->node.next != node : node->previous->next != node) return;
  if (node->next == nullptr ? list->node.previous != node : node->next->previous != node) return;
  if (node->previous != nullptr)
    node->previous->next = node->next;
  else
    list->node.next = node->next;
  if (node->next != nullptr)
    node->next->previous = node->previous;
  else
    list->node.previous = node->previous;
  node->next = nullptr;
  node->previous = nullptr;
  --list->count;
}

extern "C" LST_NODE *lstFirst(LST_LIST *list) {
  return list != nullptr ? list->node.next : nullptr;
}

extern "C" LST_NODE *lstNext(LST_NODE *node) {
  return node != nullptr ? node->next : nullptr;
}

extern "C" int32_t lstCount(LST_LIST *list) {
  return list != nullptr ? list->count : 0;
}
