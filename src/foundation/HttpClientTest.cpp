#include "foundation/HttpClient.h"

#include "foundation/ProcessMetrics.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tavrin::foundation {
namespace {

using namespace std::chrono_literals;
using runtime::Task;
using testsupport::LoopbackHttpServer;
using testsupport::runTask;
using testsupport::ScriptedResponse;
using Loop = runtime::EventLoop;
using Handle = runtime::TaskHandle<>;

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpResponse send(HttpClient& client, HttpRequest request) {
  return runTask<HttpResponse>([&](Loop&, Handle&) { return client.send(request); });
}

// The error `run` throws, or a failure when it throws none.
template <class Run>
HttpError errorOf(Run run) {
  try {
    run();
  } catch (const HttpError& error) {
    return error;
  }
  ADD_FAILURE() << "no HttpError";
  return HttpError::transport(TransportFailure::other, "none");
}

TEST(HttpClientTest, SendsJsonAndReturnsTheWholeResponse) {
  LoopbackHttpServer server;
  server.route("POST", "/v1/sync",
               ScriptedResponse::ok(R"({"ok":true})").header("Content-Type", "application/json"));
  HttpClient client;
  HttpRequest request = get(server.url("/v1/sync"));
  request.method = "POST";
  request.setHeader("Accept", "application/json").setJsonBody(R"({"since":0})");
  const auto response = send(client, request);
  EXPECT_EQ(response.head.status, 200);
  EXPECT_EQ(response.head.header("content-type"), "application/json");
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(server.requests().at(0).body, R"({"since":0})");
  EXPECT_EQ(server.requests().at(0).header("Accept"), "application/json");
}

TEST(HttpClientTest, AnUnsuccessfulStatusKeepsABoundedBody) {
  LoopbackHttpServer server;
  server.route("GET", "/missing",
               ScriptedResponse::withStatus(404, "Not Found").header("X-Request-ID", "abc"));
  server.route("GET", "/huge", ScriptedResponse::withStatus(500, std::string(200'000, 'e')));
  HttpClient client(HttpClient::Limits{.maxErrorBodyBytes = 1000});
  const auto missing = errorOf([&] { send(client, get(server.url("/missing"))); });
  EXPECT_EQ(missing.kind(), HttpErrorKind::httpStatus);
  EXPECT_EQ(missing.status(), 404);
  EXPECT_EQ(missing.body(), "Not Found");
  EXPECT_FALSE(missing.bodyCut());
  EXPECT_EQ(missing.head()->header("X-Request-ID"), "abc");
  const auto huge = errorOf([&] { send(client, get(server.url("/huge"))); });
  EXPECT_EQ(huge.status(), 500);
  EXPECT_EQ(huge.body(), std::string(1000, 'e'));
  EXPECT_TRUE(huge.bodyCut()) << "a caller could take the kept part for the whole body";
}

TEST(HttpClientTest, RefusesABodyOverTheLimit) {
  const std::string threeMegabytes(3 * 1024 * 1024, 'x');
  LoopbackHttpServer server;
  server.route("GET", "/declared", ScriptedResponse::ok(threeMegabytes));
  server.route("GET", "/chunked",
               ScriptedResponse::ok().streamed(std::vector<std::string>(48, std::string(65536, 'x'))));
  HttpClient client;
  for (const std::string path : {"/declared", "/chunked"}) {
    HttpRequest request = get(server.url(path));
    request.maxBodyBytes = 1024 * 1024;
    const auto error = errorOf([&] { send(client, request); });
    EXPECT_EQ(error.kind(), HttpErrorKind::responseTooLarge) << path;
  }
  HttpRequest unlimited = get(server.url("/chunked"));
  unlimited.maxBodyBytes = 4 * 1024 * 1024;
  EXPECT_EQ(send(client, unlimited).body.size(), threeMegabytes.size());
}

TEST(HttpClientTest, TimesOut) {
  LoopbackHttpServer server;
  server.route("GET", "/slow", ScriptedResponse::ok("late").delayed(10s));
  HttpClient client;
  HttpRequest request = get(server.url("/slow"));
  request.timeout = 150ms;
  EXPECT_EQ(errorOf([&] { send(client, request); }).kind(), HttpErrorKind::timedOut);
}

TEST(HttpClientTest, CancellingTheTaskAbortsTheTransfer) {
  LoopbackHttpServer server;
  server.route("GET", "/long",
               ScriptedResponse::ok().streamed(std::vector<std::string>(3000, std::string(100, 'x')), 10ms));
  HttpClient client;
  const auto error = errorOf([&] {
    runTask<HttpResponse>([&](Loop& loop, Handle& handle) {
      loop.postAfter(100ms, [&handle] { handle.cancel(); });
      return client.send(get(server.url("/long")));
    });
  });
  EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
  EXPECT_TRUE(server.waitForClientToLeave(10s));
}

std::vector<std::string> readLines(HttpLineStream& stream, std::optional<HttpError>& failure) {
  return runTask<std::vector<std::string>>([&](Loop&, Handle&) -> Task<std::vector<std::string>> {
    std::vector<std::string> lines;
    try {
      for (;;) {
        auto next = stream.nextLine();
        auto line = co_await next;
        if (!line) break;
        lines.push_back(std::move(*line));
      }
    } catch (const HttpError& error) {
      failure = error;
    }
    co_return lines;
  });
}

TEST(HttpClientTest, StreamsLinesSplitAcrossChunks) {
  LoopbackHttpServer server;
  server.route("POST", "/v1/ask/stream",
               ScriptedResponse::ok()
                   .header("Content-Type", "application/x-ndjson")
                   .streamed({"{\"type\":\"draft_delta\",\"text\":\"He\"}\r",
                              "\n{\"type\":", "\"draft_delta\"}\n\n", "\r{\"type\":\"response\"}"},
                             5ms));
  HttpClient client;
  HttpRequest request = get(server.url("/v1/ask/stream"));
  request.method = "POST";
  auto stream = client.streamLines(request);
  const auto head = runTask<HttpResponseHead>([&](Loop&, Handle&) { return stream.head(); });
  EXPECT_EQ(head.header("Content-Type"), "application/x-ndjson");
  std::optional<HttpError> failure;
  const std::vector<std::string> expected = {R"({"type":"draft_delta","text":"He"})",
                                             R"({"type":"draft_delta"})", "", "", R"({"type":"response"})"};
  EXPECT_EQ(readLines(stream, failure), expected);
  EXPECT_FALSE(failure);
}

TEST(HttpClientTest, DeliversLinesBeforeAStalledStreamTimesOut) {
  LoopbackHttpServer server;
  server.route("GET", "/stall", ScriptedResponse::ok().streamed({"one\ntw", "o\n"}).stalled());
  HttpClient client;
  HttpRequest request = get(server.url("/stall"));
  request.idleTimeout = 1s;
  auto stream = client.streamLines(request);
  std::optional<HttpError> failure;
  EXPECT_EQ(readLines(stream, failure), (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), HttpErrorKind::timedOut);
}

std::uint64_t residentBytes() {
  const auto metrics = ProcessMetrics::read(static_cast<std::int32_t>(::getpid()), "tests");
  return metrics ? metrics->residentBytes : 0;
}

TEST(HttpClientTest, AnEndlessStreamWithASlowConsumerStaysBoundedAndEndsAtItsTotalTimeOut) {
  LoopbackHttpServer server;
  std::string block;
  while (block.size() < 64 * 1024)
    block += R"({"type":"draft_delta","text":"an endless answer that never stops"})"
             "\n";
  server.route("GET", "/endless", ScriptedResponse::ok().streamed({block}).repeated());
  HttpClient client;
  HttpRequest request = get(server.url("/endless"));
  request.timeout = 3s;
  // Shorter than the consumer takes to drain half the queue: time held back is not idle.
  request.idleTimeout = 300ms;
  const std::uint64_t before = residentBytes();
  std::uint64_t peak = before;
  std::size_t read = 0;
  const auto started = std::chrono::steady_clock::now();
  auto stream = client.streamLines(request);
  const auto error = errorOf([&] {
    runTask<void>([&](Loop&, Handle&) -> Task<> {
      for (;;) {
        auto next = stream.nextLine();
        if (!co_await next) co_return;
        std::this_thread::sleep_for(1ms);  // a consumer slower than the network
        if (++read % 64 == 0) peak = std::max(peak, residentBytes());
      }
    });
  });
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(error.kind(), HttpErrorKind::timedOut);
  EXPECT_GE(elapsed, 3s);
  EXPECT_LT(elapsed, 4500ms) << "the consumer read on past the total time-out";
  EXPECT_GT(read, 1000u);
  EXPECT_LT(peak - before, 64u * 1024 * 1024) << "resident memory grew by " << (peak - before) << " bytes";
}

TEST(HttpClientTest, AStreamFailsOnAnUnsuccessfulStatusOrAnOverlongLine) {
  LoopbackHttpServer server;
  server.route("GET", "/denied", ScriptedResponse::withStatus(401, R"({"error":{"message":"no"}})"));
  server.route("GET", "/long", ScriptedResponse::ok().streamed({"short\n", std::string(5000, 'x')}));
  HttpClient client(HttpClient::Limits{.maxLineBytes = 1000});
  auto denied = client.streamLines(get(server.url("/denied")));
  const auto error =
      errorOf([&] { runTask<HttpResponseHead>([&](Loop&, Handle&) { return denied.head(); }); });
  EXPECT_EQ(error.status(), 401);
  EXPECT_EQ(error.body(), R"({"error":{"message":"no"}})");
  auto overlong = client.streamLines(get(server.url("/long")));
  std::optional<HttpError> failure;
  EXPECT_EQ(readLines(overlong, failure), std::vector<std::string>{"short"});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), HttpErrorKind::responseTooLarge);
}

TEST(HttpClientTest, CancellingAStreamReaderAbortsTheTransfer) {
  LoopbackHttpServer server;
  std::vector<std::string> chunks(500, "line\n");
  server.route("GET", "/events", ScriptedResponse::ok().streamed(chunks, 10ms));
  HttpClient client;
  auto stream = client.streamLines(get(server.url("/events")));
  const auto error = errorOf([&] {
    runTask<void>([&](Loop&, Handle& handle) -> Task<> {
      auto first = stream.nextLine();
      const auto line = co_await first;
      EXPECT_EQ(line, "line");
      handle.cancel();
      auto second = stream.nextLine();
      co_await second;
    });
  });
  EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
  EXPECT_TRUE(server.waitForClientToLeave(10s));
}

// Lines that arrived before the reader was cancelled are not handed out after it.
TEST(HttpClientTest, ACancelledStreamReaderGetsNoLineThatArrivedBefore) {
  LoopbackHttpServer server;
  server.route("GET", "/events", ScriptedResponse::ok().streamed({"first\nsecond\nthird\n"}).stalled());
  HttpClient client;
  auto stream = client.streamLines(get(server.url("/events")));
  const auto error = errorOf([&] {
    runTask<void>([&](Loop&, Handle& handle) -> Task<> {
      auto first = stream.nextLine();
      EXPECT_EQ(co_await first, "first");
      handle.cancel();
      auto second = stream.nextLine();
      ADD_FAILURE() << "read " << (co_await second).value_or("the end") << " after the cancel";
    });
  });
  EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
  EXPECT_TRUE(server.waitForClientToLeave(10s));
}

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::size_t filesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(HttpClientTest, DownloadsIntoPlaceOnlyWhenComplete) {
  LoopbackHttpServer server;
  server.route("GET", "/model.bin", ScriptedResponse::ok().streamed({"weights-", "part-2"}));
  server.route("GET", "/missing.bin", ScriptedResponse::withStatus(404, "gone"));
  server.route("GET", "/stalled.bin", ScriptedResponse::ok().streamed({"half"}).stalled());
  const auto folder = testsupport::processSandbox() / "models";
  std::filesystem::create_directories(folder);
  const auto destination = folder / "model.bin";
  HttpClient client;
  const auto download = [&](const std::string& path) {
    HttpRequest request = get(server.url(path));
    request.idleTimeout = 200ms;
    return runTask<HttpResponseHead>([&](Loop&, Handle&) { return client.download(request, destination); });
  };

  EXPECT_EQ(download("/model.bin").status, 200);
  EXPECT_EQ(contentOf(destination), "weights-part-2");

  struct Case {
    std::string path;
    HttpErrorKind kind;
  };
  for (const auto& c :
       {Case{"/missing.bin", HttpErrorKind::httpStatus}, Case{"/stalled.bin", HttpErrorKind::timedOut}}) {
    EXPECT_EQ(errorOf([&] { download(c.path); }).kind(), c.kind) << c.path;
    EXPECT_EQ(contentOf(destination), "weights-part-2") << c.path;
    EXPECT_EQ(filesIn(folder), 1u) << "a partial file was left behind by " << c.path;
  }
  const auto noFolder = errorOf([&] {
    runTask<HttpResponseHead>([&](Loop&, Handle&) {
      return client.download(get(server.url("/model.bin")), folder / "absent" / "model.bin");
    });
  });
  EXPECT_EQ(noFolder.kind(), HttpErrorKind::fileSystem);
}

TEST(HttpClientTest, DownloadProgressArrivesInCoarseStepsAndEndsWithTheWhole) {
  LoopbackHttpServer server;
  const std::string body(100'000, 'w');
  server.route("GET", "/sized.bin", ScriptedResponse::ok(body));
  server.route("GET", "/unsized.bin",
               ScriptedResponse::ok().streamed({body.substr(0, 40'000), body.substr(40'000)}, 20ms));
  const auto destination = testsupport::processSandbox() / "progress.bin";
  struct Case {
    std::string path;
    std::size_t stepBytes;
    std::optional<std::uint64_t> total;
    std::size_t mostReports;
  };
  for (const Case& c :
       {Case{"/sized.bin", 10'000, 100'000, 11}, Case{"/sized.bin", 1 << 22, 100'000, 1},
        Case{"/unsized.bin", 10'000, std::nullopt, 11}, Case{"/unsized.bin", 1 << 22, std::nullopt, 1}}) {
    SCOPED_TRACE(c.path + " step " + std::to_string(c.stepBytes));
    HttpClient::Limits limits;
    limits.downloadProgressStepBytes = c.stepBytes;
    HttpClient client(limits);
    std::vector<DownloadProgress> reports;
    runTask<HttpResponseHead>([&](Loop&, Handle&) {
      return client.download(get(server.url(c.path)), destination,
                             [&](const DownloadProgress& progress) { reports.push_back(progress); });
    });
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.size(), c.mostReports);
    EXPECT_EQ(reports.back(), (DownloadProgress{100'000, c.total}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
      EXPECT_GE(reports[i].completedBytes,
                reports[i - 1].completedBytes + std::min<std::size_t>(c.stepBytes, 1))
          << "reports repeat";
      EXPECT_EQ(reports[i].totalBytes, c.total);
    }
  }
}

// A slow transfer, short of a step, still reports while its bytes arrive: its listener can tell
// it from one that stopped.
TEST(HttpClientTest, ASlowDownloadReportsWhileItsBytesArriveShortOfAStep) {
  LoopbackHttpServer server;
  server.route("GET", "/slow.bin", ScriptedResponse::ok().streamed({"aaaa", "bbbb", "cccc", "dddd"}, 300ms));
  HttpClient::Limits limits;
  limits.downloadProgressLongestQuiet = 100ms;
  HttpClient client(limits);
  std::vector<DownloadProgress> reports;
  runTask<HttpResponseHead>([&](Loop&, Handle&) {
    return client.download(get(server.url("/slow.bin")), testsupport::processSandbox() / "slow.bin",
                           [&](const DownloadProgress& progress) { reports.push_back(progress); });
  });
  ASSERT_GE(reports.size(), 2U) << "only the whole body was reported";
  EXPECT_LT(reports.front().completedBytes, 16U);
  EXPECT_EQ(reports.back().completedBytes, 16U);
}

// A continued download resumes where its file ends, takes the server's full answer in its
// place when the server ignores the range, and starts over after a range it did not ask for
// or one of a file of another length than the whole it continues.
TEST(HttpClientTest, AContinuedDownloadAppendsTheRangeItAskedForAndKeepsWhatArrived) {
  const std::string body = "0123456789abcdefghij";
  LoopbackHttpServer server;
  int cuts = 1;
  server.route("GET", "/ranged.bin", [&](const testsupport::CapturedRequest& request) {
    const auto range = request.header("Range");
    const std::size_t from = range ? std::stoul(range->substr(6)) : 0;
    if (from >= body.size()) return ScriptedResponse::withStatus(416);
    // The server cuts a whole 206 body to the range asked for, and says so, itself.
    if (cuts-- <= 0) return ScriptedResponse::withStatus(range ? 206 : 200, body);
    return ScriptedResponse::withStatus(range ? 206 : 200)
        .header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                     "/" + std::to_string(body.size()))
        .streamed({body.substr(from, 8)})
        .cut();
  });
  // Streamed, so that the server library does not cut the body to the range itself.
  server.route("GET", "/whole.bin", ScriptedResponse::ok().streamed({body}));
  server.route(
      "GET", "/elsewhere.bin",
      ScriptedResponse::withStatus(206).header("Content-Range", "bytes 4-19/20").streamed({body.substr(4)}));
  server.route("GET", "/longer.bin",
               ScriptedResponse::withStatus(206)
                   .header("Content-Range", "bytes 10-19/30")
                   .streamed({body.substr(10)}));
  const auto file = testsupport::processSandbox() / "continued.bin";
  HttpClient client;
  std::vector<DownloadProgress> reports;
  const auto fetch = [&](const std::string& path, std::optional<std::size_t> limit = std::nullopt,
                         std::optional<std::uint64_t> wholeLength = std::nullopt) {
    HttpRequest request = get(server.url(path));
    request.maxBodyBytes = limit;
    return runTask<HttpResponseHead>([&](Loop&, Handle&) {
      return client.continueDownload(
          request, file, [&](const DownloadProgress& progress) { reports.push_back(progress); }, wholeLength);
    });
  };

  std::filesystem::remove(file);
  EXPECT_EQ(errorOf([&] { fetch("/ranged.bin"); }).transportFailure(), TransportFailure::connectionLost);
  EXPECT_EQ(contentOf(file), body.substr(0, 8)) << "what arrived before the cut is kept";
  reports.clear();
  EXPECT_EQ(fetch("/ranged.bin").status, 206);
  EXPECT_EQ(contentOf(file), body);
  EXPECT_EQ(server.requests().back().header("Range"), "bytes=8-");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (DownloadProgress{20, 20}));

  const auto refused = errorOf([&] { fetch("/ranged.bin"); });
  EXPECT_EQ(refused.status(), 416);
  EXPECT_EQ(contentOf(file), body) << "an unsuccessful status leaves the file alone";

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "stale";
  EXPECT_EQ(fetch("/whole.bin").status, 200);
  EXPECT_EQ(contentOf(file), body) << "a server that ignores the range replaces the file";

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "0123456789";
  EXPECT_EQ(errorOf([&] { fetch("/elsewhere.bin"); }).transportFailure(), TransportFailure::unexpectedRange);
  EXPECT_EQ(contentOf(file), "") << "bytes from elsewhere never follow the file's own";

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "0123456789";
  EXPECT_EQ(errorOf([&] { fetch("/longer.bin", std::nullopt, 20); }).transportFailure(),
            TransportFailure::unexpectedRange);
  EXPECT_EQ(contentOf(file), "") << "bytes of a file of another length never follow the file's own";

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "01234567";
  EXPECT_EQ(errorOf([&] { fetch("/whole.bin", 10); }).kind(), HttpErrorKind::responseTooLarge);
  EXPECT_LE(std::filesystem::file_size(file), 10U) << "the limit bounds the whole file";
}

}  // namespace
}  // namespace tavrin::foundation
