#include "support/test_http_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <chrono>


namespace ostrel::test {

std::size_t firstPatternMismatch(std::string_view data, std::uint64_t start) {
  // Compares data[i] with the pattern at start + i, so a slice from the middle of a download can
  // be checked when its offset is known.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != patternByte(start + i)) return i;
  }
  return data.size();
}

namespace {

// A throwaway key and self-signed certificate for "localhost", as PEM files in the temporary folder.
std::pair<std::string, std::string> writeSelfSignedCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  // The certificate gets serial 1 and is valid from now until 24 hours later; the issuer is set to
  // the subject, which makes it self-signed.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509_sign(certificate, key, EVP_sha256());
  // The process id in the file names keeps test processes running at the same time from
  // overwriting each other's files.
  const std::string base = std::filesystem::temp_directory_path() / ("ostrel-test-" + std::to_string(::getpid()));
  const std::string certificatePath = base + "-cert.pem", keyPath = base + "-key.pem";
  FILE* file = std::fopen(certificatePath.c_str(), "w");
  PEM_write_X509(file, certificate);
  std::fclose(file);
  file = std::fopen(keyPath.c_str(), "w");
  PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return {certificatePath, keyPath};
}

std::unique_ptr<httplib::Server> makeServer(TestHttpServer::Scheme scheme) {
  if (scheme == TestHttpServer::Scheme::http) return std::make_unique<httplib::Server>();
  const auto [certificate, key] = writeSelfSignedCertificate();
  auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
  std::remove(certificate.c_str());
  std::remove(key.c_str());
  return server;
}

}  // namespace

TestHttpServer::TestHttpServer(Scheme scheme) : server_(makeServer(scheme)) {
  server_->Get("/generate_204", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server_->Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    // The route's pattern only admits digits, but stoull throws on a number too large for 64 bits.
    const std::uint64_t size = std::stoull(request.matches[1]);
    response.set_content_provider(size, "application/octet-stream",
                                  [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    // Each call fills at most 256 KiB, so a large download never
                                    // holds its whole body in memory; the provider is called again
                                    // for later offsets.
                                    std::string chunk(std::min<std::size_t>(length, 256 * 1024), '\0');
                                    // Bytes are computed from their absolute offset, so each chunk
                                    // continues the pattern exactly where the previous one ended.
                                    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = patternByte(offset + i);
                                    return sink.write(chunk.data(), chunk.size());
                                  });
  });
  auto echo = [](const httplib::Request& request, httplib::Response& response) {
    // An absent header comes back empty, so it shows as nothing after its "=".
    std::string text = request.method + " " + request.path + "\n";
    text += "host=" + request.get_header_value("Host") + "\n";
    text += "proxy-authorization=" + request.get_header_value("Proxy-Authorization") + "\n";
    text += "proxy-connection=" + request.get_header_value("Proxy-Connection") + "\n";
    text += "body=" + request.body + "\n";
    response.set_content(text, "text/plain");
  };
  server_->Get("/echo", echo);
  server_->Post("/echo", echo);
  // bind_to_any_port lets the system choose the port and returns it; binding before the thread
  // starts makes port() usable as soon as construction ends.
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
