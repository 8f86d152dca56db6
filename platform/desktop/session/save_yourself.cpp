/*
 * Turns each event of a save-yourself round into the ordered steps the caller must carry out, and
 * talks to no manager itself. A shutdown goes from SaveYourself, by way of Interact when
 * interaction is allowed, to kRunQuery, whose result the caller brings back through QueryAnswered.
 * Interact and QueryAnswered return no steps outside their phase, so a late or repeated event is
 * not answered twice.
 */
#include "platform/desktop/session/save_yourself.h"

namespace desktop {

std::vector<SaveStep> SaveYourselfRound::SaveYourself(bool Shutdown, InteractStyle Style) {
  // Flags left by an earlier round would change the steps QueryAnswered returns.
  interacting_ = false;
  cancelled_ = false;
  // A checkpoint: the program goes on, so nothing is stored and the card is left alone.
  if (!Shutdown) {
    phase_ = Phase::kAnswered;
    return {SaveStep::kSaveDone};
  }
  if (Style == InteractStyle::kNone) {
    phase_ = Phase::kQuerying;
    return {SaveStep::kRunQuery};
  }
  phase_ = Phase::kAwaitingInteraction;
  return {SaveStep::kRequestInteraction};
}

std::vector<SaveStep> SaveYourselfRound::Interact() {
  if (phase_ != Phase::kAwaitingInteraction) return {};
  phase_ = Phase::kQuerying;
  interacting_ = true;
  return {SaveStep::kRunQuery};
}

std::vector<SaveStep> SaveYourselfRound::QueryAnswered(bool Agreed) {
  if (phase_ != Phase::kQuerying) return {};
  std::vector<SaveStep> steps;
  // Agreement during a granted interaction gives kInteractDone, kSaveDone, kEnd; after a cancel
  // only the last two.
  const bool interacting = interacting_ && !cancelled_;
  if (Agreed) {
    if (interacting) steps.push_back(SaveStep::kInteractDone);
    steps.push_back(SaveStep::kSaveDone);
    steps.push_back(SaveStep::kEnd);
  } else {
    // A refusal is the answer "no" to the end of the session: cancel it where allowed.
    if (interacting) steps.push_back(SaveStep::kInteractDoneCancel);
    steps.push_back(SaveStep::kSaveFailed);
  }
  phase_ = cancelled_ ? Phase::kIdle : Phase::kAnswered;
  interacting_ = false;
  return steps;
}

std::vector<SaveStep> SaveYourselfRound::ShutdownCancelled() {
  switch (phase_) {
    case Phase::kAwaitingInteraction:
      // The interaction will never be granted: the round ends here.
      phase_ = Phase::kIdle;
      return {SaveStep::kSaveFailed};
    case Phase::kQuerying:
      // The running query cannot be withdrawn, so the answer is still owed by QueryAnswered.
      cancelled_ = true;
      return {};
    case Phase::kAnswered:
    case Phase::kIdle:
      phase_ = Phase::kIdle;
      return {};
  }
  return {};
}

std::vector<SaveStep> SaveYourselfRound::SaveComplete() {
  if (phase_ == Phase::kAnswered) phase_ = Phase::kIdle;
  return {};
}

std::vector<SaveStep> SaveYourselfRound::Die() {
  phase_ = Phase::kIdle;
  return {SaveStep::kEnd};
}

std::vector<SaveStep> SaveYourselfRound::Ending() {
  std::vector<SaveStep> steps;
  // Once the phase is kAnswered nothing is owed, and neither condition adds a step.
  if (phase_ == Phase::kQuerying && interacting_ && !cancelled_)
    steps.push_back(SaveStep::kInteractDone);
  if (phase_ == Phase::kQuerying || phase_ == Phase::kAwaitingInteraction)
    steps.push_back(SaveStep::kSaveDone);
  phase_ = Phase::kIdle;
  interacting_ = false;
  return steps;
}

}  // namespace desktop
