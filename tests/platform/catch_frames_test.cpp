// Catch frames: install and reinstate, raising under a frame, and a raise on a
// thread without a frame, which only records its code.
#include <thread>

#include "dyx_test.h"
#include "platform/runtime_internal.h"

namespace {

using dyx::rt::HasCatchFrame;
using dyx::rt::RuntimeException;

// Mode 1 installs a frame, links it to the one in force through previous and returns that one;
// mode -1 puts the given frame in force, or none for nullptr, and returns the one it replaces.
TEST(PlatformCatchFrames, InstallReturnsTheFrameBeforeAndReinstateRestoresIt) {
  EXPECT_FALSE(HasCatchFrame());
  // The 55 is there to be wiped: installing must reset code to 0, or a stale value could pass for
  // a raise.
  SI_CatchFrame outer{nullptr, 55}, inner{};
  EXPECT_EQ(SI_SetCatchBuf(&outer, 1), nullptr);
  EXPECT_EQ(outer.code, 0) << "a fresh frame";
  EXPECT_EQ(SI_SetCatchBuf(&inner, 1), &outer);
  EXPECT_EQ(inner.previous, &outer);
  EXPECT_EQ(SI_SetCatchBuf(&outer, -1), &inner);
  EXPECT_TRUE(HasCatchFrame());
  EXPECT_EQ(SI_SetCatchBuf(nullptr, -1), &outer);
  EXPECT_FALSE(HasCatchFrame());
  // Neither another mode nor installing nothing changes the frame in force.
  EXPECT_EQ(SI_SetCatchBuf(&outer, 0), nullptr);
  EXPECT_EQ(SI_SetCatchBuf(nullptr, 1), nullptr);
  EXPECT_FALSE(HasCatchFrame());
}

TEST(PlatformCatchFrames, ThrowUnderAFrameIsCaughtWithItsCode) {
  SI_CatchFrame frame{};
  SI_CatchFrame *previous = SI_SetCatchBuf(&frame, 1);
  bool after = false;
  int32_t caught = 0;
  try {
    SI_Throw(2);
    after = true;
  } catch (const RuntimeException &e) {
    caught = e.code;
  }
  EXPECT_EQ(SI_GetExceptionCode(), 2);
  // A raise leaves its frame in force, so the handler has to put the previous one back. The frame
  // is a local, and the thread must not keep pointing at it after the test returns.
  SI_SetCatchBuf(previous, -1);
  SI_EndCatch();
  EXPECT_FALSE(after) << "the raise ends the guarded code where it stood";
  EXPECT_EQ(caught, 2);
  EXPECT_EQ(frame.code, 2);
  EXPECT_FALSE(HasCatchFrame());
}

TEST(PlatformCatchFrames, NestedFramesCatchInTurn) {
  SI_CatchFrame outer{}, inner{};
  SI_CatchFrame *before = SI_SetCatchBuf(&outer, 1);
  std::vector<int32_t> seen;
  try {
    SI_CatchFrame *mid = SI_SetCatchBuf(&inner, 1);
    try {
      SI_Throw(4);
    } catch (const RuntimeException &e) {
      seen.push_back(e.code);
    }
    // Until this call inner is still in force, although it has already caught the 4. Reinstating
    // outer first is what makes the 9 land in outer.code and leaves inner.code at 4.
    EXPECT_EQ(SI_SetCatchBuf(mid, -1), &inner);
    SI_EndCatch();
    SI_Throw(9);  // now the outer frame's
  } catch (const RuntimeException &e) {
    seen.push_back(e.code);
  }
  SI_SetCatchBuf(before, -1);
  SI_EndCatch();
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 9}));
  EXPECT_EQ(inner.code, 4);
  EXPECT_EQ(outer.code, 9);
}

// The catch-all turns an unexpected exception into a failed check on returned.
TEST(PlatformCatchFrames, ThrowWithoutAFrameRecordsTheCodeAndReturns) {
  bool returned = false;
  try {
    SI_Throw(7);
    returned = true;
  } catch (...) {
  }
  EXPECT_TRUE(returned);
  EXPECT_EQ(SI_GetExceptionCode(), 7);
}

TEST(PlatformCatchFrames, FramesBelongToTheirThread) {
  SI_CatchFrame frame{};
  SI_CatchFrame *previous = SI_SetCatchBuf(&frame, 1);
  // Both flags start at the opposite of what is expected, so a thread body that never ran would
  // fail the test.
  bool otherHadFrame = true, otherReturned = false;
  int32_t otherCode = 0;
  std::thread t([&] {
    otherHadFrame = HasCatchFrame();
    SI_Throw(3);  // no frame on this thread: returns
    otherReturned = true;
    otherCode = SI_GetExceptionCode();
  });
  // The join comes before the checks because the other thread writes these plain locals.
  t.join();
  SI_SetCatchBuf(previous, -1);
  EXPECT_FALSE(otherHadFrame);
  EXPECT_TRUE(otherReturned);
  EXPECT_EQ(otherCode, 3);
  EXPECT_EQ(frame.code, 0) << "this thread's frame saw nothing";
  EXPECT_EQ(SI_GetExceptionCode(), 0);
}

}  // namespace
