/*
 * Peeks at a socket and lets the reader take a message only when the examiner finds it whole. The
 * notifier drives Look until a message turns out partial; AwaitRest then hands over to a timer,
 * and a whole message switches back. Peeked bytes stay in the socket, so each look starts again
 * from the message's first byte.
 */
#include "platform/desktop/session/whole_message_watch.h"

#include <sys/socket.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

namespace desktop {
namespace {

// How often the socket is looked at again while a message is incomplete: its notifier
// would fire without pause for the bytes already there.
constexpr std::chrono::milliseconds kPollInterval{20};

}  // namespace

WholeMessageWatch::WholeMessageWatch(int Socket, Examine AExamine, Process AProcess, Drop ADrop,
                                     std::chrono::milliseconds Deadline)
    : socket_(Socket),
      examine_(std::move(AExamine)),
      process_(std::move(AProcess)),
      drop_(std::move(ADrop)),
      deadline_(Deadline),
      buffer_(kIceHeaderSize + kIceMessageCap),
      context_(new QObject),
      notifier_(new QSocketNotifier(Socket, QSocketNotifier::Read, context_)),
      poll_(new QTimer(context_)) {
  poll_->setInterval(kPollInterval);
  QObject::connect(notifier_, &QSocketNotifier::activated, context_, [this] { Look(); });
  QObject::connect(poll_, &QTimer::timeout, context_, [this] { Look(); });
}

WholeMessageWatch::~WholeMessageWatch() {
  // The children outlive this object until the deferred deletion, so they are silenced first; a
  // later signal would call Look on a destroyed watch.
  notifier_->setEnabled(false);
  poll_->stop();
  context_->deleteLater();
}

void WholeMessageWatch::Look() {
  const ssize_t got = recv(socket_, buffer_.data(), buffer_.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Zero means the peer closed the stream. No member may be touched after drop_, which can destroy
  // this watch.
  if (got <= 0) return drop_();
  switch (examine_(std::span(buffer_.data(), static_cast<std::size_t>(got)))) {
    case IceFrame::kWhole:
      firstByte_.reset();
      poll_->stop();
      notifier_->setEnabled(true);
      if (!process_()) drop_();
      return;
    case IceFrame::kPartial:
      return AwaitRest();
    case IceFrame::kMalformed:
      return drop_();
  }
}

void WholeMessageWatch::AwaitRest() {
  const auto now = std::chrono::steady_clock::now();
  // Later partial looks keep the first time: with a 2 s deadline, a peer trickling single bytes
  // gains no extra time.
  if (!firstByte_) firstByte_ = now;
  if (now - *firstByte_ >= deadline_) return drop_();
  notifier_->setEnabled(false);
  if (!poll_->isActive()) poll_->start();
}

}  // namespace desktop
