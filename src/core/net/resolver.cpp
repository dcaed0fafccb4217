/*
 * Resolves host names on detached worker threads while handlers stay on the I/O thread. resolve()
 * stores the handler under a fresh id and either posts an answer for an IP literal or queues a job
 * for the pool; workers run the blocking lookup and post the result back through answer(), which
 * reads the owner under the mutex and lets complete() run and remove the handler. The shared Pool
 * outlives the Resolver, so the destructor only clears the owner and queue and wakes the workers.
 */
#include "net/resolver.h"

#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <asio/post.hpp>

namespace ostrel::core {

namespace {

std::error_code lookupError(int status) {
  switch (status) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      // Both "no such name" statuses map to host_not_found, which socks5ReplyCode reports as host
      // unreachable.
      return asio::error::host_not_found;
    case EAI_AGAIN: return asio::error::host_not_found_try_again;
    case EAI_MEMORY: return asio::error::no_memory;
    default: return asio::error::no_recovery;
  }
}

}  // namespace

// What the pool's threads share with the resolver. Only plain values cross over: handlers, which may
// own the core's sockets and timers, never leave the I/O thread.
struct Resolver::Pool {
  struct Job {
    Id id;
    std::string host;
    std::uint16_t port;
  };

  explicit Pool(Lookup lookup) : lookup(std::move(lookup)) {}

  const Lookup lookup;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  Resolver* owner = nullptr;  // null once the resolver is gone: threads end, answers are dropped
};

Resolver::Endpoints Resolver::systemLookup(const std::string& host, std::uint16_t port, std::error_code& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG leaves out address families the host has no configured address for.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* result = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
  if (status != 0) {
    error = lookupError(status);
    return {};
  }
  Endpoints endpoints;
  for (addrinfo* entry = result; entry; entry = entry->ai_next) {
    asio::ip::tcp::endpoint endpoint;
    // An address too long for asio's endpoint is skipped rather than truncated.
    if (entry->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.resize(entry->ai_addrlen);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(result);
  if (endpoints.empty()) error = asio::error::host_not_found;
  return endpoints;
}

Resolver::Resolver(asio::io_context& io, Lookup lookup) : io_(io), pool_(std::make_shared<Pool>(std::move(lookup))) {
  pool_->owner = this;
}

Resolver::~Resolver() {
  std::lock_guard lock(pool_->mutex);
  pool_->owner = nullptr;
  pool_->queue.clear();
  pool_->wake.notify_all();
}

Resolver::Id Resolver::resolve(const std::string& host, std::uint16_t port, Handler handler) {
  const Id id = nextId_++;
  handlers_.emplace(id, std::move(handler));
  std::error_code error;
  const auto address = asio::ip::make_address(host, error);
  if (!error) {
    answer(pool_, io_, id, {}, {asio::ip::tcp::endpoint(address, port)});
    return id;
  }
  std::lock_guard lock(pool_->mutex);
  pool_->queue.push_back({id, host, port});
  // A thread is only started when queued jobs outnumber idle threads, up to kThreads; otherwise an
  // idle one is woken.
  if (pool_->queue.size() > pool_->idle && pool_->threads < kThreads) {
    ++pool_->threads;
    std::thread(&Resolver::work, pool_).detach();
  }
  pool_->wake.notify_one();
  return id;
}

void Resolver::cancel(Id id) {
  handlers_.erase(id);
  std::lock_guard lock(pool_->mutex);
  std::erase_if(pool_->queue, [id](const Pool::Job& job) { return job.id == id; });
}

void Resolver::complete(Id id, std::error_code error, Endpoints endpoints) {
  const auto found = handlers_.find(id);
  // Also catches answers for lookups whose timeout or cancel came first.
  if (found == handlers_.end()) return;  // cancelled
  Handler handler = std::move(found->second);
  handlers_.erase(found);
  handler(error, std::move(endpoints));
}

// The answer finds its handler on the I/O thread, if the resolver is still there by then.
void Resolver::answer(const std::shared_ptr<Pool>& pool, asio::io_context& io, Id id, std::error_code error,
                      Endpoints endpoints) {
  asio::post(io, [pool, id, error, endpoints = std::move(endpoints)]() mutable {
    Resolver* owner = nullptr;
    {
      std::lock_guard lock(pool->mutex);
      owner = pool->owner;
    }
    if (owner) owner->complete(id, error, std::move(endpoints));
  });
}

void Resolver::work(std::shared_ptr<Pool> pool) {
  std::unique_lock lock(pool->mutex);
  for (;;) {
    ++pool->idle;
    // Also wakes when the owner is gone, so the destructor's notify_all ends every waiting thread.
    pool->wake.wait(lock, [&pool] { return !pool->queue.empty() || !pool->owner; });
    --pool->idle;
    if (!pool->owner) break;
    Pool::Job job = std::move(pool->queue.front());
    pool->queue.pop_front();
    // The lock is released during the lookup so that resolve(), cancel() and the destructor do not
    // wait on getaddrinfo.
    lock.unlock();
    std::error_code error;
    Endpoints endpoints = pool->lookup(job.host, job.port, error);
    lock.lock();
    // A resolver destroyed during the lookup leaves owner null; the answer is dropped and the
    // thread ends.
    if (!pool->owner) break;
    answer(pool, pool->owner->io_, job.id, error, std::move(endpoints));
  }
  --pool->threads;
}

}  // namespace ostrel::core
