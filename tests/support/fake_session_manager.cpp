// A session manager that misbehaves on cue, on libSM's server side: it listens on a
// local socket only, prints "SESSION_MANAGER=<address>", registers the one client that
// connects and prints "registered" once the client has described itself. At the next
// line on its standard input it does what MODE says, prints "misbehaved" and then keeps
// still (reading nothing, sending nothing) until killed.
//
// MODE: half-header   the first 4 bytes of a save-yourself's 8-byte header
//       garbage       64 fixed pseudo-random bytes
//       oversized     an ICE error announcing 2 GiB to follow, and none of it
//       checkpoint    a save-yourself without shutdown, then the connection closed
//       die           a die, then the connection closed
//       flood         whole Pings, one after another for as long as the client takes
//                     them, the answers never read; "cut off" once the client has
//                     closed its end
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// libICE and libSM last: their headers define Bool, Status, True and False as macros.
#include <X11/ICE/ICEconn.h>
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

// libICE's transport layer: TCP is left out, so nothing listens beyond this machine.
extern "C" int _IceTransNoListen(const char* protocol);

namespace {

std::string mode;
SmsConn client = nullptr;
bool described = false;

Bool AllowLocal(char*) {
  return True;
}

Status OnRegister(SmsConn Conn, SmPointer, char* PreviousId) {
  std::free(PreviousId);
  static char id[] = "1fake0000000000000000000000000000000";
  return SmsRegisterClientReply(Conn, id);
}
void OnInteractRequest(SmsConn, SmPointer, int) {}
void OnInteractDone(SmsConn, SmPointer, Bool) {}
void OnSaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void OnPhase2Request(SmsConn, SmPointer) {}
void OnSaveYourselfDone(SmsConn, SmPointer, Bool) {}
void OnCloseConnection(SmsConn, SmPointer, int Count, char** Reasons) {
  SmFreeReasons(Count, Reasons);
}
void OnSetProperties(SmsConn, SmPointer, int Count, SmProp** Props) {
  for (int i = 0; i < Count; ++i) SmFreeProperty(Props[i]);
  std::free(Props);
  described = true;
}
void OnDeleteProperties(SmsConn, SmPointer, int Count, char** Names) {
  for (int i = 0; i < Count; ++i) std::free(Names[i]);
  std::free(Names);
}
void OnGetProperties(SmsConn Conn, SmPointer) {
  SmsReturnProperties(Conn, 0, nullptr);
}

Status OnNewClient(SmsConn Conn, SmPointer, unsigned long* Mask, SmsCallbacks* Callbacks, char**) {
  client = Conn;
  *Callbacks = {};
  Callbacks->register_client.callback = OnRegister;
  Callbacks->interact_request.callback = OnInteractRequest;
  Callbacks->interact_done.callback = OnInteractDone;
  Callbacks->save_yourself_request.callback = OnSaveYourselfRequest;
  Callbacks->save_yourself_phase2_request.callback = OnPhase2Request;
  Callbacks->save_yourself_done.callback = OnSaveYourselfDone;
  Callbacks->close_connection.callback = OnCloseConnection;
  Callbacks->set_properties.callback = OnSetProperties;
  Callbacks->delete_properties.callback = OnDeleteProperties;
  Callbacks->get_properties.callback = OnGetProperties;
  *Mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  return 1;
}

void SendRaw(IceConn Ice, const std::vector<unsigned char>& Bytes) {
  IceFlush(Ice);
  const int fd = IceConnectionNumber(Ice);
  if (write(fd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
    std::perror("fake_session_manager: write");
}

// Sent, then the connection closed in both directions: whatever the client writes from
// now on meets a closed peer.
void SendThenClose(IceConn Ice) {
  IceFlush(Ice);
  shutdown(IceConnectionNumber(Ice), SHUT_RDWR);
}

// Sends Pings until the client closes its end, reading nothing.
void Flood(IceConn Ice) {
  IceFlush(Ice);
  const int fd = IceConnectionNumber(Ice);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::vector<unsigned char> pings;
  for (int i = 0; i < 512; ++i) pings.insert(pings.end(), {0, ICE_Ping, 0, 0, 0, 0, 0, 0});
  std::size_t sent = 0;  // of the batch: a short send leaves a Ping half out
  while (true) {
    const ssize_t n = send(fd, pings.data() + sent, pings.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent = (sent + static_cast<std::size_t>(n)) % pings.size();
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, -1);
    } else {
      return;  // the client's end is closed
    }
  }
}

bool Misbehave(IceConn Ice) {
  // Messages of the session protocol carry the opcode the client gave it.
  const auto xsmp = static_cast<unsigned char>(Ice->his_min_opcode);
  if (mode == "half-header") {
    SendRaw(Ice, {xsmp, SM_SaveYourself, 0, 0});
  } else if (mode == "garbage") {
    std::vector<unsigned char> bytes;
    std::uint32_t state = 0x2545F491;
    for (int i = 0; i < 64; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      bytes.push_back(static_cast<unsigned char>(state >> 24));
    }
    SendRaw(Ice, bytes);
  } else if (mode == "oversized") {
    // An ICE error whose length, in 8-byte units in this machine's byte order (the one
    // announced at the connection's start), comes to 2 GiB.
    std::vector<unsigned char> bytes{0, ICE_Error, 0, 0, 0, 0, 0, 0};
    const std::uint32_t units = 0x80000000u / 8;
    std::memcpy(bytes.data() + 4, &units, sizeof units);
    SendRaw(Ice, bytes);
  } else if (mode == "checkpoint") {
    SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
    SendThenClose(Ice);
  } else if (mode == "die") {
    SmsDie(client);
    SendThenClose(Ice);
  } else if (mode == "flood") {
    std::printf("misbehaved\n");
    std::fflush(stdout);
    Flood(Ice);
    std::printf("cut off\n");
    std::fflush(stdout);
    while (true) pause();
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s half-header|garbage|oversized|checkpoint|die|flood\n", argv[0]);
    return 2;
  }
  mode = argv[1];
  char error[256] = "";
  if (!SmsInitialize("fake", "1", OnNewClient, nullptr, AllowLocal, sizeof error, error)) {
    std::fprintf(stderr, "fake_session_manager: %s\n", error);
    return 1;
  }
  _IceTransNoListen("tcp");
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
    std::fprintf(stderr, "fake_session_manager: %s\n", error);
    return 1;
  }
  for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], AllowLocal);
  char* address = IceComposeNetworkIdList(count, listeners);
  std::printf("SESSION_MANAGER=%s\n", address);
  std::fflush(stdout);
  std::free(address);

  IceConn ice = nullptr;
  bool announced = false;
  while (true) {
    std::vector<pollfd> fds;
    if (ice) {
      fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
      if (announced) fds.push_back({STDIN_FILENO, POLLIN, 0});
    } else {
      for (int i = 0; i < count; ++i)
        fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (!ice) {
      for (int i = 0; i < count && !ice; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        IceAcceptStatus status;
        ice = IceAcceptConnection(listeners[i], &status);
      }
      while (ice && IceConnectionStatus(ice) == IceConnectPending)
        IceProcessMessages(ice, nullptr, nullptr);
      if (ice && IceConnectionStatus(ice) != IceConnectAccepted) ice = nullptr;
      continue;
    }
    if (announced && (fds[1].revents & (POLLIN | POLLHUP))) break;  // the cue
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    if (IceProcessMessages(ice, nullptr, nullptr) != IceProcessMessagesSuccess) {
      std::fprintf(stderr, "fake_session_manager: the client went away\n");
      return 1;
    }
    if (client && described && !announced) {
      std::printf("registered\n");
      std::fflush(stdout);
      announced = true;
    }
  }
  if (!Misbehave(ice)) {
    std::fprintf(stderr, "fake_session_manager: unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("misbehaved\n");
  std::fflush(stdout);
  while (true) pause();
}
