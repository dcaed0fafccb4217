/*
 * Runs an OpenSSL client over any inner Stream through a memory BIO pair: TLS uses one end, and
 * this class moves bytes between the other end (`network_`) and the inner stream. Writing drives
 * the handshake. continueWrite calls SSL_write, flush sends whatever TLS queued, and fill feeds
 * inner bytes back when TLS wants input. This repeats until the data is written, and then the
 * write handler is called once. Reading is synchronous and non-blocking: readSome pulls whatever
 * the inner stream has and returns would_block while TLS cannot yet produce plaintext.
 */
#include "net/tls_client_stream.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <asio/error.hpp>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "net/errors.h"

namespace ostrel::core {

namespace {
// Each direction of the pair buffers up to 64 KiB; pull never writes more than the free room the
// pair reports.
constexpr std::size_t kBioSize = 64 * 1024;
}  // namespace

TlsClientContext::TlsClientContext() : context_(SSL_CTX_new(TLS_client_method())) {
  if (!context_) throw std::runtime_error("TLS is not available");
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  // ALPN wire form: a length byte followed by the protocol name, here 8 and then the 8 characters
  // of "http/1.1".
  static const unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(context_, kHttp11, sizeof kHttp11);
}

TlsClientContext::~TlsClientContext() { SSL_CTX_free(context_); }

TlsClientStream::TlsClientStream(std::unique_ptr<Stream> inner, const TlsClientContext& context,
                                 const std::string& serverName)
    : inner_(std::move(inner)), ssl_(SSL_new(context.get())), network_(nullptr) {
  BIO* internal = nullptr;
  BIO_new_bio_pair(&internal, kBioSize, &network_, kBioSize);
  // The same BIO serves TLS for both reading and writing; SSL owns `internal` from here, so only
  // `network_` is freed separately.
  SSL_set_bio(ssl_, internal, internal);
  // Client mode makes the first SSL_write start the handshake.
  SSL_set_connect_state(ssl_);
  SSL_set_tlsext_host_name(ssl_, serverName.c_str());
}

TlsClientStream::~TlsClientStream() {
  SSL_free(ssl_);  // frees its end of the pair
  BIO_free(network_);
}

std::error_code TlsClientStream::tlsError(int result) const {
  // WANT_READ becomes would_block so callers wait for more input, and a clean shutdown becomes
  // eof. Every other result, WANT_WRITE included, is reported as a protocol error.
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ: return asio::error::would_block;
    case SSL_ERROR_ZERO_RETURN: return asio::error::eof;
    default: return ProxyError::protocolError;
  }
}

void TlsClientStream::asyncWrite(std::span<const std::byte> data, WriteHandler handler) {
  // Only a span is stored, not a copy, so `data` must stay valid until the handler runs.
  writing_ = data;
  writeHandler_ = std::move(handler);
  continueWrite();
}

// The handler is released before it runs: it may own whoever owns this stream.
void TlsClientStream::completeWrite(std::error_code error) {
  auto handler = std::move(writeHandler_);
  // A moved-from std::function is in an unspecified state, so it is set to null to make the member
  // reliably empty.
  writeHandler_ = nullptr;
  handler(error);
}

void TlsClientStream::continueWrite() {
  if (closed_) return completeWrite(asio::error::operation_aborted);
  const int written = SSL_write(ssl_, writing_.data(), static_cast<int>(writing_.size()));
  if (written > 0) {
    // Accepted bytes are dropped from the front of `writing_`. The handler completes only once the
    // span is empty and its ciphertext has reached the inner stream.
    writing_ = writing_.subspan(static_cast<std::size_t>(written));
    return flush([this] { writing_.empty() ? completeWrite({}) : continueWrite(); });
  }
  const auto error = tlsError(written);
  if (error != asio::error::would_block) return completeWrite(error);
  flush([this] { fill([this] { continueWrite(); }); });  // handshake messages out, answers in
}

void TlsClientStream::flush(std::function<void()> next) {
  const auto pending = BIO_ctrl_pending(network_);
  if (pending == 0) return next();
  // `outgoing_` is a member because the inner asyncWrite keeps referring to it until it completes.
  // Each flush starts only after the previous inner write has finished.
  outgoing_.resize(pending);
  BIO_read(network_, outgoing_.data(), static_cast<int>(pending));
  // `this` is captured raw, so the stream must stay alive until the inner write's handler runs.
  inner_->asyncWrite(outgoing_, [this, next = std::move(next)](std::error_code error) {
    if (error) return completeWrite(error);
    next();
  });
}

bool TlsClientStream::pull(std::error_code& error) {
  std::array<std::byte, 16 * 1024> chunk;
  // Reading no more than the free room lets BIO_write below take every byte read. For example,
  // with 5000 bytes of room only 5000 of the 16 KiB chunk are requested.
  const std::size_t room = BIO_ctrl_get_write_guarantee(network_);
  if (room == 0) {
    error = ProxyError::protocolError;  // TLS left a full pair unread: nothing sane follows
    return false;
  }
  const std::size_t bytes = inner_->readSome(std::span(chunk).first(std::min(room, chunk.size())), error);
  // would_block from the inner stream means nothing is there yet; fill reacts by waiting, and
  // readSome passes it up.
  if (error) return false;
  BIO_write(network_, chunk.data(), static_cast<int>(bytes));
  return true;
}

void TlsClientStream::fill(std::function<void()> next) {
  std::error_code error;
  if (pull(error)) return next();
  if (error != asio::error::would_block) return completeWrite(error);
  // After each wakeup fill tries again, and it may wait again if the pull still finds nothing.
  inner_->asyncWaitReadable([this, next = std::move(next)](std::error_code error) {
    if (error) return completeWrite(error);
    fill(next);
  });
}

void TlsClientStream::asyncWaitReadable(WaitHandler handler) {
  // Plaintext already decrypted inside TLS raises no event on the inner stream, so the wait is
  // completed through post instead.
  if (SSL_pending(ssl_) > 0 || BIO_ctrl_pending(network_) > 0) {
    return post([handler = std::move(handler)] { handler({}); });
  }
  inner_->asyncWaitReadable(std::move(handler));
}

std::size_t TlsClientStream::readSome(std::span<std::byte> buffer, std::error_code& error) {
  for (;;) {
    // Each round either returns plaintext, returns an error other than would_block, or pulls more
    // ciphertext. A pull that finds nothing ends the call with would_block so the caller can wait.
    const int read = SSL_read(ssl_, buffer.data(), static_cast<int>(buffer.size()));
    if (read > 0) return static_cast<std::size_t>(read);
    error = tlsError(read);
    if (error != asio::error::would_block) return 0;
    error.clear();
    if (!pull(error)) return 0;
  }
}

// Only the inner stream's send side is shut down; no TLS close message is written first.
void TlsClientStream::shutdownSend() { inner_->shutdownSend(); }

void TlsClientStream::close() {
  // `closed_` makes a write that resumes later finish with operation_aborted instead of calling
  // SSL_write again.
  closed_ = true;
  inner_->close();
}

void TlsClientStream::post(std::function<void()> work) { inner_->post(std::move(work)); }

}  // namespace ostrel::core
