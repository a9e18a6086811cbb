// fourinarow-server --web DIR as a black box: the real binary serving a temporary folder, spoken to
// with raw HTTP/1.1 over a socket (request lines sent exactly as written, as `curl --path-as-is`
// would): content types, the gzip round trip, 304 on a matching ETag, HEAD without a body on a
// kept-alive connection, traversal attempts raw and percent-encoded, a rebuilt file served new, and
// /v1 staying the back end's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "support/ServerProcess.h"

namespace fourinarow {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::ServerProcess;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Gunzip(const std::string& gzip) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out;
  char chunk[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof(chunk) - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END) << "not a whole gzip stream";
  inflateEnd(&stream);
  return out;
}

struct Reply {
  int status = 0;  // 0: no whole answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// Sends `request` as written and reads until the server closes the connection (every request here
// but the last of a connection says keep-alive, the last Connection: close), within 10 s.
std::string Exchange(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char chunk[65536];
    while (Clock::now() < deadline) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) break;
      received.append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return received;
}

// Takes one answer off the front of `stream`; `head`: the answer to a HEAD, whose Content-Length
// describes a body that is not sent.
Reply TakeReply(std::string& stream, bool head = false) {
  Reply reply;
  size_t end = stream.find("\r\n\r\n");
  if (end == std::string::npos || stream.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
  std::string header = stream.substr(0, end);
  size_t line = header.find("\r\n");
  int status = std::atoi(header.substr(9, 3).c_str());
  while (line != std::string::npos) {
    size_t next = header.find("\r\n", line + 2);
    std::string field = header.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
    size_t colon = field.find(':');
    std::string name = field.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t value = field.find_first_not_of(' ', colon + 1);
    reply.headers[name] = value == std::string::npos ? "" : field.substr(value);
    line = next;
  }
  size_t length = head || status == 304 ? 0 : std::stoul(reply.Header("content-length").empty() ? "0" : reply.Header("content-length"));
  if (stream.size() < end + 4 + length) return reply;
  reply.body = stream.substr(end + 4, length);
  stream.erase(0, end + 4 + length);
  reply.status = status;
  return reply;
}

std::string Request(const std::string& method, const std::string& target, const std::string& headers = {},
                    bool close = true) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
         (close ? "Connection: close\r\n" : "") + "\r\n";
}

Reply Fetch(int port, const std::string& target, const std::string& headers = {}) {
  std::string stream = Exchange(port, Request("GET", target, headers));
  Reply reply = TakeReply(stream);
  EXPECT_TRUE(stream.empty()) << "bytes after the answer: " << stream.size();
  return reply;
}

std::string Script(const std::string& name, size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "postMessage('" + name + " " + std::to_string(i) + "');\n";
  return text;
}

constexpr const char* SECRET = "outside the served folder";

class ServerWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = fs::path(dir.path()) / "site";
    WriteFile(fs::path(dir.path()) / "secret.txt", SECRET);
    WriteFile(site / "index.html", "<!doctype html><canvas id=canvas></canvas><script src=game.js></script>");
    WriteFile(site / "game.js", Script("game", 3000));
    WriteFile(site / "game.wasm", std::string("\0asm\1\0\0\0", 8) + Script("wasm", 3000));
    WriteFile(site / "game.data", Script("assets", 3000));
    WriteFile(site / "manifest.webmanifest", R"({"name":"game","display":"fullscreen"})");
    WriteFile(site / "style.css", "canvas { width: 100%; }");
    WriteFile(site / "icon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    WriteFile(site / "icon.png", "\x89PNG\r\n\x1a\n not really");
    WriteFile(site / "favicon.ico", "ico");
    WriteFile(site / "font.ttf", "ttf");
    WriteFile(site / "music.ogg", "OggS");
    WriteFile(site / "click.wav", "RIFF");
    WriteFile(site / "notes.bin", "bin");
    WriteFile(site / "v1" / "redirect", "a file the back end's route hides");
    fs::create_symlink(fs::path(dir.path()) / "secret.txt", site / "out.txt");
    server = std::make_unique<ServerProcess>(
        testing::ServerProcessOptions{.dbPath = dir.File("server.db"), .extraArgs = {"--web", site.string()}});
    ASSERT_TRUE(server->Start()) << server->LogText();
  }

  int port() const { return server->port(); }

  TempDir dir;
  fs::path site;
  std::unique_ptr<ServerProcess> server;
};

TEST_F(ServerWebTest, EachFileComesWithItsTypeAndValidators) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/game.js", "text/javascript"},
      {"/game.wasm", "application/wasm"},
      {"/game.data", "application/octet-stream"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/style.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/font.ttf", "font/ttf"},
      {"/music.ogg", "audio/ogg"},
      {"/click.wav", "audio/wav"},
      {"/notes.bin", "application/octet-stream"},
  };
  for (const auto& [target, type] : cases) {
    SCOPED_TRACE(target);
    Reply reply = Fetch(port(), target);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("content-type"), type);
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.Header("cache-control"), "no-cache");
    EXPECT_EQ(reply.Header("etag").front(), '"');
    EXPECT_EQ(reply.Header("content-encoding"), "");
    const std::string file = std::string(target) == "/" ? "index.html" : std::string(target).substr(1);
    EXPECT_EQ(reply.body, ReadFile(site / file));
  }
}

TEST_F(ServerWebTest, CompressibleFilesComeGzippedWhenTakenAndDecompressToTheFile) {
  struct Case {
    const char* target;
    const char* acceptEncoding;
    bool gzip;
  };
  const Case cases[] = {
      {"/game.wasm", "gzip, deflate, br", true},
      {"/game.js", "gzip", true},
      {"/game.data", "br;q=1, gzip;q=0.5", true},
      {"/index.html", "*", true},
      {"/manifest.webmanifest", "gzip", true},
      {"/game.wasm", "identity", false},
      {"/game.wasm", "gzip;q=0", false},
      {"/game.js", nullptr, false},
      {"/icon.png", "gzip", false},
      {"/music.ogg", "gzip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " with " + (c.acceptEncoding ? c.acceptEncoding : "no Accept-Encoding"));
    Reply reply = Fetch(port(), c.target, c.acceptEncoding ? std::string("Accept-Encoding: ") + c.acceptEncoding + "\r\n" : "");
    ASSERT_EQ(reply.status, 200);
    const std::string file = ReadFile(site / (std::string(c.target) == "/" ? "index.html" : c.target + 1));
    const bool compressible = std::string(c.target).find(".png") == std::string::npos &&
                              std::string(c.target).find(".ogg") == std::string::npos;
    EXPECT_EQ(reply.Header("vary"), compressible ? "Accept-Encoding" : "");
    if (c.gzip) {
      EXPECT_EQ(reply.Header("content-encoding"), "gzip");
      EXPECT_EQ(Gunzip(reply.body), file);
    } else {
      EXPECT_EQ(reply.Header("content-encoding"), "");
      EXPECT_EQ(reply.body, file);
    }
  }
  // The big ones really shrink.
  Reply wasm = Fetch(port(), "/game.wasm", "Accept-Encoding: gzip\r\n");
  EXPECT_LT(wasm.body.size(), fs::file_size(site / "game.wasm") / 4);
}

TEST_F(ServerWebTest, AMatchingETagGets304AndTheConnectionCarriesOn) {
  for (const char* encoding : {"", "Accept-Encoding: gzip\r\n"}) {
    SCOPED_TRACE(encoding);
    Reply first = Fetch(port(), "/game.wasm", encoding);
    ASSERT_EQ(first.status, 200);
    const std::string etag = first.Header("etag");
    // Revalidation, then a plain GET on the same connection: the 304 left no stray bytes behind.
    std::string stream = Exchange(port(), Request("GET", "/game.wasm", encoding + ("If-None-Match: " + etag + "\r\n"), false) +
                                              Request("GET", "/style.css"));
    Reply revalidated = TakeReply(stream);
    EXPECT_EQ(revalidated.status, 304);
    EXPECT_EQ(revalidated.Header("etag"), etag);
    EXPECT_EQ(revalidated.Header("cache-control"), "no-cache");
    EXPECT_EQ(revalidated.Header("content-length"), "");
    Reply next = TakeReply(stream);
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, ReadFile(site / "style.css"));
    EXPECT_TRUE(stream.empty());
    // Another validator is no match.
    EXPECT_EQ(Fetch(port(), "/game.wasm", encoding + std::string("If-None-Match: \"stale\"\r\n")).status, 200);
  }
}

TEST_F(ServerWebTest, HeadSendsTheHeaderOfTheGetWithoutItsBody) {
  for (const char* encoding : {"", "Accept-Encoding: gzip\r\n"}) {
    SCOPED_TRACE(encoding);
    Reply get = Fetch(port(), "/game.wasm", encoding);
    std::string stream = Exchange(port(), Request("HEAD", "/game.wasm", encoding, false) + Request("GET", "/index.html"));
    Reply head = TakeReply(stream, true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.Header("etag"), get.Header("etag"));
    EXPECT_EQ(head.Header("content-type"), "application/wasm");
    EXPECT_EQ(head.Header("content-encoding"), get.Header("content-encoding"));
    // Had the HEAD carried a body, the next answer would not start where it does.
    Reply next = TakeReply(stream);
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, ReadFile(site / "index.html"));
    EXPECT_TRUE(stream.empty());
  }
}

TEST_F(ServerWebTest, TraversalAttemptsNeverReachAFileOutside) {
  const char* targets[] = {
      "/../secret.txt",
      "/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E/secret.txt",
      "/.%2e/secret.txt",
      "/%2e%2e%2fsecret.txt",
      "/%2e%2e%2Fsecret.txt",
      "/v2/%2e%2e/%2e%2e/secret.txt",
      "/..%5csecret.txt",
      "/%5c..%5csecret.txt",
      "/..\\secret.txt",
      "//secret.txt",
      "/%2fsecret.txt",
      "/%252e%252e/secret.txt",
      "/index.html%00.png",
      "/out.txt",
      "/.%00./secret.txt",
      "http://127.0.0.1/../secret.txt",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    std::string stream = Exchange(port(), Request("GET", target));
    EXPECT_EQ(stream.find(SECRET), std::string::npos);
    Reply reply = TakeReply(stream);
    EXPECT_EQ(reply.status, 404);
  }
  // The absolute path of the secret, as a request path.
  std::string absolute = Exchange(port(), Request("GET", "/" + (fs::path(dir.path()) / "secret.txt").string()));
  EXPECT_EQ(absolute.find(SECRET), std::string::npos);
  EXPECT_EQ(TakeReply(absolute).status, 404);
  // And the server still serves what is inside.
  EXPECT_EQ(Fetch(port(), "/index.html").status, 200);
}

TEST_F(ServerWebTest, ARebuiltFileIsServedNewWithoutARestart) {
  const std::string gzip = "Accept-Encoding: gzip\r\n";
  Reply plain = Fetch(port(), "/game.js");
  Reply packed = Fetch(port(), "/game.js", gzip);
  ASSERT_EQ(Gunzip(packed.body), plain.body);

  const std::string rebuilt = Script("rebuilt", 2500);
  WriteFile(site / "game.js", rebuilt);
  fs::last_write_time(site / "game.js", fs::last_write_time(site / "game.js") + std::chrono::seconds(2));
  Reply newPlain = Fetch(port(), "/game.js", "If-None-Match: " + plain.Header("etag") + "\r\n");
  EXPECT_EQ(newPlain.status, 200);
  EXPECT_EQ(newPlain.body, rebuilt);
  EXPECT_NE(newPlain.Header("etag"), plain.Header("etag"));
  Reply newPacked = Fetch(port(), "/game.js", gzip + "If-None-Match: " + packed.Header("etag") + "\r\n");
  EXPECT_EQ(newPacked.status, 200);
  EXPECT_EQ(Gunzip(newPacked.body), rebuilt);
  EXPECT_NE(newPacked.Header("etag"), packed.Header("etag"));
  EXPECT_EQ(Fetch(port(), "/game.js", gzip + "If-None-Match: " + newPacked.Header("etag") + "\r\n").status, 304);
}

TEST_F(ServerWebTest, V1StaysTheBackEnds) {
  // A route of the back end, though the folder holds a file by that path.
  Reply redirect = Fetch(port(), "/v1/redirect");
  EXPECT_EQ(redirect.status, 200);
  EXPECT_EQ(redirect.Header("content-type"), "application/json");
  EXPECT_TRUE(json::parse(redirect.body, nullptr, false).is_object()) << redirect.body;
  Reply unknown = Fetch(port(), "/v1/nothing-here");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(json::parse(unknown.body, nullptr, false)["error"]["code"], 1000) << unknown.body;
  std::string login = R"({"titleId":"4INAROW","customId":"web-device"})";
  std::string stream = Exchange(port(), "POST /v1/login/custom-id HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                        "Content-Length: " + std::to_string(login.size()) + "\r\nConnection: close\r\n\r\n" + login);
  Reply loggedIn = TakeReply(stream);
  EXPECT_EQ(loggedIn.status, 200) << loggedIn.body;
  EXPECT_TRUE(json::parse(loggedIn.body, nullptr, false).contains("sessionTicket"));
  // Outside /v1 only GET and HEAD.
  std::string refused = Exchange(port(), "POST /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Reply posted = TakeReply(refused);
  EXPECT_EQ(posted.status, 405);
  EXPECT_EQ(posted.Header("allow"), "GET, HEAD");
}

TEST(ServerWithoutWebTest, TheRootStaysTheBackEndsUnknownOperation) {
  TempDir dir;
  ServerProcess server({.dbPath = dir.File("server.db"), .extraArgs = {}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  for (const char* target : {"/", "/index.html"}) {
    SCOPED_TRACE(target);
    Reply reply = Fetch(server.port(), target);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.Header("content-type"), "application/json");
    EXPECT_EQ(json::parse(reply.body, nullptr, false)["error"]["code"], 1000) << reply.body;
  }
}

TEST(ServerWithoutWebTest, AWebFolderThatIsNotThereStopsTheStart) {
  TempDir dir;
  WriteFile(fs::path(dir.path()) / "file", "x");
  for (const std::string& web : {dir.File("missing"), dir.File("file")}) {
    SCOPED_TRACE(web);
    std::string output;
    int status = ServerProcess::RunCommand({"--http", "127.0.0.1:0", "--realtime", "off", "--chat", "off", "--db",
                                            dir.File("server.db"), "--web", web},
                                           &output);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.find("listening"), std::string::npos);
  }
  std::string help;
  EXPECT_EQ(ServerProcess::RunCommand({"--help"}, &help), 0);
  EXPECT_NE(help.find("--web DIR"), std::string::npos);
}

}  // namespace
}  // namespace fourinarow
