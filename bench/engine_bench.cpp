// The engine natively: handing a document version over, answering a connection check and
// analysing the version, on the documents bench/diagram.mjs writes (paths given as
// arguments after the benchmark flags); laying out such a document; and the layered
// layout of the graphs bench/layout-graphs.mjs writes (given as --layout-graph=PATH).

#include "model/document.hpp"
#include "rpc/engine.hpp"
#include "support/json.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

namespace {



std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


void registerFor(const std::string& path) {
  const auto text = std::make_shared<std::string>(readFile(path));
  const auto size = pelorant::Document::parse(*text).nodes().size();
  const std::string args = "{\"document\":" + *text + "}";
  const std::string suffix = "/" + std::to_string(size) + "nodes";
  const std::string check = R"({"connection":{"source":"n10","target":"n)" + std::to_string(size - 10) +
                            R"("},"mode":"strict"})";

  benchmark::RegisterBenchmark(("setDocument" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("setDocument", args));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * args.size()));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("canConnect" + suffix).c_str(), [args, check](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("canConnect", check));
  })->Unit(benchmark::kMicrosecond);

  benchmark::RegisterBenchmark(("normaliseDocument" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("normaliseDocument", args));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("layoutDocument" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("layoutDocument", "{}"));
  })->Unit(benchmark::kMillisecond);
}

// A graph of {nodes: [{id, width, height}], edges}, laid out with the diagram's options.
void registerLayout(const std::string& path) {
  std::string args = readFile(path);
  const auto close = args.rfind('}');
  args = args.substr(0, close) + R"(,"nodeSeparation":80,"rankSeparation":120,"marginX":40,"marginY":40})";
  const std::string name = "layeredLayout/" + path.substr(path.find_last_of('/') + 1);
  benchmark::RegisterBenchmark(name.c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("layeredLayout", args));
  })->Unit(benchmark::kMillisecond);
}

// What the editor pays per change for the analysis panel, the rings and the sidebar count:
// one analyse call on the held document (strict mode, the heavier), alone and after
// handing the version over; next to writing the held document out, the native floor of
// touching the data once.
void registerAnalysisFor(const std::string& path) {
  const auto text = readFile(path);
  const auto size = pelorant::Document::parse(text).nodes().size();
  const std::string args = "{\"document\":" + text + "}";
  const std::string suffix = "/" + std::to_string(size) + "nodes";
  const std::string strict = R"({"mode":"strict"})";

  benchmark::RegisterBenchmark(("getDocument (floor)" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("getDocument", ""));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("analyse" + suffix).c_str(), [args, strict](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("analyse", strict));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("setDocument+analyse" + suffix).c_str(), [args, strict](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) {
      engine.callText("setDocument", args);
      benchmark::DoNotOptimize(engine.callText("analyse", strict));
    }
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string layoutFlag = "--layout-graph=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with(layoutFlag)) {
      registerLayout(arg.substr(layoutFlag.size()));
    } else {
      registerFor(arg);
      registerAnalysisFor(arg);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
