// The network: the encrypted client connection's throughput on loopback
// (16 KB frames, RC4 and framing both ways, against an in-process server
// thread, polled in a tight loop), beside what a game sees of the network
// when the zelko program polls once a refresh at 60 refreshes a second
// (bench/net_pace.h; net_pace_bench gives every case, for any zelko
// program); and the LZW stream decoder's speed in bytes of output beside
// zlib's inflate of the same data.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net_pace.h"
#include "world/net/rsa_key.h"
#include "world/net/transport.h"
#include "world/net/z.h"

namespace {

std::string pem_of(EVP_PKEY* key, int selection, const char* structure) {
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  OSSL_ENCODER_to_bio(ctx, bio);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  OSSL_ENCODER_CTX_free(ctx);
  return out;
}

bool read_all(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n > 0) {
    ssize_t k = ::recv(fd, b, n, 0);
    if (k <= 0) return false;
    b += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool write_all(int fd, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  while (n > 0) {
    ssize_t k = ::send(fd, b, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    b += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The server side of the client connection: handshake, then echo batches of
// frames (all of a batch read and deciphered before the replies are
// enciphered, matching the client's use of the one keystream).
void serve(int lfd, std::string server_priv, std::string client_priv, int batch) {
  int fd = ::accept(lfd, nullptr, nullptr);
  if (fd < 0) return;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  zelko::net::rsa_key server, client;
  server.read(server_priv.c_str(), zelko::net::rsa_key::pem_kind::private_key);
  client.read(client_priv.c_str(), zelko::net::rsa_key::pem_kind::private_key);
  uint8_t plain[16] = {1, 2, 3};
  std::vector<uint8_t> block;
  client.public_encrypt(plain, sizeof plain, &block);
  write_all(fd, block.data(), block.size());
  uint8_t back[16], sealed[128];
  if (!read_all(fd, back, 16) || !read_all(fd, sealed, 128)) return;
  std::vector<uint8_t> nonce;
  server.private_decrypt(sealed, 128, &nonce);
  const uint8_t key[4] = {1, 2, 3, 4};
  client.public_encrypt(key, 4, &block);
  write_all(fd, nonce.data(), nonce.size());
  write_all(fd, block.data(), block.size());
  zelko::rc4_state rc4;
  zelko::rc4_setup(&rc4, key);
  std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(batch));
  for (;;) {
    for (auto& f : frames) {
      uint8_t head[5];
      if (!read_all(fd, head, 5)) return ::close(fd), void();
      uint32_t n;
      std::memcpy(&n, head + 1, 4);
      f.resize(5 + n);
      std::memcpy(f.data(), head, 5);
      if (!read_all(fd, f.data() + 5, n)) return ::close(fd), void();
      zelko::rc4_crypt(&rc4, f.data() + 5, n);
    }
    for (auto& f : frames) {
      zelko::rc4_crypt(&rc4, f.data() + 5, f.size() - 5);
      if (!write_all(fd, f.data(), f.size())) return ::close(fd), void();
    }
  }
}

class echo_client : public zelko::pClientSocket {
 public:
  void onAvailable() override { available = true; }
  void onTraffic(int, zelko::pBuffer*) override { ++received; }
  void onError(int code, const char* msg) override {
    error = code;
    pClientSocket::onError(code, msg);
  }
  bool available = false;
  int received = 0;
  int error = 0;
};

void BM_ClientConnectionEcho16K(benchmark::State& state) {
  const int batch = 8;
  EVP_PKEY* skey = EVP_RSA_gen(1024);
  EVP_PKEY* ckey = EVP_RSA_gen(1024);
  std::string server_priv = pem_of(skey, EVP_PKEY_KEYPAIR, "type-specific");
  std::string server_pub = pem_of(skey, EVP_PKEY_PUBLIC_KEY, "type-specific");
  std::string client_priv = pem_of(ckey, EVP_PKEY_KEYPAIR, "type-specific");
  EVP_PKEY_free(skey);
  EVP_PKEY_free(ckey);
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 1);
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread server(serve, lfd, server_priv, client_priv, batch);
  zelko::pPtr<echo_client> c(new echo_client());
  c->setupRSAEnv(server_pub.c_str(), client_priv.c_str());
  c->connectTo("127.0.0.1", ntohs(a.sin_port));
  while (!c->available && !c->error) zelko::socket::poll_events();
  std::vector<uint8_t> payload(16384, 0x5A);
  for (auto _ : state) {
    int want = c->received + batch;
    for (int i = 0; i < batch; ++i) c->send(payload.data(), static_cast<int>(payload.size()), 0);
    while (c->received < want && !c->error) zelko::socket::poll_events();
  }
  // Both directions: each frame went out and came back.
  state.SetBytesProcessed(state.iterations() * batch * 2 * static_cast<int64_t>(payload.size()));
  c->close();
  c = nullptr;
  ::shutdown(lfd, SHUT_RDWR);
  server.join();
  ::close(lfd);
}
BENCHMARK(BM_ClientConnectionEcho16K)->UseRealTime()->MinTime(2.0);

// The tight loop above polls as fast as it can; a game polls once a
// refresh. One paced run of this build's zelko program against the loopback
// game-server peers, the figures in refreshes (60 a second, one poll each):
//   stream_bytes_a_refresh    bytes a refresh of a stream of 64 KiB RPC
//                             messages, the next sent once the last is back
//   rpc_1mib_refreshes        refreshes until a 1 MiB RPC message is back
//   client_200k_refreshes     the same for a 200000-byte client-connection
//                             frame
//   rpc_key_refreshes         refreshes to the RPC session key
//   replies_a_refresh         request/response, each request sent from
//                             handleProtocolBuff
//   burst_5000_refreshes      refreshes over which 5000 small server
//                             messages arrive
//   accept_40_refreshes       refreshes to accept 40 waiting connections
// A case that gave up after 400 refreshes reports 400.
void BM_PacedAsAGameSeesIt(benchmark::State& state) {
  const std::string program = std::string(ZELKO_BINARY_DIR_DEFAULT) + "/programs/zelko";
  zelko::bench::net_pace_run run;
  for (auto _ : state) run = zelko::bench::run_net_pace(program, zelko::bench::net_pace_cases());
  if (!run.ok) {
    state.SkipWithError("the paced run did not finish (build the zelko program and the demo first)");
    return;
  }
  const std::pair<const char*, const char*> names[] = {
      {"rpc_stream", "stream_bytes_a_refresh"}, {"rpc_1mib", "rpc_1mib_refreshes"},
      {"client_200k", "client_200k_refreshes"}, {"rpc_key", "rpc_key_refreshes"},
      {"rpc_request", "replies_a_refresh"},     {"rpc_burst", "burst_5000_refreshes"},
      {"accept_40", "accept_40_refreshes"}};
  for (const auto& [key, counter] : names) {
    const auto& f = run.figures[key];
    state.counters[counter] = f.measured ? std::atof(f.value.c_str()) : 400;
  }
}
BENCHMARK(BM_PacedAsAGameSeesIt)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 12-bit LZW encoder of the kxg server's kind (dictionary kept).
std::vector<uint8_t> lzw_encode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int nbits = 0;
  auto put = [&](int code) {
    acc |= static_cast<uint64_t>(code) << nbits;
    nbits += 12;
    while (nbits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      nbits -= 8;
    }
  };
  std::map<std::pair<int, uint8_t>, int> table;
  int next = 258;
  int w = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    auto it = table.find({w, data[i]});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    put(w);
    if (next < 4096) table[{w, data[i]}] = next++;
    w = data[i];
  }
  put(w);
  put(257);
  if (nbits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Game-message-like data: records with ids, numbers and repeated names.
std::vector<uint8_t> sample(size_t size) {
  std::vector<uint8_t> out;
  const char* names[] = {"sword", "shield", "potion", "gold", "quest", "dragon", "village"};
  uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245 + 12345;
    std::string rec = std::string("{id=") + std::to_string(x % 1000) + ",item=" + names[x % 7] +
                      ",count=" + std::to_string((x >> 8) % 50) + "}";
    out.insert(out.end(), rec.begin(), rec.end());
  }
  out.resize(size);
  return out;
}

void BM_LzwDecode(benchmark::State& state) {
  auto data = sample(1 << 20);
  auto coded = lzw_encode(data);
  for (auto _ : state) {
    zelko::net::zreader r;
    zelko::net::zreader_init(&r, 12);
    int n = zelko::net::zreader_feed(&r, coded.data(), coded.size());
    if (n != 1 || r.ends[0] != data.size()) state.SkipWithError("decode mismatch");
    benchmark::DoNotOptimize(r.out.data());
    zelko::net::zreader_free(&r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_LzwDecode);

void BM_ZlibInflateSameData(benchmark::State& state) {
  auto data = sample(1 << 20);
  uLongf zlen = compressBound(data.size());
  std::vector<uint8_t> z(zlen);
  compress2(z.data(), &zlen, data.data(), data.size(), 6);
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, z.data(), zlen) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.counters["ratio"] = static_cast<double>(zlen) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibInflateSameData);

}  // namespace

BENCHMARK_MAIN();
