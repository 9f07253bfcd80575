// Events and notes to listeners, and looking functions up by name.
#include <cstring>
#include <vector>

#include "dyx_test.h"

namespace {

// Records what each listener is told and compares it with what was sent, then checks how functions
// are found by name. The callbacks append to the shared list heard, and the int behind their
// context pointer says which listener was called. Listeners stay registered once added, so the
// steps of the delivery test depend on their order, and heard is cleared between them.
struct Heard {
  int who;
  std::vector<int32_t> values;
  const void *data;
};
std::vector<Heard> heard;

void OnEvent(void *ctx, int32_t cls, int32_t id, int32_t action, int32_t value) {
  heard.push_back({*static_cast<int *>(ctx), {cls, id, action, value}, nullptr});
}

// Keeps the pointer to the data and not the bytes, so the test can check that the very same
// pointer arrives.
void OnNote(void *ctx, int32_t event, int32_t a, int32_t b, int32_t c, const void *data,
            int32_t length, int32_t f, int32_t g) {
  heard.push_back({*static_cast<int *>(ctx), {event, a, b, c, length, f, g}, data});
}

int late = 9;
// Records nothing itself, but adds one more listener at each event it hears.
void AddsAListener(void *, int32_t, int32_t, int32_t, int32_t) {
  S_AddEventListener(OnEvent, &late);  // from inside a delivery: no deadlock
}

TEST(PlatformEvents, DeliveredToEveryListenerInOrder) {
  // Has to come before the first registration, as listeners are not removed again.
  eventNotify(1, 2, 3, 4);  // nobody listens yet
  SendNoteMgrEvt(1, 2, 3, 4, nullptr, 0, 0, 0);
  EXPECT_TRUE(heard.empty());

  // Static, because the listeners keep these addresses after the test body has ended.
  static int one = 1, two = 2, three = 3;
  ASSERT_EQ(S_AddEventListener(OnEvent, &one), 0);
  ASSERT_EQ(S_AddNoteListener(OnNote, &two), 0);
  ASSERT_EQ(S_AddEventListener(OnEvent, &three), 0);
  EXPECT_EQ(S_AddEventListener(nullptr, &one), -1);
  EXPECT_EQ(S_AddNoteListener(nullptr, &one), -1);

  eventNotify(10, 1234, 5, -6);
  // Events reach the two event listeners in the order they were added; the note listener between
  // them hears nothing.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].who, 1);
  EXPECT_EQ(heard[1].who, 3);
  EXPECT_EQ(heard[1].values, (std::vector<int32_t>{10, 1234, 5, -6}));

  heard.clear();
  const char payload[] = "job";
  SendNoteMgrEvt(71, 1, 2, 3, payload, 4, 5, 6);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].who, 2);
  EXPECT_EQ(heard[0].values, (std::vector<int32_t>{71, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(heard[0].data, payload);

  heard.clear();
  ASSERT_EQ(S_AddEventListener(AddsAListener, nullptr), 0);
  eventNotify(1, 1, 1, 1);
  // one and three are heard; the listener added during this delivery is not called for it.
  EXPECT_EQ(heard.size(), 2u);  // the listener added meanwhile hears the next one
  heard.clear();
  eventNotify(2, 2, 2, 2);
  // Now one, three and late are heard. AddsAListener adds another during this delivery too, which
  // again has to wait for the next event.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[2].who, 9);
}

// Returns a length that "four" cannot have, so the result tells which function was called.
size_t FakeStrlen(const char *) {
  return 4242;
}
int32_t Double(int32_t x) {
  return 2 * x;
}

TEST(PlatformEvents, ProcLookupPrefersRegisteredFunctions) {
  using Strlen = size_t (*)(const char *);
  void *real = S_GetProcAddress(0, "strlen");
  ASSERT_NE(real, nullptr);  // found through the dynamic linker
  EXPECT_EQ(reinterpret_cast<Strlen>(real)("four"), 4u);

  ASSERT_EQ(S_RegisterProc("strlen", reinterpret_cast<void *>(&FakeStrlen)), 0);
  EXPECT_EQ(reinterpret_cast<Strlen>(S_GetProcAddress(0, "strlen"))("four"), 4242u);
  // Registering null removes the entry, and the lookup falls back to the dynamic linker.
  ASSERT_EQ(S_RegisterProc("strlen", nullptr), 0);  // the double is taken away again
  EXPECT_EQ(reinterpret_cast<Strlen>(S_GetProcAddress(0, "strlen"))("four"), 4u);

  ASSERT_EQ(S_RegisterProc("pc2mac", reinterpret_cast<void *>(&FakeStrlen)), 0);
  ASSERT_EQ(S_RegisterProc("pc2mac", reinterpret_cast<void *>(&Double)), 0);  // replaces
  using Fn = int32_t (*)(int32_t);
  // The cast must fit the function registered last, which is Double: 2 * 21 = 42.
  EXPECT_EQ(reinterpret_cast<Fn>(S_GetProcAddress(0, "pc2mac"))(21), 42);

  EXPECT_EQ(S_GetProcAddress(0, "dyx_no_such_component_function"), nullptr);
  EXPECT_EQ(S_GetProcAddress(0, nullptr), nullptr);
  EXPECT_EQ(S_GetProcAddress(0, ""), nullptr);
  EXPECT_EQ(S_RegisterProc(nullptr, reinterpret_cast<void *>(&Double)), -1);
}

}  // namespace
