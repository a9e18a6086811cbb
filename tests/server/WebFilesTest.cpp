// WebFiles as a value over a temporary folder: which paths are refused (traversal, hidden files,
// links leading out, folders without an index, special files, files over the bound), the content
// types and what is compressed, the Accept-Encoding and If-None-Match rules, the validators of
// each version and encoding, and the gzip cache (compressed once, replaced by a rebuilt file,
// kept within its bound).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "server/web/WebFiles.h"
#include "support/ServerProcess.h"

namespace fourinarow::server::web {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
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

std::string Header(const HttpResponse& response, std::string_view name) {
  for (const auto& [field, value] : response.headers) {
    if (field == name) return value;
  }
  return {};
}

bool HasHeader(const HttpResponse& response, std::string_view name) {
  for (const auto& [field, value] : response.headers) {
    if (field == name) return true;
  }
  return false;
}

const std::string& BodyOf(const HttpResponse& response) {
  return response.sharedBody ? *response.sharedBody : response.body;
}

HttpRequest Get(std::string path, std::string acceptEncoding = {}, std::string ifNoneMatch = {}) {
  HttpRequest request;
  request.method = "GET";
  request.path = std::move(path);
  request.acceptEncoding = std::move(acceptEncoding);
  request.ifNoneMatch = std::move(ifNoneMatch);
  return request;
}

// A text that compresses well and is recognisably the file's.
std::string Script(const std::string& name, size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "console.log('" + name + " line " + std::to_string(i) + "');\n";
  return text;
}

// The served folder `site/` beside a secret that must never come out of it.
class WebFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(dir.path()) / "site";
    outside = fs::path(dir.path()) / "secret";
    WriteFile(outside / "secret.txt", SECRET);
    WriteFile(root / "index.html", "<!doctype html><title>game</title>");
    WriteFile(root / "game.js", Script("game", 2000));
    WriteFile(root / "game.wasm", std::string("\0asm\1\0\0\0", 8) + std::string(4096, 'w'));
    WriteFile(root / "art.png", "\x89PNG fake image");
    WriteFile(root / "levels" / "index.html", "levels page");
    WriteFile(root / "levels" / "one.json", "{\"level\":1}");
    WriteFile(root / "a b.txt", "spaced name");
    WriteFile(root / "big.data", std::string(BOUND + 1, 'x'));
    WriteFile(root / ".hidden", "hidden");
    WriteFile(root / "sub" / ".git" / "config", "hidden config");
    fs::create_directories(root / "empty");
    fs::create_symlink(outside / "secret.txt", root / "out.txt");
    fs::create_symlink(outside, root / "outdir");
    fs::create_symlink("../../secret/secret.txt", root / "levels" / "relative-out.txt");
    fs::create_symlink("game.js", root / "alias.js");
    ASSERT_EQ(mkfifo((root / "pipe.js").c_str(), 0600), 0);
    Open(64 * 1024 * 1024);
  }

  void Open(size_t cacheBytes) {
    Result<std::unique_ptr<WebFiles>> opened =
        WebFiles::Open({.root = root.string(), .maxFileBytes = BOUND, .cacheBytes = cacheBytes});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    files = std::move(*opened);
  }

  static constexpr const char* SECRET = "the secret outside the folder";
  static constexpr uint64_t BOUND = 256 * 1024;
  TempDir dir;
  fs::path root;
  fs::path outside;
  std::unique_ptr<WebFiles> files;
};

TEST_F(WebFilesTest, PathsOutsideTheFolderOrNotFilesAre404) {
  const std::string absoluteSecret = (outside / "secret.txt").string();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"parent", "/../secret/secret.txt"},
      {"parent after a folder", "/levels/../../secret/secret.txt"},
      {"parent that stays inside", "/levels/../index.html"},
      {"parent alone", "/.."},
      {"dot segment", "/./index.html"},
      {"dot alone", "/."},
      {"absolute path", "/" + absoluteSecret},
      {"double slash", "//index.html"},
      {"backslash parent", "/..\\secret\\secret.txt"},
      {"backslash in a name", "/levels\\one.json"},
      {"NUL before an extension", std::string("/index.html\0.png", 16)},
      {"control byte", "/index.html\n"},
      {"no leading slash", "index.html"},
      {"empty path", ""},
      {"link to a file outside", "/out.txt"},
      {"through a linked folder outside", "/outdir/secret.txt"},
      {"relative link leading out", "/levels/relative-out.txt"},
      {"hidden file", "/.hidden"},
      {"in a hidden folder", "/sub/.git/config"},
      {"missing file", "/missing.html"},
      {"folder without an index", "/empty"},
      {"folder without an index, slash", "/empty/"},
      {"file with a trailing slash", "/index.html/"},
      {"named pipe", "/pipe.js"},
      {"over the size bound", "/big.data"},
  };
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    HttpResponse answer = files->Answer(Get(path, "gzip"));
    // "/levels/../index.html" names a file inside, yet a parent segment is refused before any lookup.
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(BodyOf(answer).find(SECRET), std::string::npos);
    EXPECT_EQ(Header(answer, "X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(WebFilesTest, FilesFoldersAndLinksInsideAreServed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "<!doctype html><title>game</title>"},
      {"/index.html", "<!doctype html><title>game</title>"},
      {"/levels/", "levels page"},
      {"/levels", "levels page"},
      {"/levels/one.json", "{\"level\":1}"},
      {"/a b.txt", "spaced name"},
      {"/alias.js", Script("game", 2000)},
  };
  for (const auto& [path, content] : cases) {
    SCOPED_TRACE(path);
    HttpResponse answer = files->Answer(Get(path));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(BodyOf(answer), content);
    EXPECT_FALSE(HasHeader(answer, "Content-Encoding"));
  }
}

TEST_F(WebFilesTest, AFileJustUnderTheBoundIsServed) {
  fs::resize_file(root / "big.data", BOUND);
  HttpResponse answer = files->Answer(Get("/big.data"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(BodyOf(answer).size(), BOUND);
}

TEST_F(WebFilesTest, OnlyGetAndHeadAreAnswered) {
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    HttpRequest request = Get("/game.wasm");
    request.method = method;
    HttpResponse answer = files->Answer(request);
    EXPECT_EQ(answer.status, 200);
    // The transport drops a HEAD answer's body but sends its length: the same bytes as for GET.
    EXPECT_EQ(BodyOf(answer).size(), fs::file_size(root / "game.wasm"));
  }
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    HttpRequest request = Get("/index.html");
    request.method = method;
    HttpResponse answer = files->Answer(request);
    EXPECT_EQ(answer.status, 405);
    EXPECT_EQ(Header(answer, "Allow"), "GET, HEAD");
  }
}

TEST(WebFilesRulesTest, ContentTypesAndWhatIsCompressed) {
  struct Case {
    const char* name;
    const char* type;
    bool compressible;
  };
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8", true},
      {"game.js", "text/javascript", true},
      {"game.wasm", "application/wasm", true},
      {"GAME.WASM", "application/wasm", true},
      {"game.data", "application/octet-stream", true},
      {"manifest.json", "application/manifest+json", true},
      {"app.webmanifest", "application/manifest+json", true},
      {"levels/scene.json", "application/json", true},
      {"style.css", "text/css", true},
      {"icon.svg", "image/svg+xml", true},
      {"art.png", "image/png", false},
      {"favicon.ico", "image/x-icon", false},
      {"font.ttf", "font/ttf", false},
      {"music.ogg", "audio/ogg", false},
      {"click.wav", "audio/wav", false},
      {"archive.tar.gz", "application/octet-stream", false},
      {"no-extension", "application/octet-stream", false},
      {"dir.js/file", "application/octet-stream", false},
      {"trailing.", "application/octet-stream", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentTypeFor(c.name), c.type);
    EXPECT_EQ(IsCompressible(c.name), c.compressible);
  }
}

TEST(WebFilesRulesTest, AcceptEncodingAllowsGzipOnlyWithAQAboveZero) {
  const std::pair<const char*, bool> cases[] = {
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {"gzip ; q=0.001", true},
      {"*", true},
      {"*;q=0.5", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzipped", false},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"gzip;Q=0", false},
      {"gzip;q=nonsense", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // the name refuses it, whatever * says
      {"*, gzip;q=0", false},
      {"*;q=0, gzip", true},
  };
  for (const auto& [header, accepted] : cases) {
    SCOPED_TRACE(header);
    EXPECT_EQ(AcceptsGzip(header), accepted);
  }
}

TEST(WebFilesRulesTest, IfNoneMatchComparesTagsWeakly) {
  const std::string etag = "\"1a-2b\"";
  const std::pair<const char*, bool> cases[] = {
      {"\"1a-2b\"", true},
      {"W/\"1a-2b\"", true},
      {"\"other\", \"1a-2b\"", true},
      {"\"other\",\"1a-2b\" ", true},
      {"*", true},
      {"", false},
      {"\"1a-2b-gz\"", false},
      {"1a-2b", false},
      {"\"1a-2\"", false},
      {"\"other\"", false},
  };
  for (const auto& [header, matches] : cases) {
    SCOPED_TRACE(header);
    EXPECT_EQ(MatchesETag(header, etag), matches);
  }
}

TEST(WebFilesRulesTest, OnlyV1BelongsToTheBackEnd) {
  const std::pair<const char*, bool> cases[] = {
      {"/", true},          {"/index.html", true}, {"/v10", true},          {"/v1x/a", true},
      {"/V1/login", true},  {"/v1", false},        {"/v1/", false},         {"/v1/login/custom-id", false},
      {"/v1/realtime/ws", false},
  };
  for (const auto& [path, web] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(WebFiles::Serves(path), web);
  }
}

TEST(WebFilesRulesTest, OpenNeedsAnExistingFolder) {
  TempDir dir;
  WriteFile(fs::path(dir.path()) / "file", "x");
  for (const std::string& root : {dir.File("missing"), dir.File("file")}) {
    SCOPED_TRACE(root);
    EXPECT_FALSE(WebFiles::Open({.root = root}).ok());
  }
  EXPECT_TRUE(WebFiles::Open({.root = dir.path()}).ok());
}

TEST_F(WebFilesTest, GzipWhenTakenForCompressibleTypesWithItsOwnValidator) {
  const std::string script = Script("game", 2000);
  HttpResponse plain = files->Answer(Get("/game.js"));
  HttpResponse gzip = files->Answer(Get("/game.js", "gzip, deflate"));
  ASSERT_EQ(plain.status, 200);
  ASSERT_EQ(gzip.status, 200);
  EXPECT_EQ(BodyOf(plain), script);
  EXPECT_EQ(Header(gzip, "Content-Encoding"), "gzip");
  EXPECT_LT(BodyOf(gzip).size(), script.size() / 4);
  EXPECT_EQ(Gunzip(BodyOf(gzip)), script);
  for (const HttpResponse* answer : {&plain, &gzip}) {
    EXPECT_EQ(answer->contentType, "text/javascript");
    EXPECT_EQ(Header(*answer, "Vary"), "Accept-Encoding");
    EXPECT_EQ(Header(*answer, "Cache-Control"), "no-cache");
    EXPECT_EQ(Header(*answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Header(*answer, "ETag").front(), '"');
  }
  // Two encodings of one version are two representations: a cache must not swap them.
  EXPECT_NE(Header(plain, "ETag"), Header(gzip, "ETag"));

  // An image is sent as it is, and does not vary with the encoding.
  HttpResponse image = files->Answer(Get("/art.png", "gzip"));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.contentType, "image/png");
  EXPECT_FALSE(HasHeader(image, "Content-Encoding"));
  EXPECT_FALSE(HasHeader(image, "Vary"));
  EXPECT_EQ(BodyOf(image), "\x89PNG fake image");
}

TEST_F(WebFilesTest, AMatchingValidatorGets304WithoutABody) {
  for (const char* encoding : {"", "gzip"}) {
    SCOPED_TRACE(encoding);
    HttpResponse first = files->Answer(Get("/game.js", encoding));
    const std::string etag = Header(first, "ETag");
    HttpResponse again = files->Answer(Get("/game.js", encoding, etag));
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(BodyOf(again).empty());
    EXPECT_EQ(Header(again, "ETag"), etag);
    EXPECT_EQ(Header(again, "Cache-Control"), "no-cache");
    EXPECT_EQ(Header(again, "Vary"), "Accept-Encoding");
    EXPECT_EQ(files->Answer(Get("/game.js", encoding, "\"another\", W/" + etag)).status, 304);
  }
  // The validator of one encoding does not stand for the other.
  const std::string plainTag = Header(files->Answer(Get("/game.js")), "ETag");
  HttpResponse switched = files->Answer(Get("/game.js", "gzip", plainTag));
  EXPECT_EQ(switched.status, 200);
  EXPECT_EQ(Gunzip(BodyOf(switched)), Script("game", 2000));
}

TEST_F(WebFilesTest, ARebuiltFileIsServedNewWithANewValidator) {
  const fs::path path = root / "game.js";
  const std::string oldScript = Script("game", 2000);
  HttpResponse before = files->Answer(Get("/game.js", "gzip"));
  const std::string oldTag = Header(before, "ETag");
  const auto oldTime = fs::last_write_time(path);

  struct Change {
    const char* what;
    std::string content;
    fs::file_time_type time;
  };
  // The same size at a later time, and another size at the very same time: either is a new version.
  const std::string sameSize = Script("gamf", 2000);
  ASSERT_EQ(sameSize.size(), oldScript.size());
  const std::vector<Change> changes = {
      {"same size, later", sameSize, oldTime + std::chrono::seconds(1)},
      {"other size, same time", Script("game", 1500), oldTime + std::chrono::seconds(1)},
  };
  std::string previousTag = oldTag;
  uint64_t compressions = files->CacheStats().compressions;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    WriteFile(path, change.content);
    fs::last_write_time(path, change.time);
    HttpResponse revalidated = files->Answer(Get("/game.js", "gzip", previousTag));
    ASSERT_EQ(revalidated.status, 200);
    EXPECT_EQ(Gunzip(BodyOf(revalidated)), change.content);
    EXPECT_NE(Header(revalidated, "ETag"), previousTag);
    EXPECT_EQ(files->CacheStats().compressions, ++compressions);
    EXPECT_EQ(files->CacheStats().entries, 1u);  // the old copy was replaced, not kept beside
    EXPECT_EQ(BodyOf(files->Answer(Get("/game.js"))), change.content);
    previousTag = Header(revalidated, "ETag");
  }
}

TEST_F(WebFilesTest, EachVersionIsCompressedOnceEvenWhenManyAskAtOnce) {
  constexpr int THREADS = 8;
  std::vector<std::string> bodies(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) bodies[static_cast<size_t>(i)] = BodyOf(files->Answer(Get("/game.js", "gzip")));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& body : bodies) EXPECT_EQ(Gunzip(body), Script("game", 2000));
  EXPECT_EQ(files->CacheStats().compressions, 1u);
  // A HEAD and a 304 use the same copy.
  HttpRequest head = Get("/game.js", "gzip");
  head.method = "HEAD";
  files->Answer(head);
  EXPECT_EQ(files->CacheStats().compressions, 1u);
}

TEST_F(WebFilesTest, TheCacheStaysWithinItsBoundAndStillServesEverything) {
  for (int i = 0; i < 6; ++i) WriteFile(root / ("part" + std::to_string(i) + ".js"), Script("part" + std::to_string(i), 3000));
  const size_t oneCopy = BodyOf(files->Answer(Get("/part0.js", "gzip"))).size();
  Open(oneCopy * 5 / 2);  // room for two copies, not three
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 6; ++i) {
      const std::string name = "part" + std::to_string(i);
      SCOPED_TRACE(name);
      HttpResponse answer = files->Answer(Get("/" + name + ".js", "gzip"));
      EXPECT_EQ(Gunzip(BodyOf(answer)), Script(name, 3000));
      EXPECT_LE(files->CacheStats().bytes, oneCopy * 5 / 2);
      EXPECT_LE(files->CacheStats().entries, 2u);
    }
  }
  // The two most recent stay: asking for them again compresses nothing.
  const uint64_t compressions = files->CacheStats().compressions;
  files->Answer(Get("/part5.js", "gzip"));
  files->Answer(Get("/part4.js", "gzip"));
  EXPECT_EQ(files->CacheStats().compressions, compressions);
  // A copy larger than the whole bound is served and not kept.
  Open(16);
  EXPECT_EQ(Gunzip(BodyOf(files->Answer(Get("/part0.js", "gzip")))), Script("part0", 3000));
  EXPECT_EQ(files->CacheStats().entries, 0u);
  EXPECT_EQ(files->CacheStats().bytes, 0u);
}

}  // namespace
}  // namespace fourinarow::server::web
