// A TCP connection to a shadowsocks server, carrying the plain stream in sealed chunks:
// [salt] then per chunk [sealed 2-byte length][sealed payload], each direction with its own subkey.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "crypto/aead_cipher.h"
#include "net/stream.h"

namespace ostrel::core {

class ShadowsocksStream final : public Stream {
 public:
  // `addressHeader` (the destination in SOCKS form) leads the first chunk sent.
  ShadowsocksStream(asio::ip::tcp::socket socket, const AeadMethod& method,
                    std::shared_ptr<const std::vector<std::uint8_t>> masterKey, std::string addressHeader);
  ~ShadowsocksStream() override;

  void asyncWaitReadable(WaitHandler handler) override;
  std::size_t readSome(std::span<std::byte> buffer, std::error_code& error) override;
  void asyncWrite(std::span<const std::byte> data, WriteHandler handler) override;
  void shutdownSend() override;
  void close() override;
  void post(std::function<void()> work) override;

  static constexpr std::size_t kMaxPayload = 0x3FFF;

 private:
  // Seals `data` (after the address header, on the first call) into writeBuffer_.
  void seal(std::span<const std::uint8_t> data);
  void startWrite(std::span<const std::byte> data, WriteHandler handler);
  void sendHeaderAlone();
  // Whether buffered ciphertext holds a whole salt or chunk, so waiting on the socket would be wrong.
  bool hasBufferedUnit() const;
  // Opens buffered chunks into out; returns bytes written, sets `error` on forgery.
  std::size_t openBuffered(std::uint8_t* out, std::size_t capacity, std::error_code& error);
  std::size_t buffered() const { return inputEnd_ - inputStart_; }

  asio::ip::tcp::socket socket_;
  AeadMethod method_;
  std::shared_ptr<const std::vector<std::uint8_t>> masterKey_;
  std::string addressHeader_;  // emptied once sent
  std::optional<AeadCipher> encryptor_;
  std::optional<AeadCipher> decryptor_;
  // Buffers exist only while bytes are in flight, so an idle connection holds none.
  std::unique_ptr<std::uint8_t[]> writeBuffer_;
  std::size_t writeSize_ = 0;
  bool writing_ = false;
  std::optional<std::pair<std::span<const std::byte>, WriteHandler>> deferredWrite_;

  std::unique_ptr<std::uint8_t[]> input_;  // ciphertext received: [inputStart_, inputEnd_)
  std::size_t inputStart_ = 0;
  std::size_t inputEnd_ = 0;
  std::optional<std::size_t> payloadLength_;  // of the chunk whose length was opened
  std::vector<std::uint8_t> plain_;  // opened bytes the caller had no room for, from plainStart_
  std::size_t plainStart_ = 0;

  // Servers that speak first need the address before the client sends anything.
  asio::steady_timer headerTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ostrel::core
