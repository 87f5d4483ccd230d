// How fast the Ask answer path is where it runs on every step: the block reader and the
// plain text of a 20 KB answer (every render of the answer card reads it again), the block
// reader over a 1 MiB answer streamed in 512-byte pieces (linear in its length) and over an
// answer of many one-line lists (no piece may take a frame), the JPEG ladder on a 2560 x 1440
// capture, and 10,000 deltas through the cloud client's stream on a loopback server and the
// coalescer that batches them for the card.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ask/AskAnswerBlocks.h"
#include "ask/AskContentBlock.h"
#include "ask/AskDeltaCoalescer.h"
#include "ask/AskScreenshotEncoding.h"
#include "backend/TavrinCloudClient.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace {

using namespace tavrin;

std::string answer(std::size_t bytes) {
  const std::string pieces[] = {
      "## Steps to *set up* the **project**\n",
      "Run `make` in the [build folder](docs/build), then check the output_file_name carefully.\n",
      "- first *item* with `code`\n- second **item**\n",
      "1. one\n2. two\n3. three\n",
      "> a quoted *line*\n",
      "```cpp\nint main() { return 0; }\n```\n",
      "\n",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) text += pieces[i % std::size(pieces)];
  return text;
}

// A long answer of paragraphs read as it streams in 512-byte pieces: 1 MiB took minutes when
// each piece read the whole answer again; it should cost about twice the half size's time.
void BM_AnswerBlocksStreamed(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < static_cast<std::size_t>(state.range(0)) * 1024; ++i)
    text += "Paragraph " + std::to_string(i) + " with *some* text and a [link](https://example.com).\n\n";
  for (auto _ : state) {
    ask::AskAnswerBlocks reader;
    for (std::size_t length = 0; length < text.size(); length += 512)
      benchmark::DoNotOptimize(reader.update(std::string_view(text).substr(0, length)));
    benchmark::DoNotOptimize(reader.update(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnswerBlocksStreamed)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

// An answer of one-line lists, numbered and bulleted by turns, each line a block of its own, read
// as it streams in 512-byte pieces past 131,072 and 262,144 blocks: the slowest piece is the
// figure (blocks kept in a vector moved all the lists held when it outgrew its room, and each
// list's move allocated: that piece took 96-137 ms at 262,144).
void BM_AnswerBlocksManySmallLists(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); i += 2) text += "1. x\n- y\n";
  double slowest = 0;
  for (auto _ : state) {
    ask::AskAnswerBlocks reader;
    for (std::size_t end = 512; end < text.size() + 512; end += 512) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(reader.extend(std::string_view(text).substr(0, std::min(end, text.size()))));
      slowest = std::max(
          slowest,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["slowest_piece_ms"] = slowest;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnswerBlocksManySmallLists)
    ->Arg(140'000)
    ->Arg(280'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_AnswerPlainText(benchmark::State& state) {
  const std::string text = answer(20'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ask::AskContentBlock::plainText(text, backend::TavrinAskDraftKind::answer));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnswerPlainText)->Unit(benchmark::kMicrosecond);

void BM_JpegLadder(benchmark::State& state) {
  insertion::ScreenImage capture{2560, 1440, std::vector<std::uint32_t>(2560u * 1440u)};
  for (std::size_t i = 0; i < capture.pixels.size(); ++i)
    capture.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>((i * 2654435761u) >> 8 & 0xFFFFFF);
  for (auto _ : state) benchmark::DoNotOptimize(ask::AskScreenshotEncoding::encodedImage(capture));
}
BENCHMARK(BM_JpegLadder)->Unit(benchmark::kMillisecond);

void BM_TenThousandDeltas(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 10'000; ++i)
    body += R"({"type":"draft_delta","text":"word )" + std::to_string(i) + "\"}\n";
  body += R"({"type":"response","response":{"contractVersion":"1","turnId":"t","outcome":"success",)"
          R"("operation":"insert","text":"done","reason":"ok","issues":[]}})"
          "\n";
  testsupport::LoopbackHttpServer server;
  server.route("POST", "/v1/ai/compose-drafts/stream", testsupport::ScriptedResponse::ok(body));
  foundation::HttpClient http;
  backend::TavrinAppConfig config;
  config.apiBaseURL = server.url("");
  backend::TavrinCloudClient client(config, http, nullptr);
  std::size_t released = 0;
  for (auto _ : state) {
    ask::AskDeltaCoalescer coalescer;
    testsupport::runTask<backend::TavrinAskDraftResponse>([&](auto&, auto&) {
      return client.streamAskDraft(
          {}, "token", [&](backend::TavrinAskDraftStreamEvent event) -> runtime::Task<void> {
            if (const auto* delta =
                    std::get_if<backend::TavrinAskDraftStreamEvent::DraftDelta>(&event.event)) {
              if (coalescer.append(delta->text, delta->kind)) ++released;
            } else if (coalescer.flush(coalescer.now())) {
              ++released;
            }
            co_return;
          });
    });
  }
  benchmark::DoNotOptimize(released);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 10'000));
}
BENCHMARK(BM_TenThousandDeltas)->Unit(benchmark::kMillisecond);

}  // namespace
