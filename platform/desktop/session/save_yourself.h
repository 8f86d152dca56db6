// The X session manager's save-yourself round as the program answers it, apart from
// the wire, so the decisions can be checked alone: a shutdown runs the session-end
// query (the exit sequence), asking to interact first so that its error box may show
// and a refusal may cancel the shutdown; a checkpoint (no shutdown) touches nothing.
#pragma once

#include <vector>

namespace desktop {

// How much the session manager lets a client talk to the user in this round.
enum class InteractStyle { kNone, kErrors, kAny };

// What the client does next, in order.
enum class SaveStep {
  kRequestInteraction,  // ask to show an error dialog; Interact() follows when granted
  kRunQuery,            // run the session-end query after the manager's message is handled
  kInteractDone,        // the interaction is over; the shutdown may go on
  kInteractDoneCancel,  // the interaction is over; the shutdown is cancelled
  kSaveDone,            // SaveYourselfDone, success
  kSaveFailed,          // SaveYourselfDone, failure
  kEnd                  // close the connection and end the process with status 0
};

class SaveYourselfRound {
 public:
  std::vector<SaveStep> SaveYourself(bool Shutdown, InteractStyle Style);
  std::vector<SaveStep> Interact();
  // The session-end query answered without ending the process.
  std::vector<SaveStep> QueryAnswered(bool Agreed);
  std::vector<SaveStep> ShutdownCancelled();
  std::vector<SaveStep> SaveComplete();
  std::vector<SaveStep> Die();
  // The process ends some other way (the query agreed, Close, a signal): what is still
  // owed to the manager before the connection closes.
  std::vector<SaveStep> Ending();

 private:
  enum class Phase { kIdle, kAwaitingInteraction, kQuerying, kAnswered };
  Phase phase_ = Phase::kIdle;
  bool interacting_ = false;
  // The shutdown was cancelled while the query ran: no interaction is left to end.
  bool cancelled_ = false;
};

}  // namespace desktop
