// TLS over another stream, client side, for delay probes of https:// URLs. Certificates are not
// checked: a probe measures how fast a server answers, it does not trust what it says.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/stream.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace ostrel::core {

// One client context for all probes of a core; created on first use.
class TlsClientContext {
 public:
  TlsClientContext();
  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;
  SSL_CTX* get() const { return context_; }

 private:
  SSL_CTX* context_;
};

class TlsClientStream final : public Stream {
 public:
  TlsClientStream(std::unique_ptr<Stream> inner, const TlsClientContext& context, const std::string& serverName);
  ~TlsClientStream() override;

  void asyncWaitReadable(WaitHandler handler) override;
  std::size_t readSome(std::span<std::byte> buffer, std::error_code& error) override;
  // The handshake happens on the first write.
  void asyncWrite(std::span<const std::byte> data, WriteHandler handler) override;
  void shutdownSend() override;
  void close() override;
  void post(std::function<void()> work) override;

 private:
  void continueWrite();
  void completeWrite(std::error_code error);
  // Sends what TLS produced, then runs `next`.
  void flush(std::function<void()> next);
  // Feeds bytes from the inner stream to TLS, waiting when there are none yet.
  void fill(std::function<void()> next);
  // Moves available inner bytes into TLS without waiting; false with `error` set when none came.
  bool pull(std::error_code& error);
  std::error_code tlsError(int result) const;

  std::unique_ptr<Stream> inner_;
  SSL* ssl_;
  BIO* network_;  // our end of the BIO pair; TLS holds the other
  std::span<const std::byte> writing_;
  WriteHandler writeHandler_;
  std::vector<std::byte> outgoing_;
  bool closed_ = false;
};

}  // namespace ostrel::core
