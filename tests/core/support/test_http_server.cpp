#include "support/test_http_server.h"

#include <httplib.h>

#include <chrono>


namespace ostrel::test {

std::size_t firstPatternMismatch(std::string_view data, std::uint64_t start) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != patternByte(start + i)) return i;
  }
  return data.size();
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) {
  server_->Get("/generate_204", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server_->Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const std::uint64_t size = std::stoull(request.matches[1]);
    response.set_content_provider(size, "application/octet-stream",
                                  [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    std::string chunk(std::min<std::size_t>(length, 256 * 1024), '\0');
                                    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = patternByte(offset + i);
                                    return sink.write(chunk.data(), chunk.size());
                                  });
  });
  auto echo = [](const httplib::Request& request, httplib::Response& response) {
    std::string text = request.method + " " + request.path + "\n";
    text += "host=" + request.get_header_value("Host") + "\n";
    text += "proxy-authorization=" + request.get_header_value("Proxy-Authorization") + "\n";
    text += "proxy-connection=" + request.get_header_value("Proxy-Connection") + "\n";
    text += "body=" + request.body + "\n";
    response.set_content(text, "text/plain");
  };
  server_->Get("/echo", echo);
  server_->Post("/echo", echo);
  port_ = static_cast<std::uint16_t>(server_->bind_to_any_port("127.0.0.1"));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Until the accept loop runs, stop() would not reach it and the destructor would wait forever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  server_->stop();
  thread_.join();
}

}  // namespace ostrel::test
