// BrowserHttpClientCheck: BrowserHttpClient in a real page, against the loopback server of
// tests/browser/http/server.js that also serves the page, and HttpBackend on it against a real
// fourinarow-server behind that server's /v1/ (when the page's address has "backend=1"). The checks
// run one after the other from the page's main loop; the last sends every result to /report, which
// ends the run.
// tests/browser/http/check-browser-http.sh builds it with em++ and runs it in headless Chromium.
#include <emscripten/emscripten.h>

#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MainThreadQueue.h"
#include "platform/http/BrowserHttpClient.h"
#include "platform/http/HttpBackend.h"

namespace fourinarow {
namespace {

struct Check {
  std::string name;
  bool ok = false;
  std::string detail;
};

std::vector<Check> gResults;
std::vector<std::function<void()>> gSteps;
size_t gNextStep = 0;
std::string gOrigin;
std::string gDeadUrl;
int gFrames = 0;
std::vector<std::function<bool()>> gWaits;  // polled once a frame until they return true

void Expect(const std::string& name, bool ok, const std::string& detail) { gResults.push_back({name, ok, detail}); }

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

HttpClientOptions Options(HttpOrder order, std::chrono::milliseconds drain = std::chrono::milliseconds(0)) {
  return {.order = order, .drain = drain, .deliver = MainThreadQueue::Post};
}

HttpRequest Get(const std::string& path) { return {.method = "GET", .url = gOrigin + path}; }

void Next();

// Runs `then` once `done` holds, or reports `name` as failed after `frames` frames.
void WaitUntil(const std::string& name, std::function<bool()> done, std::function<void()> then, int frames = 600) {
  int deadline = gFrames + frames;
  gWaits.push_back([=] {
    if (done()) {
      then();
      return true;
    }
    if (gFrames > deadline) {
      Expect(name, false, "gave up waiting");
      Next();
      return true;
    }
    return false;
  });
}

std::unique_ptr<BrowserHttpClient> gClient;  // the one the current check uses

// Answers in the order asked although the first is the slowest, and never two at once.
void InOrder() {
  gClient = std::make_unique<BrowserHttpClient>(Options(HttpOrder::InOrder));
  auto answers = std::make_shared<std::vector<std::string>>();
  for (const char* ms : {"150", "0", "50"}) {
    gClient->Request(Get(std::string("/slow?tag=order&ms=") + ms),
                     [answers](const HttpAnswer& a) { answers->push_back(a.body); });
  }
  WaitUntil("in order", [answers] { return answers->size() == 3; }, [answers] {
    auto counts = std::make_shared<std::string>();
    gClient->Request(Get("/count?tag=order"), [answers, counts](const HttpAnswer& a) { *counts = a.body; });
    WaitUntil("in order", [counts] { return !counts->empty(); }, [answers, counts] {
      std::string got = (*answers)[0] + "," + (*answers)[1] + "," + (*answers)[2];
      Expect("in order: answers in the order asked", got == "150,0,50", got);
      Expect("in order: one at a time", counts->find("\"most\":1") != std::string::npos, *counts);
      Next();
    });
  });
}

// Each request is held by the server until all three are in.
void Parallel() {
  gClient = std::make_unique<BrowserHttpClient>(Options(HttpOrder::Parallel));
  auto answers = std::make_shared<std::vector<std::string>>();
  // Three addresses: the browser's cache holds back a second GET of an address until the first ends.
  for (int i = 0; i < 3; ++i) {
    gClient->Request(Get("/together?i=" + std::to_string(i)),
                     [answers](const HttpAnswer& a) { answers->push_back(a.body); });
  }
  WaitUntil("parallel", [answers] { return answers->size() == 3; }, [answers] {
    bool together = true;
    for (const std::string& a : *answers) together = together && a == "together";
    Expect("parallel: side by side", together, (*answers)[0] + "," + (*answers)[1] + "," + (*answers)[2]);
    Next();
  });
}

// The login's answer reaches the request queued behind it through the hooks.
void Hooks() {
  gClient = std::make_unique<BrowserHttpClient>(Options(HttpOrder::InOrder));
  auto ticket = std::make_shared<std::string>();
  auto seen = std::make_shared<std::optional<std::string>>();
  HttpRequest login = Get("/login");
  login.onArrival = [ticket](const HttpAnswer& a) { *ticket = a.body; };
  HttpRequest whoami = Get("/whoami");
  whoami.beforeSend = [ticket](HttpRequest& out) { out.headers.emplace_back("Authorization", "Bearer " + *ticket); };
  gClient->Request(std::move(login), nullptr);
  gClient->Request(std::move(whoami), [seen](const HttpAnswer& a) { *seen = a.body; });
  WaitUntil("hooks", [seen] { return seen->has_value(); }, [seen] {
    Expect("hooks: the queued request carries the login's ticket", **seen == "Bearer ticket-7", **seen);
    Next();
  });
}

// What comes back: statuses and bodies as they are, method, headers and body on the way out, and
// status 0 with a reason where no answer came.
void Answers() {
  gClient = std::make_unique<BrowserHttpClient>(Options(HttpOrder::InOrder));
  struct Case {
    std::string name;
    HttpRequest request;
    int status;
    std::string body;       // expected exactly, unless empty
    std::string errorPart;  // in the reason when status is 0
  };
  HttpRequest echo{.method = "POST",
                   .url = gOrigin + "/echo",
                   .body = R"({"k":"v"})",
                   .headers = {{"Content-Type", "application/json"}, {"X-Probe", "yes"}}};
  HttpRequest slow = Get("/slow?tag=timeout&ms=3000");
  slow.connectTimeoutMs = 0;
  slow.timeoutMs = 300;
  auto cases = std::make_shared<std::vector<Case>>(std::vector<Case>{
      {"an error page", Get("/missing"), 404, "<html>not here</html>", ""},
      {"method, headers and body go out", echo, 200, R"(POST|application/json|yes|{"k":"v"})", ""},
      {"slower than the time-out", slow, 0, "", "timed out"},
      {"nobody listening", {.method = "GET", .url = gDeadUrl}, 0, "", "no answer"},
      {"no http address", {.method = "GET", .url = "ftp://127.0.0.1/x"}, 0, "", "not an http address"},
  });
  auto answers = std::make_shared<std::vector<HttpAnswer>>();
  for (const Case& c : *cases) gClient->Request(c.request, [answers](const HttpAnswer& a) { answers->push_back(a); });
  WaitUntil("answers", [answers, cases] { return answers->size() == cases->size(); }, [answers, cases] {
    for (size_t i = 0; i < cases->size(); ++i) {
      const Case& c = (*cases)[i];
      const HttpAnswer& a = (*answers)[i];
      bool ok = a.status == c.status && (c.body.empty() || a.body == c.body) &&
                (c.status != 0 || a.error.find(c.errorPart) != std::string::npos);
      Expect("answers: " + c.name, ok, std::to_string(a.status) + " " + a.body + " " + a.error);
    }
    Next();
  });
}

// Destroyed with requests queued: without a drain only the one in flight reaches the server; with one
// all do; either way no callback runs.
void Destruction(const std::string& tag, std::chrono::milliseconds drain, int expected) {
  auto callbacks = std::make_shared<int>(0);
  {
    BrowserHttpClient doomed(Options(HttpOrder::InOrder, drain));
    for (int i = 0; i < 3; ++i) {
      doomed.Request(Get("/hold?ms=100&tag=" + tag), [callbacks](const HttpAnswer&) { ++*callbacks; });
    }
  }
  gClient = std::make_unique<BrowserHttpClient>(Options(HttpOrder::InOrder));
  auto counts = std::make_shared<std::string>();
  auto asking = std::make_shared<bool>(false);
  std::string name = "destruction " + tag;
  std::string finished = "\"done\":" + std::to_string(expected);
  WaitUntil(name, [counts, asking, tag, finished] {
    if (counts->find(finished) != std::string::npos) return true;
    if (!*asking) {
      *asking = true;
      gClient->Request(Get("/count?tag=" + tag), [counts, asking](const HttpAnswer& a) {
        *counts = a.body;
        *asking = false;
      });
    }
    return false;
  }, [=] {
    // One more round trip: a request wrongly sent after the last one ended would be in by then.
    gClient->Request(Get("/count?tag=" + tag), [=](const HttpAnswer& a) {
      std::string hits = "\"hits\":" + std::to_string(expected);
      Expect(name + ": requests that reached the server", a.body.find(hits) != std::string::npos, a.body);
      Expect(name + ": no callback ran", *callbacks == 0, std::to_string(*callbacks));
      Next();
    });
  });
}

// HttpBackend in the page: four requests queued back to back, the first a login of a new account;
// each is sent after the one before it was answered, so the write carries the login's ticket and the
// read sees the write.
void Backend() {
  auto backend = std::make_shared<HttpBackend>(BackendSettings{.serverUrl = gOrigin, .titleId = "FOURINAROW"});
  auto order = std::make_shared<std::vector<std::string>>();
  auto detail = std::make_shared<std::string>();
  auto fail = [detail](const BackendError& e) { *detail += std::to_string(e.code) + " " + e.message + "; "; };
  std::string device = "browser-device-" + std::to_string(static_cast<long long>(emscripten_get_now()));
  backend->LoginWithCustomId(device, true, [order](const LoginResult& r) {
    order->push_back(r.newlyCreated ? "login new" : "login known");
  }, fail);
  backend->UpdatePlayerData({{"playerXP", "35"}}, DataVisibility::Private, [order] { order->push_back("write"); }, fail);
  backend->GetPlayerData("", {"playerXP"}, [order](const PlayerDataMap& d) {
    order->push_back("read " + (d.count("playerXP") ? d.at("playerXP").value : std::string("none")));
  }, fail);
  backend->SubtractCurrency("CN", 25, [order](const CurrencyResult& c) {
    order->push_back("coins " + std::to_string(c.balance));
  }, fail);
  WaitUntil("back end", [order, detail] { return order->size() == 4 || !detail->empty(); }, [=] {
    std::string got;
    for (const std::string& step : *order) got += step + ",";
    Expect("back end: answers in order, the write with the login's ticket",
           detail->empty() && got == "login new,write,read 35,coins 975,", got + " " + *detail);
    Expect("back end: logged in with a ticket", backend->IsLoggedIn() && backend->SessionTicket().size() == 43,
           backend->SessionTicket());
    Next();
  });
}

void Report() {
  std::string body = "[";
  for (size_t i = 0; i < gResults.size(); ++i) {
    const Check& c = gResults[i];
    body += (i ? "," : "") + std::string("{\"name\":\"") + Escape(c.name) + "\",\"ok\":" + (c.ok ? "true" : "false") +
            ",\"detail\":\"" + Escape(c.detail) + "\"}";
  }
  body += "]";
  gClient = std::make_unique<BrowserHttpClient>(Options(HttpOrder::InOrder));
  gClient->Request({.method = "POST", .url = gOrigin + "/report", .body = body,
                    .headers = {{"Content-Type", "application/json"}}},
                   nullptr);
}

void Next() {
  if (gNextStep < gSteps.size()) {
    gSteps[gNextStep++]();
  } else {
    Report();
  }
}

void Frame() {
  ++gFrames;
  MainThreadQueue::RunPending();
  std::vector<std::function<bool()>> waits;
  waits.swap(gWaits);
  for (auto& wait : waits) {
    if (!wait()) gWaits.push_back(std::move(wait));
  }
}

}  // namespace
}  // namespace fourinarow

int main() {
  using namespace fourinarow;
  char* origin = emscripten_run_script_string("location.origin");
  gOrigin = origin;
  gDeadUrl = emscripten_run_script_string("new URLSearchParams(location.search).get('dead') || ''");
  gSteps = {InOrder, Parallel, Hooks, Answers,
            [] { Destruction("nodrain", std::chrono::milliseconds(0), 1); },
            [] { Destruction("drain", std::chrono::milliseconds(3000), 3); }};
  if (std::string(emscripten_run_script_string("new URLSearchParams(location.search).get('backend') || ''")) == "1") {
    gSteps.push_back(Backend);
  }
  Next();
  emscripten_set_main_loop(Frame, 60, 0);
  return 0;
}
