/*
 * Saves and restores desktop proxy settings through a JSON state file. point first puts back any
 * state an earlier run left, then reads every available back end and records each one's saved and
 * intended values in a file written before any setting changes, and only then writes the proxy
 * values. restore reads that file, writes the saved values back only to keys that still hold what
 * point wrote, keeps in the file just the entries that failed, and deletes it once none remain.
 * Errors from several back ends are joined with "; " into one message.
 */
#include "desktop_proxy/desktop_proxy.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "desktop_proxy/backends.h"

namespace ostrel::desktop_proxy {

namespace {

using Json = nlohmann::ordered_json;

Json toJson(const Values& values) {
  Json list = Json::array();
  // Each pair becomes a two-element array, with null for an unset key, e.g. [["ProxyType", "1"],
  // ["NoProxyFor", null]].
  for (const auto& [key, value] : values) list.push_back(Json::array({key, value ? Json(*value) : Json(nullptr)}));
  return list;
}

Values fromJson(const Json& list) {
  Values values;
  for (const auto& entry : list) {
    // at throws on a short entry and get throws on a value that is not a string; restore catches
    // both as a malformed entry.
    const Json& value = entry.at(1);
    values.emplace_back(entry.at(0).get<std::string>(),
                        value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>()));
  }
  return values;
}

std::string notAvailableMessage(const Tools& tools) {
  return "no desktop proxy settings found (neither the GSettings schema org.gnome.system.proxy through " +
         tools.gsettings + " nor KDE's " + tools.kdeConfigDir + "/kioslaverc)";
}

bool anyAvailable(const std::vector<std::unique_ptr<Backend>>& backends) {
  for (const auto& backend : backends)
    if (backend->available()) return true;
  return false;
}

// Written in full to a private file and moved into place, so a crash leaves the old state or the new one.
std::string writeState(const std::string& path, const Json& state) {
  const std::string temporary = path + ".new";
  // Mode 0600 makes a newly created temporary private to the user.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write " + temporary + ": " + std::strerror(errno);
  const std::string text = state.dump(2) + "\n";
  std::size_t done = 0;
  // Loops because write can store fewer bytes than asked; EINTR retries, while any other error or
  // a zero-byte write ends the loop short.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // fsync comes before rename so the new contents are on disk before they replace the old file.
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  // On failure the temporary is removed and the existing state file is left untouched.
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  return {};
}

// The keys that still hold what we wrote, with the values to put back, mode first.
Values keysToRestore(const Values& saved, const Values& ours, const Values& current) {
  Values restore;
  // Walking ours backwards puts the mode key (last in write order) first, so the proxy is switched
  // off before its addresses change back.
  for (auto it = ours.rbegin(); it != ours.rend(); ++it) {
    const auto* before = find(saved, it->first);
    const auto* now = find(current, it->first);
    // A key is put back only when its current value equals ours exactly, nullopt included; a key
    // the user changed is skipped. The value put back can be nullopt, which KDE removes and
    // GSettings skips.
    if (before && now && *now == it->second) restore.emplace_back(it->first, *before);
  }
  return restore;
}

}  // namespace

std::string stateFileIn(const std::string& workingDir) { return workingDir + "/desktop-proxy.json"; }

bool DesktopProxy::hasSavedState() const { return ::access(stateFile_.c_str(), F_OK) == 0; }

Result DesktopProxy::point(const std::string& host, std::uint16_t port) {
  // Leftover state is put back first so that the save below records the user's settings, not the
  // proxy values of the earlier run.
  if (hasSavedState()) {
    // NotAvailable is not a failure here, so pointing goes on.
    if (Result left = restore(); left.outcome == Outcome::Failed) {
      return {Outcome::Failed, "settings saved by an earlier run could not be put back: " + left.message};
    }
  }
  const Tools tools = Tools::fromEnvironment();
  auto backends = desktopBackends(tools);
  Json entries = Json::array();
  std::vector<std::pair<Backend*, Values>> plan;
  std::string errors;
  for (const auto& backend : backends) {
    if (!backend->available()) continue;
    auto [saved, error] = backend->read();
    // A back end that cannot be read is neither saved nor written, so it is never changed without
    // a way back.
    if (!error.empty()) {
      errors += (errors.empty() ? "" : "; ") + error;
      continue;
    }
    Values ours = backend->pointingAt(host, port);
    entries.push_back({{"backend", backend->name()}, {"saved", toJson(saved)}, {"ours", toJson(ours)}});
    plan.emplace_back(backend.get(), std::move(ours));
  }
  // NotAvailable only when no back end is present at all; read errors alone yield Failed.
  if (plan.empty() && errors.empty()) return {Outcome::NotAvailable, notAvailableMessage(tools)};
  if (!plan.empty()) {
    // If the state file cannot be written, no setting has been changed yet and none is.
    if (std::string error = writeState(stateFile_, Json{{"version", 1}, {"backends", entries}}); !error.empty()) {
      return {Outcome::Failed, error};
    }
  }
  for (const auto& [backend, ours] : plan) {
    // One failed write does not stop the others; the state file stays, so restore can undo the
    // writes that did happen.
    if (std::string error = backend->write(ours); !error.empty()) errors += (errors.empty() ? "" : "; ") + error;
  }
  return errors.empty() ? Result{} : Result{Outcome::Failed, errors};
}

Result DesktopProxy::restore() {
  const Tools tools = Tools::fromEnvironment();
  auto backends = desktopBackends(tools);
  // Without saved state there is nothing to undo, and success only requires that some back end
  // exists.
  if (!hasSavedState()) return anyAvailable(backends) ? Result{} : Result{Outcome::NotAvailable, notAvailableMessage(tools)};

  Json state;
  try {
    std::ifstream file(stateFile_);
    state = Json::parse(file);
    // Throws unless "backends" is an array, so the loop below only ever sees an array.
    state.at("backends").get_ref<const Json::array_t&>();
  } catch (const std::exception& failure) {
    // Unreadable: set it aside so it neither blocks every later run nor gets lost.
    ::rename(stateFile_.c_str(), (stateFile_ + ".damaged").c_str());
    // The file is renamed before returning, so the next hasSavedState is false and point is no
    // longer blocked.
    return {Outcome::Failed, stateFile_ + " is damaged (" + failure.what() + "); kept as " + stateFile_ + ".damaged"};
  }

  Json left = Json::array();
  std::string errors;
  for (const Json& entry : state.at("backends")) {
    std::string error;
    try {
      const std::string name = entry.at("backend").get<std::string>();
      Backend* backend = nullptr;
      for (const auto& candidate : backends)
        if (candidate->name() == name) backend = candidate.get();
      // A back end that is missing or unavailable now keeps its entry for a later run.
      if (!backend || !backend->available()) {
        error = name + " settings are no longer available";
      } else {
        // Current values are read fresh so keysToRestore can tell which keys the user changed
        // since point.
        auto [current, readError] = backend->read();
        error = readError.empty()
                    ? backend->write(keysToRestore(fromJson(entry.at("saved")), fromJson(entry.at("ours")), current))
                    : readError;
      }
    } catch (const std::exception& failure) {
      error = std::string("malformed entry in ") + stateFile_ + ": " + failure.what();
    }
    if (error.empty()) continue;
    errors += (errors.empty() ? "" : "; ") + error;
    // A failed entry is kept exactly as it was for the next restore.
    left.push_back(entry);
  }
  // Every entry was put back, so the state file is deleted.
  if (left.empty()) {
    ::unlink(stateFile_.c_str());
    return {};
  }
  state["backends"] = left;
  // Only the remaining entries are written back, and any error doing so is added to the message.
  if (std::string error = writeState(stateFile_, state); !error.empty()) errors += "; " + error;
  return {Outcome::Failed, errors};
}

}  // namespace ostrel::desktop_proxy
