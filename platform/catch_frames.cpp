// The runtime's catch frames, over a C++ exception. A frame installed on a
// thread makes SI_Throw raise RuntimeException there; the code that installed
// the frame catches it (the job monitor's loop does, around each pass). On a
// thread without a frame SI_Throw only records its code and returns, so that
// no exception ever leaves the library through an export.
#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

thread_local SI_CatchFrame *current = nullptr;
thread_local int32_t lastCode = 0;

}  // namespace

bool HasCatchFrame() { return current != nullptr; }

}  // namespace dyx::rt

using namespace dyx::rt;

extern "C" SI_CatchFrame *SI_SetCatchBuf(SI_CatchFrame *frame, int32_t mode) {
  SI_CatchFrame *before = current;
  if (mode == 1) {
    if (frame == nullptr) return before;
    frame->previous = before;
    frame->code = 0;
    current = frame;
  } else if (mode == -1) {
    current = frame;  // null: the thread has no frame any more
  }
  return before;
}

extern "C" void SI_Throw(int32_t code) {
  lastCode = code;
  if (current == nullptr) return;
  current->code = code;
  throw RuntimeException{code};
}

extern "C" int32_t SI_GetExceptionCode(void) { return lastCode; }

// The frame was reinstated by its owner before the block closes; nothing is
// left to undo.
extern "C" void SI_EndCatch(void) {}
