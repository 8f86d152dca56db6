// The answers to the X session manager's save-yourself round: a shutdown runs the
// session-end query inside an interaction (so a refusal can show its error and cancel
// the shutdown), a checkpoint runs nothing, and what the manager waits for is always sent.
#include "platform/desktop/session/save_yourself.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using desktop::InteractStyle;
using desktop::SaveStep;
using desktop::SaveYourselfRound;
using Steps = std::vector<SaveStep>;
using Event = std::function<Steps(SaveYourselfRound&)>;

const Event kShutdown = [](SaveYourselfRound& r) {
  return r.SaveYourself(true, InteractStyle::kErrors);
};
// Unlike kErrors, this style allows any interaction; a shutdown must still ask for one before its
// query runs.
const Event kShutdownAny = [](SaveYourselfRound& r) {
  return r.SaveYourself(true, InteractStyle::kAny);
};
// With no interaction allowed there is no grant to wait for, so this event itself must give
// kRunQuery.
const Event kShutdownMute = [](SaveYourselfRound& r) {
  return r.SaveYourself(true, InteractStyle::kNone);
};
// The style allows interaction, so it is the false shutdown flag alone that must keep a checkpoint
// from asking for one or running the query.
const Event kCheckpoint = [](SaveYourselfRound& r) {
  return r.SaveYourself(false, InteractStyle::kAny);
};
const Event kInteract = [](SaveYourselfRound& r) { return r.Interact(); };
const Event kAgreed = [](SaveYourselfRound& r) { return r.QueryAnswered(true); };
// The steps depend on the state: inside an interaction a refusal gives kInteractDoneCancel and
// then kSaveFailed, but without one, or after a cancel, only kSaveFailed.
const Event kRefused = [](SaveYourselfRound& r) { return r.QueryAnswered(false); };
// Before the grant a cancel must itself give kSaveFailed. While the query runs it gives nothing,
// because the query's answer still follows and sends the save's result.
const Event kCancelled = [](SaveYourselfRound& r) { return r.ShutdownCancelled(); };
const Event kComplete = [](SaveYourselfRound& r) { return r.SaveComplete(); };
const Event kDie = [](SaveYourselfRound& r) { return r.Die(); };
// Gives only what is still owed: kInteractDone and kSaveDone while the query runs, kSaveDone alone
// while the grant is awaited, and nothing once the save was answered.
const Event kEnding = [](SaveYourselfRound& r) { return r.Ending(); };

struct Case {
  const char* name;
  // The events go to one round in this order, so each expectation rests on the state left by those
  // before it. Empty steps mean that the event must give nothing.
  std::vector<std::pair<Event, Steps>> events;  // each event with the steps it must give
};

TEST(SaveYourselfRound, EachRoundGivesItsSteps) {
  using S = SaveStep;
  const std::vector<Case> cases = {
      {"checkpoint: done at once, nothing runs, the program goes on",
       {{kCheckpoint, {S::kSaveDone}}, {kComplete, {}}, {kEnding, {}}}},
      {"logout: interaction asked, the query runs in it, agreed: done and the end",
       {{kShutdown, {S::kRequestInteraction}},
        {kInteract, {S::kRunQuery}},
        {kAgreed, {S::kInteractDone, S::kSaveDone, S::kEnd}}}},
      {"logout whose exit sequence fails: the shutdown is cancelled, the program stays",
       {{kShutdownAny, {S::kRequestInteraction}},
        {kInteract, {S::kRunQuery}},
        {kRefused, {S::kInteractDoneCancel, S::kSaveFailed}},
        {kCancelled, {}},
        {kEnding, {}}}},
      {"the main window ends the process inside the query: the answers go out on the way",
       {{kShutdown, {S::kRequestInteraction}},
        {kInteract, {S::kRunQuery}},
        {kEnding, {S::kInteractDone, S::kSaveDone}}}},
      {"no interaction allowed: the query runs at once and cannot cancel",
       {{kShutdownMute, {S::kRunQuery}}, {kRefused, {S::kSaveFailed}}, {kDie, {S::kEnd}}}},
      {"cancelled before the interaction is granted: failed, and a late grant runs nothing",
       {{kShutdown, {S::kRequestInteraction}},
        {kCancelled, {S::kSaveFailed}},
        {kInteract, {}},
        {kEnding, {}}}},
      {"cancelled while the query runs: no interaction is left to end",
       {{kShutdown, {S::kRequestInteraction}},
        {kInteract, {S::kRunQuery}},
        {kCancelled, {}},
        {kRefused, {S::kSaveFailed}},
        {kEnding, {}}}},
      {"a checkpoint after a cancelled logout is still only a checkpoint",
       {{kShutdown, {S::kRequestInteraction}},
        {kInteract, {S::kRunQuery}},
        {kRefused, {S::kInteractDoneCancel, S::kSaveFailed}},
        {kCancelled, {}},
        {kCheckpoint, {S::kSaveDone}}}},
      {"die without a round ends the program", {{kDie, {S::kEnd}}}},
      {"the process ends while asking to interact: the save is answered",
       {{kShutdown, {S::kRequestInteraction}}, {kEnding, {S::kSaveDone}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh round for each case keeps the state of one from reaching the next.
    SaveYourselfRound round;
    // Vectors are compared whole, so the order and number of steps count too. A mismatch does not
    // stop the loop, and later events may then fail as a result; the lowest index reported,
    // counted from 0, is the one to look at first.
    for (std::size_t i = 0; i < c.events.size(); ++i)
      EXPECT_EQ(c.events[i].first(round), c.events[i].second) << "event " << i;
  }
}

}  // namespace
