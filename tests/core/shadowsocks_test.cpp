// Shadowsocks AEAD pieces against values computed independently, and the stream's reaction to a
// server whose bytes do not authenticate.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "crypto/aead_cipher.h"
#include "running_core.h"
#include "support/net_client.h"

namespace ostrel::core {
namespace {

// Writes two lowercase hex digits per byte so expected values compare as plain strings, e.g.
// {0x0a, 0xff} gives "0aff"; the 3-byte buffer holds two digits and the terminator.
std::string hex(std::span<const std::uint8_t> data) {
  std::string out;
  char digits[3];
  for (auto byte : data) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    out += digits;
  }
  return out;
}

// Bytes 0, 1, 2 and so on, wrapping at 256, used as a fixed salt or key so every result is
// reproducible.
std::vector<std::uint8_t> counting(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

// The expected 16-byte master key is the first half of the 32-byte one, and the subkey is derived
// from the 32-byte master key with a counting salt.
TEST(ShadowsocksKeys, MasterKeyAndSubkeyMatchTheProtocol) {
  EXPECT_EQ(hex(deriveMasterKey("pa55", 16)), "a4a15efd5dec5becb27d2d47e5ab469b");
  EXPECT_EQ(hex(deriveMasterKey("pa55", 32)), "a406b8586da275129eeb4706514fcf998d9fca2774bdcd45e11e0666c60a3d32");
  EXPECT_EQ(hex(deriveSubkey(deriveMasterKey("pa55", 32), counting(32))),
            "47c4e3f68b68f76ce94e0955098770f770f49ba80c1e4d29a9532a38fc7ec5c7");
}

TEST(ShadowsocksChunks, FirstChunkSealsLikeTheReferenceAndOpensBack) {
  const struct {
    const char* method;
    const char* sealedLength;   // nonce 0: the 2-byte length 5
    const char* sealedPayload;  // nonce 1: "hello"
  } cases[] = {
      {"aes-128-gcm", "6fd8900d8c8f3326e0e713e8e5ac395d00a7", "f5dc0a7d73ce12de5e4bf6352190e395a7202100f5"},
      {"aes-256-gcm", "3afbdb3a508bf862c4947a56599dd0bcf98d", "4c2ed2d04dd3c9da6bc24120e9a7b660e2d28ea200"},
      {"chacha20-ietf-poly1305", "c3dd4e22a39c081c6fcc3b13277bf7cdff95", "691a4d985d5f31b8f3272cd91748b0014f54d3d8cf"},
  };
  for (const auto& c : cases) {
    // The key size comes from the method, so the same password yields a 16- or 32-byte key
    // depending on the case.
    const auto method = *aeadMethod(c.method);
    const auto subkey = deriveSubkey(deriveMasterKey("pa55", method.keySize), counting(method.keySize));
    AeadCipher sealer(method, subkey, true);
    const std::uint8_t length[2] = {0, 5};
    // Each sealed chunk is its plaintext followed by one tag: 2 plus tag bytes for the length, and
    // 5 plus tag bytes for the payload.
    std::vector<std::uint8_t> sealedLength(2 + kAeadTagSize), sealedPayload(5 + kAeadTagSize);
    // The length is sealed first under nonce 0 and the payload under nonce 1; swapping these two
    // calls would change both expected values.
    sealer.seal(length, sealedLength.data());
    sealer.seal({reinterpret_cast<const std::uint8_t*>("hello"), 5}, sealedPayload.data());
    EXPECT_EQ(hex(sealedLength), c.sealedLength) << c.method;
    EXPECT_EQ(hex(sealedPayload), c.sealedPayload) << c.method;

    AeadCipher opener(method, subkey, false);
    std::uint8_t plain[5];
    EXPECT_TRUE(opener.open(sealedLength, plain)) << c.method;
    auto forged = sealedPayload;
    forged[2] ^= 1;
    // A separate opener is needed because the first one will be used on the genuine chunks. It
    // opens the length at nonce 0, so the forged payload is then tried at nonce 1, where a single
    // flipped ciphertext bit must fail authentication.
    AeadCipher forgedOpener(method, subkey, false);
    EXPECT_TRUE(forgedOpener.open(sealedLength, plain));
    EXPECT_FALSE(forgedOpener.open(forged, plain)) << c.method;
    // The original opener has only consumed nonce 0, so it opens the genuine payload at nonce 1.
    EXPECT_TRUE(opener.open(sealedPayload, plain)) << c.method;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 5), "hello");
    EXPECT_FALSE(opener.open(sealedPayload, plain)) << "a replayed chunk must not open under the next nonce";
  }
}

TEST(ShadowsocksChunks, NonceCountsLittleEndianAcrossBytes) {
  AeadCipher sealer(*aeadMethod("aes-128-gcm"), counting(16), true);
  std::uint8_t tag[kAeadTagSize];
  // The loop seals 257 times, so the last tag comes from counter 256, the first value that carries
  // into the second nonce byte.
  for (int i = 0; i <= 256; ++i) sealer.seal({}, tag);
  // The tag of an empty message under nonce 00 01 00 ... 00, computed independently.
  EXPECT_EQ(hex(tag), "c3d9b0b869f1714c1d2cc9f50d5f413a");
}

// A "server" that answers with a salt and then bytes that do not authenticate.
TEST(ShadowsocksStream, ForgedReplyClosesTheClientConnection) {
  // There are two cases. One is a full-length reply whose data does not authenticate; the other is
  // 10 bytes followed by end of stream, too short to hold the salt.
  for (const bool truncatedSalt : {false, true}) {
    test::Listener fake;
    std::thread server([&] {
      // The fake accepts a single connection, the core's outbound, and drains it until the core
      // closes its side; join() below waits for that.
      const int fd = ::accept(fake.fd(), nullptr, nullptr);
      const std::string reply(truncatedSalt ? 10 : 32 + 18 + 40, '\x5a');
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      // Half-closing makes the core meet end of stream partway through the salt, instead of
      // waiting for more bytes.
      if (truncatedSalt) ::shutdown(fd, SHUT_WR);
      char buffer[4096];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(fd);
    });
    test::RunningCore core(test::coreConfig(R"([{"type": "shadowsocks", "tag": "ss", "server": "127.0.0.1", "server_port": )" +
                                            std::to_string(fake.port()) +
                                            R"(, "method": "aes-256-gcm", "password": "x"}])"));
    test::Client client(core.proxyPort());
    client.send("CONNECT example.com:80 HTTP/1.1\r\n\r\n");
    // 39 is the exact length of the expected status line plus the blank line.
    EXPECT_EQ(client.receive(39), "HTTP/1.1 200 Connection established\r\n\r\n");
    client.send("GET / HTTP/1.1\r\n\r\n");
    // closedByPeer expects end of stream or a reset within the client's default 5-second time-out.
    EXPECT_TRUE(client.closedByPeer()) << (truncatedSalt ? "truncated salt" : "forged chunk");
    // Half-closes the client's side so nothing more is pending from it before the fake server is
    // joined.
    client.shutdownSend();
    server.join();
  }
}

}  // namespace
}  // namespace ostrel::core
