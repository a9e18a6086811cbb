// Whether this node should take traffic: its database answers, its Redis (when it has one) answers,
// and it is not draining. A prober thread of its own asks both about once a second, each with a short
// time-out, so that Check() (called by GET /readyz on the HTTP loops) only reads the last answers and
// never waits for a slow database.
//
//   NodeHealth health({.storage = &storage, .redis = node ? &node->redis() : nullptr});
//   health.Start();
//   Readiness now = health.Check();        // {ready, "redis unreachable"}
//   health.SetDraining(true);              // the shutdown's hook: /readyz answers 503 from now on
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "server/cluster/RedisClient.h"
#include "server/metrics/Metrics.h"
#include "server/storage/Storage.h"

namespace fourinarow::server {

struct NodeHealthOptions {
  Storage* storage = nullptr;  // asked for a session that does not exist (one cheap read)
  cluster::RedisClient* redis = nullptr;  // PING; null: the node has no Redis
  std::chrono::milliseconds interval{1000};  // between the ends of two probes
  // A probe not answered within this is a failure; a database probe under way for longer makes the
  // node not ready at once, without waiting for its end.
  std::chrono::milliseconds timeout{1000};
  metrics::Gauge* readyGauge = nullptr;  // 1 or 0 after every probe; null: none
  metrics::Gauge* drainingGauge = nullptr;
};

struct Readiness {
  bool ready = false;
  std::string reason;  // why not, in a few words ("draining", "redis unreachable"); "ready" when ready
};

class NodeHealth {
 public:
  // NOTE: the storage and the Redis client must outlive this object (or its Stop()).
  explicit NodeHealth(NodeHealthOptions options);
  ~NodeHealth();  // stops
  NodeHealth(const NodeHealth&) = delete;
  NodeHealth& operator=(const NodeHealth&) = delete;

  // Starts the prober; its first probe runs at once. Until it has answered, the node is not ready.
  void Start();
  // Joins the prober (waiting for a probe under way). Idempotent.
  void Stop();

  // The drain's hook, safe from any thread (a signal handler's thread included: it only stores an
  // atomic): a draining node answers 503 "draining" on /readyz while it goes on serving.
  void SetDraining(bool draining);
  bool draining() const { return _draining.load(); }

  // The last probes' verdict. Never blocks on the database or Redis.
  Readiness Check() const;

 private:
  void ProbeLoop();
  void Probe();
  static int64_t NowMs();

  NodeHealthOptions _options;
  std::atomic<bool> _draining{false};
  std::atomic<int64_t> _databaseProbeSinceMs{0};  // > 0 while a database probe is under way
  mutable std::mutex _mutex;  // guards what follows (held only to copy, never during a probe)
  bool _probed = false;
  std::string _databaseFailure;  // empty: answered
  std::string _redisFailure;
  bool _stop = false;
  std::condition_variable _wake;
  std::thread _prober;
};

}  // namespace fourinarow::server
