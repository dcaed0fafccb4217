/*
 * Carries a plain byte stream over TCP to a shadowsocks server, sealing sent data into
 * length-prefixed AEAD chunks and opening received ones. Writes seal into a buffer freed once
 * async_write completes, with at most one write held behind the one in flight. Reads are
 * synchronous on a non-blocking socket: readSome serves leftover plaintext, then buffered chunks,
 * then reads more, and asyncWaitReadable signals when it can progress. Callbacks check a weak
 * reference to alive_ so they do nothing after destruction.
 */
#include "outbound/shadowsocks_stream.h"

#include <algorithm>
#include <cstring>

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <openssl/rand.h>

#include "net/errors.h"

namespace ostrel::core {

namespace {

constexpr std::size_t kLengthUnit = 2 + kAeadTagSize;
constexpr std::size_t kReadSize = 64 * 1024;
// Room for a full read plus a chunk left over from the previous one.
constexpr std::size_t kInputCapacity = kReadSize + ShadowsocksStream::kMaxPayload + 2 * kAeadTagSize + 2;
constexpr std::chrono::milliseconds kHeaderDelay{100};

}  // namespace

ShadowsocksStream::ShadowsocksStream(asio::ip::tcp::socket socket, const AeadMethod& method,
                                     std::shared_ptr<const std::vector<std::uint8_t>> masterKey, std::string addressHeader)
    : socket_(std::move(socket)),
      method_(method),
      masterKey_(std::move(masterKey)),
      addressHeader_(std::move(addressHeader)),
      headerTimer_(socket_.get_executor()) {
  std::error_code ignored;
  // Non-blocking, so read_some in readSome reports would_block instead of stalling.
  socket_.non_blocking(true, ignored);
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // If no write starts within kHeaderDelay, the address header is sent alone; the callback skips
  // this when the header already left or a write is in flight.
  headerTimer_.expires_after(kHeaderDelay);
  headerTimer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](std::error_code error) {
    if (error || alive.expired() || addressHeader_.empty() || writing_) return;
    sendHeaderAlone();
  });
}

ShadowsocksStream::~ShadowsocksStream() {
  // Expired first, so pending write and timer callbacks return without touching this object.
  alive_.reset();
  headerTimer_.cancel();
}

void ShadowsocksStream::seal(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> first;
  // Only the first call finds a header; it is prepended to this data and cleared.
  if (!addressHeader_.empty()) {
    first.assign(addressHeader_.begin(), addressHeader_.end());
    first.insert(first.end(), data.begin(), data.end());
    data = first;
    addressHeader_.clear();
  }
  const std::size_t chunks = (data.size() + kMaxPayload - 1) / kMaxPayload;
  const std::size_t saltSize = encryptor_ ? 0 : method_.keySize;
  // Each chunk adds a sealed length and a payload tag; the first call adds a keySize salt.
  // Example: 20000 bytes make (20000 + 16382) / 16383 = 2 chunks, of 16383 and 3617 bytes.
  writeSize_ = saltSize + chunks * (kLengthUnit + kAeadTagSize) + data.size();
  writeBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(writeSize_);
  std::uint8_t* out = writeBuffer_.get();
  if (!encryptor_) {
    // The salt goes out in clear and, with the master key, derives the sending subkey; the
    // encryptor then lasts for the whole stream.
    RAND_bytes(out, static_cast<int>(saltSize));
    encryptor_.emplace(method_, deriveSubkey(*masterKey_, {out, saltSize}), true);
    out += saltSize;
  }
  for (std::size_t offset = 0; offset < data.size(); offset += kMaxPayload) {
    const std::size_t size = std::min(kMaxPayload, data.size() - offset);
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)};
    encryptor_->seal(length, out);
    out += kLengthUnit;
    encryptor_->seal(data.subspan(offset, size), out);
    out += size + kAeadTagSize;
  }
}

void ShadowsocksStream::asyncWrite(std::span<const std::byte> data, WriteHandler handler) {
  // One write reaches the socket at a time; a later one waits in deferredWrite_, which keeps the
  // span, not a copy, so its bytes must stay valid.
  if (writing_) {
    deferredWrite_.emplace(data, std::move(handler));
    return;
  }
  startWrite(data, std::move(handler));
}

void ShadowsocksStream::startWrite(std::span<const std::byte> data, WriteHandler handler) {
  headerTimer_.cancel();
  seal({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  writing_ = true;
  // Without a caller's handler (the header sent alone) nothing keeps this stream alive, hence the guard.
  asio::async_write(socket_, asio::buffer(writeBuffer_.get(), writeSize_),
                    [this, alive = std::weak_ptr<bool>(alive_), handler = std::move(handler)](std::error_code error, std::size_t) {
                      if (alive.expired()) return;
                      writing_ = false;
                      writeBuffer_.reset();
                      if (handler) handler(error);
                      if (deferredWrite_) {
                        auto [data, next] = std::move(*deferredWrite_);
                        deferredWrite_.reset();
                        startWrite(data, std::move(next));
                      }
                    });
}

// Empty data without a handler: seal emits the salt and one chunk holding only the header.
void ShadowsocksStream::sendHeaderAlone() { startWrite({}, nullptr); }

void ShadowsocksStream::asyncWaitReadable(WaitHandler handler) {
  // Opened plaintext, or a whole salt or chunk already buffered, lets readSome progress without
  // new socket bytes, so the handler is posted at once.
  if (plainStart_ < plain_.size() || hasBufferedUnit()) {
    asio::post(socket_.get_executor(), [handler = std::move(handler)] { handler({}); });
    return;
  }
  socket_.async_wait(asio::ip::tcp::socket::wait_read, std::move(handler));
}

bool ShadowsocksStream::hasBufferedUnit() const {
  if (!decryptor_) return buffered() >= method_.keySize;
  if (!payloadLength_) return buffered() >= kLengthUnit;
  return buffered() >= *payloadLength_ + kAeadTagSize;
}

std::size_t ShadowsocksStream::readSome(std::span<std::byte> buffer, std::error_code& error) {
  auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
  if (plainStart_ < plain_.size()) {
    const std::size_t size = std::min(buffer.size(), plain_.size() - plainStart_);
    std::memcpy(out, plain_.data() + plainStart_, size);
    plainStart_ += size;
    if (plainStart_ == plain_.size()) {
      plain_.clear();
      plainStart_ = 0;
    }
    return size;
  }
  for (;;) {
    const std::size_t opened = openBuffered(out, buffer.size(), error);
    if (error || opened > 0) return opened;
    // Keep the unopened tail at the front, then read more after it.
    if (!input_) input_ = std::make_unique_for_overwrite<std::uint8_t[]>(kInputCapacity);
    std::memmove(input_.get(), input_.get() + inputStart_, buffered());
    inputEnd_ -= inputStart_;
    inputStart_ = 0;
    // With nothing to read this sets would_block, which readSome returns with 0 bytes.
    inputEnd_ += socket_.read_some(asio::buffer(input_.get() + inputEnd_, kInputCapacity - inputEnd_), error);
    if (error) {
      // The buffer is freed only when it holds no partial ciphertext.
      if (inputEnd_ == 0) input_.reset();
      return 0;
    }
  }
}

std::size_t ShadowsocksStream::openBuffered(std::uint8_t* out, std::size_t capacity, std::error_code& error) {
  if (!decryptor_) {
    if (buffered() < method_.keySize) return 0;
    // The server's first keySize bytes are its salt, which derives the receiving subkey.
    decryptor_.emplace(method_, deriveSubkey(*masterKey_, {input_.get() + inputStart_, method_.keySize}), false);
    inputStart_ += method_.keySize;
  }
  std::size_t produced = 0;
  for (;;) {
    // A length opened for a chunk not yet complete stays in payloadLength_, so it is never opened
    // twice.
    if (!payloadLength_) {
      if (buffered() < kLengthUnit) break;
      std::uint8_t length[2];
      if (!decryptor_->open({input_.get() + inputStart_, kLengthUnit}, length)) {
        error = ProxyError::decryptFailed;
        return 0;
      }
      inputStart_ += kLengthUnit;
      payloadLength_ = static_cast<std::size_t>(length[0] << 8 | length[1]);
      if (*payloadLength_ > kMaxPayload) {
        error = ProxyError::protocolError;
        return 0;
      }
    }
    const std::size_t size = *payloadLength_;
    if (buffered() < size + kAeadTagSize) break;
    const std::span<const std::uint8_t> sealed(input_.get() + inputStart_, size + kAeadTagSize);
    // The chunk either fits the remaining room and opens into out, or, as the first chunk of this
    // call, opens into plain_, or waits when earlier chunks already used part of out.
    if (capacity - produced >= size) {
      if (!decryptor_->open(sealed, out + produced)) {
        error = ProxyError::decryptFailed;
        return 0;
      }
      produced += size;
    } else if (produced == 0) {
      // The caller's buffer is smaller than the chunk: open it aside and hand out what fits.
      plain_.resize(size);
      if (!decryptor_->open(sealed, plain_.data())) {
        error = ProxyError::decryptFailed;
        return 0;
      }
      // Example: capacity 1000 and a 16383-byte chunk copy 1000 bytes now; the next readSome
      // returns the other 15383 from plain_.
      std::memcpy(out, plain_.data(), capacity);
      plainStart_ = capacity;
      produced = capacity;
    } else {
      break;  // no room left; the chunk waits for the next call
    }
    inputStart_ += size + kAeadTagSize;
    payloadLength_.reset();
    if (produced == capacity) break;
  }
  return produced;
}

void ShadowsocksStream::shutdownSend() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void ShadowsocksStream::post(std::function<void()> work) { asio::post(socket_.get_executor(), std::move(work)); }

void ShadowsocksStream::close() {
  std::error_code ignored;
  headerTimer_.cancel();
  socket_.close(ignored);
  // A write waiting behind the header holds its caller; hand it back instead of keeping it here.
  if (deferredWrite_) {
    // Posted, not called, so the handler never runs inside close(); it receives operation_aborted.
    asio::post(socket_.get_executor(), [handler = std::move(deferredWrite_->second)] {
      if (handler) handler(asio::error::operation_aborted);
    });
    deferredWrite_.reset();
  }
}

}  // namespace ostrel::core
