// The class library's core: ownership, the pointer list, exception texts and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/messages.h"
#include "platform/vcl/sysutils.h"

namespace {

class Recorded : public vcl::TComponent {
 public:
  Recorded(vcl::TComponent* owner, std::string name, std::vector<std::string>& log)
      : vcl::TComponent(owner), log_(log) {
    Name = std::move(name);
  }
  // Name belongs to the base class and is still intact here, since the base is destroyed after
  // this body.
  ~Recorded() override { log_.push_back(Name); }

 private:
  std::vector<std::string>& log_;
};

}  // namespace

TEST(ComponentTest, OwnerFreesWhatItOwnsLastFirstAndAnEarlyFreeLeavesTheOwner) {
  std::vector<std::string> freed;
  {
    vcl::TComponent owner(nullptr);
    new Recorded(&owner, "a", freed);
    auto* b = new Recorded(&owner, "b", freed);
    new Recorded(&owner, "c", freed);
    // Freed early, b leaves the owner, so the end of the block frees only c and then a, and b is
    // not freed twice.
    delete b;
    EXPECT_EQ(owner.ComponentCount(), 2);
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(ListTest, BadIndexRaisesListError) {
  vcl::TList list;
  int item = 0;
  list.Add(&item);
  // With one item only index 0 is valid; 1 is the first index past the end.
  for (const int index : {-1, 1, 7}) {
    try {
      list.Get(index);
      ADD_FAILURE() << index;
    } catch (const vcl::EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

// The last character is compared with the full stop, code 46: 'l' (108) and '7' (55) come after it
// and get one, while the quote (39), '!' (33) and the stop itself do not. An empty text has no
// last character and stays empty.
TEST(ExceptionTextTest, FullStopIsAddedWhenTheLastCharacterSortsAfterIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Disk full", "Disk full."},
      {"Done.", "Done."},
      {"Failed to get data for 'x'", "Failed to get data for 'x'"},
      {"Stop!", "Stop!"},
      {"Code 7", "Code 7."},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(vcl::WithFullStop(text), shown) << text;
}

TEST(MessagesTest, PostedMessagesArriveInOrderAndSentOnesAnswerAtOnce) {
  std::vector<UINT> seen;
  const HWND wnd = vcl::AllocateHWnd([&](vcl::TMessage& m) {
    seen.push_back(m.Msg);
    m.Result = static_cast<LRESULT>(m.WParam + m.LParam);
  });
  EXPECT_TRUE(vcl::PostMessage(wnd, WM_USER + 1, 0, 0));
  EXPECT_TRUE(vcl::PostMessage(wnd, WM_USER + 2, 0, 0));
  // The sent message is handled inside the call and overtakes the two posted before it, which wait
  // for ProcessMessages. Its answer is 40 + 2 = 42.
  EXPECT_EQ(vcl::SendMessage(wnd, WM_USER + 3, 40, 2), 42);
  EXPECT_EQ(seen, std::vector<UINT>{WM_USER + 3});
  vcl::ProcessMessages();
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 3, WM_USER + 1, WM_USER + 2}));
  vcl::DeallocateHWnd(wnd);
  EXPECT_FALSE(vcl::PostMessage(wnd, WM_USER, 0, 0));
  EXPECT_EQ(vcl::SendMessage(wnd, WM_USER, 1, 1), 0);
}

TEST(MessagesTest, AWindowFreedWhileMessagesWaitOrWhileHandlingOneDropsTheRest) {
  int handled = 0;
  HWND wnd = nullptr;
  // The lambda captures wnd by reference, so when it runs it reads the handle that was assigned
  // after AllocateHWnd returned.
  wnd = vcl::AllocateHWnd([&](vcl::TMessage&) {
    ++handled;
    vcl::DeallocateHWnd(wnd);  // frees itself from inside its own procedure
  });
  vcl::PostMessage(wnd, WM_USER, 0, 0);
  vcl::PostMessage(wnd, WM_USER, 0, 0);
  vcl::ProcessMessages();
  // A second pass shows that the waiting message was dropped and not merely put off.
  vcl::ProcessMessages();
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(vcl::IsWindow(wnd));
}

TEST(MessagesTest, AnExceptionFromAPostedMessageIsHandledAndTheLoopGoesOn) {
  std::vector<std::string> shown;
  vcl::SetExceptionHandler(
      [&](const std::exception_ptr& e) { shown.push_back(vcl::ExceptionMessage(e)); });
  int after = 0;
  const HWND failing = vcl::AllocateHWnd([](vcl::TMessage&) { throw vcl::EListError("bad"); });
  const HWND fine = vcl::AllocateHWnd([&](vcl::TMessage&) { ++after; });
  vcl::PostMessage(failing, WM_USER, 0, 0);
  vcl::PostMessage(fine, WM_USER, 0, 0);
  vcl::ProcessMessages();
  // A sent message throws to its caller and bypasses the handler, which is why shown holds "bad"
  // just once.
  EXPECT_THROW(vcl::SendMessage(failing, WM_USER, 0, 0), vcl::EListError);
  // The handler refers to the local shown and would outlive it if it stayed installed after the
  // test.
  vcl::SetExceptionHandler(nullptr);
  vcl::DeallocateHWnd(failing);
  vcl::DeallocateHWnd(fine);
  EXPECT_EQ(shown, std::vector<std::string>{"bad"});
  EXPECT_EQ(after, 1);
}
