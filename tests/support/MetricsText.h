// A strict reader of the Prometheus text exposition format (0.0.4) for tests: every line is a
// # HELP, a # TYPE or a sample `name{label="value",...} number`; every sample belongs to a family
// whose TYPE came before it; counters end in _total; a histogram's buckets are cumulative, end with
// le="+Inf" and agree with its _count. The first fault found is kept in `error`.
//
//   ParsedMetrics parsed = ParseMetricsText(body);
//   ASSERT_EQ(parsed.error, "");
//   double logins = parsed.Value("fourinarow_logins_total", {{"result", "accepted"}}).value_or(0);
//   TextReply reply = GetText(server.port(), "/metrics");   // also /healthz and /readyz
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fourinarow::testing {

using MetricLabels = std::map<std::string, std::string>;

struct MetricSample {
  std::string name;  // as written: a histogram's samples end in _bucket, _sum or _count
  MetricLabels labels;
  double value = 0;
};

struct ParsedMetrics {
  std::map<std::string, std::string> types;  // family name -> counter, gauge, histogram, ...
  std::vector<MetricSample> samples;
  std::string error;  // empty when the text is well formed

  // The sample of this name with exactly these labels; none when absent.
  std::optional<double> Value(const std::string& name, const MetricLabels& labels = {}) const;
  // The sum of every sample of this name whose labels include `labels`.
  double Sum(const std::string& name, const MetricLabels& labels = {}) const;
};

ParsedMetrics ParseMetricsText(std::string_view text);

struct TextReply {
  int status = 0;  // 0 when the request did not get an answer
  std::string body;
  std::string contentType;
};

// A request without a body to http://127.0.0.1:PORT/PATH (GET, HEAD or POST), over a new connection.
TextReply GetText(int port, const std::string& path, const std::string& method = "GET");

}  // namespace fourinarow::testing
