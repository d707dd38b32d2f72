/*
 * Exercises the framed socket against a loopback raw listener from the net fixture. A recording
 * handler keeps each whole frame payload passed to on_receive and wraps outgoing bytes with a
 * little-endian 32-bit length prefix. A recording socket logs errors, timeouts and accepted
 * sockets before deferring to the base class. The connected helper wires the handler, connects,
 * accepts on the listener and pumps events until the socket reports connected. Callbacks only fire
 * while a test polls, through poll_until or socket::poll_events.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/fcounter.h"
#include "world/net/event_base.h"
#include "world/net/net_fixture.h"
#include "world/net/phandlerimp.h"

namespace zelko::test {
namespace {

// Records every frame payload and frames outgoing bytes as [u32 N][N].
class recording_handler : public protocol_handler {
 public:
  // The packet methods are stubs; only on_receive and on_send are used by these tests.
  net_packet* pop_packet() override { return nullptr; }
  pPtr<net_packet> create_packet() override { return {}; }
  bool send_packet(net_packet*) override { return false; }
  void on_receive(const void* data, int len) override {
    frames.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
    // owner_socket is checked because a socket that drops its handlers clears it, as the
    // oversized-frame test asserts; closing here lets a test close from inside the receive
    // callback.
    if (close_on_receive && owner_socket) owner_socket->close();
  }
  bool on_send(const void* data, uint32_t len, const void** frame, uint32_t* frame_len) override {
    // out owns the framed bytes so the pointer handed back through *frame stays valid after
    // return, until the next on_send; "hello" of 5 bytes becomes le32(5) plus "hello", nine bytes.
    out = le32(len) + std::string(static_cast<const char*>(data), len);
    *frame = out.data();
    *frame_len = static_cast<uint32_t>(out.size());
    return true;
  }
  std::vector<std::string> frames;
  std::string out;
  bool close_on_receive = false;
};

class recording_socket : public socket {
 public:
  // Each error is recorded and then passed on, so whatever the base class does on an error still
  // happens.
  void onError(int code, const char* message) override {
    // A null message is stored as an empty string, since a std::string cannot be built from a null
    // pointer.
    errors.emplace_back(code, message ? message : "");
    socket::onError(code, message);
  }
  void onTimeout(int code, const char* message) override {
    timeouts.emplace_back(code, message ? message : "");
    socket::onTimeout(code, message);
  }
  // Only raw pointers are kept here; what the listener itself holds is read through accepted().
  void on_accept(socket* s) override { accepted_sockets.push_back(s); }
  std::vector<std::pair<int, std::string>> errors, timeouts;
  std::vector<socket*> accepted_sockets;
};

// Members initialise in declaration order, so the listener and its port exist before the socket
// connects to it.
struct connected {
  raw_listener server;
  pPtr<recording_socket> s{new recording_socket()};
  pPtr<recording_handler> h{new recording_handler()};
  connected() {
    // The handler is attached before connect so it is in place before any bytes can arrive.
    s->setProtocolHandler(h.get());
    EXPECT_TRUE(s->connect("127.0.0.1", static_cast<uint16_t>(server.port())));
    EXPECT_TRUE(server.accept());
    // The connection completes asynchronously; isConnected turns true only once events have been
    // polled.
    EXPECT_TRUE(poll_until([&] { return s->isConnected(); }));
  }
};

TEST(SocketTest, FramesSplitAndCoalescedReachTheHandlerWhole) {
  connected c;
  EXPECT_EQ(c.s->get_port(), c.server.port());
  EXPECT_STREQ(c.s->get_ip(), "127.0.0.1");
  EXPECT_GT(c.s->get_local_port(), 0);
  // Two frames in one write, then one trickled byte by byte, then an empty one.
  c.server.send(le32(3) + "abc" + le32(2) + "de");
  // The first write holds 13 bytes, two whole frames, and must come out as two separate payloads.
  ASSERT_TRUE(poll_until([&] { return c.h->frames.size() == 2; }));
  std::string third = le32(5) + "fghij";
  // Each of the nine bytes is sent and polled on its own, so the reader sees partial headers and
  // partial payloads and must keep them until the frame is whole.
  for (char b : third) {
    c.server.send(std::string(1, b));
    socket::poll_events();
  }
  // A zero length header alone is a complete frame with an empty payload.
  c.server.send(le32(0));
  ASSERT_TRUE(poll_until([&] { return c.h->frames.size() == 4; }));
  EXPECT_EQ(c.h->frames, (std::vector<std::string>{"abc", "de", "fghij", ""}));
}

TEST(SocketTest, SendFramesThroughTheHandlerAndHonoursTheSwitch) {
  connected c;
  EXPECT_TRUE(c.s->send("hello", 5));
  // The handler's on_send framing is what reaches the peer: 4 header bytes plus 5 payload bytes.
  EXPECT_EQ(c.server.receive(9), le32(5) + "hello");
  c.s->enable_sent(false);
  // The next receive of 6 bytes gets only the "xy" frame, which shows "quiet" was never written.
  EXPECT_TRUE(c.s->send("quiet", 5)) << "sending disabled answers true and writes nothing";
  c.s->enable_sent(true);
  pPtr<pBuffer> b(new pBuffer("xy", 2));
  EXPECT_TRUE(c.s->sendBuffer(b.get(), 0));
  EXPECT_EQ(c.server.receive(6), le32(2) + "xy");
}

TEST(SocketTest, AnOversizedFrameLengthIsAnErrorAndCloses) {
  // Each length is past max_frame_length; a fresh connection per value, since the error closes it.
  for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFFCu, max_frame_length + 1}) {
    connected c;
    // Payload bytes follow the header, yet no frame may reach the handler: the length alone is
    // refused.
    c.server.send(le32(n) + "abcd");
    ASSERT_TRUE(poll_until([&] { return !c.s->errors.empty(); }));
    EXPECT_EQ(c.s->errors[0].first, socket::err_frame_too_long);
    EXPECT_FALSE(c.s->isConnected());
    EXPECT_EQ(c.s->getProtocolHandler(), nullptr) << "an error drops the handlers";
    EXPECT_EQ(c.h->owner_socket, nullptr) << "the handler forgets its socket";
    EXPECT_TRUE(c.h->frames.empty());
  }
}

TEST(SocketTest, PeerCloseIsError5000AndTheSocketIsIdleAgain) {
  connected c;
  // The frame is queued before the close, so "z" reaches the handler before error 5000 is
  // reported.
  c.server.send(le32(1) + "z");
  c.server.close_peer();
  ASSERT_TRUE(poll_until([&] { return !c.s->errors.empty(); }));
  EXPECT_EQ(c.h->frames, std::vector<std::string>{"z"});
  EXPECT_EQ(c.s->errors[0], (std::pair<int, std::string>{5000, "server close the connect!"}));
  EXPECT_FALSE(c.s->isConnected());
  EXPECT_FALSE(c.s->isConnecting());
  // After the peer closed, the socket is neither connected nor connecting and send refuses.
  EXPECT_FALSE(c.s->send("x", 1));
}

TEST(SocketTest, ConnectToAClosedPortReportsTheError) {
  int port;
  {
    raw_listener gone;
    port = gone.port();
  }
  pPtr<recording_socket> s(new recording_socket());
  s->connect("127.0.0.1", static_cast<uint16_t>(port));
  ASSERT_TRUE(poll_until([&] { return !s->errors.empty(); }));
  EXPECT_EQ(s->errors[0].first, ECONNREFUSED);
  EXPECT_FALSE(s->isConnecting());
  // The .invalid top-level domain never resolves, so this connect fails at once and returns false.
  EXPECT_FALSE(s->connect("no.such.host.invalid", 80));
}

TEST(SocketTest, ConnectWhileConnectingIsRefused) {
  raw_listener server;
  pPtr<recording_socket> s(new recording_socket());
  ASSERT_TRUE(s->connect("127.0.0.1", static_cast<uint16_t>(server.port())));
  // A second connect while the first is still pending is refused.
  EXPECT_FALSE(s->connect("127.0.0.1", static_cast<uint16_t>(server.port())));
}

TEST(SocketTest, CloseFromInsideTheReceiveCallbackStopsReading) {
  connected c;
  c.h->close_on_receive = true;
  c.server.send(le32(1) + "a" + le32(1) + "b");
  ASSERT_TRUE(poll_until([&] { return !c.h->frames.empty(); }));
  // Extra polls give a second frame every chance to be delivered had reading gone on after the
  // close.
  for (int i = 0; i < 20; ++i) socket::poll_events();
  EXPECT_EQ(c.h->frames, std::vector<std::string>{"a"});
  EXPECT_FALSE(c.s->isConnected());
}

TEST(SocketTest, IdleTimeoutKeepsTheConnection) {
  // timeout_ms is static and shared by every socket; it is lowered before the connection is made
  // and restored after the first timeout.
  int saved = socket::timeout_ms;
  socket::timeout_ms = 100;
  connected c;
  ASSERT_TRUE(poll_until([&] { return !c.s->timeouts.empty(); }));
  socket::timeout_ms = saved;
  EXPECT_EQ(c.s->timeouts[0], (std::pair<int, std::string>{1, "network timeout!"}));
  // An idle timeout is reported as code 1 but leaves the connection up; frames still arrive
  // afterwards.
  EXPECT_TRUE(c.s->isConnected());
  c.server.send(le32(2) + "ok");
  ASSERT_TRUE(poll_until([&] { return c.h->frames.size() == 1; }));
}

TEST(SocketTest, ListeningSocketAcceptsAndKeepsWhatItAccepted) {
  pPtr<recording_socket> l(new recording_socket());
  // Port 0 lets the system choose; get_port then reads the bound port.
  ASSERT_TRUE(l->listen("127.0.0.1", 0));
  int port = l->get_port();
  ASSERT_GT(port, 0);
  pPtr<recording_socket> s(new recording_socket());
  pPtr<recording_handler> h(new recording_handler());
  s->setProtocolHandler(h.get());
  ASSERT_TRUE(s->connect("127.0.0.1", static_cast<uint16_t>(port)));
  ASSERT_TRUE(poll_until([&] { return !l->accepted_sockets.empty() && s->isConnected(); }));
  EXPECT_EQ(l->accepted().size(), 1u);
  EXPECT_GE(l->accepted()[0]->fd(), 0);
  l->close();
  EXPECT_TRUE(l->accepted().empty()) << "closing the listener releases what it accepted";
}

// A listener that takes connections for a whole session, its script closing
// each accepted socket when done with it (here at once, as on_accept may):
// the listener lets go of the closed ones, so neither its list nor the live
// sockets grow with the number of connections. An open accepted socket, and
// a closed one someone else still holds, stay as they were.
TEST(SocketTest, AListenerLetsGoOfTheAcceptedSocketsClosedSinceItTookThem) {
  pPtr<recording_socket> l(new recording_socket());
  ASSERT_TRUE(l->listen("127.0.0.1", 0));
  const uint16_t port = static_cast<uint16_t>(l->get_port());
  // The counter registered under the socket type's name and size tracks how many socket objects
  // are alive.
  fcounter::stat* sockets = fcounter::lookup(typeid(socket).name(), static_cast<int>(sizeof(socket)));
  ASSERT_NE(sockets, nullptr);
  const int64_t live_before = sockets->cur.load();
  pPtr<socket> kept;  // closed, but held by the game
  for (int i = 0; i < 300; ++i) {
    pPtr<recording_socket> client(new recording_socket());
    client->setProtocolHandler(pPtr<recording_handler>(new recording_handler()).get());
    ASSERT_TRUE(client->connect("127.0.0.1", port));
    // Each accept must be seen before the next client connects, so the listener's pruning runs
    // once per connection.
    ASSERT_TRUE(poll_until([&] { return l->accepted_sockets.size() == static_cast<size_t>(i) + 1; })) << i;
    socket* accepted = l->accepted_sockets.back();
    // The extra reference keeps socket 10 alive after it is closed.
    if (i == 10) kept = pPtr<socket>(accepted);
    if (i != 299) accepted->close();  // the last one stays open
    client->close();
  }
  // The bound of three allows socket 10 (closed but held), socket 298 (closed after the last
  // accept, so not yet pruned) and socket 299 (still open).
  EXPECT_LE(l->accepted().size(), 3u) << "the closed accepted sockets are let go at the next accept";
  ASSERT_FALSE(l->accepted().empty());
  EXPECT_GE(l->accepted().back()->fd(), 0) << "the open one is kept";
  EXPECT_EQ(kept->fd(), -1);
  EXPECT_LE(sockets->cur.load(), live_before + 3) << "closed accepted sockets live on";
  l->close();
}

TEST(SocketTest, TheEventBaseLivesWhileAnySocketDoes) {
  // init_event_base adds one user and the new socket another, hence before plus two.
  int before = net::event_base_users();
  socket::init_event_base();
  {
    pPtr<socket> s(new socket());
    EXPECT_EQ(net::event_base_users(), before + 2);
    // Freeing drops only the reference taken by init; the socket's own reference keeps the base.
    socket::free_event_base();
    EXPECT_NE(net::current_event_base(), nullptr) << "the socket still holds the base";
  }
  EXPECT_EQ(net::event_base_users(), before);
  // Only when nothing else used the base before the test must it be gone entirely.
  if (before == 0) {
    EXPECT_EQ(net::current_event_base(), nullptr);
  }
}

TEST(SocketTest, SendWithoutConnectionOrHandlerFails) {
  // A socket that never connected has no descriptor (-1) and no handler, so send fails.
  pPtr<socket> s(new socket());
  EXPECT_FALSE(s->send("x", 1));
  EXPECT_FALSE(s->isConnected());
  EXPECT_EQ(s->fd(), -1);
}

}  // namespace
}  // namespace zelko::test
