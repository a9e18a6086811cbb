// NodeHealth: the prober thread and the verdict.
#include "server/health/NodeHealth.h"

#include "platform/Log.h"

namespace fourinarow::server {

NodeHealth::NodeHealth(NodeHealthOptions options) : _options(std::move(options)) {}

NodeHealth::~NodeHealth() { Stop(); }

int64_t NodeHealth::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NodeHealth::Start() {
  if (_prober.joinable()) return;
  _prober = std::thread([this] { ProbeLoop(); });
}

void NodeHealth::Stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stop = true;
  }
  _wake.notify_all();
  if (_prober.joinable()) _prober.join();
}

void NodeHealth::SetDraining(bool draining) {
  _draining.store(draining);
  if (_options.drainingGauge) _options.drainingGauge->Set(draining ? 1 : 0);
  if (_options.readyGauge && draining) _options.readyGauge->Set(0);
}

void NodeHealth::ProbeLoop() {
  while (true) {
    Probe();
    std::unique_lock<std::mutex> lock(_mutex);
    if (_wake.wait_for(lock, _options.interval, [this] { return _stop; })) return;
  }
}

void NodeHealth::Probe() {
  std::string databaseFailure;
  std::string detail;  // for the log
  if (_options.storage) {
    _databaseProbeSinceMs.store(NowMs());
    Result<std::optional<SessionRecord>> answer = _options.storage->FindSession("readiness-probe", 0);
    _databaseProbeSinceMs.store(0);
    if (!answer.ok()) {
      databaseFailure = "database unreachable";
      detail = " (" + answer.status().message() + ")";
    }
  }
  std::string redisFailure;
  if (_options.redis) {
    Result<cluster::RedisReply> pong = _options.redis->Call({"PING"}, static_cast<int>(_options.timeout.count()));
    // An error reply is a lost or refused connection; no reply at all on a connection that is up is
    // a Redis that hangs.
    if (pong.ok() && !pong->ok()) {
      redisFailure = "redis unreachable";
    } else if (!pong.ok()) {
      redisFailure = _options.redis->connected() ? "redis not answering" : "redis unreachable";
    }
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    changed = !_probed || databaseFailure != _databaseFailure || redisFailure != _redisFailure;
    _probed = true;
    _databaseFailure = std::move(databaseFailure);
    _redisFailure = std::move(redisFailure);
  }
  Readiness now = Check();
  if (_options.readyGauge) _options.readyGauge->Set(now.ready ? 1 : 0);
  if (!changed) return;
  if (now.ready) {
    Log::Info("ready");
  } else {
    Log::Warning("not ready: " + now.reason + detail);
  }
}

Readiness NodeHealth::Check() const {
  if (_draining.load()) return {false, "draining"};
  const int64_t since = _databaseProbeSinceMs.load();
  if (since > 0 && NowMs() - since > _options.timeout.count()) return {false, "database not answering"};
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_probed) return {false, "starting"};
  if (!_databaseFailure.empty()) return {false, _databaseFailure};
  if (!_redisFailure.empty()) return {false, _redisFailure};
  return {true, "ready"};
}

}  // namespace fourinarow::server
