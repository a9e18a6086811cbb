// MetricsText: the line grammar and the family checks.
#include "MetricsText.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include <httplib.h>

namespace fourinarow::testing {
namespace {

bool NameChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  return letter || (!first && c >= '0' && c <= '9');
}

// Reads a metric or label name at `pos`; empty when none.
std::string ReadName(std::string_view line, size_t& pos) {
  size_t start = pos;
  while (pos < line.size() && NameChar(line[pos], pos == start)) ++pos;
  return std::string(line.substr(start, pos - start));
}

std::optional<double> ReadNumber(std::string_view text) {
  if (text == "+Inf") return INFINITY;
  if (text == "-Inf") return -INFINITY;
  if (text == "NaN") return NAN;
  std::string copy(text);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// The family a sample name belongs to, given the declared types.
std::string FamilyOf(const std::string& name, const std::map<std::string, std::string>& types) {
  if (types.count(name)) return name;
  for (std::string_view suffix : {"_bucket", "_sum", "_count"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      std::string base = name.substr(0, name.size() - suffix.size());
      auto found = types.find(base);
      if (found != types.end() && found->second == "histogram") return base;
    }
  }
  return {};
}

std::string ParseSample(std::string_view line, MetricSample& sample) {
  size_t pos = 0;
  sample.name = ReadName(line, pos);
  if (sample.name.empty()) return "no metric name";
  if (pos < line.size() && line[pos] == '{') {
    ++pos;
    while (pos < line.size() && line[pos] != '}') {
      std::string label = ReadName(line, pos);
      if (label.empty()) return "no label name";
      if (pos + 1 >= line.size() || line[pos] != '=' || line[pos + 1] != '"') return "a label without =\"";
      pos += 2;
      std::string value;
      while (pos < line.size() && line[pos] != '"') {
        if (line[pos] == '\\') {
          if (pos + 1 >= line.size()) return "a dangling escape";
          char next = line[pos + 1];
          if (next == 'n') value += '\n';
          else if (next == '\\' || next == '"') value += next;
          else return "an unknown escape";
          pos += 2;
        } else {
          value += line[pos++];
        }
      }
      if (pos >= line.size()) return "an unterminated label value";
      ++pos;
      if (!sample.labels.emplace(label, value).second) return "label " + label + " twice";
      if (pos < line.size() && line[pos] == ',') ++pos;
    }
    if (pos >= line.size()) return "an unterminated label set";
    ++pos;
  }
  if (pos >= line.size() || line[pos] != ' ') return "no space before the value";
  std::string_view rest = line.substr(pos + 1);
  size_t space = rest.find(' ');  // a timestamp may follow
  std::optional<double> value = ReadNumber(rest.substr(0, space));
  if (!value) return "a value that is not a number";
  if (space != std::string_view::npos && !ReadNumber(rest.substr(space + 1))) return "a timestamp that is not a number";
  sample.value = *value;
  return {};
}

// Each histogram child (its labels without le): buckets ascending in le, cumulative, ending in +Inf
// equal to _count, and a _sum.
std::string CheckHistograms(const ParsedMetrics& parsed) {
  struct Child {
    std::vector<std::pair<double, double>> buckets;  // le, count
    std::optional<double> count, sum;
  };
  std::map<std::pair<std::string, MetricLabels>, Child> children;
  for (const MetricSample& sample : parsed.samples) {
    std::string family = FamilyOf(sample.name, parsed.types);
    if (parsed.types.at(family) != "histogram") continue;
    MetricLabels labels = sample.labels;
    labels.erase("le");
    Child& child = children[{family, labels}];
    if (sample.name == family + "_bucket") {
      auto le = sample.labels.find("le");
      if (le == sample.labels.end()) return family + ": a bucket without le";
      std::optional<double> bound = ReadNumber(le->second);
      if (!bound) return family + ": le=\"" + le->second + "\"";
      child.buckets.emplace_back(*bound, sample.value);
    } else if (sample.name == family + "_count") {
      child.count = sample.value;
    } else if (sample.name == family + "_sum") {
      child.sum = sample.value;
    } else {
      return family + ": the sample " + sample.name;
    }
  }
  for (const auto& [key, child] : children) {
    const std::string& family = key.first;
    if (child.buckets.empty() || !std::isinf(child.buckets.back().first)) return family + ": no +Inf bucket";
    for (size_t i = 1; i < child.buckets.size(); ++i) {
      if (child.buckets[i].first <= child.buckets[i - 1].first) return family + ": buckets out of order";
      if (child.buckets[i].second < child.buckets[i - 1].second) return family + ": buckets not cumulative";
    }
    if (!child.count || *child.count != child.buckets.back().second) return family + ": _count is not the +Inf bucket";
    if (!child.sum) return family + ": no _sum";
  }
  return {};
}

}  // namespace

std::optional<double> ParsedMetrics::Value(const std::string& name, const MetricLabels& labels) const {
  for (const MetricSample& sample : samples) {
    if (sample.name == name && sample.labels == labels) return sample.value;
  }
  return std::nullopt;
}

double ParsedMetrics::Sum(const std::string& name, const MetricLabels& labels) const {
  double sum = 0;
  for (const MetricSample& sample : samples) {
    if (sample.name != name) continue;
    bool matches = true;
    for (const auto& [label, value] : labels) {
      auto found = sample.labels.find(label);
      matches = matches && found != sample.labels.end() && found->second == value;
    }
    if (matches) sum += sample.value;
  }
  return sum;
}

ParsedMetrics ParseMetricsText(std::string_view text) {
  ParsedMetrics parsed;
  auto fail = [&](size_t lineNumber, const std::string& why) {
    if (parsed.error.empty()) parsed.error = "line " + std::to_string(lineNumber) + ": " + why;
  };
  if (!text.empty() && text.back() != '\n') fail(0, "the text does not end with a newline");
  std::set<std::string> sampled;  // families that have had samples: their TYPE came too late
  std::set<std::string> helped;
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size() && parsed.error.empty()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
        const bool isType = line[2] == 'T';
        size_t pos = 7;
        std::string name = ReadName(line, pos);
        if (name.empty() || (pos < line.size() && line[pos] != ' ')) {
          fail(lineNumber, "a comment without a metric name");
          continue;
        }
        std::string rest = pos < line.size() ? std::string(line.substr(pos + 1)) : std::string();
        if (!isType) {
          if (!helped.insert(name).second) fail(lineNumber, "HELP of " + name + " twice");
          continue;
        }
        static const std::set<std::string> TYPES = {"counter", "gauge", "histogram", "summary", "untyped"};
        if (!TYPES.count(rest)) fail(lineNumber, "type " + rest);
        if (parsed.types.count(name)) fail(lineNumber, "TYPE of " + name + " twice");
        if (sampled.count(name)) fail(lineNumber, "TYPE of " + name + " after its samples");
        if (rest == "counter" && !name.ends_with("_total")) fail(lineNumber, "counter " + name + " without _total");
        parsed.types[name] = rest;
      }
      continue;  // another comment
    }
    MetricSample sample;
    std::string why = ParseSample(line, sample);
    if (!why.empty()) {
      fail(lineNumber, why + ": " + std::string(line));
      continue;
    }
    std::string family = FamilyOf(sample.name, parsed.types);
    if (family.empty()) {
      fail(lineNumber, sample.name + " has no TYPE before it");
      continue;
    }
    if (parsed.types[family] == "counter" && sample.value < 0) fail(lineNumber, "a negative counter");
    sampled.insert(family);
    parsed.samples.push_back(std::move(sample));
  }
  if (parsed.error.empty()) parsed.error = CheckHistograms(parsed);
  return parsed;
}

TextReply GetText(int port, const std::string& path, const std::string& method) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  httplib::Result result = method == "HEAD"   ? client.Head(path)
                           : method == "POST" ? client.Post(path, "", "text/plain")
                                              : client.Get(path);
  TextReply reply;
  if (!result) return reply;
  reply.status = result->status;
  reply.body = result->body;
  reply.contentType = result->get_header_value("Content-Type");
  return reply;
}

}  // namespace fourinarow::testing
